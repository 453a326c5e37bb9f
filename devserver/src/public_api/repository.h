#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "http/paging.h"

namespace public_api {

// A request as the public API shows it.
struct PublicRequestRow {
    std::string id;
    std::string number;
    std::string application_id;
    std::string application_name;
    std::string status;
    std::string created_at;
    std::string updated_at;
};

// The organisation's requests, newest first.
std::vector<PublicRequestRow> list_requests(db::Connection& connection,
                                            std::string_view organization_id,
                                            const http::PageWindow& window);
std::int64_t count_requests(db::Connection& connection, std::string_view organization_id);

}  // namespace public_api

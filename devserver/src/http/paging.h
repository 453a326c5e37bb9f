#pragma once

#include <cstdint>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace http {

inline constexpr std::int64_t k_per_page = 12;

struct PageWindow {
    std::int64_t page;
    std::int64_t limit;
    std::int64_t offset;
};

// The `page` query value: absent means 1; anything but an integer from 1 is a validation error.
PageWindow parse_page(const httplib::Request& request);

// { total, pages, perPage } with pages = max(1, ceil(total / perPage)).
nlohmann::json paginator(std::int64_t total);

}  // namespace http

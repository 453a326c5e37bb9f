#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace requests::notifications {

// { count }
nlohmann::json unread_count_json(std::int64_t count);

}  // namespace requests::notifications

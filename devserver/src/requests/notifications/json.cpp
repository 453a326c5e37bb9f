#include "requests/notifications/json.h"

namespace requests::notifications {

nlohmann::json unread_count_json(std::int64_t count) {
    return nlohmann::json{{"count", count}};
}

}  // namespace requests::notifications

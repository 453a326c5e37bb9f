/*
 * Labels a task's deadline from its status, its due date and the current moment. The order of the
 * checks is the precedence: a closed status wins over dates, a missing or unreadable date over a
 * pause, and a pause over the comparison with now.
 */
#include "requests/tasks/deadline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>

namespace requests::tasks {

bool is_closed_status(std::string_view status) {
    std::string lower;
    // The lambda takes unsigned char because std::tolower is undefined for negative values.
    std::ranges::transform(status, std::back_inserter(lower),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array k_closed{std::string_view{"completed"}, std::string_view{"done"},
                                  std::string_view{"finished"},  std::string_view{"cancelled"},
                                  std::string_view{"canceled"},  std::string_view{"failed"}};
    return std::ranges::find(k_closed, lower) != k_closed.end();
}

nlohmann::json deadline_status(const std::optional<std::string>& due_at, std::string_view status,
                               db::Clock::time_point now, DeadlineClock clock) {
    if (is_closed_status(status)) {
        return "closed";
    }
    const std::optional<db::Clock::time_point> due =
        due_at ? db::parse_time_text(*due_at) : std::nullopt;
    if (!due) {
        return nullptr;
    }
    if (clock == DeadlineClock::paused) {
        return "on_time";
    }
    if (now > *due) {
        return "overdue";
    }
    // Exactly 24 hours left is already near, and so is now equal to the due date.
    if (*due - now <= std::chrono::hours{24}) {
        return "near";
    }
    return "on_time";
}

}  // namespace requests::tasks

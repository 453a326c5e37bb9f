/*
 * Converts the engine's state enumerations to their stored texts and back, with one table for each
 * enumeration. to_text indexes the table and the _from functions search the same one, so the two
 * directions cannot drift apart. A table's order must follow the declaration in model.h, and
 * changing a text makes records stored with the old one unreadable.
 */
#include "engine/model.h"

#include <array>
#include <stdexcept>

namespace engine {
namespace {

// Each enumeration's texts, indexed by its value.
constexpr std::array k_request_statuses{std::string_view{"running"}, std::string_view{"completed"},
                                        std::string_view{"failed"}, std::string_view{"cancelled"}};
constexpr std::array k_token_statuses{std::string_view{"active"}, std::string_view{"waiting"},
                                      std::string_view{"done"}};
// The empty first text stands for WaitKind::none, so an empty stored wait kind reads back as none;
// in the other tables an empty text is unknown and throws.
constexpr std::array k_wait_kinds{std::string_view{""},      std::string_view{"task"},
                                  std::string_view{"timer"}, std::string_view{"message"},
                                  std::string_view{"child"}, std::string_view{"job"},
                                  std::string_view{"join"},  std::string_view{"failure"}};
constexpr std::array k_task_statuses{std::string_view{"pending"}, std::string_view{"completed"},
                                     std::string_view{"cancelled"},
                                     std::string_view{"waiting_return"}};
constexpr std::array k_assignment_modes{std::string_view{"shared"}, std::string_view{"individual"}};
constexpr std::array k_job_statuses{std::string_view{"queued"}, std::string_view{"running"},
                                    std::string_view{"done"}, std::string_view{"failed"},
                                    std::string_view{"cancelled"}};

template <typename Enum, std::size_t N>
std::string_view text_of(const std::array<std::string_view, N>& texts, Enum value) {
    // at() checks the range: an enumerator added without its text throws std::out_of_range instead
    // of reading past the table.
    return texts.at(static_cast<std::size_t>(value));
}

// Enum appears only in the return type, so callers must name it; N is deduced from the table.
template <typename Enum, std::size_t N>
Enum value_of(const std::array<std::string_view, N>& texts, std::string_view text) {
    // The match is exact, case included, and the position found becomes the value:
    // "waiting_return" is found at 3, which is TaskStatus::waiting_return.
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text) {
            return static_cast<Enum>(i);
        }
    }
    throw std::invalid_argument("unknown engine state: " + std::string{text});
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run.
std::string_view to_text(RequestStatus status) {
    return text_of(k_request_statuses, status);
}
std::string_view to_text(TokenStatus status) {
    return text_of(k_token_statuses, status);
}
std::string_view to_text(WaitKind kind) {
    return text_of(k_wait_kinds, kind);
}
std::string_view to_text(TaskStatus status) {
    return text_of(k_task_statuses, status);
}
std::string_view to_text(AssignmentMode mode) {
    return text_of(k_assignment_modes, mode);
}
std::string_view to_text(JobStatus status) {
    return text_of(k_job_statuses, status);
}

RequestStatus request_status_from(std::string_view text) {
    return value_of<RequestStatus>(k_request_statuses, text);
}
TokenStatus token_status_from(std::string_view text) {
    return value_of<TokenStatus>(k_token_statuses, text);
}
WaitKind wait_kind_from(std::string_view text) {
    return value_of<WaitKind>(k_wait_kinds, text);
}
TaskStatus task_status_from(std::string_view text) {
    return value_of<TaskStatus>(k_task_statuses, text);
}
AssignmentMode assignment_mode_from(std::string_view text) {
    return value_of<AssignmentMode>(k_assignment_modes, text);
}
// "cancelled" sits at 4 here but at 3 for requests and 2 for tasks, so each function must search
// its own table.
JobStatus job_status_from(std::string_view text) {
    return value_of<JobStatus>(k_job_statuses, text);
}

}  // namespace engine

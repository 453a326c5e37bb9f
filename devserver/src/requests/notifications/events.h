#pragma once

#include <array>
#include <optional>
#include <string_view>

// The events a person is notified of, in the order the page lists them.
namespace requests::notifications {

struct EventKind {
    std::string_view event;
    std::string_view label;
    // Neither channel can be switched off by the person.
    bool mandatory = false;
};

inline constexpr std::string_view k_task_assigned = "task.assigned";
inline constexpr std::string_view k_task_transferred = "task.transferred";
inline constexpr std::string_view k_deadline_approaching = "deadline.approaching";
inline constexpr std::string_view k_deadline_overdue = "deadline.overdue";
inline constexpr std::string_view k_mention = "mention";

inline constexpr std::array<EventKind, 5> k_event_kinds{{
    {k_task_assigned, "Tarefa atribuída", false},
    {k_task_transferred, "Tarefa transferida", false},
    {k_deadline_approaching, "Prazo se aproximando", false},
    {k_deadline_overdue, "Prazo vencido", true},
    {k_mention, "Menção", false},
}};

inline std::optional<EventKind> event_kind(std::string_view event) {
    for (const EventKind& kind : k_event_kinds) {
        if (kind.event == event) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace requests::notifications

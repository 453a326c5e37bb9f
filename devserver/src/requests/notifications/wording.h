#pragma once

#include <string>
#include <string_view>

// The Portuguese texts of the notifications, naming the task's step and the request's number.
namespace requests::notifications {

struct Wording {
    std::string title;
    std::string body;
};

// shared: the task is offered to several people, who may take it.
Wording assigned_wording(std::string_view task, std::string_view number, bool shared);
// actor: the name of who moved it; empty when unknown.
Wording transferred_wording(std::string_view task, std::string_view number, std::string_view actor);
Wording approaching_wording(std::string_view task, std::string_view number, std::string_view due);
Wording overdue_wording(std::string_view task, std::string_view number, std::string_view due);
Wording mention_wording(std::string_view author, std::string_view number);

// A due instant (stored text) as people read it on the organisation's clock: "dd/mm/aaaa às
// HH:MM"; the stored text when it is not an instant.
std::string due_text(std::string_view zone, std::string_view due_at);

}  // namespace requests::notifications

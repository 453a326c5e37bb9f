#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "db/clock.h"
#include "db/database.h"
#include "mail/mailbox.h"

// Turns timeline events into the notifications and mail of the people they concern.
namespace requests::notifications {

inline constexpr std::size_t k_producer_batch = 500;

// Reads the timeline after the "notifications" cursor, batch by batch. Each batch is one write
// transaction: it claims the cursor on the position it read (a conditional update, so of two
// instances only one consumes it), writes the batch's notifications and mail and moves the
// cursor past it, so a crash loses nothing and a replayed event finds its dedupe key taken.
//
//   task.created                          → task.assigned to the assignee or each candidate
//   task.forwarded, task.redistributed    → task.transferred to the new holder(s)
//   deadline.approaching, deadline.overdue → the same event to the open task's holder(s)
//   comment.created with payload mentions → mention to each person named
//
// Only active members of the request's organisation are notified. A channel is used when the
// organisation has it on and the person's preference for the event has it on; for a mandatory
// event the person's preference does not count, but an organisation that switched a channel off
// has it off for every event. Mail is written beside the notifications and handed to the mailbox
// after the batch commits.
class NotificationProducer {
  public:
    // page: the page origin mail links start with, read when mail is sent.
    NotificationProducer(db::Database& database, mail::Mailbox& mailbox, std::string claimant,
                         std::function<std::string()> page, std::size_t batch = k_producer_batch);

    // Consumes every event committed so far, then sends the mail waiting. Returns how many
    // events were consumed.
    std::size_t run(db::Clock::time_point now) const;
    // One batch: at most `batch` events that can notify anyone, with the other events up to the
    // next of them. Returns how many of those events it consumed; 0 when there is nothing
    // after the cursor or another instance holds it.
    std::size_t consume_batch(db::Clock::time_point now) const;
    // Takes the unsent mail (marking it sent) and hands it to the mailbox; returns how many.
    std::size_t send_mail(db::Clock::time_point now) const;

  private:
    db::Database* m_database;
    mail::Mailbox* m_mailbox;
    std::string m_claimant;
    std::function<std::string()> m_page;
    std::size_t m_batch;
};

}  // namespace requests::notifications

#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "db/clock.h"
#include "db/database.h"

// A person's notifications in the session's organisation.
namespace requests::notifications {

class NotificationService {
  public:
    NotificationService(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    std::int64_t unread_count(std::string_view user_id, std::string_view organization_id) const;
    void read_all(std::string_view user_id, std::string_view organization_id) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

}  // namespace requests::notifications

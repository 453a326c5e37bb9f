#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include "db/clock.h"
#include "db/database.h"
#include "http/router.h"

namespace http {

inline constexpr std::size_t k_max_idempotency_key = 255;

// How long a key stays reserved for a first try that has not answered. A try that never does
// (the process stopped in the middle) wrote nothing that was kept, so after this the key is free.
inline constexpr std::chrono::minutes k_idempotency_lease{5};

// Whether a write must carry a key, and which answers a key keeps. A route that keeps only its
// successes (2xx) lets a refused attempt be corrected and sent again under the same key.
struct IdempotencyRule {
    enum class Key { optional, required };
    enum class Kept { below_500, successes };
    Key key = Key::optional;
    Kept kept = Kept::below_500;
};

// Writes that carry an Idempotency-Key run once per caller, organisation and key. The first answer
// is stored with the method, path and body it was made for; a repeat of the same request replays
// it, and the same key with anything else is refused with 409 idempotency_key_reused. Answers of
// 500 and above are not kept, so a retry after a failure runs the write again.
class Idempotency {
  public:
    Idempotency(db::Database& database, db::TimeSource clock)
        : m_database(&database), m_clock(std::move(clock)) {}

    Reply run(const Call& call, const std::function<Reply()>& write) const;
    // For a body that is not kept (a streamed upload): `content`, the caller's canonical text
    // of what the body carried, stands for it in the fingerprint.
    Reply run(const Call& call, std::string_view content,
              const std::function<Reply()>& write) const;
    Reply run(const Call& call, const IdempotencyRule& rule,
              const std::function<Reply()>& write) const;
    // A fingerprint of the caller's choosing (`content`) under a rule of its own.
    Reply run(const Call& call, std::string_view content, const IdempotencyRule& rule,
              const std::function<Reply()>& write) const;

  private:
    db::Database* m_database;
    db::TimeSource m_clock;
};

}  // namespace http

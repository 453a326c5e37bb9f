#pragma once

#include <functional>

#include "db/database.h"
#include "http/router.h"

namespace http {

inline constexpr std::size_t k_max_idempotency_key = 255;

// Writes that carry an Idempotency-Key run once per caller and key. The first answer is stored
// with the method, path and body it was made for; a repeat of the same request replays it, and
// the same key with anything else is refused with 409 idempotency_key_reused. Answers of 500 and
// above are not kept, so a retry after a failure runs the write again.
class Idempotency {
  public:
    explicit Idempotency(db::Database& database) : m_database(&database) {}

    Reply run(const Call& call, const std::function<Reply()>& write) const;

  private:
    db::Database* m_database;
};

}  // namespace http

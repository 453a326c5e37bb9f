#pragma once

// Inside the time library: one zone's offsets, remembering the last segment looked up.
#include <date/tz.h>

#include "worktime/worktime.h"

namespace worktime {

// The zone of that name, after a check of the name's shape; nullptr when there is none. Never
// throws.
const date::time_zone* find_zone(std::string_view name) noexcept;

// Whether the library answers with this instant (not past k_latest, not before 1800).
bool representable(std::chrono::sys_seconds instant);

// Offsets of one zone. Not shared between threads: each call makes its own (a thread's clocks
// hand the last segment on to the next one).
class ZoneClock {
  public:
    explicit ZoneClock(const date::time_zone& zone);
    ~ZoneClock();
    ZoneClock(const ZoneClock&) = delete;
    ZoneClock& operator=(const ZoneClock&) = delete;

    std::chrono::seconds offset_at(std::chrono::sys_seconds instant);
    // The span of constant offset holding the instant.
    const date::sys_info& segment_at(std::chrono::sys_seconds instant);

    WallClock wall_clock(std::chrono::sys_seconds instant) {
        return WallClock{instant.time_since_epoch() + offset_at(instant)};
    }

    // The rule shared with the page: shifts from the same fields in UTC; none inside a gap.
    std::optional<std::chrono::sys_seconds> iterative_instant(WallClock wall);
    // The earlier of a repeated time; a skipped time moved forward by the gap's length.
    std::chrono::sys_seconds compatible_instant(WallClock wall);

  private:
    const date::time_zone* m_zone;
    date::sys_info m_info{};  // begin == end: nothing looked up yet
};

}  // namespace worktime

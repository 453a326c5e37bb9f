/*
 * Shows a centred splash and ties its lifetime to a SplashRecord. Failures are traced and give an
 * empty optional, so callers can carry on without one.
 */
#include "splash.h"

#include <utility>

#include "config.h"
#include "trace.h"

namespace shell {

// A 640 × 360 splash in a work area from (0, 0) to (1920, 1080) lands at ((1920 - 640) / 2, (1080
// - 360) / 2) = (640, 360).
platform::Point splash_position(const platform::WorkArea& area, platform::Size size) {
    return {(area.left + area.right - size.width) / 2, (area.top + area.bottom - size.height) / 2};
}

SplashRecord& SplashRecord::operator=(SplashRecord&& other) noexcept {
    if (this != &other) {
        if (m_engine != nullptr) {
            m_engine->destroy_splash(m_id);
        }
        // A null engine marks the source as no longer owning, so its destructor leaves the splash
        // alone.
        m_engine = std::exchange(other.m_engine, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

SplashRecord::~SplashRecord() {
    if (m_engine != nullptr) {
        m_engine->destroy_splash(m_id);
    }
}

std::optional<SplashRecord> show_splash(platform::Engine& engine,
                                        std::span<const std::uint8_t> picture) {
    const auto area = engine.primary_work_area();
    if (!area) {
        trace("splash skipped: " + area.error().description);
        return std::nullopt;
    }
    const platform::SplashConfig config{product_title, splash_size, splash_position(area.value()),
                                        picture};
    auto splash = engine.create_splash(config);
    if (!splash) {
        trace("splash skipped: " + splash.error().description);
        return std::nullopt;
    }
    trace("splash shown");
    return SplashRecord(engine, splash.value());
}

}  // namespace shell

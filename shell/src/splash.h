#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform.h"

namespace shell {

inline constexpr platform::Size splash_size{640, 360};

// Centre of the work area by integer division, truncating toward zero, so work areas at negative
// coordinates (a primary monitor left of or above the origin) are handled by the same formula.
platform::Point splash_position(const platform::WorkArea& area, platform::Size size = splash_size);

// The splash window while it is on screen; destroying the record destroys the window and its
// picture. Move-only, so at most one record owns a splash.
class SplashRecord {
  public:
    SplashRecord(platform::Engine& engine, platform::SplashId id) : m_engine(&engine), m_id(id) {}
    SplashRecord(SplashRecord&& other) noexcept
        : m_engine(std::exchange(other.m_engine, nullptr)), m_id(other.m_id) {}
    SplashRecord& operator=(SplashRecord&& other) noexcept;
    SplashRecord(const SplashRecord&) = delete;
    SplashRecord& operator=(const SplashRecord&) = delete;
    ~SplashRecord();

  private:
    platform::Engine* m_engine;
    platform::SplashId m_id;
};

// Reads the work area, creates the splash and returns its record; any failure skips the splash.
std::optional<SplashRecord> show_splash(platform::Engine& engine,
                                        std::span<const std::uint8_t> picture);

}  // namespace shell

#pragma once

#include <cstdint>
#include <span>

namespace assets::blobs {

// The splash picture carried in the program: 640 × 360 BGRX pixels, rows top to bottom.
extern const std::span<const std::uint8_t> splash_picture;

}  // namespace assets::blobs

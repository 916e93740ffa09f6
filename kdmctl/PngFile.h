// A captured frame as a PNG file, for people who look at it rather than
// feed it to the capture window's BMP readers.
#pragma once

#include "sequence/Outcome.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace kdmctl {

// Writes `bgr`, `width` × `height` pixels of three bytes (blue, green, red),
// top row first, as an 8-bit RGB PNG at `file`, replacing it only once the
// new file is whole.
[[nodiscard]] kdm::sequence::Outcome<kdm::sequence::Done> writePng(const std::filesystem::path &file, int width,
                                                                   int height, std::span<const std::uint8_t> bgr);

} // namespace kdmctl

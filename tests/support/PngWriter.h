#pragma once
// Encodes 8-bit RGB pixels as a PNG file image (no Windows dependency).
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// rgb holds width * height * 3 bytes, rows top to bottom.
std::vector<std::uint8_t> EncodePng(int width, int height, const std::vector<std::uint8_t>& rgb);

}  // namespace testsupport

// What window tests read of an X display's screen: a capture of a part of it
// (ImageMagick's import, as 8-bit PPM), how many pixels two captures differ
// in, how many colours one holds and the box a colour fills in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vorl::testing {

// A part of the screen in screen pixels; one without size is the whole screen.
struct ScreenRegion {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  [[nodiscard]] bool whole() const { return width <= 0 || height <= 0; }
  bool operator==(const ScreenRegion&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ScreenRegion& region);

// Whether `a`'s place and size are each within `slack` pixels of `b`'s.
[[nodiscard]] bool near(const ScreenRegion& a, const ScreenRegion& b, int slack = 1);

struct Pixels {
  ScreenRegion region;  // where on the screen they were read, its size the capture's
  std::string rgb;      // three bytes a pixel, row by row from the top
};

// A binary PPM (P6, 8 bits a channel) read as pixels taken at (`x`, `y`).
[[nodiscard]] std::expected<Pixels, std::string> pixels_from_ppm(std::string_view ppm, int x = 0, int y = 0);

// The pixels of `region` of `display`'s screen (cut to the screen).
[[nodiscard]] std::expected<Pixels, std::string> capture_screen(const std::string& display, ScreenRegion region = {});

// How many pixels two captures differ in; all of them when their regions differ.
[[nodiscard]] std::size_t differing_pixels(const Pixels& a, const Pixels& b);

[[nodiscard]] std::size_t colour_count(const Pixels& pixels);

// The mean of every channel of every pixel, 0 to 255.
[[nodiscard]] double brightness(const Pixels& pixels);

// The screen box of the pixels within `tolerance` of `rgb` (0xRRGGBB) in
// every channel; none when there are none.
[[nodiscard]] std::optional<ScreenRegion> colour_box(const Pixels& pixels, std::uint32_t rgb, int tolerance = 16);

}  // namespace vorl::testing

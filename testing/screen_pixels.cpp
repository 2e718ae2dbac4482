/*
 * Turns a screen capture into a Pixels value and measures it. capture_screen runs ImageMagick's
 * import and hands its PPM output to pixels_from_ppm, which checks the header and copies out the
 * pixel bytes. The measuring functions work on Pixels alone, so they need no display, and they
 * count on rgb holding three bytes for each pixel of region. A failed run or an unreadable capture
 * comes back as the error text of the std::expected.
 */
#include "testing/screen_pixels.hpp"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "testing/child_process.hpp"

namespace vorl::testing {
namespace {

// The next number of a PPM header at `at`, after blanks and comments.
std::optional<int> ppm_header_number(std::string_view ppm, std::size_t& at) {
  // A comment runs to its line end: find leaves `at` on that newline, and the ++at below steps
  // past it.
  while (at < ppm.size() && (ppm[at] == ' ' || ppm[at] == '\n' || ppm[at] == '\r' || ppm[at] == '\t' || ppm[at] == '#')) {
    if (ppm[at] == '#') {
      at = ppm.find('\n', at);
      if (at == std::string_view::npos) return std::nullopt;
    }
    ++at;
  }
  int value = 0;
  const std::size_t start = at;
  for (; at < ppm.size() && ppm[at] >= '0' && ppm[at] <= '9'; ++at) value = value * 10 + (ppm[at] - '0');
  if (at == start) return std::nullopt;
  return value;
}

// The bytes are read as unsigned, since a negative char would spill its sign into the other
// channels. Bytes ff 00 ff give 0xff00ff.
std::uint32_t pixel_at(const std::string& rgb, std::size_t index) {
  const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + index * 3;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

bool channels_within(std::uint32_t a, std::uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff)) > tolerance) return false;
  }
  return true;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ScreenRegion& region) {
  return out << region.width << "x" << region.height << "+" << region.x << "+" << region.y;
}

bool near(const ScreenRegion& a, const ScreenRegion& b, int slack) {
  return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack && std::abs(a.width - b.width) <= slack &&
         std::abs(a.height - b.height) <= slack;
}

std::expected<Pixels, std::string> pixels_from_ppm(std::string_view ppm, int x, int y) {
  if (!ppm.starts_with("P6")) return std::unexpected("not a binary PPM");
  std::size_t at = 2;
  // The three calls share `at` and must stay in this order, as each continues where the last one
  // stopped.
  const auto width = ppm_header_number(ppm, at);
  const auto height = ppm_header_number(ppm, at);
  const auto maximum = ppm_header_number(ppm, at);
  if (!width || !height || !maximum) return std::unexpected("a PPM header without its sizes");
  if (*maximum != 255) return std::unexpected("a PPM of more than 8 bits a channel");
  const std::size_t bytes = static_cast<std::size_t>(*width) * static_cast<std::size_t>(*height) * 3;
  // Exactly one byte, the + 1, separates the header from the pixels. Skipping more blanks here
  // could eat pixel bytes that happen to look like blanks or '#'.
  if (ppm.size() < at + 1 + bytes) return std::unexpected("a PPM cut short");
  return Pixels{{x, y, *width, *height}, std::string(ppm.substr(at + 1, bytes))};
}

std::expected<Pixels, std::string> capture_screen(const std::string& display, ScreenRegion region) {
  std::vector<std::string> argv = {"import", "-window", "root"};
  if (!region.whole()) {
    argv.insert(argv.end(), {"-crop", std::to_string(region.width) + "x" + std::to_string(region.height) + "+" +
                                          std::to_string(region.x) + "+" + std::to_string(region.y)});
  }
  argv.insert(argv.end(), {"-depth", "8", "ppm:-"});
  auto ppm = run_to_end(std::move(argv), {"DISPLAY=" + display});
  if (!ppm) return std::unexpected(ppm.error());
  // Only the place is taken from the request; the size comes from the PPM header, so a region cut
  // at the screen's edge reports its real size.
  return pixels_from_ppm(*ppm, region.whole() ? 0 : region.x, region.whole() ? 0 : region.y);
}

std::size_t differing_pixels(const Pixels& a, const Pixels& b) {
  const std::size_t count = a.rgb.size() / 3;
  // With differing sizes the larger pixel count is the answer. Two 4x3 captures of different
  // places give 12.
  if (a.region != b.region || a.rgb.size() != b.rgb.size()) return std::max(count, b.rgb.size() / 3);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < count; ++i) differ += pixel_at(a.rgb, i) != pixel_at(b.rgb, i) ? 1 : 0;
  return differ;
}

std::size_t colour_count(const Pixels& pixels) {
  std::unordered_set<std::uint32_t> colours;
  for (std::size_t i = 0; i < pixels.rgb.size() / 3; ++i) colours.insert(pixel_at(pixels.rgb, i));
  return colours.size();
}

double brightness(const Pixels& pixels) {
  // Without this an empty capture would divide zero by zero.
  if (pixels.rgb.empty()) return 0;
  double sum = 0;
  for (const char byte : pixels.rgb) sum += static_cast<unsigned char>(byte);
  return sum / static_cast<double>(pixels.rgb.size());
}

std::optional<ScreenRegion> colour_box(const Pixels& pixels, std::uint32_t rgb, int tolerance) {
  const int width = pixels.region.width;
  // The edges start inside out, so the first match sets all four, and right stays -1 when nothing
  // matches.
  int left = width, right = -1, top = pixels.region.height, bottom = -1;
  for (std::size_t i = 0; i < pixels.rgb.size() / 3; ++i) {
    if (!channels_within(pixel_at(pixels.rgb, i), rgb, tolerance)) continue;
    const int x = static_cast<int>(i % static_cast<std::size_t>(width));
    const int y = static_cast<int>(i / static_cast<std::size_t>(width));
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (right < 0) return std::nullopt;
  // The edges are inclusive, hence the + 1. Matches at (2, 3) and (6, 5) in a capture taken at
  // (100, 50) give 5x3+102+53.
  return ScreenRegion{pixels.region.x + left, pixels.region.y + top, right - left + 1, bottom - top + 1};
}

}  // namespace vorl::testing

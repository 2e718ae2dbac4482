// Reading a capture and what window tests ask of it: the PPM import writes,
// how many pixels two captures differ in, their colours and brightness, and
// the box a colour fills.
#include "testing/screen_pixels.hpp"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorl::testing {
namespace {

// A `width` x `height` capture taken at (x, y), all `fill`, with `dots` set.
Pixels picture(ScreenRegion region, std::uint32_t fill, std::vector<std::pair<int, int>> dots = {},
               std::uint32_t dot = 0xff00ff) {
  std::string rgb;
  for (int i = 0; i < region.width * region.height; ++i) {
    rgb += static_cast<char>(fill >> 16);
    rgb += static_cast<char>(fill >> 8);
    rgb += static_cast<char>(fill);
  }
  for (const auto& [x, y] : dots) {
    const std::size_t at = (static_cast<std::size_t>(y) * region.width + x) * 3;
    rgb[at] = static_cast<char>(dot >> 16);
    rgb[at + 1] = static_cast<char>(dot >> 8);
    rgb[at + 2] = static_cast<char>(dot);
  }
  return {region, rgb};
}

TEST(ScreenPixels, ReadsTheBinaryPpmImportWrites) {
  const auto read = pixels_from_ppm("P6\n# import\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 10, 20);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->region, (ScreenRegion{10, 20, 2, 1}));
  EXPECT_EQ(read->rgb, "\x01\x02\x03\x04\x05\x06");

  const struct {
    const char* name;
    std::string ppm;
  } bad[] = {
      {"a PNG", "\x89PNG\r\n"},
      {"no sizes", "P6\n2\n"},
      {"16 bits a channel", "P6\n1 1\n65535\n\0\0\0\0\0\0"},
      {"cut short", "P6\n2 1\n255\n\x01\x02\x03"},
  };
  for (const auto& [name, ppm] : bad) EXPECT_FALSE(pixels_from_ppm(ppm)) << name;
}

TEST(ScreenPixels, CountsTheDifferingPixelsTheColoursAndTheBrightness) {
  const ScreenRegion region{0, 0, 4, 3};
  const Pixels white = picture(region, 0xffffff);
  EXPECT_EQ(differing_pixels(white, white), 0U);
  EXPECT_EQ(differing_pixels(white, picture(region, 0xffffff, {{0, 0}, {3, 2}})), 2U);
  // Captures of other places are wholly different.
  EXPECT_EQ(differing_pixels(white, picture({1, 0, 4, 3}, 0xffffff)), 12U);
  EXPECT_EQ(colour_count(white), 1U);
  EXPECT_EQ(colour_count(picture(region, 0xffffff, {{1, 1}})), 2U);
  EXPECT_DOUBLE_EQ(brightness(picture({0, 0, 2, 1}, 0x000000, {{0, 0}}, 0xffffff)), 127.5);
}

TEST(ScreenPixels, TheBoxOfAColourIsInScreenPixels) {
  const ScreenRegion region{100, 50, 10, 8};
  EXPECT_EQ(colour_box(picture(region, 0xffffff), 0xff00ff), std::nullopt);
  EXPECT_EQ(colour_box(picture(region, 0xffffff, {{2, 3}, {6, 5}}), 0xff00ff), (ScreenRegion{102, 53, 5, 3}));
  // Within the tolerance in every channel, as a painted colour comes out.
  EXPECT_EQ(colour_box(picture(region, 0xffffff, {{4, 4}}, 0xf00af5), 0xff00ff), (ScreenRegion{104, 54, 1, 1}));
  EXPECT_EQ(colour_box(picture(region, 0xffffff, {{4, 4}}, 0xc000ff), 0xff00ff), std::nullopt);
}

}  // namespace
}  // namespace vorl::testing

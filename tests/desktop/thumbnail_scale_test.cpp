// The thumbnailer's shrink against Qt's smooth scaling of a 32-bit opaque
// image, its reference: the same pixels for every shape of shrink (both
// sides, one side kept, to a single pixel, by a hair, by thousands), from
// rows with padding between them as from packed ones.
#include "tools/thumbnail_scale.h"

#include <QImage>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>

namespace {

struct Shrink {
  int fromWidth, fromHeight, toWidth, toHeight;
};
void PrintTo(const Shrink& s, std::ostream* os) {
  *os << s.fromWidth << "x" << s.fromHeight << " to " << s.toWidth << "x" << s.toHeight;
}

// Noise, with its top byte set at random too: it must not be read.
QImage Noise(int width, int height, std::uint32_t seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) row[x] = static_cast<std::uint32_t>(random());
  }
  return image;
}

QImage Shrunk(const QImage& source, int width, int height) {
  QImage target(width, height, QImage::Format_RGB32);
  target.fill(0u);
  const thumbnail::SourcePixels from{reinterpret_cast<const std::uint32_t*>(source.constBits()),
                                     source.width(), source.height(), source.bytesPerLine() / 4};
  const thumbnail::TargetPixels to{reinterpret_cast<std::uint32_t*>(target.bits()), width, height,
                                   target.bytesPerLine() / 4};
  EXPECT_TRUE(thumbnail::ShrinkByArea(from, to));
  return target;
}

class ThumbnailShrink : public ::testing::TestWithParam<Shrink> {};

TEST_P(ThumbnailShrink, IsQtsSmoothScaling) {
  const Shrink& s = GetParam();
  const QImage source =
      Noise(s.fromWidth, s.fromHeight, static_cast<std::uint32_t>(s.fromWidth * 7919 + s.toHeight));
  const QImage qt =
      source.scaled(s.toWidth, s.toHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  ASSERT_EQ(qt.size(), QSize(s.toWidth, s.toHeight));
  EXPECT_EQ(Shrunk(source, s.toWidth, s.toHeight), qt.convertToFormat(QImage::Format_RGB32));
  // The same from a window of a wider picture: rows with padding between.
  const QImage wide = Noise(s.fromWidth + 5, s.fromHeight, 1);
  QImage window(wide.constBits(), s.fromWidth, s.fromHeight, wide.bytesPerLine(), QImage::Format_RGB32);
  EXPECT_EQ(Shrunk(window, s.toWidth, s.toHeight),
            window.scaled(s.toWidth, s.toHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ThumbnailShrink,
    ::testing::Values(Shrink{800, 800, 256, 256}, Shrink{800, 800, 128, 128}, Shrink{800, 800, 100, 100},
                      Shrink{200, 100, 128, 64}, Shrink{64, 48, 63, 47}, Shrink{7, 13, 3, 2},
                      Shrink{640, 480, 1, 1}, Shrink{999, 17, 100, 2}, Shrink{3000, 2000, 129, 86},
                      Shrink{4097, 2, 4096, 1}, Shrink{300, 1, 256, 1}, Shrink{1, 300, 1, 7},
                      Shrink{300, 40, 256, 40}, Shrink{5, 5, 5, 3}, Shrink{20000, 3, 4096, 1}));

TEST(ThumbnailShrink, RefusesATargetLargerThanItsSourceOrEmpty) {
  const QImage source = Noise(10, 10, 3);
  QImage target(20, 20, QImage::Format_RGB32);
  target.fill(0u);
  const thumbnail::SourcePixels from{reinterpret_cast<const std::uint32_t*>(source.constBits()), 10, 10,
                                     10};
  auto* pixels = reinterpret_cast<std::uint32_t*>(target.bits());
  EXPECT_FALSE(thumbnail::ShrinkByArea(from, {pixels, 11, 5, 20}));
  EXPECT_FALSE(thumbnail::ShrinkByArea(from, {pixels, 5, 11, 20}));
  EXPECT_FALSE(thumbnail::ShrinkByArea(from, {pixels, 0, 5, 20}));
  EXPECT_FALSE(thumbnail::ShrinkByArea(from, {pixels, 5, 0, 20}));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(target.pixel(x, y) & 0xffffffu, 0u) << "written at " << x << "," << y;
}

}  // namespace

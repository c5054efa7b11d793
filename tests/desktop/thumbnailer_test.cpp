// The thumbnailer's pictures: the document's device bitmap (as kelvoran-info
// writes it) scaled to fit the size asked for, aspect kept, never enlarged.
// The pixels are Qt's smooth scaling of the bitmap, exactly, and within
// rounding of an area average of it worked out here.
#include "support/corpus_dir.h"
#include "support/run.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::RunQuietly;
using testing_support::ThumbnailerCommand;

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the generated name over the X's in place, so it needs a writable string that
    // outlives the call.
    std::string pattern = (fs::temp_directory_path() / "kelvoran-thumb-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(m_path); }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

// Each target pixel covers a rectangle of the source in fractional pixels;
// every source pixel counts by the area it shares with that rectangle.
QImage AreaAverage(const QImage& src, int width, int height) {
  QImage out(width, height, QImage::Format_RGB32);
  // Source pixels per target pixel, usually not whole. Shrinking 5 columns to 2 gives 2.5: the
  // first target column takes columns 0 and 1 whole and half of column 2, the second the other
  // half and columns 3 and 4.
  const double sx = double(src.width()) / width, sy = double(src.height()) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0}, total = 0;
      // The bound by the source height matters when rounding puts (y + 1) * sy just above it: ceil
      // would then give one row too many.
      for (int v = int(y * sy); v < std::min(src.height(), int(std::ceil((y + 1) * sy))); ++v) {
        const double wy = std::min(v + 1.0, (y + 1) * sy) - std::max(double(v), y * sy);
        for (int u = int(x * sx); u < std::min(src.width(), int(std::ceil((x + 1) * sx))); ++u) {
          // The weight is shared height times shared width. In the 5 to 2 case, column 2 gives
          // target column 1 a width of min(3, 5) - max(2, 2.5) = 0.5.
          const double w = wy * (std::min(u + 1.0, (x + 1) * sx) - std::max(double(u), x * sx));
          const QRgb p = src.pixel(u, v);
          sum[0] += w * qRed(p);
          sum[1] += w * qGreen(p);
          sum[2] += w * qBlue(p);
          total += w;
        }
      }
      // Dividing by the summed weights turns the sums into averages; adding 0.5 before the cut to
      // int rounds to the nearest level.
      out.setPixel(
          x, y, qRgb(int(sum[0] / total + 0.5), int(sum[1] / total + 0.5), int(sum[2] / total + 0.5)));
    }
  }
  return out;
}

struct Difference {
  int largest = 0;
  double mean = 0;
};
// Compares channel by channel, at the coordinates of a: b must be at least as large, and a must
// not be empty, as the mean divides by its area.
Difference Compare(const QImage& a, const QImage& b) {
  Difference d;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int c : {std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q))}) {
        d.largest = std::max(d.largest, c);
        sum += c;
      }
    }
  }
  d.mean = sum / (3.0 * a.width() * a.height());
  return d;
}

struct Case {
  std::string file;  // under the corpus, or "sample/" for the build's samples
  int size;
  int width, height;  // of the thumbnail
};

// GoogleTest finds this by argument-dependent lookup and names a failing parameter with it instead
// of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << " at " << c.size; }

class Thumbnail : public ::testing::TestWithParam<Case> {};

TEST_P(Thumbnail, IsTheDeviceBitmapScaledToFit) {
  const Case& c = GetParam();
  // With a start of 0, rfind can match only at the beginning, which makes this a prefix test.
  const bool bSample = c.file.rfind("sample/", 0) == 0;
  if (!bSample) KELVORAN_SKIP_WITHOUT_CORPUS();
  const fs::path input =
      bSample ? fs::path(KELVORAN_BUILD_DIR) / c.file : fs::path(testing_support::CorpusDir()) / c.file;
  TempDir dir;
  const fs::path ppm = dir.path() / "bitmap.ppm", png = dir.path() / "thumb.png";
  ASSERT_EQ(RunQuietly(std::string(KELVORAN_INFO_PATH) + " --ppm " + Quote(ppm) + " " + Quote(input)),
            0);
  ASSERT_EQ(RunQuietly(ThumbnailerCommand(input, png, c.size)), 0);
  const QImage bitmap(QString::fromStdString(ppm.string()));
  const QImage thumb(QString::fromStdString(png.string()), "PNG");
  ASSERT_FALSE(bitmap.isNull());
  ASSERT_FALSE(thumb.isNull());
  ASSERT_EQ(thumb.width(), c.width);
  ASSERT_EQ(thumb.height(), c.height);
  // A bitmap that already fits is not enlarged, so its pixels must come through unchanged.
  // sample.gif asked for at 256 is such a case: it stays 160x80, short of 256 on both sides.
  if (thumb.size() == bitmap.size()) {
    EXPECT_EQ(thumb.convertToFormat(QImage::Format_RGB32), bitmap.convertToFormat(QImage::Format_RGB32));
    return;
  }
  // Both sides are brought to RGB32 so that colours are compared, not the formats the two files
  // were loaded in.
  EXPECT_EQ(thumb.convertToFormat(QImage::Format_RGB32),
            bitmap.convertToFormat(QImage::Format_RGB32)
                .scaled(c.size, c.size, Qt::KeepAspectRatio, Qt::SmoothTransformation))
      << "not Qt's smooth scaling";
  const Difference d =
      Compare(thumb.convertToFormat(QImage::Format_RGB32),
              AreaAverage(bitmap.convertToFormat(QImage::Format_RGB32), c.width, c.height));
  // The two limits catch different faults: a single channel off by 3 breaks the first, while every
  // channel off by 1 passes it but breaks the second.
  EXPECT_LE(d.largest, 2) << "mean difference " << d.mean;
  EXPECT_LE(d.mean, 0.75) << "largest difference " << d.largest;
}

INSTANTIATE_TEST_SUITE_P(Files, Thumbnail,
                         ::testing::Values(Case{"pds/voyager/c3495731.imq", 128, 128, 128},
                                           Case{"pds/voyager/c0896631.imq", 256, 256, 256},
                                           Case{"pds/voyager/c4369805.imq", 100, 100, 100},
                                           Case{"pds/voyager/c4369805.imq", 31, 31, 31},
                                           Case{"sample/sample.bmp", 128, 128, 64},
                                           Case{"sample/sample.imq", 64, 64, 48},
                                           Case{"sample/sample.gif", 256, 160, 80}),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // Test names must be unique within the suite. The extension is dropped,
                           // so sample.bmp and sample.imq differ only by size, as sample_128 and
                           // sample_64; two samples at one size would clash.
                           std::string name = fs::path(param.param.file).stem().string() + "_" +
                                              std::to_string(param.param.size);
                           // GoogleTest takes only letters, digits and underscores in these names.
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); },
                               '_');
                           return name;
                         });

}  // namespace

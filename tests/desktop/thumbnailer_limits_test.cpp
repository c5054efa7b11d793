// The thumbnailer under the address-space limits that thumbnail services
// set (prlimit --as, as tumbler's and GNOME's do): at every limit each run
// either writes the very PNG it writes without one, or fails with status 1
// leaving no OUTPUT; never by its time-out (status 3), never by a signal.
#include "support/bytes.h"
#include "support/corpus_dir.h"
#include "support/run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::Quote;
using testing_support::RunQuietly;
using testing_support::TempDir;
using testing_support::ThumbnailerCommand;

// A run-length encoded 8-bit bitmap of a few kilobytes that makes a large
// image: bands of colour, in runs of at most 255 pixels a row.
std::vector<BYTE> LargeRle8Bitmap(int width, int height) {
  Bytes data;
  for (int y = 0; y < height; ++y) {
    for (int x = 0, k = 0; x < width; x += 255, ++k) {
      data.u8(static_cast<unsigned>(std::min(255, width - x)))
          .u8(static_cast<unsigned>((y / 8 + k * 17) & 0xff));
    }
    data.u8(0).u8(0);
  }
  data.u8(0).u8(1);
  Bytes file =
      testing_support::BitmapFileHeaders({.width = width,
                                          .height = height,
                                          .compression = 1,
                                          .colors = 256,
                                          .imageBytes = static_cast<std::uint32_t>(data.size())});
  for (unsigned i = 0; i < 256; ++i) file.u8(i).u8(255 - i).u8(i / 2).u8(0);
  return file.append(data);
}

TEST(ThumbnailerUnderALimit, WritesItsPngOrFailsCleanly) {
#ifdef KELVORAN_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any of these limits";
#endif
  if (RunQuietly("command -v prlimit") != 0) GTEST_SKIP() << "no prlimit (util-linux)";
  TempDir dir;
  std::vector<std::string> inputs = {std::string(KELVORAN_BUILD_DIR) + "/sample/sample.imq",
                                     std::string(KELVORAN_BUILD_DIR) + "/sample/sample.bmp",
                                     dir.File("large.bmp")};
  testing_support::WriteFile(dir.File("large.bmp"), LargeRle8Bitmap(3000, 3000));
  // The Voyager images too, when the corpus is there.
  if (testing_support::CorpusMissing().empty()) {
    for (const char* name : {"c0896631.imq", "c3495731.imq", "c4369805.imq"})
      inputs.push_back(testing_support::CorpusDir() + "/pds/voyager/" + name);
  }
  // In MiB, 0 for none (prlimit takes bytes).
  const std::vector<unsigned long long> limits = {80, 100, 150, 200, 250, 300, 400, 0};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const std::string expected = dir.File("expected.png");
    ASSERT_EQ(RunQuietly(ThumbnailerCommand(input, expected, 128)), 0);
    const std::string png = testing_support::ReadText(expected);
    ASSERT_FALSE(png.empty());
    for (const unsigned long long mib : limits) {
      const std::string limit = mib == 0 ? "unlimited" : std::to_string(mib << 20);
      SCOPED_TRACE("prlimit --as=" + limit);
      const std::string out = dir.File("out.png");
      const int status = RunQuietly("prlimit --as=" + limit + " " + ThumbnailerCommand(input, out, 128));
      if (status == 0) {
        EXPECT_EQ(testing_support::ReadText(out), png) << "not the PNG it writes without a limit";
      } else {
        EXPECT_EQ(status, 1) << "3 is its time-out, -1 a signal";
        EXPECT_EQ(testing_support::ReadText(out), "") << "a failure left an OUTPUT";
      }
      std::remove(out.c_str());
    }
    std::remove(expected.c_str());
  }
  EXPECT_EQ(testing_support::FilesIn(dir.Path()), std::vector<std::string>{"large.bmp"});
}

}  // namespace

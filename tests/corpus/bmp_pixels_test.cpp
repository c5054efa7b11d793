// The pixels a user sees: the device bitmaps of BMP Suite's good files
// against the suite's own reference renderings, decoded by ImageMagick.
#include "doc/kelvoran_doc.h"
#include "support/corpus.h"
#include "support/ppm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_support::CorpusDir;

// The reference's pixels as 8-bit RGB, with alpha dropped onto black.
std::vector<BYTE> Reference(const std::string& png, long* width, long* height) {
  const std::string command =
      "convert '" + png + "' -background black -alpha remove -depth 8 ppm:- 2>/dev/null";
  // Without a pipe the result is empty and width and height stay as the caller set them, so
  // callers start both at 0 and test the result for emptiness.
  std::FILE* p = ::popen(command.c_str(), "r");
  std::vector<BYTE> ppm;
  if (p == nullptr) return ppm;
  BYTE buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) ppm.insert(ppm.end(), buf, buf + n);
  ::pclose(p);
  // The exit status of convert is not looked at; its error text is dropped too, so the callers'
  // check for emptiness is what reports a failed decoding.
  testing_support::RgbPicture picture = testing_support::ParsePpm(ppm);
  *width = picture.width;
  *height = picture.height;
  // The move is needed because a member of a local is not moved implicitly; without it the pixels
  // would be copied.
  return std::move(picture.rgb);
}

// Gives the view the byte order of the reference: red, green, blue, with the top byte of each
// DWORD dropped, so 0x00123456 becomes 12 34 56. Rows are taken as lying end to end, without
// padding.
std::vector<BYTE> Rgb(const gdi::PixelView& view) {
  std::vector<BYTE> rgb;
  for (long i = 0; i < long{view.width} * view.height; ++i) {
    const DWORD px = view.pixels[i];
    rgb.insert(rgb.end(), {BYTE(px >> 16), BYTE(px >> 8), BYTE(px)});
  }
  return rgb;
}

TEST(BmpPixels, GoodFilesShowAsTheSuiteRendersThem) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  struct Case {
    const char* file;
    const char* reference;
  };
  // Files that hold one picture in different encodings share a reference: pal8rle and pal8topdown
  // must both come out as pal8 does.
  const Case cases[] = {
      {"pal1", "pal1"},
      {"pal1bg", "pal1bg"},
      {"pal1wb", "pal1"},
      {"pal4", "pal4"},
      {"pal4gs", "pal4gs"},
      {"pal4rle", "pal4"},
      {"pal8", "pal8"},
      {"pal8-0", "pal8"},
      {"pal8gs", "pal8gs"},
      {"pal8os2", "pal8"},
      {"pal8rle", "pal8"},
      {"pal8topdown", "pal8"},
      {"pal8w124", "pal8w124"},
      {"pal8w125", "pal8w125"},
      {"pal8w126", "pal8w126"},
      {"pal8nonsquare", "pal8nonsquare-e"},
      {"rgb16-565pal", "rgb16-565"},
      {"rgb24", "rgb24"},
      {"rgb24pal", "rgb24"},
  };
  const std::string suite = CorpusDir() + "/bmp/bmpsuite/";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = suite + "g/" + c.file + ".bmp";
    CKelvoranDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
    long width = 0, height = 0;
    const std::vector<BYTE> want =
        Reference(suite + "reference-png/" + c.reference + ".png", &width, &height);
    ASSERT_FALSE(want.empty()) << "ImageMagick could not decode the reference";
    const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
    // Checked before the pixels, since a flat byte array cannot tell 2x3 from 3x2.
    ASSERT_EQ(view.width, width);
    ASSERT_EQ(view.height, height);
    // An expectation rather than an assertion, so that one wrong picture does not keep the
    // remaining files from being compared.
    EXPECT_TRUE(Rgb(view) == want);
  }
}

// Run-length files that stop early or skip pixels: what is never written
// is colour index 0, as in the suite's "-0" renderings.
TEST(BmpPixels, UnwrittenRunLengthPixelsShowColourZero) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  const std::string suite = CorpusDir() + "/bmp/bmpsuite/";
  for (const char* name : {"pal4rlecut", "pal4rletrns", "pal8rlecut", "pal8rletrns"}) {
    SCOPED_TRACE(name);
    CKelvoranDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument((suite + "q/" + name + ".bmp").c_str()));
    long width = 0, height = 0;
    // The reference has the file's own name with "-0" added: pal4rlecut is held against
    // pal4rlecut-0.png.
    const auto want = Reference(suite + "reference-png/" + name + "-0.png", &width, &height);
    ASSERT_FALSE(want.empty());
    const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
    ASSERT_EQ(view.width * view.height, width * height);
    EXPECT_TRUE(Rgb(view) == want);
  }
}

}  // namespace

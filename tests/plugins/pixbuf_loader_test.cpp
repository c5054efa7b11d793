// The gdk-pixbuf loader as gdk-pixbuf's own clients drive it: the module
// found through a loader cache of its own, fed whole or in chunks of random
// sizes, by name through the MIME type, on two threads at once; its pixels
// held against kelvoran-info's, its refusals against the viewer's.
#include "support/corpus.h"
#include "support/pds_overlapping.h"
#include "support/ppm.h"
#include "support/temp_dir.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The 8-bit RGB of an image, rows top first and packed.
struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
  bool operator==(const Rgb&) const = default;
};

// What a load gave: the image, or the error's domain, code and text.
struct Loaded {
  bool ok = false;
  Rgb image;
  bool pixbufError = false;
  int code = -1;
  std::string message;
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process's own loader cache and MIME database, set up before gdk-pixbuf
// first looks for its loaders.
class PixbufEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string dir = m_temp.Path();
    const std::string mime = dir + "/data/mime";
    const std::string cache = dir + "/loaders.cache";
    const std::string setup = "mkdir -p " + Quoted(mime + "/packages") + " && cp " +
                              Quoted(KELVORAN_PDS_MIME_XML) + " " + Quoted(mime + "/packages/") +
                              " && update-mime-database " + Quoted(mime) + " >/dev/null 2>&1 && " +
                              KELVORAN_SANITIZER_PRELOAD + " " + Quoted(KELVORAN_QUERY_LOADERS) + " " +
                              Quoted(KELVORAN_PIXBUF_MODULE) + " > " + Quoted(cache);
    ASSERT_EQ(std::system(setup.c_str()), 0) << setup;
    ASSERT_NE(ReadAll(cache).size(), 0u);
    setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir + "/data:/usr/share").c_str(), 1);
  }
  const std::string& Dir() const { return m_temp.Path(); }

 private:
  testing_support::TempDir m_temp;
};

PixbufEnvironment* g_environment = nullptr;

Rgb RgbOf(GdkPixbuf* pixbuf) {
  Rgb rgb;
  rgb.width = gdk_pixbuf_get_width(pixbuf);
  rgb.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf);
  for (int y = 0; y < rgb.height; ++y) {
    for (int x = 0; x < rgb.width; ++x) {
      const guchar* px =
          p + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(channels);
      rgb.pixels.insert(rgb.pixels.end(), px, px + 3);
    }
  }
  return rgb;
}

Loaded Outcome(GdkPixbuf* pixbuf, GError* error) {
  Loaded out;
  if (pixbuf != nullptr && error == nullptr) {
    out.ok = true;
    out.image = RgbOf(pixbuf);
    EXPECT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
    EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(pixbuf), 8);
  }
  if (error != nullptr) {
    out.pixbufError = error->domain == GDK_PIXBUF_ERROR;
    out.code = error->code;
    out.message = error->message;
    g_error_free(error);
  }
  return out;
}

// Feeds the bytes to a loader of the PDS type, `chunks` (sizes) at a time,
// the last taking what is left; none means all at once.
Loaded Load(const Bytes& bytes, const std::vector<std::size_t>& chunks = {}, int askWidth = 0) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-pds", &error);
  if (loader == nullptr) return Outcome(nullptr, error);
  if (askWidth > 0) gdk_pixbuf_loader_set_size(loader, askWidth, askWidth);
  bool ok = true;
  std::size_t at = 0;
  for (std::size_t i = 0; ok && at < bytes.size(); ++i) {
    std::size_t n = i < chunks.size() ? chunks[i] : bytes.size() - at;
    if (n > bytes.size() - at) n = bytes.size() - at;
    ok = gdk_pixbuf_loader_write(loader, bytes.data() + at, n, &error) != FALSE;
    at += n;
  }
  // A host closes the loader however the writes went; the first error counts.
  GError* closeError = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, ok ? &closeError : nullptr) != FALSE;
  if (error == nullptr) error = closeError;
  GdkPixbuf* pixbuf = ok && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  Loaded out = Outcome(pixbuf, error);
  g_object_unref(loader);
  return out;
}

// What the viewer makes of a file: kelvoran-info's verdict and its PPM.
struct Viewer {
  bool loaded = false;
  Rgb image;
};

Viewer ViewerOf(const std::string& path) {
  testing_support::TempDir temp;
  const std::string ppm = temp.File("out.ppm");
  const std::string command =
      Quoted(KELVORAN_INFO_PATH) + " --ppm " + Quoted(ppm) + " " + Quoted(path) + " >/dev/null 2>&1";
  Viewer viewer;
  viewer.loaded = std::system(command.c_str()) == 0;
  if (!viewer.loaded) return viewer;
  testing_support::RgbPicture picture = testing_support::ReadPpm(ppm);
  EXPECT_FALSE(picture.Empty()) << "kelvoran-info wrote no 8-bit P6 file";
  viewer.image = {picture.width, picture.height, std::move(picture.rgb)};
  return viewer;
}

std::vector<std::string> VoyagerFiles() {
  const std::string pds = testing_support::CorpusDir() + "/pds/";
  return {pds + "voyager/c0896631.imq", pds + "voyager/c3495731.imq", pds + "voyager/c4369805.imq",
          pds + "voyager-uncompressed/c0896631.img"};
}

TEST(PixbufLoader, ChunksOfRandomSizesGiveTheWholeFilesPixelsAndKelvoranInfos) {
  std::mt19937 random(14);
  for (const std::string& path : VoyagerFiles()) {
    SCOPED_TRACE(path);
    const Bytes bytes = ReadAll(path);
    KELVORAN_SKIP_WITHOUT_CORPUS();
    ASSERT_FALSE(bytes.empty()) << "a file of the corpus is missing";
    const Viewer viewer = ViewerOf(path);
    ASSERT_TRUE(viewer.loaded);
    const Loaded whole = Load(bytes);
    ASSERT_TRUE(whole.ok) << whole.message;
    EXPECT_EQ(whole.image.width, 800);
    EXPECT_TRUE(whole.image == viewer.image);
    for (const std::size_t largest : {std::size_t{7}, std::size_t{600}, std::size_t{70000}}) {
      std::uniform_int_distribution<std::size_t> size(1, largest);
      std::vector<std::size_t> chunks;
      for (std::size_t total = 0; total < bytes.size(); total += chunks.back())
        chunks.push_back(size(random));
      const Loaded chunked = Load(bytes, chunks);
      ASSERT_TRUE(chunked.ok) << chunked.message;
      EXPECT_TRUE(chunked.image == whole.image) << "chunks up to " << largest;
    }
  }
}

// gdk-pixbuf picks the loader by the MIME type shared-mime-info gives the
// file, and asks its size alone without decoding the pixels into a pixbuf.
TEST(PixbufLoader, IsFoundForAFileByItsMimeType) {
  const std::string path = VoyagerFiles()[1];
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(ReadAll(path).empty()) << "a file of the corpus is missing";
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(pixbuf, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_TRUE(RgbOf(pixbuf) == ViewerOf(path).image);
  g_object_unref(pixbuf);
  int width = 0, height = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar* name = gdk_pixbuf_format_get_name(format);
  EXPECT_STREQ(name, "pds");
  g_free(name);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 800);
  EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
}

TEST(PixbufLoader, GivesTheSizeTheHostAsksFor) {
  const Bytes bytes = ReadAll(VoyagerFiles()[0]);
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(bytes.empty()) << "a file of the corpus is missing";
  const Loaded small = Load(bytes, {}, 100);
  ASSERT_TRUE(small.ok) << small.message;
  EXPECT_EQ(small.image.width, 100);
  EXPECT_EQ(small.image.height, 100);
}

// Every file the viewer refuses is refused, with one line; every file it
// shows comes with its pixels; nothing but PDS is taken.
TEST(PixbufLoader, DecidesEveryCorpusAndSeedFileAsTheViewerDoes) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  const std::string corpus = testing_support::CorpusDir();
  std::vector<std::string> pdsFiles;
  for (const auto& entry : testing_support::ReadExpectations("pds"))
    pdsFiles.push_back(corpus + "/pds/" + entry.file);
  ASSERT_FALSE(pdsFiles.empty()) << "a file of the corpus is missing";
  for (const char* seeds : {"pds_fuzz", "pixbuf_loader_fuzz", "pds_read_diff_fuzz"}) {
    for (const std::string& name :
         testing_support::FilesIn(std::string(KELVORAN_SOURCE_DIR) + "/fuzz/seeds/" + seeds)) {
      pdsFiles.push_back(std::string(KELVORAN_SOURCE_DIR) + "/fuzz/seeds/" + seeds + "/" + name);
    }
  }
  testing_support::TempDir temp;
  // Truncations of a real file, as a download cut short leaves them.
  const Bytes voyager = ReadAll(VoyagerFiles()[2]);
  for (const std::size_t n :
       {std::size_t{1}, std::size_t{498}, std::size_t{3000}, voyager.size() / 2, voyager.size() - 1}) {
    const std::string cut = temp.File("cut-" + std::to_string(n) + ".imq");
    testing_support::WriteFile(cut, Bytes(voyager.begin(), voyager.begin() + static_cast<long>(n)));
    pdsFiles.push_back(cut);
  }
  int shown = 0, refused = 0;
  for (const std::string& path : pdsFiles) {
    SCOPED_TRACE(path);
    const Viewer viewer = ViewerOf(path);
    const Loaded loaded = Load(ReadAll(path), {1000, 1, 5000});
    EXPECT_EQ(loaded.ok, viewer.loaded) << loaded.message;
    if (loaded.ok && viewer.loaded) {
      EXPECT_TRUE(loaded.image == viewer.image);
      ++shown;
    } else if (!loaded.ok) {
      EXPECT_TRUE(loaded.pixbufError);
      EXPECT_FALSE(loaded.message.empty());
      EXPECT_EQ(loaded.message.find('\n'), std::string::npos) << loaded.message;
      ++refused;
    }
  }
  EXPECT_GT(shown, 5);
  EXPECT_GT(refused, 5);
  for (const char* format : {"bmp", "gif"}) {
    for (const auto& entry : testing_support::ReadExpectations(format)) {
      const std::string path = corpus + "/" + format + "/" + entry.file;
      const Loaded loaded = Load(ReadAll(path));
      EXPECT_FALSE(loaded.ok) << path;
      EXPECT_EQ(loaded.code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE) << path << ": " << loaded.message;
    }
  }
}

Bytes OverlappingPds(int side) { return testing_support::OverlappingPds(side, side); }

// A label of `width` x `height` 8-bit samples, padded to `bytes` with
// blanks: the image data lie past the file's end.
Bytes PdsLabelOf(long width, long height, std::size_t bytes) {
  const std::string label =
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
      "LABEL_RECORDS = 256\n^IMAGE = 257\nOBJECT = IMAGE\n LINES = " +
      std::to_string(height) + "\n LINE_SAMPLES = " + std::to_string(width) +
      "\n SAMPLE_BITS = 8\nEND_OBJECT\nEND\n";
  Bytes b(label.begin(), label.end());
  b.resize(std::max(bytes, b.size()), ' ');
  return b;
}

// Each refusal comes with the code a host acts on and a text of its own.
TEST(PixbufLoader, RefusalsGiveTheCodeAHostCanActOn) {
  Bytes cut = ReadAll(VoyagerFiles()[2]);
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(cut.empty()) << "a file of the corpus is missing";
  cut.resize(3000);  // the label's records and no more
  const struct {
    const char* name;
    Bytes bytes;
    int code;
    const char* message;
  } cases[] = {
      {"6000 x 6000", OverlappingPds(6000), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
       "the image is too large to load here (over 256 MiB)"},
      {"8193 x 8193", PdsLabelOf(8193, 8193, 300), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
       "the image is too large to load here (over 256 MiB)"},
      {"16384 x 16383", PdsLabelOf(16384, 16383, 300), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
       "the image is too large to load here (over 256 MiB)"},
      {"1 x 268M lines", PdsLabelOf(1, 268435456, 300), GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
       "the image is too large to load here (over 256 MiB)"},
      {"truncated after label", cut, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
       "the PDS image is damaged: its label or its data make no image"},
      {"other type", Bytes(600, 'x'), GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
       "not a PDS image: no SFDU_LABEL in its first 499 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = Load(c.bytes, {1000});
    EXPECT_FALSE(loaded.ok);
    EXPECT_TRUE(loaded.pixbufError);
    EXPECT_EQ(loaded.code, c.code);
    EXPECT_EQ(loaded.message, c.message);
  }
}

// What a host saw, in order, as the bytes were fed.
struct Events {
  std::size_t fedAtSize = 0;  // bytes fed when size-prepared came
  std::size_t fed = 0;
  int width = 0;
  int height = 0;
  bool bPixelsBeforeSize = false;
  bool bUpdated = false;
};

// The size comes from the label, before the file's pixels are all in, and
// before any of them is decoded.
TEST(PixbufLoader, TellsTheSizeFromTheLabelBeforeAnyPixel) {
  const Bytes bytes = ReadAll(VoyagerFiles()[0]);
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_GT(bytes.size(), std::size_t{100000}) << "a file of the corpus is missing";
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-pds", nullptr);
  ASSERT_NE(loader, nullptr);
  Events events;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, int w, int h, gpointer p) {
                     auto* e = static_cast<Events*>(p);
                     e->fedAtSize = e->fed;
                     e->width = w;
                     e->height = h;
                   }),
                   &events);
  g_signal_connect(loader, "area-updated",
                   G_CALLBACK(+[](GdkPixbufLoader*, int, int, int, int, gpointer p) {
                     auto* e = static_cast<Events*>(p);
                     if (e->width == 0) e->bPixelsBeforeSize = true;
                     e->bUpdated = true;
                   }),
                   &events);
  for (std::size_t at = 0; at < bytes.size(); at += 4096) {
    const std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
    events.fed = at + n;
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data() + at, n, nullptr));
    EXPECT_FALSE(events.bUpdated) << "pixels before the file ended";
  }
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  g_object_unref(loader);
  EXPECT_EQ(events.width, 800);
  EXPECT_EQ(events.height, 800);
  EXPECT_GT(events.fedAtSize, 0u);
  EXPECT_LT(events.fedAtSize, bytes.size() / 2);
  EXPECT_TRUE(events.bUpdated);
  EXPECT_FALSE(events.bPixelsBeforeSize);

  // A file of a few KB whose label claims 5000 x 5000: the size, no pixels.
  testing_support::TempDir temp;
  const std::string small = temp.File("claims.imq");
  testing_support::WriteFile(small, PdsLabelOf(5000, 5000, 10000));
  int width = 0, height = 0;
  EXPECT_NE(gdk_pixbuf_get_file_info(small.c_str(), &width, &height), nullptr);
  EXPECT_EQ(width, 5000);
  EXPECT_EQ(height, 5000);
}

// A file fed a little at a time is refused once its copy would pass the
// budget, the growing copy counted by its room.
TEST(PixbufLoader, AFileFedInSmallWritesIsRefusedWithinTheBudget) {
  Bytes chunk = PdsLabelOf(100, 100, 1000);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/x-pds", nullptr);
  ASSERT_NE(loader, nullptr);
  GError* error = nullptr;
  std::size_t fed = 0;
  const std::size_t total = std::size_t{289} << 20;
  while (fed < total && gdk_pixbuf_loader_write(loader, chunk.data(), chunk.size(), &error)) {
    fed += chunk.size();
    if (fed == chunk.size()) std::fill(chunk.begin(), chunk.end(), 'x');
  }
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
  EXPECT_LT(fed, std::size_t{256} << 20);
  g_error_free(error);
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
}

// The viewer shows an image whose device bitmap fits its memory cap; inside
// another program the whole load must fit the loader's smaller budget.
TEST(PixbufLoader, RefusesAnImageOverItsBudgetForWantOfMemory) {
  const Loaded within = Load(OverlappingPds(4000));
  EXPECT_TRUE(within.ok) << within.message;
  EXPECT_EQ(within.image.width, 4000);
  const Loaded over = Load(OverlappingPds(6000));
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.code, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY);
  EXPECT_EQ(over.message, "the image is too large to load here (over 256 MiB)");
}

TEST(PixbufLoader, TwoLoadsOnTwoThreadsAtOnceEachGetTheirOwnImage) {
  const Bytes a = ReadAll(VoyagerFiles()[0]);
  const Bytes b = ReadAll(VoyagerFiles()[1]);
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(a.empty() || b.empty()) << "a file of the corpus is missing";
  const Loaded wantA = Load(a), wantB = Load(b);
  ASSERT_TRUE(wantA.ok && wantB.ok);
  ASSERT_FALSE(wantA.image == wantB.image);
  bool sameA = true, sameB = true;
  std::thread first([&] {
    for (int i = 0; i < 10; ++i) sameA = sameA && Load(a, {4096, 100, 9000}).image == wantA.image;
  });
  std::thread second([&] {
    for (int i = 0; i < 10; ++i) sameB = sameB && Load(b, {50, 20000}).image == wantB.image;
  });
  first.join();
  second.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  g_environment = new PixbufEnvironment;
  ::testing::AddGlobalTestEnvironment(g_environment);
  return RUN_ALL_TESTS();
}

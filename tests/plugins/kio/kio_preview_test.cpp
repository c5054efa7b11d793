// KIO::PreviewJob, as Dolphin runs it, makes PDS thumbnails through the
// plug-in installed under a user prefix: KIO's thumbnail worker finds it on
// QT_PLUGIN_PATH and the type image/x-pds in the prefix's MIME database.
// Each thumbnail is kelvoran-thumbnailer's picture of the same file at the
// same size, pixel for pixel, and a file the thumbnailer refuses gets none.
#include "support/corpus_dir.h"
#include "support/run.h"
#include "support/temp_dir.h"

#include <KFileItem>
#include <KIO/PreviewJob>

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::RunQuietly;
using testing_support::ThumbnailerCommand;

constexpr char kPluginId[] = "kelvoranpdsthumbnail";

// The user prefix and the folders KIO reads and writes, made before Qt
// starts, since the worker inherits them.
testing_support::TempDir* g_pHome = nullptr;

// Installs the plug-in's component and the type into the prefix, and
// points Qt, the MIME database and KIO's cache and settings there.
std::string PrepareHome(const std::string& home) {
  const std::string prefix = home + "/prefix";
  if (RunQuietly(std::string(KELVORAN_CMAKE_COMMAND) + " --install " + Quote(KELVORAN_BUILD_DIR) +
                 " --prefix " + Quote(prefix) + " --component kio-thumbnailer") != 0) {
    return "cmake --install of the kio-thumbnailer component failed";
  }
  const std::string plugins = prefix + "/" + KELVORAN_QT6_PLUGIN_DIR;
  if (!fs::exists(plugins + "/kf6/thumbcreator/" + kPluginId + ".so")) {
    return "the install put no " + std::string(kPluginId) + ".so under " + plugins + "/kf6/thumbcreator";
  }
  const std::string mime = prefix + "/share/mime";
  fs::create_directories(mime + "/packages");
  fs::copy_file(KELVORAN_PDS_MIME_XML, mime + "/packages/kelvoran-pds.xml");
  if (RunQuietly(std::string(KELVORAN_UPDATE_MIME_DATABASE) + " " + Quote(mime)) != 0) {
    return "update-mime-database failed";
  }
  setenv("QT_PLUGIN_PATH", plugins.c_str(), 1);
  setenv("XDG_DATA_DIRS", (prefix + "/share:/usr/local/share:/usr/share").c_str(), 1);
  for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    const std::string dir = home + "/" + name;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    setenv(name, dir.c_str(), 1);
  }
  setenv("HOME", home.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The worker is no sanitized program: a sanitized module needs the run
  // times loaded first, and its leaks are not the module's.
  if (KELVORAN_SANITIZER_PRELOAD[0] != '\0') {
    setenv("LD_PRELOAD", KELVORAN_SANITIZER_PRELOAD, 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  return {};
}

std::string g_prepareError;

// The thumbnailer's picture of `file` at `size`, null when it refuses.
QImage ThumbnailerPicture(const std::string& file, int size) {
  const std::string out = g_pHome->File("expected.png");
  fs::remove(out);
  if (RunQuietly(ThumbnailerCommand(file, out, size)) != 0) {
    return {};
  }
  return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
}

// Every preview PreviewJob makes of `files` at `size` with the plug-ins
// Dolphin enables by default, by path; the files it fails on are absent.
QMap<QString, QImage> Previews(const std::vector<std::string>& files, int size, std::string* pError) {
  KFileItemList items;
  for (const std::string& file : files)
    items.append(KFileItem(QUrl::fromLocalFile(QString::fromStdString(file))));
  // Dolphin enables every plug-in of defaultPlugins() unless the user's
  // settings name others.
  const QStringList plugins = KIO::PreviewJob::defaultPlugins();
  auto* job = new KIO::PreviewJob(items, QSize(size, size), &plugins);
  QMap<QString, QImage> previews;
  int failed = 0;
  QObject::connect(
      job, &KIO::PreviewJob::gotPreview, [&](const KFileItem& item, const QPixmap& preview) {
        previews.insert(item.localPath(), preview.toImage().convertToFormat(QImage::Format_RGB32));
      });
  QObject::connect(job, &KIO::PreviewJob::failed, [&](const KFileItem&) { ++failed; });
  QEventLoop loop;
  bool finished = false;
  QObject::connect(job, &KJob::result, &loop, [&] {
    finished = true;
    loop.quit();
  });
  // A bound on a hung worker, not a measure of speed.
  QTimer::singleShot(240000, &loop, &QEventLoop::quit);
  loop.exec();
  if (!finished) {
    *pError = "PreviewJob did not finish";
    job->kill();
  } else if (previews.size() + failed != static_cast<int>(files.size())) {
    *pError = "PreviewJob answered for " + std::to_string(previews.size() + failed) + " of " +
              std::to_string(files.size()) + " files";
  }
  return previews;
}

class KioPreview : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(g_prepareError.empty()) << g_prepareError; }
};

TEST_F(KioPreview, PluginIsFoundAndEnabledForPdsImages) {
  EXPECT_TRUE(KIO::PreviewJob::availablePlugins().contains(kPluginId));
  EXPECT_TRUE(KIO::PreviewJob::defaultPlugins().contains(kPluginId));
  EXPECT_TRUE(KIO::PreviewJob::supportedMimeTypes().contains(QStringLiteral("image/x-pds")));
}

// Each Voyager image at each of the sizes a file manager caches.
TEST_F(KioPreview, VoyagerThumbnailsAreTheThumbnailersPixels) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(testing_support::CorpusDir() + "/pds/voyager")) {
    if (entry.path().extension() == ".imq") files.push_back(fs::canonical(entry.path()).string());
  }
  ASSERT_FALSE(files.empty()) << "no Voyager .imq in the corpus";
  for (const int size : {128, 256}) {
    std::string error;
    const QMap<QString, QImage> previews = Previews(files, size, &error);
    ASSERT_TRUE(error.empty()) << error;
    for (const std::string& file : files) {
      const QImage expected = ThumbnailerPicture(file, size);
      ASSERT_FALSE(expected.isNull()) << "kelvoran-thumbnailer refused " << file;
      const QString key = QString::fromStdString(file);
      ASSERT_TRUE(previews.contains(key)) << "no preview of " << file << " at " << size;
      const QImage& preview = previews[key];
      EXPECT_EQ(preview.size(), expected.size()) << file << " at " << size;
      EXPECT_TRUE(preview == expected) << file << " at " << size << ": the pixels differ";
    }
  }
}

// Files typed image/x-pds by their name that the thumbnailer refuses: the
// plug-in gives no thumbnail either, and the worker survives them.
TEST_F(KioPreview, FilesTheThumbnailerRefusesGetNoThumbnail) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string label = "CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\r\n";
  const std::vector<Case> cases = {
      {"text.imq", "plain text, no label\n"},
      {"label-only.imq", label + "RECORD_TYPE = FIXED_LENGTH\r\nEND\r\n"},
      {"over-the-budget.imq",
       label + "RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 800\r\n"
               "^IMAGE = 2\r\nOBJECT = IMAGE\r\nLINES = 60000\r\nLINE_SAMPLES = 60000\r\n"
               "SAMPLE_BITS = 8\r\nEND_OBJECT\r\nEND\r\n"},
  };
  std::vector<std::string> files;
  for (const Case& c : cases) {
    const std::string path = g_pHome->File(c.name);
    std::ofstream(path, std::ios::binary) << c.bytes;
    ASSERT_TRUE(ThumbnailerPicture(path, 128).isNull()) << "the thumbnailer shows " << c.name;
    files.push_back(path);
  }
  std::string error;
  const QMap<QString, QImage> previews = Previews(files, 128, &error);
  ASSERT_TRUE(error.empty()) << error;
  EXPECT_TRUE(previews.isEmpty()) << "a preview of " << previews.firstKey().toStdString();
}

// Prepares the prefix and starts Qt once, before the first test and not
// when the tests are only listed.
class CKioEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    m_home = std::make_unique<testing_support::TempDir>();
    g_pHome = m_home.get();
    g_prepareError = PrepareHome(m_home->Path());
    m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
  }
  void TearDown() override {
    m_app.reset();
    g_pHome = nullptr;
    m_home.reset();
  }

 private:
  int m_argc = 1;
  char m_name[32] = "kelvoran_kio_tests";
  char* m_argv[2] = {m_name, nullptr};
  std::unique_ptr<testing_support::TempDir> m_home;
  std::unique_ptr<QGuiApplication> m_app;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new CKioEnvironment);
  return RUN_ALL_TESTS();
}

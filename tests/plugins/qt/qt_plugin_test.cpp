// The Qt image plugin as a Qt program meets it: found by QImageReader in a
// plugin folder of its own, it reads every PDS file of the corpus with the
// pixels that kelvoran-info --ppm gives for the document's device bitmap,
// refuses what the viewer refuses with an error rather than a crash, and
// judges a device without moving it. Built once for each Qt the plugin is
// built for.
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/corpus_dir.h"
#include "support/ppm.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folder that holds imageformats/ with a copy of the built plugin and
// nothing else; main() makes it Qt's only plugin folder.
QTemporaryDir* g_pPluginRoot = nullptr;

using testing_support::CorpusDir;

// The rows of the PDS folder's expect.tsv: file and expectation.
std::vector<std::pair<std::string, std::string>> Expectations() {
  std::vector<std::pair<std::string, std::string>> rows;
  std::ifstream in(CorpusDir() + "/pds/expect.tsv");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, expect;
    if (std::getline(fields, file, '\t') && std::getline(fields, expect, '\t')) {
      rows.emplace_back(file, expect);
    }
  }
  return rows;
}

// What kelvoran-info --ppm writes for the file: width, height and RGB
// triples, top row first; width 0 when the document does not load it (or,
// with `format` named, loads it as another format).
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

Bitmap DeviceBitmapOf(const std::string& path, const char* format = nullptr) {
  Bitmap bitmap;
  QTemporaryDir dir;
  const QString ppm = dir.filePath("bitmap.ppm");
  QProcess info;
  info.start(KELVORAN_INFO_PATH, {"--ppm", ppm, QString::fromStdString(path)});
  if (!info.waitForFinished(60000) || info.exitStatus() != QProcess::NormalExit ||
      info.exitCode() != 0) {
    return bitmap;
  }
  if (format != nullptr &&
      !info.readAllStandardOutput().contains("format: " + QByteArray(format) + "\n")) {
    return bitmap;
  }
  testing_support::RgbPicture picture = testing_support::ReadPpm(ppm.toStdString());
  return {picture.width, picture.height, std::move(picture.rgb)};
}

// The first pixel where the image and the bitmap differ, or "" when none does.
std::string FirstDifference(const QImage& image, const Bitmap& bitmap) {
  if (image.width() != bitmap.width || image.height() != bitmap.height) {
    return "size " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
           ", the bitmap " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
  }
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb px = image.pixel(x, y);
      const unsigned char* want = &bitmap.rgb[(std::size_t(y) * std::size_t(bitmap.width) + x) * 3];
      if (qRed(px) != want[0] || qGreen(px) != want[1] || qBlue(px) != want[2] || qAlpha(px) != 255) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return {};
}

QByteArray FileBytes(const std::string& path) {
  QFile file(QString::fromStdString(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A device that serves bytes as a pipe does: no size, no seeking, a few
// bytes at a time.
class CPipeDevice : public QIODevice {
 public:
  explicit CPipeDevice(QByteArray bytes) : m_bytes(std::move(bytes)) {}
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return m_bytes.size() - m_at + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min<qint64>({maxSize, 1000, m_bytes.size() - m_at});
    std::memcpy(data, m_bytes.constData() + m_at, static_cast<std::size_t>(n));
    m_at += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray m_bytes;
  qint64 m_at = 0;
};

// A file of the given size that begins with a PDS label and counts the
// bytes read from it.
class CHugeFile : public QIODevice {
 public:
  explicit CHugeFile(qint64 cbSize) : m_cbSize(cbSize) {}
  qint64 size() const override { return m_cbSize; }
  qint64 m_cbRead = 0;

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    static const QByteArray kLabel = "CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\r\n";
    const qint64 n = std::min(maxSize, m_cbSize - pos());
    for (qint64 i = 0; i < n; ++i) {
      const qint64 at = pos() + i;
      data[i] = at < kLabel.size() ? kLabel[static_cast<int>(at)] : ' ';
    }
    m_cbRead += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  qint64 m_cbSize;
};

QString PluginFile() {
  return g_pPluginRoot->filePath("imageformats/" + QFileInfo(KELVORAN_QT_PLUGIN_PATH).fileName());
}

// The plugin's factory, loaded from the built file itself.
QImageIOPlugin* Plugin() {
  static QPluginLoader loader(PluginFile());
  return qobject_cast<QImageIOPlugin*>(loader.instance());
}

TEST(QtImagePlugin, NamesItsKeysAndMimeType) {
  QPluginLoader loader(PluginFile());
  const QJsonObject meta = loader.metaData().value("MetaData").toObject();
  EXPECT_EQ(meta.value("Keys").toArray(), QJsonArray({"pds", "imq"}));
  EXPECT_EQ(meta.value("MimeTypes").toArray(), QJsonArray({"image/x-pds", "image/x-pds"}));
  ASSERT_NE(Plugin(), nullptr) << loader.errorString().toStdString();

  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("pds"));
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("imq"));
  EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-pds"));
  EXPECT_EQ(QImageReader::imageFormatsForMimeType("image/x-pds"), QList<QByteArray>({"pds", "imq"}));
}

// Every PDS file of the corpus, through QImageReader by its name, as a
// viewer opens it: shown with exactly the device bitmap's pixels, or
// refused with an error.
TEST(QtImagePlugin, ReadsTheCorpusWithTheDeviceBitmapsPixels) {
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(fs::is_directory(CorpusDir() + "/pds")) << "a file of the corpus is missing";
  const auto rows = Expectations();
  ASSERT_FALSE(rows.empty());
  int shown = 0;
  for (const auto& [file, expect] : rows) {
    SCOPED_TRACE(file);
    const std::string path = CorpusDir() + "/pds/" + file;
    const Bitmap bitmap = DeviceBitmapOf(path);
    QImageReader reader(QString::fromStdString(path));
    const QImage image = reader.read();
    if (expect == "show") {
      ASSERT_GT(bitmap.width, 0) << "kelvoran-info does not load it";
      ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
      EXPECT_EQ(image.format(), QImage::Format_RGB32);
      EXPECT_EQ(FirstDifference(image, bitmap), "");
      ++shown;
    } else if (expect == "refuse") {
      EXPECT_TRUE(image.isNull());
      EXPECT_NE(reader.error(), QImageReader::UnknownError);
      EXPECT_FALSE(reader.errorString().isEmpty());
    } else if (!image.isNull()) {
      // Survived, and shown: then as the viewer shows it.
      EXPECT_EQ(FirstDifference(image, bitmap), "");
    }
  }
  EXPECT_GE(shown, 6);
}

// A Voyager file without a name to go by: the bytes alone pick the plugin,
// and the size is known before the pixels are asked for.
TEST(QtImagePlugin, FindsAVoyagerFileByItsLabel) {
  const std::string path = CorpusDir() + "/pds/voyager/c0896631.imq";
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(fs::is_regular_file(path)) << "a file of the corpus is missing";
  QByteArray bytes = FileBytes(path);
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  QImageReader reader(&buffer);
  EXPECT_TRUE(reader.canRead());
  EXPECT_EQ(reader.format(), "pds");
  EXPECT_EQ(reader.size(), QSize(800, 800));
  EXPECT_EQ(reader.imageFormat(), QImage::Format_RGB32);
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(FirstDifference(image, DeviceBitmapOf(path)), "");
}

// canRead looks at the label by peeking: whatever it answers, the device
// is where it was, and a read that follows gets every byte.
TEST(QtImagePlugin, JudgesADeviceWithoutMovingIt) {
  ASSERT_NE(Plugin(), nullptr);
  struct Case {
    const char* name;
    QByteArray bytes;
    bool pds;
  };
  const Case cases[] = {
      {"a label", QByteArray("CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\r\n"), true},
      {"the key in lower case", QByteArray(100, ' ') + "sfdu_label", true},
      {"after NULs", QByteArray(300, '\0') + "SFDU_LABEL", true},
      {"ends at byte 499", QByteArray(489, ' ') + "SFDU_LABEL", true},
      {"ends at byte 500", QByteArray(490, ' ') + "SFDU_LABEL", false},
      {"no label", QByteArray("PDS_VERSION_ID = PDS3\r\n"), false},
      {"nothing", QByteArray(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes = QByteArray("skip") + c.bytes;
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    ASSERT_TRUE(buffer.seek(4));
    EXPECT_EQ(bool(Plugin()->capabilities(&buffer, QByteArray()) & QImageIOPlugin::CanRead), c.pds);
    EXPECT_EQ(buffer.pos(), 4);
    const std::unique_ptr<QImageIOHandler> handler(Plugin()->create(&buffer));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->canRead(), c.pds);
    EXPECT_EQ(buffer.pos(), 4);
  }
  // Asked of the format alone, as a host lists what it reads.
  EXPECT_EQ(Plugin()->capabilities(nullptr, "pds"), QImageIOPlugin::CanRead);
  EXPECT_EQ(Plugin()->capabilities(nullptr, "imq"), QImageIOPlugin::CanRead);
  EXPECT_EQ(Plugin()->capabilities(nullptr, "png"), QImageIOPlugin::Capabilities());
}

// The Size option reads the label alone: a file of a few KB whose label
// claims 5000 x 5000 gives that size at once, the device where it was.
TEST(QtImagePlugin, TellsTheSizeFromTheLabelAlone) {
  ASSERT_NE(Plugin(), nullptr);
  QByteArray bytes(
      "NJPL1I00PDS1 = SFDU_LABEL\nRECORD_TYPE = FIXED_LENGTH\nRECORD_BYTES = 1\n"
      "LABEL_RECORDS = 256\n^IMAGE = 257\nOBJECT = IMAGE\n LINES = 5000\n LINE_SAMPLES = 5000\n"
      " SAMPLE_BITS = 8\nEND_OBJECT\nEND\n");
  bytes.append(QByteArray(10000 - bytes.size(), ' '));
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  const std::unique_ptr<QImageIOHandler> handler(Plugin()->create(&buffer));
  ASSERT_NE(handler, nullptr);
  EXPECT_TRUE(handler->supportsOption(QImageIOHandler::Size));
  EXPECT_EQ(handler->option(QImageIOHandler::Size).toSize(), QSize(5000, 5000));
  EXPECT_EQ(buffer.pos(), 0);
  // Too large to hold here: no size is promised for it.
  QByteArray huge = bytes;
  huge.replace("LINES = 5000", "LINES = 9000");
  QBuffer hugeBuffer(&huge);
  ASSERT_TRUE(hugeBuffer.open(QIODevice::ReadOnly));
  const std::unique_ptr<QImageIOHandler> refused(Plugin()->create(&hugeBuffer));
  EXPECT_FALSE(refused->option(QImageIOHandler::Size).toSize().isValid());
}

// A file holds one image: a host that reads until read() fails gets it once.
TEST(QtImagePlugin, GivesItsOneImageOnce) {
  const std::string path = CorpusDir() + "/pds/voyager/c3495731.imq";
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(fs::is_regular_file(path)) << "a file of the corpus is missing";
  QByteArray bytes = FileBytes(path);
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  const std::unique_ptr<QImageIOHandler> handler(Plugin()->create(&buffer));
  ASSERT_NE(handler, nullptr);
  const QSize size = handler->option(QImageIOHandler::Size).toSize();
  int images = 0;
  QImage image;
  while (images < 10 && handler->read(&image)) ++images;
  EXPECT_EQ(images, 1);
  EXPECT_EQ(image.size(), size);
  EXPECT_FALSE(handler->canRead());
  EXPECT_EQ(handler->option(QImageIOHandler::Size).toSize(), size);
}

// From a pipe, whose size is known only at its end: the same pixels.
TEST(QtImagePlugin, ReadsAVoyagerFileFromAPipe) {
  const std::string path = CorpusDir() + "/pds/voyager/c3495731.imq";
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(fs::is_regular_file(path)) << "a file of the corpus is missing";
  CPipeDevice pipe(FileBytes(path));
  ASSERT_TRUE(pipe.open(QIODevice::ReadOnly));
  QImageReader reader(&pipe);
  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(FirstDifference(image, DeviceBitmapOf(path)), "");
}

// A device larger than one load may hold is refused by its size, before
// more than the label's first bytes are read; one just within is read.
TEST(QtImagePlugin, RefusesADeviceLargerThanTheBudgetUnread) {
  ASSERT_NE(Plugin(), nullptr);
  constexpr qint64 kBudget = qint64{256} << 20;
  CHugeFile huge(kBudget + 1);
  ASSERT_TRUE(huge.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  const std::unique_ptr<QImageIOHandler> handler(Plugin()->create(&huge));
  EXPECT_TRUE(handler->canRead());
  QImage image;
  EXPECT_FALSE(handler->read(&image));
  EXPECT_LE(huge.m_cbRead, 499);

  // Within the budget the whole file is read (and then refused: it holds
  // no image).
  CHugeFile within(1 << 20);
  ASSERT_TRUE(within.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
  const std::unique_ptr<QImageIOHandler> second(Plugin()->create(&within));
  EXPECT_FALSE(second->read(&image));
  EXPECT_EQ(within.m_cbRead, 1 << 20);
}

// Hosts read images on threads of their own (thumbnails): loads at once on
// several threads each give their own file's pixels.
TEST(QtImagePlugin, ReadsOnSeveralThreadsAtOnce) {
  const std::string dir = CorpusDir() + "/pds/voyager/";
  const std::vector<std::string> names = {"c0896631.imq", "c3495731.imq", "c4369805.imq"};
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_TRUE(fs::is_directory(dir)) << "a file of the corpus is missing";
  std::vector<Bitmap> bitmaps;
  for (const auto& name : names) bitmaps.push_back(DeviceBitmapOf(dir + name));
  constexpr int kThreads = 6;
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::size_t which = static_cast<std::size_t>(t) % names.size();
      // Each thread reads its file twice; the first fault found is kept.
      for (int round = 0; round < 2 && results[t].empty(); ++round) {
        QImageReader reader(QString::fromStdString(dir + names[which]));
        const QImage image = reader.read();
        results[t] = image.isNull() ? "not read" : FirstDifference(image, bitmaps[which]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[t], "") << "thread " << t;
}

// Every seed and regression file of every fuzz target, PDS or not, handed to
// the plugin without a name: read exactly when the document, given the
// same bytes under a name that does not tell the format, loads them as
// PDS, and then with its pixels.
TEST(QtImagePlugin, DecidesEveryFuzzSeedAsTheViewerDoes) {
  ASSERT_NE(Plugin(), nullptr);
  QTemporaryDir dir;
  const std::string copy = dir.filePath("input").toStdString();
  int files = 0, shown = 0;
  for (const char* folder : {"seeds", "regressions"}) {
    const fs::path root = fs::path(KELVORAN_FUZZ_DIR) / folder;
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      ++files;
      QByteArray bytes = FileBytes(entry.path().string());
      fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
      const Bitmap bitmap = DeviceBitmapOf(copy, "PDS");
      QBuffer buffer(&bytes);
      ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
      const std::unique_ptr<QImageIOHandler> handler(Plugin()->create(&buffer, "pds"));
      QImage image;
      ASSERT_EQ(handler->read(&image), bitmap.width > 0);
      if (bitmap.width > 0) {
        EXPECT_EQ(FirstDifference(image, bitmap), "");
        ++shown;
      }
    }
  }
  EXPECT_GT(files, 50);
  EXPECT_GT(shown, 5);
}

// A label over a body that is no image, cut short or claiming more than
// any load may hold: refused with an error, the host unharmed.
TEST(QtImagePlugin, RefusesWhatTheViewerRefuses) {
  const QByteArray label =
      "CCSD3ZF0000100000001NJPL3IF0PDS200000001 = SFDU_LABEL\r\n"
      "RECORD_TYPE = FIXED_LENGTH\r\nRECORD_BYTES = 100\r\n^IMAGE = 2\r\n"
      "OBJECT = IMAGE\r\n LINES = 100000\r\n LINE_SAMPLES = 100000\r\n SAMPLE_BITS = 8\r\n"
      "END_OBJECT = IMAGE\r\nEND\r\n";
  const QByteArray cases[] = {label, label + QByteArray(50, 'x'), QByteArray("SFDU_LABEL")};
  for (const QByteArray& bytes : cases) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    QImageReader reader(&buffer, "pds");
    EXPECT_TRUE(reader.read().isNull());
    EXPECT_EQ(reader.error(), QImageReader::InvalidDataError);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QTemporaryDir root;
  if (!root.isValid() || !QDir(root.path()).mkpath("imageformats")) return 1;
  const QString copy = root.filePath("imageformats/" + QFileInfo(KELVORAN_QT_PLUGIN_PATH).fileName());
  if (!QFile::copy(KELVORAN_QT_PLUGIN_PATH, copy)) return 1;
  g_pPluginRoot = &root;
  // Only the built plugin: none that the system has installed.
  QCoreApplication::setLibraryPaths({root.path()});
  QCoreApplication app(argc, argv);
  QCoreApplication::setLibraryPaths({root.path()});
  return RUN_ALL_TESTS();
}

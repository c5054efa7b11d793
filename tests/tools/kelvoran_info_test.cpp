// kelvoran-info is how benchmarks and conformance checks see the load path:
// its output is checked exactly.
#include "support/bytes.h"
#include "support/corpus.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::ReadFileBytes;

struct InfoRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool through the shell, with env put in front of it: either a variable assignment or a
// "cd ... &&" prefix. popen hands back only standard output, so standard error goes to a file,
// named by process id to keep parallel runs apart. Nothing is quoted, so paths with spaces would
// be split.
InfoRun Info(const std::string& args, const std::string& env = "") {
  const fs::path dir = fs::temp_directory_path();
  const std::string errFile = (dir / ("kelvoran-info-err-" + std::to_string(::getpid()))).string();
  const std::string command = env + " " KELVORAN_INFO_PATH " " + args + " 2>" + errFile;
  InfoRun r{};
  std::FILE* p = ::popen(command.c_str(), "r");
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command to end, so the error file is complete before it is read.
  const int status = ::pclose(p);
  // A shell that did not exit normally gives -1, which matches none of the expected codes.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto err = ReadFileBytes(errFile);
  r.err.assign(err.begin(), err.end());
  fs::remove(errFile);
  return r;
}

class KelvoranInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests in one process share this name, so TearDown must empty it before the next test.
    m_dir = fs::temp_directory_path() / ("kelvoran-info-" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const fs::path p = m_dir / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool can open it.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string In(const std::string& name) { return (m_dir / name).string(); }

  fs::path m_dir;
};

// 3 x 2 pixels, 8 bits, colours red and blue.
std::vector<BYTE> SmallBitmap() {
  Bytes b;
  // Pixels start at 14 + 40 + 8 = 62. The file size and image size fields are left 0.
  b.str("BM").u32(0).u32(0).u32(14 + 40 + 8);
  b.u32(40).s32(3).s32(2).u16(1).u16(8).u32(0).u32(0).u32(0).u32(0).u32(2).u32(0);
  b.raw({0, 0, 255, 0, 255, 0, 0, 0});
  // Each row is 3 index bytes padded to 4.
  b.raw({0, 1, 0, 0}).raw({1, 1, 1, 0});  // bottom row, then top row
  return b;
}

TEST_F(KelvoranInfo, ReportsWhatTheDocumentHoldsAndDumpsIt) {
  const std::string bmp = Write("small.bmp", SmallBitmap());
  const InfoRun r = Info("--dib " + In("out.dib") + " --ppm " + In("out.ppm") + " --comment " +
                         In("out.txt") + " " + bmp);
  EXPECT_EQ(r.status, 0);
  // The header gave no image size, so 8 is worked out: 2 rows of 4 bytes.
  EXPECT_EQ(r.out,
            "format: BMP\nloaded: yes\nwidth: 3\nheight: 2\nbit_count: 8\ncompression: 0\n"
            "colors: 2\nsize_image: 8\ncomment_bytes: 0\n");
  EXPECT_EQ(r.err, "");
  const auto dib = ReadFileBytes(In("out.dib"));
  // Info header, two 4-byte colours and the padded rows make 56 bytes; the 14-byte file header is
  // not part of it.
  EXPECT_EQ(dib.size(), 40u + 8 + 8);
  const auto ppm = ReadFileBytes(In("out.ppm"));
  const std::string header = "P6\n3 2\n255\n";
  // 3 x 2 pixels of 3 bytes, without row padding. The assertion stops the test here on a mismatch,
  // as the iterators below rely on this size.
  ASSERT_EQ(ppm.size(), header.size() + 18);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + static_cast<long>(header.size())), header);
  const std::vector<BYTE> pixels(ppm.begin() + static_cast<long>(header.size()), ppm.end());
  EXPECT_EQ(pixels, (std::vector<BYTE>{0, 0, 255, 0, 0, 255, 0, 0, 255,     // top: blue
                                       255, 0, 0, 0, 0, 255, 255, 0, 0}));  // red blue red
  EXPECT_FALSE(fs::exists(In("out.txt")));                                  // no comment held, no file
}

TEST_F(KelvoranInfo, ARefusedFileExitsOneWithTheMessage) {
  const std::string path = Write("notes.txt", {'h', 'i'});
  // Even a refused file gets the full report, with zeros, but no DIB is dumped.
  const InfoRun r = Info("--dib " + In("out.dib") + " " + path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "format: UNKNOWN\nloaded: no\nwidth: 0\nheight: 0\nbit_count: 0\ncompression: 0\n"
            "colors: 0\nsize_image: 0\ncomment_bytes: 0\n");
  EXPECT_EQ(r.err, "File " + path + "\n is in an unknown image format!\n");
  EXPECT_FALSE(fs::exists(In("out.dib")));
}

TEST_F(KelvoranInfo, RelativePathsAreMadeAbsolute) {
  Write("small.bmp", SmallBitmap());
  // The tool gets a bare name, yet its message must carry the full path.
  const InfoRun r = Info("notes-missing.bmp", "cd " + m_dir.string() + " &&");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File " + In("notes-missing.bmp") + "\n cannot be read: No such file or directory\n");
  EXPECT_EQ(Info("small.bmp", "cd " + m_dir.string() + " &&").status, 0);
}

TEST_F(KelvoranInfo, PathsAreNormalisedAsFileOpenDoes) {
  // A bitmap that only a ".bmp" in the path would identify: once "." and
  // ".." are gone, nothing does.
  Write("x.dat", SmallBitmap());
  // No sub.bmp exists, so the path has to be collapsed as text; the format error rather than a
  // read error shows that x.dat was reached.
  const InfoRun r = Info("./sub.bmp/..//x.dat", "cd " + m_dir.string() + " &&");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "File " + In("x.dat") + "\n is in an unknown image format!\n");
}

TEST_F(KelvoranInfo, TheMemoryCapIsSetThroughTheEnvironment) {
  const std::string bmp = Write("small.bmp", SmallBitmap());
  // The largest block of this load is the DIB grown to 56 bytes.
  EXPECT_EQ(Info(bmp, "KELVORAN_MEMORY_CAP=55").status, 1);
  // A block exactly as large as the cap is allowed; 55 is one byte short.
  EXPECT_EQ(Info(bmp, "KELVORAN_MEMORY_CAP=56").status, 0);
}

TEST_F(KelvoranInfo, UsageErrorsExitTwo) {
  // In turn: no file, an option without its value, an unknown option, and two files. Code 2 sets
  // these apart from a failed load, which exits 1.
  EXPECT_EQ(Info("").status, 2);
  EXPECT_EQ(Info("--dib").status, 2);
  EXPECT_EQ(Info("--bogus x.bmp").status, 2);
  EXPECT_EQ(Info("a.bmp b.bmp").status, 2);
}

}  // namespace

// The decoding other programs' image libraries share: the same pixels as
// File Open, every PDS refusal decided, nothing left behind, the budget held
// for the whole load, and loads on two threads at once kept apart.
#include "plugins/common/host_decode.h"

#include "doc/kelvoran_doc.h"
#include "platform/framework/afx.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "support/corpus.h"
#include "support/pds_overlapping.h"
#include "support/tally.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing_support::ResourceTally;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

using testing_support::OverlappingPds;

std::vector<std::uint8_t> CorpusFile(const std::string& relative) {
  bool ok = false;
  std::vector<BYTE> bytes =
      testing_support::ReadFileBytes(testing_support::CorpusDir() + "/" + relative, &ok);
  return ok ? std::vector<std::uint8_t>(bytes.begin(), bytes.end()) : std::vector<std::uint8_t>{};
}

// The device bitmap's pixels as File Open leaves them for the same bytes.
struct ViewerPixels {
  bool loaded = false;
  int format = FORMAT_UNKNOWN;
  LONG width = 0;
  LONG height = 0;
  std::vector<std::uint32_t> pixels;
};

ViewerPixels OpenInViewer(const std::vector<std::uint8_t>& bytes) {
  const std::string path = "/memory/host-test.imq";
  kernel::RegisterMemoryFile(path, bytes);
  ViewerPixels out;
  {
    afx::ShellServices quiet;
    quiet.messageBox = [](const std::string&, UINT, UINT) { return IDOK; };
    afx::InstallShellServices(quiet);
    CKelvoranDoc doc;
    doc.OnNewDocument();
    out.loaded = doc.OnOpenDocument(path.c_str()) != FALSE;
    out.format = doc.m_nFormat;
    if (out.loaded && doc.m_hBitmap != nullptr) {
      const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
      out.width = view.width;
      out.height = view.height;
      out.pixels.assign(view.pixels, view.pixels + std::size_t(view.width) * std::size_t(view.height));
    }
    afx::InstallShellServices({});
  }
  kernel::UnregisterMemoryFile(path);
  return out;
}

TEST(HostDecode, GivesTheDeviceBitmapOfEveryCorpusPdsImage) {
  for (const char* name : {"pds/voyager/c0896631.imq", "pds/voyager/c3495731.imq",
                           "pds/voyager-uncompressed/c4369805.img", "pds/isis3/ff17_cropped.lbl"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> bytes = CorpusFile(name);
    KELVORAN_SKIP_WITHOUT_CORPUS();
    ASSERT_FALSE(bytes.empty()) << "a file of the corpus is missing";
    const ResourceTally before = ResourceTally::Now();
    const std::uint64_t held = kernel::BytesHeld();
    const host::HostImage image = host::DecodeForHost(bytes);
    ASSERT_TRUE(image.Ok()) << image.error;
    EXPECT_EQ(ResourceTally::Now().Diff(before), "");
    EXPECT_EQ(kernel::BytesHeld(), held);
    const ViewerPixels viewer = OpenInViewer(bytes);
    ASSERT_TRUE(viewer.loaded);
    EXPECT_EQ(image.width, viewer.width);
    EXPECT_EQ(image.height, viewer.height);
    EXPECT_TRUE(image.pixels == viewer.pixels);
  }
}

TEST(HostDecode, PutsTheKernelAndFrameworkSettingsBack) {
  const std::vector<std::uint8_t> bytes = CorpusFile("pds/voyager/c0896631.imq");
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(bytes.empty()) << "a file of the corpus is missing";
  const std::uint64_t cap = kernel::MemoryCap();
  int shown = 0;
  afx::ShellServices mine;
  mine.messageBox = [&shown](const std::string&, UINT, UINT) { return ++shown; };
  afx::InstallShellServices(mine);
  EXPECT_TRUE(host::DecodeForHost(bytes).Ok());
  EXPECT_FALSE(host::DecodeForHost(Bytes("NJPL1I00PDS1 = SFDU_LABEL\nEND\n")).Ok());
  EXPECT_EQ(kernel::MemoryCap(), cap);
  EXPECT_EQ(kernel::TotalCap(), 0u);
  EXPECT_EQ(shown, 0);  // the refusal went to the caller, not to the message box
  AfxMessageBox("x");
  EXPECT_EQ(shown, 1);  // and the shell's own seam is back
  afx::InstallShellServices({});
}

// With no shell at all, as in a host process, a refusal writes nothing on
// standard error (the framework's own fallback for its message box).
TEST(HostDecode, WritesNothingOnStandardError) {
  afx::InstallShellServices({});
  ::testing::internal::CaptureStderr();
  const host::HostImage image = host::DecodeForHost(Bytes("NJPL1I00PDS1 = SFDU_LABEL\nEND\n"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(image.Ok());
}

// The table of heads: whether the document takes the bytes for PDS, and
// whether LooksLikePds agrees.
TEST(HostDecode, RecognisesAPdsLabelAsTheDocumentDoes) {
  std::string late(489, ' ');
  late += "SFDU_LABEL";  // ends at byte 498, the last the document reads
  std::string tooLate(490, ' ');
  tooLate += "SFDU_LABEL";  // its L is byte 499, past the text
  std::string withNul = std::string("AB\0CD = ", 8) + "sfdu_label";
  const std::vector<std::string> heads = {
      "NJPL1I00PDS1 = SFDU_LABEL",
      "njpl1i00pds1 = sfdu_label",
      withNul,
      late,
      tooLate,
      "GIF89a SFDU_LABEL",
      "gif8 SFDU_LABEL",
      "PDS_VERSION_ID = PDS3\r\nRECORD_TYPE = FIXED_LENGTH\r\n",
      "SFDU_LABE",
      "",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    const std::vector<std::uint8_t> bytes = Bytes(head);
    const ViewerPixels viewer = OpenInViewer(bytes);
    EXPECT_EQ(host::LooksLikePds(bytes), viewer.format == FORMAT_PDS);
  }
  EXPECT_TRUE(host::LooksLikePds(Bytes(late)));
  EXPECT_FALSE(host::LooksLikePds(Bytes(tooLate)));
}

TEST(HostDecode, RefusesWithOneLine) {
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"BM not a PDS file at all", "not a PDS image: no SFDU_LABEL in its first 499 bytes"},
      {"GIF89a SFDU_LABEL", "not a PDS image: no SFDU_LABEL in its first 499 bytes"},
      {"NJPL1I00PDS1 = SFDU_LABEL\nEND\n",
       "the PDS image is damaged: its label or its data make no image"},
  };
  for (const Case& c : cases) {
    const ResourceTally before = ResourceTally::Now();
    const host::HostImage image = host::DecodeForHost(Bytes(c.bytes));
    EXPECT_EQ(image.error, c.reason);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_EQ(ResourceTally::Now().Diff(before), "");
  }
  // Every truncation of a real file is decided, and leaves nothing behind.
  const std::vector<std::uint8_t> whole = CorpusFile("pds/voyager/c3495731.imq");
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(whole.empty()) << "a file of the corpus is missing";
  for (std::size_t n :
       {std::size_t{0}, std::size_t{100}, std::size_t{2000}, whole.size() / 3, whole.size() - 1}) {
    const std::vector<std::uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(n));
    const ResourceTally before = ResourceTally::Now();
    const host::HostImage image = host::DecodeForHost(part);
    EXPECT_EQ(image.Ok(), OpenInViewer(part).loaded) << n;
    EXPECT_EQ(image.error.find('\n'), std::string::npos);
    EXPECT_EQ(ResourceTally::Now().Diff(before), "");
  }
}

// An image whose device bitmap fits the memory cap alone, but not the load
// budget with the copies held beside it, is refused before its DIB is had.
TEST(HostDecode, HoldsTheBudgetForTheWholeLoad) {
  // 8-bit, uncompressed: 5000 x 5000 is 25 MB of DIB, 100 MB of device
  // bitmap and 100 MB of copy: 225 MB within 256 MiB. 6000 x 6000 is 324 MB.
  for (const auto& [side, fits] : {std::pair{5000, true}, std::pair{6000, false}}) {
    SCOPED_TRACE(side);
    const std::vector<std::uint8_t> bytes = OverlappingPds(side, side);
    ASSERT_TRUE(OpenInViewer(bytes).loaded);
    const host::HostImage image = host::DecodeForHost(bytes);
    EXPECT_EQ(image.Ok(), fits) << image.error;
    EXPECT_EQ(image.why == host::Refusal::kOverBudget, !fits);
    if (!fits) {
      EXPECT_EQ(image.error, "the image is too large to load here (over 256 MiB)");
    }
    if (fits) {
      EXPECT_EQ(image.width, side);
      EXPECT_EQ(image.pixels.size(), std::size_t(side) * std::size_t(side));
    }
  }
}

TEST(HostDecode, TwoThreadsAtOnceEachGetTheirOwnImage) {
  const std::vector<std::uint8_t> a = CorpusFile("pds/voyager/c0896631.imq");
  const std::vector<std::uint8_t> b = CorpusFile("pds/voyager/c4369805.imq");
  KELVORAN_SKIP_WITHOUT_CORPUS();
  ASSERT_FALSE(a.empty() || b.empty()) << "a file of the corpus is missing";
  const host::HostImage wantA = host::DecodeForHost(a);
  const host::HostImage wantB = host::DecodeForHost(b);
  ASSERT_TRUE(wantA.Ok() && wantB.Ok());
  bool sameA = true, sameB = true;
  std::thread first([&] {
    for (int i = 0; i < 8; ++i) sameA = sameA && host::DecodeForHost(a).pixels == wantA.pixels;
  });
  std::thread second([&] {
    for (int i = 0; i < 8; ++i) sameB = sameB && host::DecodeForHost(b).pixels == wantB.pixels;
  });
  first.join();
  second.join();
  EXPECT_TRUE(sameA);
  EXPECT_TRUE(sameB);
}

}  // namespace

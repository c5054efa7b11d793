// The one load: the status of every way a load ends, from a path and from
// bytes; the limits a load is given, and put back exactly; the size read
// from a label before any pixel.
#include "doc/image_load.h"

#include "platform/kernel/kernel.h"
#include "platform/kernel/limits.h"
#include "platform/kernel/testing.h"
#include "support/pds_encoder.h"
#include "support/pds_overlapping.h"
#include "support/tally.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_support::ResourceTally;

// Its 64 bytes of data are all an 8 x 8 image needs, and far fewer than the
// large ones claim.
std::vector<BYTE> OverlappingPds(long width, long height) {
  return testing_support::OverlappingPds(width, height, 64);
}

// A compressed file cut right after its label's END record.
std::vector<BYTE> CompressedCutAfterLabel() {
  const std::vector<BYTE> samples(16, 40);
  std::vector<BYTE> file = testing_support::PdsCompressedFile(4, 4, samples);
  // A record begins with its length as a 16-bit little-endian word, here 3. Searching for the
  // length together with the letters keeps the match off longer records that merely begin with
  // END, such as END_OBJECT.
  const BYTE end[] = {3, 0, 'E', 'N', 'D'};
  const auto at = std::search(file.begin(), file.end(), std::begin(end), std::end(end));
  file.erase(at + sizeof end + 1, file.end());  // the END record and its pad byte
  return file;
}

// Comparing names makes a failed check print words in place of a bare enum value. The switch has
// no default, so a compiler can warn when a new status is not handled.
std::string StatusName(LoadStatus s) {
  switch (s) {
    case LoadStatus::kLoaded: return "loaded";
    case LoadStatus::kUnknownFormat: return "unknown format";
    case LoadStatus::kDamaged: return "damaged";
    case LoadStatus::kOverLimits: return "over the limits";
    case LoadStatus::kUnreadable: return "unreadable";
  }
  return "?";
}

// A folder of its own for the files a case needs on disk.
class ImageLoadFiles : public ::testing::Test {
 protected:
  // The check is an EXPECT because the fatal ASSERT macros cannot be used in a function that
  // returns a value.
  std::string Write(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = m_temp.File(name);
    EXPECT_TRUE(testing_support::WriteFile(path, bytes));
    return path;
  }
  testing_support::TempDir m_temp;
  // Initialised from m_temp, so it must stay declared after it: members are initialised in the
  // order of their declaration.
  const std::string& m_dir = m_temp.Path();
};

TEST_F(ImageLoadFiles, EveryWayALoadEndsHasItsStatus) {
  const std::vector<BYTE> small = OverlappingPds(8, 8);
  const std::string locked = Write("locked.imq", small);
  // The permission goes after the file is written. Deleting the file later depends on the folder's
  // permissions, not on the file's own.
  chmod(locked.c_str(), 0);
  // Root reads a file without permission: that case then cannot be made.
  const bool bCanLock = access(locked.c_str(), R_OK) != 0;
  if (!bCanLock) std::printf("running as root: the file without read permission is left out\n");
  struct Case {
    std::string name;
    std::string path;
    LoadStatus status;
    int nError;
    int nFormat;
  };
  // The system error is set for the unreadable rows and 0 for the rest. The name .bmp gives a
  // format even when the file is missing, while .imq gives none until the content is read. The
  // oversized files carry 64 bytes of data, yet must end as over the limits and not as damaged, so
  // the claimed size has to be judged before the data is found short. At 6000 x 6000, the 1 + 4
  // bytes a pixel alone come to 180,000,000.
  std::vector<Case> cases = {
      {"loaded", Write("small.imq", small), LoadStatus::kLoaded, 0, FORMAT_PDS},
      {"missing", m_dir + "/missing.imq", LoadStatus::kUnreadable, ENOENT, FORMAT_UNKNOWN},
      {"missing bitmap", m_dir + "/missing.bmp", LoadStatus::kUnreadable, ENOENT, FORMAT_BMP},
      {"folder", m_dir, LoadStatus::kUnreadable, EISDIR, FORMAT_UNKNOWN},
      {"other type", Write("text.dat", {'h', 'i'}), LoadStatus::kUnknownFormat, 0, FORMAT_UNKNOWN},
      {"truncated after label", Write("cut.imq", CompressedCutAfterLabel()), LoadStatus::kDamaged, 0,
       FORMAT_PDS},
      {"6000 x 6000", Write("6000.imq", OverlappingPds(6000, 6000)), LoadStatus::kOverLimits, 0,
       FORMAT_PDS},
      {"8193 x 8193", Write("8193.imq", OverlappingPds(8193, 8193)), LoadStatus::kOverLimits, 0,
       FORMAT_PDS},
      {"16384 x 16383", Write("16384.imq", OverlappingPds(16384, 16383)), LoadStatus::kOverLimits, 0,
       FORMAT_PDS},
      {"1 x 268M lines", Write("tall.imq", OverlappingPds(1, 268435456)), LoadStatus::kOverLimits, 0,
       FORMAT_PDS},
  };
  if (bCanLock)
    cases.push_back({"no permission", locked, LoadStatus::kUnreadable, EACCES, FORMAT_UNKNOWN});
  // A host's limits: the device bitmap, the DIB and a 4-byte copy a pixel.
  const kernel::Limits limits = HostLoadLimits(0, 1 + 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case, so a leak is reported under the name of the case that caused it.
    const ResourceTally before = ResourceTally::Now();
    LoadedImage image = LoadImageFromPath(c.path.c_str(), limits);
    EXPECT_EQ(StatusName(image.status), StatusName(c.status));
    EXPECT_EQ(image.nSystemError, c.nError);
    EXPECT_EQ(image.nFormat, c.nFormat);
    EXPECT_EQ(image.hDIB != nullptr, c.status == LoadStatus::kLoaded);
    // Called after failed loads too, so it must accept an image whose hDIB is null.
    FreeLoadedImage(&image);
    EXPECT_EQ(ResourceTally::Now().Diff(before), "");
  }
}

TEST(ImageLoad, BytesLoadAsTheirFileDoesAndNeedNoPath) {
  struct Case {
    std::string name;
    std::vector<BYTE> bytes;
    LoadStatus status;
  };
  // Without a name the leading bytes alone decide. BM is not among the marks looked for, so a
  // bitmap stays unknown. Lower-case gif8 does count as a GIF, and the load then fails as damaged,
  // which shows that the format was recognised first.
  const std::vector<Case> cases = {
      {"loaded", OverlappingPds(8, 8), LoadStatus::kLoaded},
      {"empty", {}, LoadStatus::kUnknownFormat},
      {"a bitmap has no name to tell it", {'B', 'M', 0, 0}, LoadStatus::kUnknownFormat},
      {"gif8 that is no GIF", {'g', 'i', 'f', '8', 0}, LoadStatus::kDamaged},
      {"truncated after label", CompressedCutAfterLabel(), LoadStatus::kDamaged},
      {"6000 x 6000", OverlappingPds(6000, 6000), LoadStatus::kOverLimits},
      {"8193 x 8193", OverlappingPds(8193, 8193), LoadStatus::kOverLimits},
      {"16384 x 16383", OverlappingPds(16384, 16383), LoadStatus::kOverLimits},
      {"1 x 268M lines", OverlappingPds(1, 268435456), LoadStatus::kOverLimits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceTally before = ResourceTally::Now();
    // The first argument is the size of the bytes the caller already holds; the path test passes 0
    // there.
    LoadedImage image = LoadImageFromBytes(c.bytes, HostLoadLimits(c.bytes.size(), 1 + 4));
    EXPECT_EQ(StatusName(image.status), StatusName(c.status));
    FreeLoadedImage(&image);
    EXPECT_EQ(ResourceTally::Now().Diff(before), "");
  }
}

TEST(ImageLoad, TheLimitsArePutBackExactlyAsTheyWere) {
  // The limits belong to the whole process, so they are saved here and set back by hand at the
  // end. The checks between are EXPECTs, since a fatal one would return early and leave the
  // altered limits to later tests.
  const kernel::Limits before = kernel::CurrentLimits();
  // Three values that differ from one another and from the scope's own, so that one lost or
  // swapped on the way back would show.
  kernel::SetMemoryCap(std::uint64_t{300} << 20);
  kernel::SetTotalCap(std::uint64_t{900} << 20);
  kernel::SetBytesBesideEachPixel(7);
  {
    // The scope needs a name: an unnamed temporary would end, and put the limits back, before the
    // next statement.
    const kernel::CLimitsScope scope(HostLoadLimits(0, 5));
    EXPECT_EQ(kernel::MemoryCap(), kHostLoadBudget);
    // The block cap is the budget itself, while the total cap is counted from what is held at the
    // moment, so memory already in use does not eat into the load's share.
    EXPECT_EQ(kernel::TotalCap(), kernel::BytesHeld() + kHostLoadBudget);
    EXPECT_EQ(kernel::BytesBesideEachPixel(), 5u);
    EXPECT_FALSE(scope.SizeRefused());
    // One byte more than the cap must be refused, and the scope must remember it: SizeRefused is
    // false just before and true just after. That record tells a refusal for size from other
    // failures.
    EXPECT_EQ(GlobalAlloc(GHND, static_cast<DWORD>(kHostLoadBudget + 1)), nullptr);
    EXPECT_TRUE(scope.SizeRefused());
    // A scope never raises a limit already in force.
    const kernel::CLimitsScope wider(kernel::Limits{std::uint64_t{1} << 40, std::uint64_t{1} << 40, 0});
    EXPECT_EQ(kernel::MemoryCap(), kHostLoadBudget);
    EXPECT_EQ(kernel::TotalCap(), kernel::BytesHeld() + kHostLoadBudget);
  }
  // Both scopes have ended, the inner one first, so these are the values set at the top of the
  // test and not the host's.
  EXPECT_EQ(kernel::MemoryCap(), std::uint64_t{300} << 20);
  EXPECT_EQ(kernel::TotalCap(), std::uint64_t{900} << 20);
  EXPECT_EQ(kernel::BytesBesideEachPixel(), 7u);
  kernel::SetMemoryCap(before.cbBlockCap);
  kernel::SetTotalCap(before.cbTotal);
  kernel::SetBytesBesideEachPixel(before.cbBesideEachPixel);
}

TEST(ImageLoad, TheSizeComesFromTheLabelAlone) {
  struct Case {
    std::string name;
    std::vector<BYTE> head;
    // Whether head is the whole file. If not, the reader may ask for more bytes before it gives an
    // answer.
    bool bComplete;
    LoadStatus status;
    bool bNeedMore;
    LONG width;
    LONG height;
  };
  std::vector<BYTE> longLabel = OverlappingPds(5000, 5000);
  const std::vector<BYTE> compressed =
      testing_support::PdsCompressedFile(4, 3, std::vector<BYTE>(12, 9));
  // The same 320 bytes give a size when they are the whole file and a request for more when they
  // are not. A head of 600 bytes without a label is a final no even with more to come, so a caller
  // need not fetch the rest of a foreign file.
  const std::vector<Case> cases = {
      {"a whole small file", OverlappingPds(7, 5), true, LoadStatus::kLoaded, false, 7, 5},
      {"5000 x 5000, 320 bytes", longLabel, true, LoadStatus::kLoaded, false, 5000, 5000},
      {"the same, more to come", longLabel, false, LoadStatus::kUnknownFormat, true, 0, 0},
      {"a short head, more to come", {'N', 'J'}, false, LoadStatus::kUnknownFormat, true, 0, 0},
      {"compressed", compressed, true, LoadStatus::kLoaded, false, 4, 3},
      {"8193 x 8193", OverlappingPds(8193, 8193), true, LoadStatus::kOverLimits, false, 8193, 8193},
      {"no image object",
       {'S', 'F', 'D', 'U', '_', 'L', 'A', 'B', 'E', 'L'},
       true,
       LoadStatus::kDamaged,
       false,
       0,
       0},
      {"no PDS file", std::vector<BYTE>(600, 'x'), false, LoadStatus::kUnknownFormat, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ResourceTally before = ResourceTally::Now();
    const ImageSize size = ReadPdsImageSize(c.head, c.bComplete, HostLoadLimits(c.head.size(), 1 + 3));
    EXPECT_EQ(size.bNeedMore, c.bNeedMore);
    // While more bytes are wanted there is no final status, so it is not compared.
    if (!c.bNeedMore) {
      EXPECT_EQ(StatusName(size.status), StatusName(c.status));
    }
    if (c.status == LoadStatus::kLoaded) {
      EXPECT_EQ(size.nWidth, c.width);
      EXPECT_EQ(size.nHeight, c.height);
    }
    EXPECT_EQ(ResourceTally::Now().Diff(before), "");
  }
  // Past the fixed label's 32767 bytes, the answer is final without the end.
  longLabel.resize(40000, ' ');
  // The 5000 x 5000 label padded with blanks to 40000 bytes: the same label that needed more at
  // 320 bytes is now answered although the head is still marked incomplete.
  const ImageSize partial = ReadPdsImageSize(longLabel, false, HostLoadLimits(longLabel.size(), 4));
  EXPECT_FALSE(partial.bNeedMore);
  EXPECT_EQ(partial.nWidth, 5000);
}

}  // namespace

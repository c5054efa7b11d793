// The whole load against the reader as first built: any bytes as a file,
// or (first byte odd) a sound compressed label and histogram ahead of an
// arbitrary record stream. Both give no image, or the same DIB block byte
// for byte; only an image whose device bitmap cannot be made is refused by
// the fast reader alone, before it reads a pixel.
#include "fuzz/fuzz_bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/pds_reader.h"
#include "support/pds_encoder.h"
#include "support/pds_reference.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One variable-length record, as the fixtures write them.
template <typename T>
void AppendRecord(std::vector<BYTE>& file, const T& data) {
  const auto r = testing_support::PdsRecord(data);
  file.insert(file.end(), r.begin(), r.end());
}

std::vector<BYTE> CompressedFile(const std::uint8_t* data, std::size_t size) {
  std::vector<BYTE> file;
  if (size < 4) return file;
  const unsigned width = (data[0] | (unsigned{data[1]} << 8)) % 2000 + 1;
  const unsigned lines = data[2] % 80 + 1;
  static constexpr std::size_t kHistogramRecordBytes[] = {836, 2044, 6, 1, 4, 418};
  const std::size_t recordBytes = kHistogramRecordBytes[data[3] % 6];
  // Pointers before, at or after the histogram.
  const int imageShift = static_cast<int>(data[3] / 6 % 5) - 2;
  std::vector<BYTE> counts(PDS_HISTOGRAM_BYTES, 0);
  std::size_t at = 4;
  for (int k = 0; k < PDS_HISTOGRAM_COUNTS && at < size; ++k) {
    const BYTE b = data[at++];
    if (b == 0xFF && at + 4 <= size) {
      std::memcpy(&counts[4 * std::size_t(k)], data + at, 4);  // a raw count
      at += 4;
    } else if (b == 0xFE) {
      break;  // the rest 0
    } else {
      counts[4 * std::size_t(k)] = b;
    }
  }
  const std::size_t histogramRecords = (counts.size() + recordBytes - 1) / recordBytes;
  const std::vector<std::string> label = {
      "NJPL1I00PDS1 = SFDU_LABEL",
      "RECORD_TYPE = VARIABLE_LENGTH",
      "^ENCODING_HISTOGRAM = 9",
      "^IMAGE = " + std::to_string(9 + static_cast<int>(histogramRecords) + imageShift),
      "OBJECT = IMAGE",
      " LINES = " + std::to_string(lines),
      " LINE_SAMPLES = " + std::to_string(width),
      "END_OBJECT",
      "END"};
  for (const auto& line : label) AppendRecord(file, line);
  for (std::size_t i = 0; i < counts.size(); i += recordBytes) {
    AppendRecord(file, std::vector<BYTE>(counts.begin() + static_cast<std::ptrdiff_t>(i),
                                         counts.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              i + recordBytes, counts.size()))));
  }
  file.insert(file.end(), data + at, data + size);
  return file;
}

std::vector<BYTE> TakeBlock(HGLOBAL hDIB) {
  std::vector<BYTE> out;
  if (hDIB == nullptr) return out;
  const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
  out.assign(p, p + GlobalSize(hDIB));
  GlobalUnlock(hDIB);
  GlobalFree(hDIB);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::vector<BYTE> file =
      (data[0] & 1) != 0 ? CompressedFile(data + 1, size - 1) : std::vector<BYTE>(data + 1, data + size);
  kernel::RegisterMemoryFile("/fuzz/diff.imq", file);
  const auto before = testing_support::ResourceTally::Now();
  PdsImageInfo info;
  std::memset(&info, 0x5A, sizeof info);
  const std::vector<BYTE> fast = TakeBlock(ReadPds("/fuzz/diff.imq", &info));
  std::memset(&info, 0xA5, sizeof info);
  const std::vector<BYTE> reference = TakeBlock(pds_reference::ReadPds("/fuzz/diff.imq", &info));
  kernel::UnregisterMemoryFile("/fuzz/diff.imq");
  if (fast != reference) {
    bool bUnshowable = false;
    if (fast.empty() && reference.size() >= sizeof(BITMAPINFOHEADER)) {
      BITMAPINFOHEADER bi;
      std::memcpy(&bi, reference.data(), sizeof bi);
      bUnshowable = !gdi::DeviceBitmapFits(bi.biWidth, bi.biHeight);
    }
    if (!bUnshowable) {
      fuzz::Fail("pds_read_diff_fuzz",
                 ("ReadPds differs from the reference: " + std::to_string(fast.size()) + " against " +
                  std::to_string(reference.size()) + " bytes")
                     .c_str());
    }
  }
  fuzz::FailIfHeld("pds_read_diff_fuzz", before);
  return 0;
}

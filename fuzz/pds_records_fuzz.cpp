// Compressed records behind a sound label: the first bytes choose the
// width, the line count and how the histogram is cut into records, the next
// 511 bytes are the difference counts, the rest is the record stream of the
// image lines as it stands. Decoded or refused, never a crash, a write past
// a row or a block left behind.
#include "fuzz/fuzz_bytes.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/pds_reader.h"
#include "support/pds_encoder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One variable-length record, as the fixtures write them.
template <typename T>
void AppendRecord(std::vector<BYTE>& file, const T& data) {
  const auto r = testing_support::PdsRecord(data);
  file.insert(file.end(), r.begin(), r.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned width = data[0] + 1u;
  const unsigned lines = (data[1] & 0x3F) + 1u;
  static constexpr std::size_t kHistogramRecordBytes[] = {836, 2044, 6, 1, 4, 418};
  const std::size_t recordBytes = kHistogramRecordBytes[data[2] % 6];

  std::vector<BYTE> counts(PDS_HISTOGRAM_BYTES, 0);
  std::size_t at = 3;
  for (int k = 0; k < PDS_HISTOGRAM_COUNTS && at < size; ++k) counts[4 * std::size_t(k)] = data[at++];
  const std::size_t histogramRecords = (counts.size() + recordBytes - 1) / recordBytes;

  const std::vector<std::string> label = {"NJPL1I00PDS1 = SFDU_LABEL",
                                          "RECORD_TYPE = VARIABLE_LENGTH",
                                          "^ENCODING_HISTOGRAM = 9",
                                          "^IMAGE = " + std::to_string(9 + histogramRecords),
                                          "OBJECT = IMAGE",
                                          " LINES = " + std::to_string(lines),
                                          " LINE_SAMPLES = " + std::to_string(width),
                                          "END_OBJECT",
                                          "END"};
  std::vector<BYTE> file;
  for (const auto& line : label) AppendRecord(file, line);
  for (std::size_t i = 0; i < counts.size(); i += recordBytes) {
    AppendRecord(file, std::vector<BYTE>(counts.begin() + static_cast<std::ptrdiff_t>(i),
                                         counts.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              i + recordBytes, counts.size()))));
  }
  file.insert(file.end(), data + at, data + size);

  kernel::RegisterMemoryFile("/fuzz/records.imq", file);
  const auto before = testing_support::ResourceTally::Now();
  PdsImageInfo info;
  const HGLOBAL hDIB = ReadPds("/fuzz/records.imq", &info);
  if (hDIB != nullptr) {
    if (GlobalSize(hDIB) != 40 + 1024 + ((width + 3) & ~3u) * lines) {
      fuzz::Fail("pds_records_fuzz", "the DIB block is not the size of its lines");
    }
    GlobalFree(hDIB);
  }
  fuzz::FailIfHeld("pds_records_fuzz", before);
  return 0;
}

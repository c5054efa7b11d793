#include "readers/pds_label_internal.h"

#include <cstdint>
#include <cstring>

namespace {

using pds_label::CopyCut;
using pds_label::kTextEnd;

// Every accepted "OBJECT " moves the scan on by at least 6 bytes, so no
// label text holds more objects than this.
constexpr int kMaxObjects = PDS_LABEL_BYTES / 6 + 1;

// An image object's name ends in "IMAGE" and holds no earlier "IMAGE".
bool IsImageObjectName(const char* name) {
  const char* first = std::strstr(name, "IMAGE");
  return first != nullptr && first[5] == '\0';
}

// The rest of the label once its text is prepared: the object scan, the
// file type and image pointer, and the geometry in its documented order.
class LabelReader {
 public:
  LabelReader(char* text, PdsImageInfo* info) : m_lpText(text), m_pInfo(info) {}

  BOOL Read() {
    ScanImageObjects();
    if (!FindImagePointer()) return FALSE;
    ComputeGeometry();
    if (m_bRefused || m_pInfo->bFailed) return FALSE;
    // Nothing to lay out: no line, no sample, or lines that do not advance.
    if (m_pInfo->nLines <= 0 || m_pInfo->nLineSamples <= 0) return FALSE;
    if (!m_pInfo->bVariableLength && m_pInfo->nRecordBytes <= 0) return FALSE;
    return TRUE;
  }

 private:
  // Integer lookup over the whole label; `bFound` tells whether the label's
  // own number was taken, so a default need only be computed when it was not.
  LONG Lookup(const char* keyword, LONG nDefault, int* status = nullptr) {
    LONG n = 0;
    int st = 0;
    GetKeywordInt(m_lpText, PDS_LABEL_BYTES, keyword, nDefault, &n, &st, m_pInfo);
    if (status != nullptr) *status = st;
    return n;
  }
  bool LookupFound(const char* keyword, LONG* result, int* status = nullptr) {
    int st = 0;
    *result = Lookup(keyword, 0, &st);
    if (status != nullptr) *status = st;
    return st >= PDS_KEYWORD_FOUND;
  }

  LONG Fit(std::int64_t v) {
    if (v < INT32_MIN || v > INT32_MAX) {
      m_pInfo->bFailed = TRUE;
      return 0;
    }
    return static_cast<LONG>(v);
  }
  // A division by zero refuses the label; so does a quotient beyond 32 bits.
  LONG Div(std::int64_t a, std::int64_t b) {
    if (b == 0) {
      m_bRefused = true;
      return 0;
    }
    return Fit(a / b);
  }

  void ScanImageObjects() {
    PdsImageInfo* info = m_pInfo;
    info->nScanPos = 0;
    m_nImageObjects = 0;
    int status = 0;
    do {
      char value[PDS_VALUE_BYTES];
      GetKeywordString(m_lpText + info->nScanPos, PDS_LABEL_BYTES - info->nScanPos, "OBJECT ", "", value,
                       &status, info);
      if (IsImageObjectName(value) && m_nImageObjects < kMaxObjects) {
        if (m_nImageObjects == 0) CopyCut(m_szFirstName, sizeof m_szFirstName, value);
        m_lObjectPos[m_nImageObjects++] = info->nScanPos;
      }
    } while (status >= PDS_KEYWORD_NO_VALUE && info->nScanPos < kTextEnd);

    // Only the first image object's own keywords can be found: each later
    // one is blanked up to its END_OBJECT.
    for (int i = 1; i < m_nImageObjects; ++i) {
      char* from = m_lpText + m_lObjectPos[i];
      char* to = std::strstr(from, "END_OBJECT");
      if (to != nullptr) std::memset(from, ' ', static_cast<std::size_t>(to - from));
    }
  }

  // The FILE_TYPE value, and the image pointer of a label with an image
  // object. FALSE when the label does not describe an image.
  BOOL FindImagePointer() {
    PdsImageInfo* info = m_pInfo;
    char value[PDS_VALUE_BYTES];
    char fileType[PDS_NAME_BYTES];
    int ftStatus = 0;
    GetKeywordString(m_lpText, PDS_LABEL_BYTES, "FILE_TYPE", " ", value, &ftStatus, info);
    CopyCut(fileType, sizeof fileType, value);
    const bool bNoFileType = ftStatus == PDS_KEYWORD_ABSENT;

    info->nImageRecord = 0;
    m_szPointerName[0] = '\0';
    if (m_nImageObjects > 0) {
      // A label with a FILE_TYPE has its pointer looked up the same way;
      // that sets the record only, the FILE_TYPE value stays.
      // "^", the name and a blank, cut to the 31 characters a name holds.
      char withBlank[PDS_NAME_BYTES + 2] = "^";
      std::strcat(withBlank, m_szFirstName);
      std::strcat(withBlank, " ");
      char keyword[PDS_NAME_BYTES];
      CopyCut(keyword, sizeof keyword, withBlank);

      int status = 0;
      info->nImageRecord = Lookup(keyword, 0, &status);
      if (status == PDS_KEYWORD_ABSENT) {
        std::strcpy(keyword, "^IMAGE");
        info->nImageRecord = Lookup(keyword, 0, &status);
      }
      if (bNoFileType && status >= PDS_KEYWORD_NO_VALUE) std::strcpy(fileType, "IMAGE");
      if (status == PDS_KEYWORD_NO_VALUE) {
        // Not a number: a file name, perhaps with ":record" behind it. The
        // image is still read from this file.
        int nameStatus = 0;
        GetKeywordString(m_lpText, PDS_LABEL_BYTES, keyword, "", value, &nameStatus, info);
        if (bNoFileType) CopyCut(m_szPointerName, sizeof m_szPointerName, value);
        if (nameStatus > PDS_KEYWORD_FOUND) {
          info->nImageRecord = nameStatus - 1;
        } else if (nameStatus == PDS_KEYWORD_FOUND) {
          info->nImageRecord = 1;
        }
      }
    }
    return std::strncmp(fileType, "IMAGE", 5) == 0 ? TRUE : FALSE;
  }

  void ComputeGeometry() {
    PdsImageInfo* info = m_pInfo;
    LONG& nRecordBytes = info->nRecordBytes;
    nRecordBytes = Lookup("RECORD_BYTES", 512);
    const LONG nFileRecords = Lookup("FILE_RECORDS", 513);
    const LONG nLabelRecords = Lookup("LABEL_RECORDS", 1);
    const LONG nLabelRecordBytes = Lookup("LABEL_RECORD_BYTES", nRecordBytes);
    const LONG nHeaderRecords = Lookup("HEADER_RECORDS", 0);
    const LONG nHeaderRecordBytes = Lookup("HEADER_RECORD_BYTES", nRecordBytes);
    if (m_nImageObjects == 0) info->nImageRecord = Lookup("^IMAGE ", 0);

    // Worked out only where the image follows the header, so that a label
    // that places its image otherwise is not refused for it.
    const auto headerBytes = [&] { return Fit(std::int64_t{nHeaderRecords} * nHeaderRecordBytes); };
    if (info->nImageRecord == 0) {
      const LONG nLabelBytes = Fit(std::int64_t{nLabelRecords} * nLabelRecordBytes);
      info->lImageOffset = Fit(std::int64_t{nLabelBytes} + headerBytes());
    } else {
      const LONG nRecordsBefore = Fit(std::int64_t{info->nImageRecord} - 1);
      info->lImageOffset = Fit(std::int64_t{nRecordsBefore} * nRecordBytes);
    }
    info->nHistogramRecord = Lookup("^ENCODING_HISTOGRAM", 0);

    // The records from the one where the image begins to the end of the file.
    LONG nImageRecords = 0;
    int imageRecordsStatus = 0;
    if (!LookupFound("IMAGE_RECORDS", &nImageRecords, &imageRecordsStatus)) {
      if (info->lImageOffset == 0) {
        nImageRecords = nFileRecords;
      } else {
        // (1 - offset) / record size + file records - 1, each result in 32 bits.
        const LONG nBefore = Div(Fit(1 - std::int64_t{info->lImageOffset}), nRecordBytes);
        nImageRecords = Fit(std::int64_t{Fit(std::int64_t{nBefore} + nFileRecords)} - 1);
      }
    }
    int linesStatus = 0;
    info->nLines = Lookup("IMAGE_LINES", nImageRecords, &linesStatus);
    if (linesStatus < PDS_KEYWORD_FOUND) info->nLines = Lookup("LINES", nImageRecords);
    if (imageRecordsStatus < PDS_KEYWORD_FOUND) nImageRecords = info->nLines;

    nRecordBytes = Lookup("LINE_SAMPLES", nRecordBytes);
    nRecordBytes = Lookup("RECORD_BYTES", nRecordBytes);
    LONG nImageRecordBytes = 0;
    if (!LookupFound("IMAGE_RECORD_BYTES", &nImageRecordBytes)) {
      nImageRecordBytes = Fit(std::int64_t{Div(info->nLines, nImageRecords)} * nRecordBytes);
    }
    // The bytes of an image record over the whole lines one record holds.
    nRecordBytes = Div(nImageRecordBytes, Div(info->nLines, nImageRecords));

    info->nLineSamples = Lookup("LINE_SAMPLES", nRecordBytes);
    if (!LookupFound("SAMPLE_BITS", &info->nSampleBits)) {
      const LONG b = Div(Fit(std::int64_t{nRecordBytes} * 8), info->nLineSamples);
      info->nSampleBits = b <= 1 ? 1 : b <= 4 ? 4 : 8;
    }
    info->nLinePrefixBytes = Lookup("LINE_PREFIX_BYTES", 0);
    info->nLineSuffixBytes = Lookup("LINE_SUFFIX_BYTES", 0);
    if (info->nLinePrefixBytes != 0 || info->nLineSuffixBytes != 0) {
      const LONG nLineBits = Fit(std::int64_t{info->nLineSamples} * info->nSampleBits);
      const LONG nSampleBytes = Fit(std::int64_t{nLineBits} - 1) / 8 + 1;
      const LONG nBeforeSuffix = Fit(std::int64_t{nSampleBytes} + info->nLinePrefixBytes);
      nRecordBytes = Fit(std::int64_t{nBeforeSuffix} + info->nLineSuffixBytes);
    }

    if (m_szPointerName[0] == '\0') {
      char value[PDS_VALUE_BYTES];
      int status = 0;
      GetKeywordString(m_lpText, PDS_LABEL_BYTES, "IMAGE_POINTER", "", value, &status, info);
      if (status > PDS_KEYWORD_NO_VALUE) info->lImageOffset = headerBytes();
    }
  }

  char* m_lpText;
  PdsImageInfo* m_pInfo;
  bool m_bRefused = false;
  int m_nImageObjects = 0;
  char m_szFirstName[PDS_NAME_BYTES] = {};
  char m_szPointerName[PDS_NAME_BYTES] = {};
  LONG m_lObjectPos[kMaxObjects] = {};
};

}  // namespace

BOOL pds_label::ReadImageLayout(char* text, PdsImageInfo* info) {
  LabelReader reader(text, info);
  return reader.Read();
}

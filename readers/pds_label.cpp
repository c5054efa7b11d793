#include "readers/pds_label.h"

#include "platform/kernel/kernel.h"
#include "readers/pds_label_internal.h"

#include <cstring>

namespace {

using pds_label::kTextEnd;

// The text as the keyword search sees it: every NUL but the last a blank,
// upper case (as AnsiUpper makes it, a to z only), in one pass.
void PrepareText(char* text) {
  for (LONG i = 0; i < kTextEnd; ++i) {
    const auto b = static_cast<BYTE>(text[i]);
    const BYTE upper = static_cast<BYTE>(b - 'a') < 26 ? static_cast<BYTE>(b - ('a' - 'A')) : b;
    text[i] = static_cast<char>(b == 0 ? ' ' : upper);
  }
  text[kTextEnd] = '\0';
}

}  // namespace

BOOL PdsHeadHoldsLabel(const BYTE* lpHead, std::size_t cbHead) {
  static constexpr char kLabel[] = "SFDU_LABEL";
  constexpr std::size_t kLength = sizeof kLabel - 1;
  const std::size_t n = cbHead < PDS_HEAD_BYTES ? cbHead : PDS_HEAD_BYTES;
  for (std::size_t at = 0; at + kLength <= n; ++at) {
    std::size_t i = 0;
    while (i < kLength) {
      // A NUL reads as a blank, and a blank is no letter of the label.
      const BYTE c = lpHead[at + i];
      const BYTE upper = c >= 'a' && c <= 'z' ? static_cast<BYTE>(c - 'a' + 'A') : c;
      if (upper != static_cast<BYTE>(kLabel[i])) break;
      ++i;
    }
    if (i == kLength) return TRUE;
  }
  return FALSE;
}

BYTE* ReadRecord(LONG* length, PdsImageInfo* info) {
  *length = 0;
  BYTE lengthBytes[2];
  if (_lread(info->hFile, lengthBytes, 2) != 2) return nullptr;
  const UINT n = lengthBytes[0] | (UINT{lengthBytes[1]} << 8);
  auto* lpData = static_cast<BYTE*>(_fmalloc(n));
  if (lpData == nullptr) {
    info->bFailed = TRUE;
    return nullptr;
  }
  UINT got = n != 0 ? _lread(info->hFile, lpData, n) : 0;
  if (got > n) got = 0;  // a read error
  if (got == n && (n & 1) != 0) {
    BYTE pad;
    _lread(info->hFile, &pad, 1);
  }
  *length = static_cast<LONG>(got);
  return lpData;
}

char* ReadLabelRecords(PdsImageInfo* info) {
  auto* text = static_cast<char*>(_fmalloc(PDS_LABEL_BYTES));
  if (text == nullptr) {
    info->bFailed = TRUE;
    return nullptr;
  }
  std::memset(text, ' ', PDS_LABEL_BYTES);
  text[kTextEnd] = '\0';
  _llseek(info->hFile, 0, 0);
  // The text is cut where it would pass the block; the end of the file
  // ends a label that has no END record.
  LONG pos = 0;
  for (;;) {
    LONG n = 0;
    BYTE* lpRecord = ReadRecord(&n, info);
    if (lpRecord == nullptr) {
      if (info->bFailed) {
        _ffree(text);
        return nullptr;
      }
      break;
    }
    const LONG room = kTextEnd - pos;
    const LONG take = n < room ? n : room;
    std::memcpy(text + pos, lpRecord, static_cast<std::size_t>(take));
    pos += take;
    if (pos < kTextEnd) text[pos++] = '\n';
    // Compared before any upper-casing: "end" does not end the label.
    const bool bEnd = n == 3 && std::memcmp(lpRecord, "END", 3) == 0;
    _ffree(lpRecord);
    if (bEnd || pos >= kTextEnd) break;
  }
  text[pos] = '\0';
  return text;
}

BOOL ReadPdsLabel(PdsImageInfo* info) {
  info->bFailed = FALSE;
  auto* text = static_cast<char*>(_fmalloc(PDS_LABEL_BYTES));
  if (text == nullptr) {
    info->bFailed = TRUE;
    return FALSE;
  }
  // Positions the read does not reach hold blanks.
  std::memset(text, ' ', PDS_LABEL_BYTES);
  const UINT got = _lread(info->hFile, text, PDS_LABEL_BYTES);
  if (got > static_cast<UINT>(PDS_LABEL_BYTES)) std::memset(text, ' ', PDS_LABEL_BYTES);
  PrepareText(text);

  info->bVariableLength = FALSE;
  if (std::strstr(text, "VARIABLE_LENGTH") != nullptr) {
    info->bVariableLength = TRUE;
    _ffree(text);
    text = ReadLabelRecords(info);
    if (text == nullptr) return FALSE;
    PrepareText(text);
  }

  const BOOL bResult = pds_label::ReadImageLayout(text, info);
  _ffree(text);
  return info->bFailed ? FALSE : bResult;
}

#include "readers/pds_label.h"

#include "platform/kernel/kernel.h"
#include "readers/pds_label_internal.h"

#include <cstdint>
#include <cstring>

namespace {

using pds_label::CopyCut;

// Bytes that end a value: controls, the blank and everything from 0x80 on.
bool IsSeparator(char c) {
  const auto b = static_cast<BYTE>(c);
  return b <= 0x20 || b >= 0x80;
}

// What "%d" skips ahead of a number.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a decimal integer from [p, end) as "%d" does: leading white space,
// an optional sign, digits. False when no digit follows; *bTooLarge is set
// when the number does not fit 32 bits.
bool ParseDecimal(const char* p, const char* end, LONG* result, bool* bTooLarge) {
  *bTooLarge = false;
  while (p < end && IsSpace(*p)) ++p;
  bool bNegative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    bNegative = *p == '-';
    ++p;
  }
  if (p >= end || *p < '0' || *p > '9') return false;
  std::int64_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > std::int64_t{INT32_MAX} + 1) {
      *bTooLarge = true;
      n = std::int64_t{INT32_MAX} + 1;
    }
  }
  if (bNegative) n = -n;
  if (n > INT32_MAX || n < INT32_MIN) {
    *bTooLarge = true;
    n = 0;
  }
  *result = static_cast<LONG>(n);
  return true;
}

}  // namespace

void FindKeyword(const char* text, LONG length, const char* keyword, int* status, char* value,
                 PdsImageInfo* info) {
  value[0] = '\0';
  *status = PDS_KEYWORD_ABSENT;
  const std::size_t k = std::strlen(keyword);
  if (length <= 0 || k == 0) return;
  const LONG end = length - 1;  // the last index any scan reaches
  if (static_cast<std::size_t>(end) < k) return;

  // The first occurrence only: one that follows a printable character
  // makes the keyword absent, whatever follows.
  const void* hit = memmem(text, static_cast<std::size_t>(end), keyword, k);
  if (hit == nullptr) return;
  const LONG at = static_cast<LONG>(static_cast<const char*>(hit) - text);
  if (at > 0 && !IsSeparator(text[at - 1])) return;
  info->nScanPos += at + 6;
  *status = PDS_KEYWORD_FOUND;

  LONG i = at + 1;
  while (i < end && text[i] != ' ' && text[i] != '=') ++i;
  if (i >= end) {
    *status = PDS_KEYWORD_NO_VALUE;
    return;
  }
  ++i;
  while (i < end && (IsSeparator(text[i]) || text[i] == '=')) ++i;
  const LONG v = i;

  LONG from = v;
  LONG to = v;
  if (v < end && (text[v] == '"' || text[v] == '\'')) {
    const char quote = text[v];
    from = to = v + 1;
    while (to < end && text[to] != quote) ++to;
    if (to + 1 < end && text[to + 1] == ':') {
      // A record number behind the colon, read from the bytes up to the
      // third past the first blank.
      const LONG start = to + 2;
      LONG limit = start;
      while (limit < end && text[limit] != ' ') ++limit;
      if (limit < end) limit = limit + 4 < end ? limit + 4 : end;
      LONG nRecord = 0;
      bool bTooLarge = false;
      if (!ParseDecimal(text + start, text + limit, &nRecord, &bTooLarge)) nRecord = 0;
      if (bTooLarge || nRecord == INT32_MAX) {
        info->bFailed = TRUE;
      } else {
        *status = nRecord + 1;
      }
    }
  } else {
    while (to < end && !IsSeparator(text[to])) ++to;
  }
  LONG n = to - from;
  if (n > PDS_VALUE_BYTES - 1) n = PDS_VALUE_BYTES - 1;
  if (n > 0) std::memcpy(value, text + from, static_cast<std::size_t>(n));
  value[n > 0 ? n : 0] = '\0';
}

void GetKeywordInt(const char* text, LONG length, const char* keyword, LONG nDefault, LONG* result,
                   int* status, PdsImageInfo* info) {
  char value[PDS_VALUE_BYTES];
  FindKeyword(text, length, keyword, status, value, info);
  *result = nDefault;
  if (*status < PDS_KEYWORD_FOUND) return;
  value[PDS_INT_VALUE_CHARS] = '\0';
  LONG n = 0;
  bool bTooLarge = false;
  if (!ParseDecimal(value, value + std::strlen(value), &n, &bTooLarge)) {
    *status = PDS_KEYWORD_NO_VALUE;
    return;
  }
  if (bTooLarge) {
    info->bFailed = TRUE;
    return;
  }
  *result = n;
}

void GetKeywordString(const char* text, LONG length, const char* keyword, LPCSTR lpszDefault,
                      char* result, int* status, PdsImageInfo* info) {
  char value[PDS_VALUE_BYTES];
  FindKeyword(text, length, keyword, status, value, info);
  CopyCut(result, PDS_VALUE_BYTES, *status >= PDS_KEYWORD_FOUND ? value : lpszDefault);
  if (*status >= PDS_KEYWORD_FOUND) AnsiUpper(result);
}

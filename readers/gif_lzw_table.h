// The code table DecodeImage writes its strings from, and the walk of a
// code's prefix chain a character at a step, for gif_decoder.cpp alone: its
// loop takes these inline, and they keep the internal linkage they were
// tuned with.
#pragma once

#include "readers/gif_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxCodeSize = 12;
constexpr DWORD kStackBytes = 4096;

// Bytes of image data gathered at a time, sub-block counts taken out.
constexpr DWORD kChunkBytes = 16384;
// A string is written 8 bytes at a time: its last store may run up to 7
// bytes past its end.
constexpr DWORD kSpill = 8;

// The code table as the decoder walks it. Beside the suffix and prefix of
// each code, an entry knows its string's length and first character and
// holds the string's last 1 to 8 characters, the first of them in the low
// byte and zeros after the last; the characters before them are the whole
// string of blockPrefix, whose length is a multiple of 8. A string is thus
// written backwards 8 characters a step.
//
// The suffix and prefix tables and the string stack serve the character-
// by-character walk. The block is zero-filled: a walk through entries never
// made reads zeros, as it always has.
struct LzwTables {
  std::uint64_t tail[GIF_TABLE_CODES];
  WORD lengthLess1[GIF_TABLE_CODES];
  WORD blockPrefix[GIF_TABLE_CODES];
  // blockPrefix of blockPrefix: two chains, every other block each, are
  // walked side by side.
  WORD blockPrefix2[GIF_TABLE_CODES];
  BYTE first[GIF_TABLE_CODES];
  WORD prefix[GIF_TABLE_CODES];
  BYTE suffix[GIF_TABLE_CODES];
  BYTE stack[kStackBytes];
  BYTE scratch[kStackBytes + kSpill];
  const BYTE* pDataEnd;  // the end of the gathered bytes in data
  BYTE data[kChunkBytes + kSpill];
};

std::uint64_t Load64(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

void Store64(BYTE* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

// Writes the string of code c to lpDest[0 .. length), and up to 7 bytes more.
inline void WriteString(const LzwTables& t, unsigned c, BYTE* lpDest) {
  BYTE* q = lpDest + (t.lengthLess1[c] & ~7u);
  Store64(q, t.tail[c]);
  if (q == lpDest) return;
  unsigned a = t.blockPrefix[c];
  unsigned b = t.blockPrefix[a];
  for (;;) {
    q -= 8;
    Store64(q, t.tail[a]);
    if (q == lpDest) return;
    q -= 8;
    Store64(q, t.tail[b]);
    if (q == lpDest) return;
    a = t.blockPrefix2[a];
    b = t.blockPrefix2[b];
  }
}

// Entry e: the string of code old followed by ch, in both forms. The tail
// is made in a register and stored whole, so that reading it back soon, as
// LZW streams do, takes it straight from that one store.
inline void DefineEntry(LzwTables& t, unsigned e, unsigned old, BYTE ch) {
  t.suffix[e] = ch;
  t.prefix[e] = static_cast<WORD>(old);
  const unsigned nLess1 = t.lengthLess1[old] + 1u;
  t.lengthLess1[e] = static_cast<WORD>(nLess1);
  t.first[e] = t.first[old];
  const unsigned nAt = nLess1 & 7;
  if (nAt == 0) {
    // old's tail is full: e's starts afresh after the whole of old.
    t.tail[e] = ch;
    t.blockPrefix[e] = static_cast<WORD>(old);
    t.blockPrefix2[e] = t.blockPrefix[old];
  } else {
    t.tail[e] = t.tail[old] | std::uint64_t{ch} << (8 * nAt);
    t.blockPrefix[e] = t.blockPrefix[old];
    t.blockPrefix2[e] = t.blockPrefix2[old];
  }
}

// The code-table state that a step of the character-by-character walk
// reads and changes.
struct WalkState {
  unsigned nNext, nMask, nCodeSize, nOld, nFirstChar;
};

// One code as first built: its prefix chain walked onto the string stack, a
// character a step, the new entry made in the suffix and prefix tables. The
// string goes to lpOut in order: its length, or 0 when the chain is longer
// than the stack (it may loop), which ends the image.
[[gnu::noinline]] DWORD WalkCode(unsigned nCode, WalkState& s, unsigned nFirstFree, LzwTables& t) {
  BYTE* const lpSuffix = t.suffix;
  WORD* const lpPrefix = t.prefix;
  BYTE* const lpStack = t.stack;
  const unsigned nIncoming = nCode;
  DWORD nStack = 0;
  if (nCode >= s.nNext) {
    lpStack[nStack++] = static_cast<BYTE>(s.nFirstChar);
    nCode = s.nOld;
  }
  while (nCode >= nFirstFree && nStack < kStackBytes) {
    lpStack[nStack++] = lpSuffix[nCode];
    nCode = lpPrefix[nCode];
  }
  if (nStack >= kStackBytes) return 0;
  lpStack[nStack++] = static_cast<BYTE>(nCode);
  // The limit of the code width is nMask + 1.
  if (s.nNext <= s.nMask) {
    lpSuffix[s.nNext] = static_cast<BYTE>(nCode);
    lpPrefix[s.nNext] = static_cast<WORD>(s.nOld);
    ++s.nNext;
    s.nFirstChar = nCode;
    s.nOld = nIncoming;
  }
  if (s.nNext > s.nMask && s.nCodeSize < static_cast<unsigned>(kMaxCodeSize)) {
    s.nMask = s.nMask << 1 | 1;
    ++s.nCodeSize;
  }
  for (DWORD i = 0; i < nStack; ++i) t.scratch[i] = lpStack[nStack - 1 - i];
  return nStack;
}

// What the next code is read as.
enum class CodeMode {
  kTails,         // an ordinary code, written from the tails
  kFirstOfTable,  // the first code after a clear code: a root code
  kWalk,          // an ordinary code, walked character by character
};
}  // namespace

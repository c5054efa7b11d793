// Holds the LZW decoder to the reference decoder on any code stream: both
// decode the same bytes into the same layout, and must agree on the result,
// every DIB byte, the row cursor and every byte left in the stream after
// them. The fast decoder's whole file, read by ReadGif, must then give the
// same pixels and the comment text that the reference's stream position
// leads to. Any difference aborts.
//
// Input: a flags byte (bits 0-1 the colour count 2, 16 or 256; bit 2
// interlace; bit 3 raw sub-blocks; bit 4 a comment before the image), width
// and height (16 bits each, little-endian), the minimum code size byte, a
// sub-block size byte, then the stream. Raw, the stream follows the code
// size as it stands, sub-block counts and all; otherwise it is cut into
// sub-blocks of the given size, with the terminator, and a comment and the
// trailer follow.
#include "doc/dib.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"
#include "readers/gif_reader.h"
#include "tests/support/gif_decode_pair.h"
#include "tests/support/gif_reference_decoder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

constexpr const char* kFilePath = "/fuzz/lzw-file.gif";
constexpr const char* kAfterPath = "/fuzz/lzw-after.gif";
// Larger images are made shorter: the pixels, not the size, find faults.
constexpr std::uint64_t kMostPixels = 1u << 21;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "gif_lzw_diff_fuzz: %s\n", what);
    std::abort();
  }
}

struct FileResult {
  bool hasDib = false;
  Bytes bits;
  bool hasComment = false;
  std::string comment;
};

FileResult ReadFile(const char* path, const Bytes& file, int nImage) {
  kernel::RegisterMemoryFile(path, file);
  FileResult f;
  char* lpComment = nullptr;
  HGLOBAL hDIB = nullptr;
  {
    CGifReader reader;
    hDIB = reader.ReadGif(path, nImage, &lpComment);
  }
  if (hDIB != nullptr) {
    f.hasDib = true;
    const auto* p = static_cast<const BYTE*>(GlobalLock(hDIB));
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(p);
    const std::size_t offset = h->biSize + 4 * std::size_t{h->biClrUsed};
    f.bits.assign(p + offset, p + GlobalSize(hDIB));
    GlobalUnlock(hDIB);
    GlobalFree(hDIB);
  }
  if (lpComment != nullptr) {
    f.hasComment = true;
    const HGLOBAL hText = GlobalHandle(lpComment);
    f.comment.assign(lpComment, GlobalSize(hText) - 1);
    GlobalUnlock(hText);
    GlobalFree(hText);
  }
  kernel::UnregisterMemoryFile(path);
  return f;
}

// Header, logical screen and global table for the colour count, and a
// comment when asked for.
Bytes FileStart(int nColors, bool bComment) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
  const int k = nColors == 2 ? 0 : nColors == 16 ? 3 : 7;
  b.push_back(static_cast<BYTE>(0x80 | k));
  b.push_back(0);
  b.push_back(0);
  for (int i = 0; i < 3 * (2 << k); ++i) b.push_back(static_cast<BYTE>(i));
  if (bComment) b.insert(b.end(), {0x21, 0xFE, 2, 'c', '0', 0});
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const BYTE flags = data[0];
  const int nColors = (flags & 3) == 0 ? 2 : (flags & 3) == 1 ? 16 : 256;
  const bool bInterlaced = (flags & 4) != 0;
  const bool bRaw = (flags & 8) != 0;
  const bool bCommentBefore = (flags & 16) != 0;
  const WORD wWidth = static_cast<WORD>(data[1] | data[2] << 8);
  WORD wHeight = static_cast<WORD>(data[3] | data[4] << 8);
  if (wWidth != 0 && std::uint64_t{wWidth} * wHeight > kMostPixels) {
    wHeight = static_cast<WORD>(std::max<std::uint64_t>(1, kMostPixels / wWidth));
  }
  const BYTE bMinCodeSize = data[5];
  const std::size_t nBlock = data[6] == 0 ? 255 : data[6];
  const std::span<const BYTE> stream(data + 7, size - 7);

  // The image data as the file holds it, and what follows it.
  Bytes imageData = {bMinCodeSize};
  if (bRaw) {
    imageData.insert(imageData.end(), stream.begin(), stream.end());
  } else {
    for (std::size_t i = 0; i < stream.size(); i += nBlock) {
      const std::size_t n = std::min(nBlock, stream.size() - i);
      imageData.push_back(static_cast<BYTE>(n));
      imageData.insert(imageData.end(), stream.begin() + static_cast<std::ptrdiff_t>(i),
                       stream.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    imageData.insert(imageData.end(), {0, 0x21, 0xFE, 3, 'e', 'n', 'd', 0, 0x3B});
  }

  const gif_test::DecodeOutcome fast =
      gif_test::DecodeWith(imageData, wWidth, wHeight, nColors, bInterlaced, gif_test::FastDecodeImage);
  const gif_test::DecodeOutcome ref = gif_test::DecodeWith(imageData, wWidth, wHeight, nColors,
                                                           bInterlaced, gif_test::ReferenceDecodeImage);
  Check(fast.nResult == ref.nResult, "results differ");
  Check(fast.bits == ref.bits, "DIB bytes differ");
  Check(fast.nRow == ref.nRow && fast.nPass == ref.nPass, "row cursors differ");
  Check(fast.rest == ref.rest, "stream positions differ");

  // The whole file through ReadGif: the pixels as decoded above, and the
  // text that the stream after the reference's stop holds.
  Bytes file = FileStart(nColors, bCommentBefore);
  const std::size_t nBeforeImage = file.size();
  file.insert(file.end(), {0x2C, 0, 0, 0, 0, static_cast<BYTE>(wWidth & 0xFF),
                           static_cast<BYTE>(wWidth >> 8), static_cast<BYTE>(wHeight & 0xFF),
                           static_cast<BYTE>(wHeight >> 8), static_cast<BYTE>(bInterlaced ? 0x40 : 0)});
  file.insert(file.end(), imageData.begin(), imageData.end());
  const FileResult whole = ReadFile(kFilePath, file, 0);
  Check(whole.hasDib, "the image was not read");
  Check(whole.bits == ref.bits, "DIB bytes differ when read from the file");
  Bytes after(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(nBeforeImage));
  after.insert(after.end(), ref.rest.begin(), ref.rest.end());
  const FileResult expected = ReadFile(kAfterPath, after, INT_MAX);
  Check(whole.hasComment == expected.hasComment && whole.comment == expected.comment, "comments differ");
  return 0;
}

// Loads a file exactly as the viewer's File Open does (the path made full
// and normalised first) and reports what the
// document then holds.
#include "doc/dib.h"
#include "doc/kelvoran_doc.h"
#include "platform/framework/profile.h"

#include <cstdio>
#include <string>

namespace {

// Returns the exit status so that main can return the call itself; 2 keeps a bad command line
// apart from 1, a file that did not load.
int Usage() {
  std::fprintf(stderr, "usage: kelvoran-info [--dib OUT] [--comment OUT] [--ppm OUT] FILE\n");
  return 2;
}

// Writes prefix and then data, so a header and its pixels need not be joined first. With size 0,
// data is not touched and may be null.
bool WriteFile(const std::string& path, const void* data, std::size_t size,
               const std::string& prefix = {}) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(prefix.data(), 1, prefix.size(), f) == prefix.size();
  ok = ok && (size == 0 || std::fwrite(data, 1, size, f) == size);
  // fclose comes first so that the file is closed even after a failed write; its result counts
  // because buffered bytes may fail only when flushed.
  return std::fclose(f) == 0 && ok;
}

const char* FormatName(int nFormat) {
  switch (nFormat) {
    case FORMAT_GIF: return "GIF";
    case FORMAT_BMP: return "BMP";
    case FORMAT_PDS: return "PDS";
    default: return "UNKNOWN";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dibOut, commentOut, ppmOut;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Points at the string that takes the option's value, or is null when arg is not one of the
    // three options.
    std::string* target = arg == "--dib"       ? &dibOut
                          : arg == "--comment" ? &commentOut
                          : arg == "--ppm"     ? &ppmOut
                                               : nullptr;
    if (target != nullptr) {
      if (i + 1 >= argc) return Usage();
      *target = argv[++i];
    } else if (file == nullptr && !(arg.size() > 1 && arg[0] == '-')) {
      // A lone "-" is taken as a file name; only longer arguments starting with "-" count as
      // options.
      file = argv[i];
    } else {
      // Reached by an unknown option and by a second file name.
      return Usage();
    }
  }
  if (file == nullptr) return Usage();

  bool writeFailed = false;
  CKelvoranDoc doc;
  doc.OnNewDocument();
  // The result is not looked at here: m_bLoaded, read at the end, gives both the "loaded" line and
  // the exit status.
  doc.OnOpenDocument(AfxFullPath(file).c_str());

  CSize size = doc.GetImageSize();
  BITMAPINFOHEADER bi{};
  const BITMAPINFOHEADER* held = nullptr;
  if (doc.m_hDIB != nullptr) {
    auto* p = static_cast<const BITMAPINFOHEADER*>(GlobalLock(doc.m_hDIB));
    bi = *p;
    // Points at the copy, not into the block, so the header can still be read after the unlock
    // below. It stays null when there is no DIB, and the report then prints zeros.
    held = &bi;
    const DWORD cb = GlobalSize(doc.m_hDIB);
    if (!dibOut.empty()) writeFailed |= !WriteFile(dibOut, p, cb);
    GlobalUnlock(doc.m_hDIB);
  }
  // The text may hold NULs: the block's size, less its final NUL, is its length.
  std::size_t commentLength = 0;
  if (doc.m_lpComment != nullptr) {
    const DWORD cb = GlobalSize(GlobalHandle(doc.m_lpComment));
    // The size is unsigned, so taking 1 from 0 would wrap to a huge length.
    commentLength = cb != 0 ? cb - 1 : 0;
    if (!commentOut.empty()) writeFailed |= !WriteFile(commentOut, doc.m_lpComment, commentLength);
  }
  if (doc.m_hBitmap != nullptr && !ppmOut.empty()) {
    const gdi::PixelView view = gdi::BitmapPixels(doc.m_hBitmap);
    std::string rgb;
    // Widened before multiplying, so a large picture's byte count does not overflow int.
    rgb.reserve(static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height) * 3);
    for (std::size_t i = 0;
         i < static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.height); ++i) {
      // Each pixel is 0x00RRGGBB and PPM wants red first: 0x00FF0000 becomes the bytes FF 00 00.
      const DWORD px = view.pixels[i];
      rgb += static_cast<char>((px >> 16) & 0xFF);
      rgb += static_cast<char>((px >> 8) & 0xFF);
      rgb += static_cast<char>(px & 0xFF);
    }
    const std::string header =
        "P6\n" + std::to_string(view.width) + " " + std::to_string(view.height) + "\n255\n";
    writeFailed |= !WriteFile(ppmOut, rgb.data(), rgb.size(), header);
  }

  std::printf("format: %s\n", FormatName(doc.m_nFormat));
  std::printf("loaded: %s\n", doc.m_bLoaded ? "yes" : "no");
  std::printf("width: %ld\n", static_cast<long>(size.cx));
  std::printf("height: %ld\n", static_cast<long>(size.cy));
  std::printf("bit_count: %u\n", held != nullptr ? unsigned{held->biBitCount} : 0u);
  std::printf("compression: %lu\n",
              held != nullptr ? static_cast<unsigned long>(held->biCompression) : 0ul);
  std::printf("colors: %u\n", held != nullptr ? unsigned{DibColorCount(held)} : 0u);
  std::printf("size_image: %lu\n",
              held != nullptr ? static_cast<unsigned long>(held->biSizeImage) : 0ul);
  std::printf("comment_bytes: %zu\n", commentLength);
  if (writeFailed) std::fprintf(stderr, "kelvoran-info: could not write an output file\n");
  // The exit status tells only whether the load worked; a failed output file is reported on
  // standard error alone.
  return doc.m_bLoaded ? 0 : 1;
}

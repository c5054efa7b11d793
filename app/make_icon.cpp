// Writes the program's icon resource as the desktop's hicolor icon theme
// holds it: OUTDIR/NxN/apps/kelvoran.png for each size the desktop asks
// for, and OUTDIR/scalable/apps/kelvoran.svg of the same design.
#include "platform/framework/afxwin.h"
#include "res/resource.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvoran-icon OUTDIR\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const std::filesystem::path dir =
        root / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !AfxSaveIconAsPng(IDR_MAINFRAME, (dir / "kelvoran.png").c_str(), size)) {
      std::fprintf(stderr, "kelvoran-icon: cannot write %s\n", dir.c_str());
      return 1;
    }
  }
  const std::filesystem::path scalable = root / "scalable" / "apps";
  std::error_code ec;
  std::filesystem::create_directories(scalable, ec);
  if (ec || !AfxSaveIconAsSvg(IDR_MAINFRAME, (scalable / "kelvoran.svg").c_str())) {
    std::fprintf(stderr, "kelvoran-icon: cannot write %s\n", scalable.c_str());
    return 1;
  }
  return 0;
}

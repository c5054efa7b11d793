// Writes the program's icon resource as a PNG file for the desktop entry.
#include "platform/framework/afxwin.h"
#include "res/resource.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvoran-icon OUT.png\n");
    return 2;
  }
  if (!AfxSaveIconAsPng(IDR_MAINFRAME, argv[1])) {
    std::fprintf(stderr, "kelvoran-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

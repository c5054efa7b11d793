// Writes the program's icon resource as a PNG file for the desktop entry.
#include "platform/framework/afxwin_widgets.h"
#include "res/resource.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvoran-icon OUT.png\n");
    return 2;
  }
  const ICONTEMPLATE* icon = AfxFindIcon(IDR_MAINFRAME);
  if (icon == nullptr || !afx::IconImage(icon).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "kelvoran-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}

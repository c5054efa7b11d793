// The program's entry point and its one application object.
#include "app/command_line.h"
#include "app/kelvoran_app.h"

#include <cstdio>

CKelvoranApp theApp;

int main(int argc, char** argv) {
  // Asked for the usage or the version, it answers and ends without a
  // window, so either works without a display.
  theApp.SetCommandLine(argc, argv);
  switch (GetCommandLineRequest(theApp.m_lpCmdLine)) {
    case CMDLINE_HELP: std::fputs(CommandLineUsage(), stdout); return 0;
    case CMDLINE_VERSION: std::puts(kVersionText); return 0;
    case CMDLINE_OPEN: break;
  }
  return AfxWinMain(argc, argv);
}

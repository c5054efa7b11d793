/*
 * Keeps one process-wide set of shell callbacks, through which message boxes go when one is
 * installed, and fills string resources with an argument.
 */
#include "platform/framework/afx.h"

#include "platform/framework/afxres.h"

#include <cstdio>

namespace afx {
namespace {

ShellServices& Current() {
  static ShellServices services;
  return services;
}

}  // namespace

// Replaces the whole set, so a callback left empty here is unset even if installed before.
void InstallShellServices(ShellServices services) { Current() = std::move(services); }
const ShellServices& Services() { return Current(); }

}  // namespace afx

void AfxFormatString1(std::string& rString, UINT nIDS, LPCSTR lpsz1) {
  const char* format = LoadResourceString(nIDS);
  rString.clear();
  if (format == nullptr) return;
  const std::string argument = lpsz1 != nullptr ? lpsz1 : "";
  for (const char* p = format; *p != '\0'; ++p) {
    // The argument is not scanned again: "%10" with "a%1" gives "a%10".
    if (p[0] == '%' && p[1] == '1') {
      rString += argument;
      ++p;
    } else {
      rString += *p;
    }
  }
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
  const std::string text = lpszText != nullptr ? lpszText : "";
  if (const auto& show = afx::Services().messageBox) return show(text, nType, nIDHelp);
  std::fprintf(stderr, "%s\n", text.c_str());
  return IDOK;
}

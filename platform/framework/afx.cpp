/*
 * Keeps one process-wide set of shell callbacks and fills in string-resource templates; messages
 * go to the installed callback, else to standard error.
 */
#include "platform/framework/afx.h"

#include "platform/framework/afxres.h"

#include <cstdio>

namespace afx {
namespace {

// Built on first call, so static initialisers in other files can use it.
ShellServices& Current() {
  static ShellServices services;
  return services;
}

}  // namespace

void InstallShellServices(ShellServices services) { Current() = std::move(services); }
const ShellServices& Services() { return Current(); }

}  // namespace afx

void AfxFormatString2(std::string& rString, UINT nIDS, LPCSTR lpsz1, LPCSTR lpsz2) {
  const char* format = LoadResourceString(nIDS);
  rString.clear();
  if (format == nullptr) return;
  const std::string arguments[2] = {lpsz1 != nullptr ? lpsz1 : "", lpsz2 != nullptr ? lpsz2 : ""};
  // A single pass: inserted text is not scanned again, so "%1-%2" with "%2" and "b" gives "%2-b".
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && (p[1] == '1' || p[1] == '2')) {
      rString += arguments[p[1] - '1'];
      ++p;
    } else {
      rString += *p;
    }
  }
}

void AfxFormatString1(std::string& rString, UINT nIDS, LPCSTR lpsz1) {
  // The null counts as empty text, so any %2 vanishes.
  AfxFormatString2(rString, nIDS, lpsz1, nullptr);
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
  const std::string text = lpszText != nullptr ? lpszText : "";
  // An unset callback tests false; the fallback answers IDOK whatever nType is.
  if (const auto& show = afx::Services().messageBox) return show(text, nType, nIDHelp);
  std::fprintf(stderr, "%s\n", text.c_str());
  return IDOK;
}

// The kernel's one state, and text.
#include "platform/kernel/kernel.h"

#include "platform/kernel/kernel_state.h"

namespace kernel {

CKernelState& GetKernelState() {
  // Built on the first call, so initializers of other statics can use it too.
  static CKernelState state;
  return state;
}

}  // namespace kernel

// ---- Text ----------------------------------------------------------------

LPSTR AnsiUpper(LPSTR lpString) {
  if (lpString == nullptr) return nullptr;
  for (char* c = lpString; *c != '\0'; ++c) {
    // Bytes outside a to z, accented letters included, stay unchanged.
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  return lpString;
}

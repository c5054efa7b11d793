// Any bytes, fed to the gdk-pixbuf loader through its own entry points as
// an incremental host feeds them (begin, increments of varying sizes,
// stop): an image of the size it announced, or a refusal with a reason;
// never a crash, a read out of bounds, or anything left behind.
// The kernel's names come first: GLib's TRUE and FALSE are macros.
#include "fuzz/fuzz_bytes.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/testing.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdint>

extern "C" void fill_vtable(GdkPixbufModule* module);
extern "C" void fill_info(GdkPixbufFormat* info);

namespace {

struct Seen {
  int announcedWidth = 0;
  int announcedHeight = 0;
  int prepared = 0;
  int updated = 0;
  int width = 0;
  int height = 0;
};

[[noreturn]] void Fault(const char* what) { fuzz::Fail("pixbuf_loader_fuzz", what); }

void OnSize(gint* width, gint* height, gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  seen->announcedWidth = *width;
  seen->announcedHeight = *height;
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation*, gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  // The size is told from the label first, and the pixbuf made for it.
  if (seen->announcedWidth <= 0 || seen->announcedHeight <= 0)
    Fault("prepared before the size was told");
  ++seen->prepared;
  seen->width = gdk_pixbuf_get_width(pixbuf);
  seen->height = gdk_pixbuf_get_height(pixbuf);
  if (gdk_pixbuf_get_has_alpha(pixbuf) || gdk_pixbuf_get_n_channels(pixbuf) != 3 ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    Fault("the pixbuf is not 8-bit RGB");
  }
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  ++seen->updated;
  if (x != 0 || y != 0 || width != gdk_pixbuf_get_width(pixbuf) ||
      height != gdk_pixbuf_get_height(pixbuf)) {
    Fault("the update is not the whole image");
  }
}

// The increments' sizes, drawn from the bytes themselves so that one input
// always splits the same way: from a single byte to the whole file.
std::size_t NextIncrement(std::uint64_t* state, std::size_t left) {
  *state = *state * 6364136223846793005u + 1442695040888963407u;
  const std::uint64_t r = *state >> 33;
  std::size_t n = (r & 3) == 0 ? left : static_cast<std::size_t>((r >> 2) % 4096) + 1;
  return n < left ? n : left;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static GdkPixbufModule module{};
  if (module.begin_load == nullptr) fill_vtable(&module);

  const auto before = testing_support::ResourceTally::Now();
  Seen seen;
  GError* error = nullptr;
  gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &seen, &error);
  if (context == nullptr) Fault("begin_load refused to begin");

  std::uint64_t state = size;
  for (std::size_t i = 0; i < size && i < 16; ++i) state = state * 131 + data[i];
  bool ok = true;
  std::size_t at = 0;
  while (ok && at < size) {
    const std::size_t n = NextIncrement(&state, size - at);
    ok = module.load_increment(context, data + at, static_cast<guint>(n), &error) != FALSE;
    at += n;
  }
  // A host stops the load whether or not an increment failed.
  GError* stopError = nullptr;
  const bool stopped = module.stop_load(context, ok ? &stopError : nullptr) != FALSE;
  if (!ok && error == nullptr) Fault("an increment failed without a reason");
  if (ok && !stopped && stopError == nullptr) Fault("stop_load failed without a reason");
  if (ok && stopped) {
    if (seen.prepared != 1 || seen.updated != 1 || seen.width <= 0 ||
        seen.width != seen.announcedWidth || seen.height != seen.announcedHeight) {
      Fault("the loaded image is not the size announced");
    }
  } else {
    // The size comes before the pixels, so an image can be prepared and
    // then refused, for its data or for the memory its decoding needs, but
    // never as another type, and it is never updated.
    const GError* reason = error != nullptr ? error : stopError;
    if (seen.updated != 0) Fault("a refused image was updated");
    if (seen.prepared > 1) Fault("an image was prepared twice");
    if (seen.prepared == 1 && reason != nullptr && reason->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE) {
      Fault("a prepared image was refused as another type");
    }
  }
  if (error != nullptr) g_error_free(error);
  if (stopError != nullptr) g_error_free(stopError);

  fuzz::FailIfHeld("pixbuf_loader_fuzz", before);
  if (kernel::BytesHeld() != 0) Fault("a load left bytes counted against the budget");
  return 0;
}

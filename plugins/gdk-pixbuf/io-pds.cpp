// The gdk-pixbuf loader for PDS images (image/x-pds): it gathers the bytes
// it is fed, learns the image's size from the label as soon as the label is
// in (size_func and prepare_func are called then, before any pixel is
// decoded) and, when the file ends, decodes the pixels once into the
// pixbuf, 8-bit RGB without alpha.
//
// It runs inside other programs: no C++ exception leaves it, each load
// holds its own context and nothing else, and everything a load holds (its
// copy of the file by its capacity, the pixbuf, the decoding) stays within
// the host decoding's budget.
#include "plugins/common/host_decode.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdint>
#include <new>

namespace {

// The pixbuf's bytes a pixel: RGB.
constexpr unsigned kPixbufBytesPerPixel = 3;

// One load: the host's callbacks, the bytes fed so far and, once the label
// has told the size, the pixbuf.
struct CPdsLoad {
  GdkPixbufModuleSizeFunc sizeFunc = nullptr;
  GdkPixbufModulePreparedFunc preparedFunc = nullptr;
  GdkPixbufModuleUpdatedFunc updatedFunc = nullptr;
  gpointer userData = nullptr;
  host::CInputBuffer bytes;
  GdkPixbuf* pPixbuf = nullptr;
  std::uint64_t cbPixbuf = 0;
  // The label is read again only once the bytes have doubled, so that a
  // label spread over many small writes costs time in proportion to it.
  std::size_t cbNextTry = host::kHeadBytes;
  bool bSized = false;      // the size is known and the host was told
  bool bNotWanted = false;  // the host asked for no pixels (a size of 0)

  ~CPdsLoad() {
    if (pPixbuf != nullptr) g_object_unref(pPixbuf);
  }
};

void SetError(GError** error, GdkPixbufError code, const char* text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text);
}

void SetRefusal(GError** error, host::Refusal why) {
  const GdkPixbufError code = why == host::Refusal::kNotPds       ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                              : why == host::Refusal::kOverBudget ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                                                  : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
  SetError(error, code, host::ReasonFor(why));
}

gpointer BeginLoad(GdkPixbufModuleSizeFunc sizeFunc, GdkPixbufModulePreparedFunc preparedFunc,
                   GdkPixbufModuleUpdatedFunc updatedFunc, gpointer userData, GError** error) noexcept {
  auto* load = new (std::nothrow) CPdsLoad;
  if (load == nullptr) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    return nullptr;
  }
  load->sizeFunc = sizeFunc;
  load->preparedFunc = preparedFunc;
  load->updatedFunc = updatedFunc;
  load->userData = userData;
  return load;
}

// Reads the size from what has come so far (all of it when bComplete) and,
// once it is known, tells the host and makes the pixbuf. False with the
// reason when the image is refused.
gboolean TrySize(CPdsLoad* load, bool bComplete, GError** error) {
  if (load->bSized || load->bNotWanted) return TRUE;
  if (!bComplete && load->bytes.Size() < load->cbNextTry) return TRUE;
  load->cbNextTry = 2 * load->bytes.Size();
  const host::HostSize size =
      host::ReadSize(load->bytes.Bytes(), bComplete, load->bytes.Held(), kPixbufBytesPerPixel);
  if (size.bNeedMore) return TRUE;
  if (!size.Ok()) {
    SetRefusal(error, size.why);
    return FALSE;
  }
  int width = size.width;
  int height = size.height;
  if (load->sizeFunc != nullptr) {
    // The host may ask for another size (gdk-pixbuf scales the result
    // itself), or for none at all when it wanted only the size.
    load->sizeFunc(&width, &height, load->userData);
    if (width == 0 || height == 0) {
      load->bNotWanted = true;
      load->bytes.Release();
      return TRUE;
    }
  }
  load->pPixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size.width, size.height);
  if (load->pPixbuf == nullptr) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, host::kOverBudgetReason);
    return FALSE;
  }
  load->cbPixbuf = gdk_pixbuf_get_byte_length(load->pPixbuf);
  load->bSized = true;
  // No pixel is known yet: the pixbuf starts black, as the device bitmap does.
  gdk_pixbuf_fill(load->pPixbuf, 0x000000FF);
  if (load->preparedFunc != nullptr) load->preparedFunc(load->pPixbuf, nullptr, load->userData);
  return TRUE;
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) noexcept {
  auto* load = static_cast<CPdsLoad*>(context);
  if (load == nullptr) return FALSE;
  try {
    // A host that wanted the size only may go on feeding: nothing is kept.
    if (load->bNotWanted) return TRUE;
    if (!load->bytes.Append(buf, size, load->cbPixbuf)) {
      SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, host::kOverBudgetReason);
      return FALSE;
    }
    // A file that is no PDS image is turned away as soon as its head is in.
    if (load->bytes.Size() >= host::kHeadBytes && !host::LooksLikePds(load->bytes.Bytes())) {
      SetRefusal(error, host::Refusal::kNotPds);
      return FALSE;
    }
    return TrySize(load, false, error);
  } catch (...) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    return FALSE;
  }
}

// Decodes what was fed into the pixbuf; false with the reason when the
// image is refused.
gboolean Finish(CPdsLoad* load, GError** error) {
  if (!TrySize(load, true, error)) return FALSE;
  if (load->bNotWanted) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "the image was not wanted");
    return FALSE;
  }
  if (!load->bSized) {
    SetRefusal(error, host::Refusal::kNotPds);
    return FALSE;
  }
  GdkPixbuf* pixbuf = load->pPixbuf;
  const host::PixelTarget target{
      gdk_pixbuf_get_pixels(pixbuf), static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf)),
      gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), host::PixelTarget::Layout::kRgb24};
  const host::Refusal why =
      host::DecodeInto(load->bytes.Bytes(), load->bytes.Held() + load->cbPixbuf, target);
  load->bytes.Release();
  if (why != host::Refusal::kNone) {
    SetRefusal(error, why);
    return FALSE;
  }
  if (load->updatedFunc != nullptr) {
    load->updatedFunc(pixbuf, 0, 0, target.width, target.height, load->userData);
  }
  return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) noexcept {
  auto* load = static_cast<CPdsLoad*>(context);
  if (load == nullptr) return FALSE;
  gboolean ok = FALSE;
  try {
    ok = Finish(load, error);
  } catch (...) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    ok = FALSE;
  }
  delete load;
  return ok;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->begin_load = BeginLoad;
  module->stop_load = StopLoad;
  module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // The two label forms seen on PDS volumes begin so; other files are
  // found by their MIME type, which looks further in.
  static GdkPixbufModulePattern signature[] = {
      {const_cast<gchar*>("NJPL1I00PDS"), nullptr, 100},
      {const_cast<gchar*>("CCSD3ZF0000100000001NJPL3IF0PDS"), nullptr, 100},
      {nullptr, nullptr, 0},
  };
  static const gchar* mimeTypes[] = {"image/x-pds", nullptr};
  static const gchar* extensions[] = {"imq", nullptr};
  info->name = const_cast<gchar*>("pds");
  info->signature = signature;
  info->description = const_cast<gchar*>("NASA PDS image");
  info->mime_types = const_cast<gchar**>(mimeTypes);
  info->extensions = const_cast<gchar**>(extensions);
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"

// The gdk-pixbuf loader for PDS images (image/x-pds): it gathers the bytes
// it is fed and, when the file ends, loads them with the viewer's document
// and hands over the device bitmap's pixels, 8-bit RGB without alpha.
//
// It runs inside other programs: no C++ exception leaves it, each load
// holds its own context and nothing else, and every load is bounded by the
// host decoding's budget.
#include "plugins/common/host_decode.h"

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#undef GDK_PIXBUF_ENABLE_BACKEND

#include <cstdint>
#include <new>
#include <vector>

namespace {

// One load: the host's callbacks and the bytes fed so far.
struct CPdsLoad {
  GdkPixbufModuleSizeFunc sizeFunc = nullptr;
  GdkPixbufModulePreparedFunc preparedFunc = nullptr;
  GdkPixbufModuleUpdatedFunc updatedFunc = nullptr;
  gpointer userData = nullptr;
  std::vector<std::uint8_t> bytes;
  bool bSniffed = false;  // whether the head was seen to be a PDS label
};

void SetError(GError** error, GdkPixbufError code, const char* text) {
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, text);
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

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) noexcept {
  auto* load = static_cast<CPdsLoad*>(context);
  if (load == nullptr) return FALSE;
  if (size > host::kLoadBudget - load->bytes.size()) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, host::kOverBudgetReason);
    return FALSE;
  }
  try {
    load->bytes.insert(load->bytes.end(), buf, buf + size);
  } catch (...) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    return FALSE;
  }
  // A file that is no PDS image is turned away as soon as its head is in.
  if (!load->bSniffed && load->bytes.size() >= host::kHeadBytes) {
    if (!host::LooksLikePds(load->bytes)) {
      SetError(error, GDK_PIXBUF_ERROR_UNKNOWN_TYPE, host::kNotPdsReason);
      return FALSE;
    }
    load->bSniffed = true;
  }
  return TRUE;
}

// Decodes what was fed and hands the pixels over; false with the reason
// when the image is refused.
gboolean Finish(CPdsLoad* load, GError** error) {
  const host::HostImage image = host::DecodeForHost(load->bytes);
  std::vector<std::uint8_t>().swap(load->bytes);
  if (!image.Ok()) {
    const GdkPixbufError code = image.why == host::Refusal::kNotPds ? GDK_PIXBUF_ERROR_UNKNOWN_TYPE
                                : image.why == host::Refusal::kOverBudget
                                    ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                    : GDK_PIXBUF_ERROR_CORRUPT_IMAGE;
    SetError(error, code, image.error.c_str());
    return FALSE;
  }
  int width = image.width;
  int height = image.height;
  if (load->sizeFunc != nullptr) {
    // The host may ask for another size (gdk-pixbuf scales the result
    // itself), or for none at all when it wanted only the size.
    load->sizeFunc(&width, &height, load->userData);
    if (width == 0 || height == 0) {
      SetError(error, GDK_PIXBUF_ERROR_FAILED, "the image was not wanted");
      return FALSE;
    }
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
  if (pixbuf == nullptr) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "out of memory");
    return FALSE;
  }
  guchar* rows = gdk_pixbuf_get_pixels(pixbuf);
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const std::size_t w = static_cast<std::size_t>(image.width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y) {
    guchar* out = rows + y * stride;
    const std::uint32_t* in = image.pixels.data() + y * w;
    for (std::size_t x = 0; x < w; ++x) {
      out[3 * x] = static_cast<guchar>(in[x] >> 16);
      out[3 * x + 1] = static_cast<guchar>(in[x] >> 8);
      out[3 * x + 2] = static_cast<guchar>(in[x]);
    }
  }
  if (load->preparedFunc != nullptr) load->preparedFunc(pixbuf, nullptr, load->userData);
  if (load->updatedFunc != nullptr) {
    load->updatedFunc(pixbuf, 0, 0, image.width, image.height, load->userData);
  }
  g_object_unref(pixbuf);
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

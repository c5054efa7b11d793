// The loader's side of glycin's conversation, one message at a time: Init
// reads the file from the descriptor glycin hands over and answers with the
// size its label gives; Frame decodes the pixels with the host decoding
// straight into the memfd it hands back. Needs no socket: the messages come
// in and go out as GDBusMessages. No exception leaves it.
#pragma once

#include "plugins/common/host_decode.h"
#include "plugins/glycin/g_owned.h"

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace glycin {

inline constexpr char kObjectPath[] = "/org/gnome/glycin";
inline constexpr char kLoaderInterface[] = "org.gnome.glycin.Loader";
// glycin 2 on: Init answers with an image object, which has Frame and Done.
inline constexpr char kImageInterface[] = "org.gnome.glycin.Image";
inline constexpr char kImagePathPrefix[] = "/org/gnome/glycin/image/";

// The two generations of glycin's conversation: 1+ (glycin 1.x), where
// Frame is a method of the loader, and 2+ (glycin 2.x), where it is one of
// the image object Init names.
enum class EProtocol { k1, k2 };

// glycin's names for the refusals it tells apart.
inline constexpr char kErrorLoading[] = "org.gnome.glycin.Error.LoadingError";
inline constexpr char kErrorUnsupported[] = "org.gnome.glycin.Error.UnsupportedImageFormat";
inline constexpr char kErrorOutOfMemory[] = "org.gnome.glycin.Error.OutOfMemory";

// glycin's memory formats, as numbered on the wire.
inline constexpr std::uint32_t kMemoryFormatR8G8B8 = 7;
inline constexpr std::uint32_t kMemoryFormatG8 = 19;

// The name Init gives for the format.
inline constexpr char kFormatName[] = "NASA PDS";

// A file glycin has handed over, held from its Init until glycin lets it
// go: its bytes (counted by their capacity) and the size its label gives.
// Each Frame decodes the pixels from them.
struct CHeldImage {
  host::CInputBuffer bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Why a load gave no size or no frame, and glycin's error for it.
struct CLoadResult {
  bool bOk = false;
  const char* lpszError = kErrorLoading;  // when not bOk
  std::string message;
};

// A frame as Frame hands it over: a memfd sized to its rows, which are
// top first, `stride` bytes apart, in `memoryFormat`.
struct CFrame {
  CFd memfd;
  std::uint32_t stride = 0;
  std::uint32_t memoryFormat = kMemoryFormatR8G8B8;
};

// Every byte the descriptor gives up to its end, waiting for more when it
// has none yet. Fails with an OutOfMemory result when they do not fit in
// the budget beside the `cbOther` bytes held elsewhere, and with a
// LoadingError one when the descriptor fails; `pBytes` is then empty.
CLoadResult ReadAll(int fd, std::uint64_t cbOther, host::CInputBuffer* pBytes);

// `cPixels` pixels of 3 bytes R, G, B from `pRgb`: if every one is grey,
// they are packed in place to one byte a pixel at its start, and true.
bool PackGreyInPlace(std::uint8_t* pRgb, std::size_t cPixels);

// The image's pixels decoded once into a memfd of their own: one grey byte
// a pixel when every pixel is grey, else R, G, B. The memfd and the
// image's bytes are counted beside the `cbOther` bytes held elsewhere.
CLoadResult DecodeFrame(const CHeldImage& image, std::uint64_t cbOther, CFrame* pFrame);

// The object path of glycin 2's image number nImage.
std::string ImagePath(std::uint64_t nImage);

class CGlycinLoader {
 public:
  explicit CGlycinLoader(EProtocol protocol = EProtocol::k1) : m_protocol(protocol) {}

  // The answer to one message: a reply or an error for a method call that
  // wants one, else null.
  MessagePtr Handle(GDBusMessage* pMessage) noexcept;

 private:
  MessagePtr Init(GDBusMessage* pCall);
  MessagePtr Frame(GDBusMessage* pCall, std::uint64_t nImage);
  std::map<std::uint64_t, CHeldImage>::iterator ImageAt(const char* lpszPath);
  // The bytes the images other than number nImage hold.
  std::uint64_t HeldBeside(std::uint64_t nImage) const;

  EProtocol m_protocol;
  // The images Init took, by number (glycin 1's only one is 0).
  std::map<std::uint64_t, CHeldImage> m_images;
  std::uint64_t m_nNextImage = 0;
};

}  // namespace glycin

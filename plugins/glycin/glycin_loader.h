// The loader's side of glycin's conversation, one message at a time: Init
// reads the file from the descriptor glycin hands over and decodes it with
// the host decoding; Frame hands the pixels back in a memfd. Needs no
// socket: the messages come in and go out as GDBusMessages. No exception
// leaves it.
#pragma once

#include "plugins/glycin/g_owned.h"

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// A decoded image as Frame sends it: rows top first, `stride` bytes apart.
struct CFramePixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
  std::uint32_t memoryFormat = kMemoryFormatR8G8B8;
  std::vector<std::uint8_t> bytes;
};

// Why a load gave no frame, and glycin's error for it.
struct CLoadResult {
  bool bOk = false;
  const char* lpszError = kErrorLoading;  // when not bOk
  std::string message;
};

// The device bitmap's pixels (0x00RRGGBB, `width` a row) as Frame sends
// them: one grey byte a pixel when every pixel is grey, else R, G, B.
CFramePixels PackPixels(int width, int height, const std::vector<std::uint32_t>& pixels);

// Every byte the descriptor gives up to its end, waiting for more when it
// has none yet. Fails with an OutOfMemory result when there are more than
// cbMax bytes, and with a LoadingError one when the descriptor fails.
CLoadResult ReadAll(int fd, std::uint64_t cbMax, std::vector<std::uint8_t>* pBytes);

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
  MessagePtr Frame(GDBusMessage* pCall, const CFramePixels* pFrame);
  std::map<std::uint64_t, CFramePixels>::iterator ImageAt(const char* lpszPath);

  EProtocol m_protocol;
  // The images Init made, by number (glycin 1's only one is 0).
  std::map<std::uint64_t, CFramePixels> m_images;
  std::uint64_t m_nNextImage = 0;
};

}  // namespace glycin

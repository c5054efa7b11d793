// The picture a file manager gets of an image: the device bitmap's pixels,
// scaled down to fit the size asked for. The thumbnailer and the KIO
// thumbnail plug-in both make theirs here, so that the two agree to the
// pixel, and both hold no more than host::kLoadBudget for one image.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>

namespace thumbnail {

// The longest side a thumbnail is made for.
inline constexpr int kLargestSize = 4096;

// The device bitmap's pixels (0x00RRGGBB or 0xFFRRGGBB, as QImage's RGB32
// holds them, which ignores the top byte; rows top first, `width` a row)
// scaled down to fit within `bound`, the aspect kept and never enlarged.
// The picture owns its pixels; it is null when memory ran out.
QImage ScaleBitmap(const std::uint32_t* pixels, int width, int height, QSize bound);

}  // namespace thumbnail

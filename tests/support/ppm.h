// 8-bit binary PPM (P6) pictures, as kelvoran-info --ppm and ImageMagick's
// ppm:- write them: what the tests compare pixels with.
#pragma once

#include <cctype>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // R, G, B a pixel, the top row first
  bool Empty() const { return width == 0; }
};

// The picture in the bytes of a P6 file whose maximum is 255; an empty one
// when they are anything else, the pixels cut short or followed by more.
inline RgbPicture ParsePpm(const std::vector<unsigned char>& bytes) {
  std::size_t at = 0;
  // The next header field, past blanks and # comments; -1 for none.
  const auto number = [&]() -> long {
    while (at < bytes.size() && (std::isspace(bytes[at]) != 0 || bytes[at] == '#')) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else {
        ++at;
      }
    }
    long value = -1;
    for (; at < bytes.size() && std::isdigit(bytes[at]) != 0 && value < 1000000; ++at)
      value = (value < 0 ? 0 : value * 10) + (bytes[at] - '0');
    return value;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') return {};
  at = 2;
  const long width = number(), height = number(), maxval = number();
  if (width <= 0 || height <= 0 || maxval != 255 || at >= bytes.size() || std::isspace(bytes[at]) == 0)
    return {};
  ++at;
  if (bytes.size() - at != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3)
    return {};
  return {static_cast<int>(width),
          static_cast<int>(height),
          {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()}};
}

inline RgbPicture ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return ParsePpm({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

}  // namespace testing_support

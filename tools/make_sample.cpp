// Writes a small 8-bit bitmap: a colour ramp the viewer can open at once.
#include <cstdint>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample OUT.bmp\n");
    return 2;
  }
  constexpr std::uint32_t kWidth = 200, kHeight = 100, kColors = 256;
  constexpr std::uint32_t kOffBits = 14 + 40 + kColors * 4;
  constexpr std::uint32_t kImage = kWidth * kHeight;
  std::vector<std::uint8_t> f;
  auto u16 = [&](std::uint32_t v) {
    f.push_back(v & 0xFF);
    f.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  f.push_back('B');
  f.push_back('M');
  u32(kOffBits + kImage);
  u16(0);
  u16(0);
  u32(kOffBits);
  u32(40);
  u32(kWidth);
  u32(kHeight);
  u16(1);
  u16(8);
  u32(0);
  u32(kImage);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (std::uint32_t i = 0; i < kColors; ++i) {  // blue, green, red, 0
    f.push_back(static_cast<std::uint8_t>(255 - i));
    f.push_back(static_cast<std::uint8_t>(i / 2 + 64));
    f.push_back(static_cast<std::uint8_t>(i));
    f.push_back(0);
  }
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      f.push_back(static_cast<std::uint8_t>((x * 255 / (kWidth - 1) + y) & 0xFF));
    }
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(f.data(), 1, f.size(), out) != f.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}

#pragma once
// Colour values keep the classic encoding: red in the low byte, then green, then blue.
#include <cstdint>

using TColor = int32_t;
namespace clr {
constexpr TColor Black = 0x000000;
constexpr TColor White = 0xFFFFFF;
constexpr TColor Red = 0x0000FF;
constexpr TColor Lime = 0x00FF00;
constexpr TColor Yellow = 0x00FFFF;
constexpr TColor Aqua = 0xFFFF00;
constexpr TColor Fuchsia = 0xFF00FF;
constexpr TColor Grid = 30464;           // 0, 119, 0
constexpr TColor DarkGreen = 16384;      // 0, 64, 0
constexpr TColor Brown = 16512;          // 128, 64, 0
constexpr TColor SkyBlue = 0xF0CAA6;     // 166, 202, 240
constexpr TColor LinGraphBack = 8421440; // 64, 128, 128
} // namespace clr

#include "engine/graphics/textures/PixelLayout.h"

namespace pixellayout_detail
{
constexpr PixelLayoutChannel P(uint32_t bits, uint32_t shift)
{
    return PixelLayoutChannel{bits, shift, ((bits >= 32 ? 0u : (1u << bits)) - 1u) << shift};
}
constexpr PixelLayoutChannel F(uint32_t index)
{
    return PixelLayoutChannel{1, index, 1u << index};
}
constexpr PixelLayoutChannel kNone = {0, 0, 0};

// Records are constant data: complete before any conversion can run, on every thread.
constexpr PixelLayout kAlpha8 = {1, 0, 0, 1, {kNone, P(8, 0), kNone, kNone, kNone}};
constexpr PixelLayout kARGB4444 = {1, 0, 0, 2, {kNone, P(4, 12), P(4, 8), P(4, 4), P(4, 0)}};
constexpr PixelLayout kRGB24 = {1, 0, 0, 3, {kNone, kNone, P(8, 0), P(8, 8), P(8, 16)}};
constexpr PixelLayout kARGB32 = {1, 0, 0, 4, {kNone, P(8, 0), P(8, 8), P(8, 16), P(8, 24)}};
constexpr PixelLayout kARGBFloat = {0, 1, 0, 16, {kNone, F(0), F(1), F(2), F(3)}};
constexpr PixelLayout kRGB565 = {1, 0, 0, 2, {kNone, kNone, P(5, 11), P(6, 5), P(5, 0)}};
constexpr PixelLayout kBGR24 = {1, 0, 0, 3, {kNone, kNone, P(8, 16), P(8, 8), P(8, 0)}};
constexpr PixelLayout kRGBA4444 = {1, 0, 0, 2, {kNone, P(4, 0), P(4, 12), P(4, 8), P(4, 4)}};
constexpr PixelLayout kBGRA32 = {1, 0, 0, 4, {kNone, P(8, 24), P(8, 16), P(8, 8), P(8, 0)}};
constexpr PixelLayout kRHalf = {0, 0, 1, 2, {kNone, kNone, F(0), kNone, kNone}};
constexpr PixelLayout kRGHalf = {0, 0, 1, 4, {kNone, kNone, F(0), F(1), kNone}};
constexpr PixelLayout kRGBAHalf = {0, 0, 1, 8, {kNone, F(3), F(0), F(1), F(2)}};
constexpr PixelLayout kRFloat = {0, 1, 0, 4, {kNone, kNone, F(0), kNone, kNone}};
constexpr PixelLayout kRGFloat = {0, 1, 0, 8, {kNone, kNone, F(0), F(1), kNone}};
constexpr PixelLayout kRGBAFloat = {0, 1, 0, 16, {kNone, F(3), F(0), F(1), F(2)}};
constexpr PixelLayout kRG16 = {1, 0, 0, 2, {kNone, kNone, P(8, 8), P(8, 0), kNone}};
constexpr PixelLayout kRGBFloat = {0, 1, 0, 12, {kNone, kNone, F(0), F(1), F(2)}};
constexpr PixelLayout kR8 = {1, 0, 0, 1, {kNone, kNone, P(8, 0), kNone, kNone}};
constexpr PixelLayout kABGR32 = {1, 0, 0, 4, {kNone, P(8, 0), P(8, 24), P(8, 16), P(8, 8)}};
constexpr PixelLayout kARGB1555 = {1, 0, 0, 2, {kNone, P(1, 15), P(5, 10), P(5, 5), P(5, 0)}};
constexpr PixelLayout kRGBA32 = {1, 0, 0, 4, {kNone, P(8, 24), P(8, 0), P(8, 8), P(8, 16)}};
} // namespace pixellayout_detail

const PixelLayout& GetPixelLayout(int32_t format)
{
    using namespace pixellayout_detail;
    switch (format)
    {
    case 1: return kAlpha8;
    case 2: return kARGB4444;
    case 3: return kRGB24;
    case 5: return kARGB32;
    case 6: return kARGBFloat;
    case 7: return kRGB565;
    case 8: return kBGR24;
    case 13: return kRGBA4444;
    case 14: return kBGRA32;
    case 15: return kRHalf;
    case 16: return kRGHalf;
    case 17: return kRGBAHalf;
    case 18: return kRFloat;
    case 19: return kRGFloat;
    case 20: return kRGBAFloat;
    case 21: case 62: return kRG16;
    case 23: return kRGBFloat;
    case 63: return kR8;
    case 1000: return kABGR32;
    case 1002: return kARGB1555;
    default: return kRGBA32;
    }
}

#pragma once
// Small square textures made in code for immediate-mode panels and diagnostics read-outs. Each
// call makes a new texture the caller owns (nullptr when the texture cannot be made, e.g. a
// negative side; a side of 0 gives an empty texture). Main thread only.
#include <cstdint>

struct ColorRGBAf;
class Texture2D;

namespace VelmoraRuntime
{
class TextureFactory
{
public:
    // 1 x 1, point filtered.
    static Texture2D* CreateSolid(float gray);
    static Texture2D* CreateSolid(const ColorRGBAf& color);
    // n x n, bilinear from here on; h = n / 2 (integer division).
    static Texture2D* CreateSolid(int32_t n, float gray);
    static Texture2D* CreateSolid(int32_t n, const ColorRGBAf& color);
    // inside where (x - h)^2 + (y - h)^2 < h^2.
    static Texture2D* CreateDisc(int32_t n, const ColorRGBAf& inside, const ColorRGBAf& outside);
    // first in the quadrant, strictly off the middle row and column; second elsewhere.
    static Texture2D* CreateQuadrantTopLeft(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second);
    static Texture2D* CreateQuadrantTopRight(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second);
    static Texture2D* CreateQuadrantBottomLeft(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second);
    static Texture2D* CreateQuadrantBottomRight(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second);
    // first where |x - y| <= width or |x + y - n| <= width.
    static Texture2D* CreateCross(int32_t n, int32_t width, const ColorRGBAf& first, const ColorRGBAf& second);
};
} // namespace VelmoraRuntime

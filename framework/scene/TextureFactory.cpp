#include "framework/scene/TextureFactory.h"

#include <cstdlib>
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"

namespace VelmoraRuntime
{
namespace
{
const int32_t kFactoryFilterPoint = 0;
const int32_t kFactoryFilterBilinear = 1;
const int32_t kFactoryWrapClamp = 1;

// A new n x n ARGB32 texture without mipmaps, clamped, with the given filter; every pixel is
// written through SetPixel and uploaded once at the end.
template <typename PixelFunction>
Texture2D* MakeFactoryTexture(int32_t n, int32_t filter, PixelFunction pixel)
{
    Object* object = Object::Produce(Texture2D::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(object);
    texture->Reset();
    if (!texture->InitTexture(n, n, kTexFormatARGB32, 0, 1, -1, 0))
    {
        // The texture refuses the size (0 or less, or too large): nothing is handed out.
        DestroyObjectImmediate(texture, true);
        return nullptr;
    }
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->SetFilterMode(filter);
    texture->SetWrapMode(kFactoryWrapClamp);
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
            texture->SetPixel(0, x, y, pixel(x, y));
    texture->Apply(false, false);
    return texture;
}

ColorRGBAf GrayColor(float gray)
{
    return ColorRGBAf(gray, gray, gray, 1.0f);
}
} // namespace

Texture2D* TextureFactory::CreateSolid(float gray)
{
    return CreateSolid(GrayColor(gray));
}

Texture2D* TextureFactory::CreateSolid(const ColorRGBAf& color)
{
    return MakeFactoryTexture(1, kFactoryFilterPoint, [&](int32_t, int32_t) { return color; });
}

Texture2D* TextureFactory::CreateSolid(int32_t n, float gray)
{
    return CreateSolid(n, GrayColor(gray));
}

Texture2D* TextureFactory::CreateSolid(int32_t n, const ColorRGBAf& color)
{
    return MakeFactoryTexture(n, kFactoryFilterBilinear, [&](int32_t, int32_t) { return color; });
}

Texture2D* TextureFactory::CreateDisc(int32_t n, const ColorRGBAf& inside, const ColorRGBAf& outside)
{
    const int32_t h = n / 2;
    return MakeFactoryTexture(n, kFactoryFilterBilinear, [&](int32_t x, int32_t y) {
        return (x - h) * (x - h) + (y - h) * (y - h) < h * h ? inside : outside;
    });
}

Texture2D* TextureFactory::CreateQuadrantTopLeft(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second)
{
    const int32_t h = n / 2;
    return MakeFactoryTexture(n, kFactoryFilterBilinear,
                              [&](int32_t x, int32_t y) { return x < h && y > h ? first : second; });
}

Texture2D* TextureFactory::CreateQuadrantTopRight(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second)
{
    const int32_t h = n / 2;
    return MakeFactoryTexture(n, kFactoryFilterBilinear,
                              [&](int32_t x, int32_t y) { return x > h && y > h ? first : second; });
}

Texture2D* TextureFactory::CreateQuadrantBottomLeft(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second)
{
    const int32_t h = n / 2;
    return MakeFactoryTexture(n, kFactoryFilterBilinear,
                              [&](int32_t x, int32_t y) { return x < h && y < h ? first : second; });
}

Texture2D* TextureFactory::CreateQuadrantBottomRight(int32_t n, const ColorRGBAf& first, const ColorRGBAf& second)
{
    const int32_t h = n / 2;
    return MakeFactoryTexture(n, kFactoryFilterBilinear,
                              [&](int32_t x, int32_t y) { return x > h && y < h ? first : second; });
}

Texture2D* TextureFactory::CreateCross(int32_t n, int32_t width, const ColorRGBAf& first, const ColorRGBAf& second)
{
    return MakeFactoryTexture(n, kFactoryFilterBilinear, [&](int32_t x, int32_t y) {
        return std::abs(x - y) <= width || std::abs(x + y - n) <= width ? first : second;
    });
}
} // namespace VelmoraRuntime

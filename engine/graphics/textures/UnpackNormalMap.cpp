#include "engine/graphics/textures/UnpackNormalMap.h"
#include <cmath>
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"

void UnpackNormalMapPixels(uint8_t* pixels, int64_t count)
{
    if (pixels == nullptr)
        return;
    for (int64_t i = 0; i < count; ++i)
    {
        uint8_t* p = pixels + i * 4;
        const uint8_t a = p[3];
        const uint8_t g = p[1];
        const float x = (float(a) / 255.0f) * 2.0f - 1.0f;
        const float y = (float(g) / 255.0f) * 2.0f - 1.0f;
        const float r = (1.0f - x * x) - y * y;
        uint32_t z = 0;
        if (r > 0.0f)
        {
            const float scaled = std::sqrt(r) * 255.0f;
            z = scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
        }
        p[0] = a;
        p[2] = static_cast<uint8_t>(z);
        p[3] = 255;
    }
}

void UnpackNormalMapPixels(uint8_t* pixels, int32_t count)
{
    UnpackNormalMapPixels(pixels, static_cast<int64_t>(count));
}

void UnpackNormalMap(const ImageReference& image)
{
    // The width x height x 4 bytes a plain pass would touch are only safe for a gap-free RGBA32
    // view; every view is walked by its own rows instead, and other formats are left alone.
    if (image.GetFormat() != kTexFormatRGBA32 || image.GetImageData() == nullptr || image.GetWidth() <= 0 ||
        image.GetHeight() <= 0)
        return;
    for (int32_t y = 0; y < image.GetHeight(); ++y)
        UnpackNormalMapPixels(image.GetRowPtr(y), static_cast<int64_t>(image.GetWidth()));
}

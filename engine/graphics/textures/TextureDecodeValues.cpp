#include "engine/graphics/textures/TextureDecodeValues.h"
#include <cmath>
#include <cstdint>
#include <cstring>

namespace texture_decode_detail
{
float FromBits(uint32_t bits)
{
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// 2^2.2, 5^2.2 and 2.2 as the exact single-precision values decoders expect.
const float kTwoPow22 = FromBits(0x4093088Du);
const float kFivePow22 = FromBits(0x4209F915u);
const float kGamma = FromBits(0x400CCCCDu);

float GammaToLinear(float v)
{
    if (v <= 0.04045f)
        return v / 12.92f;
    if (v < 1.0f)
        return powf((v + 0.055f) / 1.055f, 2.4f);
    if (v == 1.0f)
        return 1.0f;
    return powf(v, 2.2f);
}
} // namespace texture_decode_detail

Vector4f GetTextureDecodeValues(int encoding, int gammaFlag)
{
    using namespace texture_decode_detail;
    const bool gamma = gammaFlag != 0;
    switch (encoding)
    {
    case 1:
    case 7:
        return Vector4f(gamma ? kTwoPow22 : 2.0f, 1.0f, 0.0f, 0.0f);
    case 2:
    case 5:
        return Vector4f(gamma ? kFivePow22 : 5.0f, gamma ? kGamma : 1.0f, 0.0f, 1.0f);
    case 4:
        return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
    default:
        return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}

Vector4f GetTextureDecodeValuesWithIntensity(int encoding, int gammaFlag, int activeColorSpace, float intensity)
{
    using namespace texture_decode_detail;
    const bool gamma = gammaFlag != 0;
    const float h = activeColorSpace == 1 ? GammaToLinear(intensity) : intensity;
    switch (encoding)
    {
    case 0:
        return Vector4f(h, 1.0f, 0.0f, 0.0f);
    case 1:
    case 7:
    {
        float x = 2.0f * intensity;
        if (gamma)
            x = GammaToLinear(x);
        return Vector4f(x, 1.0f, 0.0f, 0.0f);
    }
    case 2:
    case 5:
        if (!gamma)
            return Vector4f(5.0f * h, 1.0f, 0.0f, 1.0f);
        return Vector4f(GammaToLinear(intensity) * kFivePow22, kGamma, 0.0f, 1.0f);
    case 4:
        return Vector4f(2.0f, 1.0f, -1.0f, 0.0f);
    default:
        return Vector4f(1.0f, 1.0f, 0.0f, 0.0f);
    }
}

#include "engine/lighting/LightingColor.h"
#include <cmath>
#include "engine/lighting/LightingServices.h"
#include "engine/player/settings/PlayerSettings.h"

float LightingGammaToLinear(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 2.2f);
}

float LightingLinearToGamma(float value)
{
    if (value <= 0.0f)
        return 0.0f;
    if (value <= 0.0031308f)
        return 12.92f * value;
    if (value < 1.0f)
        return 1.055f * std::pow(value, 0.4166667f) - 0.055f;
    if (value == 1.0f)
        return 1.0f;
    return std::pow(value, 0.45454547f);
}

ColorRGBAf LightingGammaToLinearRGB(const ColorRGBAf& c)
{
    return ColorRGBAf(LightingGammaToLinear(c.r), LightingGammaToLinear(c.g), LightingGammaToLinear(c.b), c.a);
}

ColorRGBAf LightingLinearToGammaRGB(const ColorRGBAf& c)
{
    return ColorRGBAf(LightingLinearToGamma(c.r), LightingLinearToGamma(c.g), LightingLinearToGamma(c.b), c.a);
}

int LightingActiveColorSpace()
{
    return GetActiveColorSpace() == 1 ? 1 : 0;
}

ColorRGBAf LinearisedInLinearSpace(const ColorRGBAf& color)
{
    return LightingActiveColorSpace() == 1 ? LightingGammaToLinearRGB(color) : color;
}

LightingServices& GetLightingServices()
{
    static LightingServices services;
    return services;
}

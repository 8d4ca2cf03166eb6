#pragma once
// The per-channel colour-space conversions lights and render settings use (alpha is never
// converted by the callers).
#include "engine/core/math/ColorRGBA.h"

// x <= 0.04045: x / 12.92; below 1: ((x + 0.055) / 1.055)^2.4; 1: 1; above 1: x^2.2.
float LightingGammaToLinear(float value);
// x <= 0: 0; x <= 0.0031308: 12.92 x; below 1: 1.055 x^(1/2.4) - 0.055; 1: 1; above 1: x^(1/2.2).
float LightingLinearToGamma(float value);
ColorRGBAf LightingGammaToLinearRGB(const ColorRGBAf& color);
ColorRGBAf LightingLinearToGammaRGB(const ColorRGBAf& color);
// Gamma to linear only when the active colour space is linear (1); alpha unchanged.
ColorRGBAf LinearisedInLinearSpace(const ColorRGBAf& color);
// 1 linear, 0 gamma (also when there are no player settings).
int LightingActiveColorSpace();

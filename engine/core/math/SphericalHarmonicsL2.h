#pragma once
// Third-order spherical harmonics probe: nine coefficients per colour channel, red first.
#include "engine/core/math/Vector3f.h"

struct ColorRGBAf;

struct SphericalHarmonicsL2
{
    enum { kCoeffCount = 9, kColorCount = 3, kFloatCount = 27, kShaderVectorCount = 7 };

    float sh[kFloatCount];

    float& GetCoefficient(int channel, int k) { return sh[channel * kCoeffCount + k]; }
    float GetCoefficient(int channel, int k) const { return sh[channel * kCoeffCount + k]; }

    void Clear();
    void Add(const SphericalHarmonicsL2& other);
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    void AddAmbient(const ColorRGBAf& color);
    // direction points from the lit point towards the light and is used as given.
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBAf& color);
    void GetShaderConstants(float outVectors[kShaderVectorCount][4]) const;
};

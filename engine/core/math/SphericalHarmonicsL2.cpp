#include "engine/core/math/SphericalHarmonicsL2.h"

#include "engine/core/math/ColorRGBA.h"

namespace
{
const float kBasis[9] = {0.2820948f, 0.48860252f, 0.48860252f, 0.48860252f, 1.0925485f,
                         1.0925485f, 0.9461747f,  1.0925485f,  0.54627424f};
const float kConvolution[9] = {0.28209478f, 0.32573497f, 0.32573497f, 0.32573497f, 0.2731371f,
                               0.2731371f,  0.07884789f, 0.2731371f,  0.13656855f};
const float kDirectionalScale = 2.956793f;
} // namespace

void SphericalHarmonicsL2::Clear()
{
    for (float& f : sh)
        f = 0.0f;
}

void SphericalHarmonicsL2::Add(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i];
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < kFloatCount; ++i)
        sh[i] += other.sh[i] * weight;
}

void SphericalHarmonicsL2::AddAmbient(const ColorRGBAf& color)
{
    for (int c = 0; c < kColorCount; ++c)
        GetCoefficient(c, 0) += color[c];
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& d, const ColorRGBAf& color)
{
    const float p[9] = {1.0f, d.y, d.z, d.x, d.x * d.y, d.y * d.z, d.z * d.z - 0.33333334f, d.x * d.z,
                        d.x * d.x - d.y * d.y};
    for (int c = 0; c < kColorCount; ++c)
    {
        const float v = color[c] * kDirectionalScale;
        for (int k = 0; k < kCoeffCount; ++k)
            GetCoefficient(c, k) += v * (kBasis[k] * p[k]) * kConvolution[k];
    }
}

void SphericalHarmonicsL2::GetShaderConstants(float out[kShaderVectorCount][4]) const
{
    for (int c = 0; c < kColorCount; ++c)
    {
        out[c][0] = GetCoefficient(c, 3);
        out[c][1] = GetCoefficient(c, 1);
        out[c][2] = GetCoefficient(c, 2);
        out[c][3] = GetCoefficient(c, 0) - GetCoefficient(c, 6);
        out[3 + c][0] = GetCoefficient(c, 4);
        out[3 + c][1] = GetCoefficient(c, 5);
        out[3 + c][2] = 3.0f * GetCoefficient(c, 6);
        out[3 + c][3] = GetCoefficient(c, 7);
    }
    out[6][0] = GetCoefficient(0, 8);
    out[6][1] = GetCoefficient(1, 8);
    out[6][2] = GetCoefficient(2, 8);
    out[6][3] = 1.0f;
}

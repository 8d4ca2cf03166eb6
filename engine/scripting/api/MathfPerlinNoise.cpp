// Mathf.PerlinNoise over the engine's improved gradient noise evaluated at z = 0.
#include "engine/scripting/api/Mathf.h"
#include "engine/core/math/ImprovedNoisePermutation.h"
#include <cmath>
#include <cstdint>
#include <limits>

namespace QuarnEngine
{
namespace mathfperlin_detail
{
// The reference permutation of the improved noise.
constexpr const uint8_t (&kPermutation)[256] = kImprovedNoisePermutation;

inline int32_t P(int32_t i)
{
    return kPermutation[i & 255];
}
inline float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}
inline float Lerp(float t, float a, float b)
{
    return a + t * (b - a);
}
inline float Grad(int32_t h, float x, float y)
{
    int32_t h4 = h & 15;
    float a = h4 < 8 ? x : y;
    float b = h4 < 4 ? y : ((h4 == 12 || h4 == 14) ? x : 0.0f);
    return ((h & 1) == 0 ? a : -a) + ((h & 2) == 0 ? b : -b);
}
} // namespace mathfperlin_detail

float ImprovedPerlinNoise2D(float x, float y)
{
    namespace d = mathfperlin_detail;
    x = x < 0.0f ? -x : x;
    y = y < 0.0f ? -y : y;
    // Only the lattice index modulo 256 and the fraction matter; the remainder is exact, and
    // it keeps huge or infinite inputs from overflowing the integer conversion.
    x = std::fmod(x, 256.0f);
    y = std::fmod(y, 256.0f);
    if (std::isnan(x) || std::isnan(y))
        return std::numeric_limits<float>::quiet_NaN();
    float tx = std::trunc(x);
    float ty = std::trunc(y);
    int32_t X = int32_t(tx) & 255;
    int32_t Y = int32_t(ty) & 255;
    float fx = x - tx;
    float fy = y - ty;
    float u = d::Fade(fx);
    float v = d::Fade(fy);
    int32_t A = d::P(X) + Y;
    int32_t B = d::P(X + 1) + Y;
    int32_t AA = d::P(A), AB = d::P(A + 1), BA = d::P(B), BB = d::P(B + 1);
    return d::Lerp(v, d::Lerp(u, d::Grad(d::P(AA), fx, fy), d::Grad(d::P(BA), fx - 1.0f, fy)),
                   d::Lerp(u, d::Grad(d::P(AB), fx, fy - 1.0f), d::Grad(d::P(BB), fx - 1.0f, fy - 1.0f)));
}

float Mathf::PerlinNoise(float x, float y)
{
    return (ImprovedPerlinNoise2D(x, y) + 0.69f) / 1.483f;
}
} // namespace QuarnEngine

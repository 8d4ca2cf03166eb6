// Mathf.PerlinNoise over the engine's improved gradient noise evaluated at z = 0.
#include "engine/scripting/api/Mathf.h"
#include <cmath>
#include <cstdint>
#include <limits>

namespace QuarnEngine
{
namespace mathfperlin_detail
{
// The reference permutation, stored twice so an index up to 511 needs no wrap.
const uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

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

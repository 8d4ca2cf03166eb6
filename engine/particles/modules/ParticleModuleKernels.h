#pragma once
// Shared per-particle evaluation of the modules: a MinMaxCurve over a range of particles with the
// mode chosen once per call, and the gradient kernels that multiply a colour into the colours
// handed to rendering. Ranges are walked in blocks of four; a short last block only touches the
// lanes inside the range, so arrays need no padding.
#include <cstddef>
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"

class MinMaxCurve;
class MinMaxGradient;
class ParticleBuffer;
struct BakedGradient;

// Random offsets of the properties evaluated here.
enum : uint32_t
{
    kParticleRandomColorOverLifetime = 1494990940u,
    kParticleRandomColorBySpeed = 1089181156u,
    kParticleRandomGravityModifier = 0xE2B7C3C3u,
    kParticleRandomRotationSign = 0xFF2BB1A4u,
};

// The rounded product of two 8-bit channels over 255, per channel.
inline uint8_t MultiplyChannel8(uint32_t a, uint32_t b)
{
    const uint32_t p = a * b + 128u;
    return uint8_t((p + (p >> 8)) >> 8);
}
inline ColorRGBA32 MultiplyColor32(const ColorRGBA32& a, const ColorRGBA32& b)
{
    return ColorRGBA32(MultiplyChannel8(a.r, b.r), MultiplyChannel8(a.g, b.g), MultiplyChannel8(a.b, b.b),
                       MultiplyChannel8(a.a, b.a));
}

// out[i] = curve at (agePercent[i] * 0.01, ParticleRandom01(seeds[i], randomOffset)) for i in
// [first, end): constant, optimised curve, optimised pair, two constants or the generic path.
void EvaluateCurveOverLifetime(const MinMaxCurve& curve, const float* agePercent, const uint32_t* seeds,
                               uint32_t randomOffset, size_t first, size_t end, float* out);

// Four lanes of one baked gradient by its rule: blend (linear between keys, 8-bit) or fixed (the
// colour of the first key past t).
void EvaluateBakedGradientBlend4(const BakedGradient& g, const float t[4], ColorRGBA32 out[4]);
void EvaluateBakedGradientFixed4(const BakedGradient& g, const float t[4], ColorRGBA32 out[4]);

// Where a colour kernel takes a particle's time from: its age, or its speed mapped by
// t = clamp(speed * scale + offset, 0, 1).
struct ParticleGradientTime
{
    bool bySpeed = false;
    float scale = 1.0f;
    float offset = 0.0f;
    uint32_t randomOffset = kParticleRandomColorOverLifetime;
};

// The kernels multiply into out[0 .. particle count).
void ApplyGradientBlend(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& g,
                        const ParticleGradientTime& time);
void ApplyGradientFixed(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& g,
                        const ParticleGradientTime& time);
// Random blend between the max and min gradients, each by its own mode.
void ApplyGradientPair(const ParticleBuffer& ps, ColorRGBA32* out, const BakedGradient& maxG, bool maxFixed,
                       const BakedGradient& minG, bool minFixed, const ParticleGradientTime& time);
void ApplyGradientGeneric(const ParticleBuffer& ps, ColorRGBA32* out, const MinMaxGradient& gradient,
                          const ParticleGradientTime& time);
// Picks the kernel by the gradient's mode (and its gradients' modes).
void ApplyMinMaxGradient(const ParticleBuffer& ps, ColorRGBA32* out, const MinMaxGradient& gradient,
                         const ParticleGradientTime& time);

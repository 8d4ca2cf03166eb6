// Colour over lifetime and colour by speed: multiply into the colours handed to rendering, never
// into the stored particle colours.
#include <cmath>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace colormodules_detail
{
ParticleGradientTime SpeedTime(const ParticleVector2& range)
{
    ParticleGradientTime time;
    time.bySpeed = true;
    time.scale = 1.0f / (range.y - range.x);
    time.offset = -range.x * time.scale;
    time.randomOffset = kParticleRandomColorBySpeed;
    return time;
}

// The one-particle path keeps its own product: (c * (g + 1)) >> 8.
void MultiplyOne(const MinMaxGradient& gradient, float t, float r, ColorRGBA32& color)
{
    const float ts[4] = {t, t, t, t};
    const float rs[4] = {r, r, r, r};
    ColorRGBA32 g[4];
    gradient.Evaluate4(ts, rs, g);
    auto mul = [](uint8_t c, uint8_t k) { return uint8_t((uint32_t(c) * (uint32_t(k) + 1u)) >> 8); };
    color = ColorRGBA32(mul(color.r, g[0].r), mul(color.g, g[0].g), mul(color.b, g[0].b), mul(color.a, g[0].a));
}
} // namespace colormodules_detail

void ColorModule::Update(const ParticleBuffer& ps, ColorRGBA32* out) const
{
    ParticleGradientTime time;
    time.randomOffset = kParticleRandomColorOverLifetime;
    ApplyMinMaxGradient(ps, out, gradient, time);
}

void ColorModule::EvaluateParticleColor(const ParticleColorQuery& particle, ColorRGBA32& color) const
{
    const float t = particle.startLifetime != 0.0f
                        ? (particle.startLifetime - particle.remainingLifetime) / particle.startLifetime
                        : 0.0f;
    colormodules_detail::MultiplyOne(gradient, t, ParticleRandom01(particle.randomSeed, kParticleRandomColorOverLifetime),
                                     color);
}

void ColorBySpeedModule::Update(const ParticleBuffer& ps, ColorRGBA32* out) const
{
    ApplyMinMaxGradient(ps, out, gradient, colormodules_detail::SpeedTime(range));
}

void ColorBySpeedModule::EvaluateParticleColor(const ParticleColorQuery& particle, ColorRGBA32& color) const
{
    const ParticleGradientTime time = colormodules_detail::SpeedTime(range);
    const Vector3f v(particle.velocity.x + particle.animatedVelocity.x, particle.velocity.y + particle.animatedVelocity.y,
                     particle.velocity.z + particle.animatedVelocity.z);
    const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    float t = speed * time.scale + time.offset;
    t = t < 0.0f ? 0.0f : std::min(t, 1.0f);
    colormodules_detail::MultiplyOne(gradient, t, ParticleRandom01(particle.randomSeed, kParticleRandomColorBySpeed),
                                     color);
}

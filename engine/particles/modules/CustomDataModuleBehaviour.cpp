// Custom data: two streams of four floats per particle, vectors of curves over the particle's
// life or a colour of a gradient, for the renderer's custom vertex streams and for scripts.
#include <algorithm>
#include "engine/core/math/Gradient.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace customdata_detail
{
const uint32_t kRandomVectorBase = 0x73A7F7BBu; // + 4 * stream + component
const uint32_t kRandomColorBase = 0x73A7F7BAu;  // - stream

// Four lanes of one gradient as floats, by the gradient's own mode; no gradient is the default one.
void GradientFloats4(const Gradient* gradient, const float t[4], ColorRGBAf out[4])
{
    static const Gradient kDefault;
    const Gradient& g = gradient != nullptr ? *gradient : kDefault;
    if (g.m_Mode == kGradientModeFixed)
        g.EvaluateFixed4(t, out);
    else
        g.Evaluate4(t, out);
}

void ColorFloats4(const MinMaxGradient& gradient, const float t[4], const float r[4], ColorRGBAf out[4])
{
    switch (gradient.GetMode())
    {
    case kMinMaxGradientColor:
        for (int k = 0; k < 4; ++k)
            out[k] = gradient.maxColor;
        return;
    case kMinMaxGradientGradient:
        GradientFloats4(gradient.GetMaxGradientIfAny(), t, out);
        return;
    case kMinMaxGradientTwoColors:
    {
        const ColorRGBAf& a = gradient.minColor;
        const ColorRGBAf& b = gradient.maxColor;
        for (int k = 0; k < 4; ++k)
            out[k] = ColorRGBAf(a.r + r[k] * (b.r - a.r), a.g + r[k] * (b.g - a.g), a.b + r[k] * (b.b - a.b),
                                a.a + r[k] * (b.a - a.a));
        return;
    }
    case kMinMaxGradientTwoGradients:
    {
        ColorRGBAf lo[4], hi[4];
        GradientFloats4(gradient.GetMinGradientIfAny(), t, lo);
        GradientFloats4(gradient.GetMaxGradientIfAny(), t, hi);
        for (int k = 0; k < 4; ++k)
            out[k] = ColorRGBAf(lo[k].r + r[k] * (hi[k].r - lo[k].r), lo[k].g + r[k] * (hi[k].g - lo[k].g),
                                lo[k].b + r[k] * (hi[k].b - lo[k].b), lo[k].a + r[k] * (hi[k].a - lo[k].a));
        return;
    }
    default:
        // Random colour: the max gradient at the random time.
        GradientFloats4(gradient.GetMaxGradientIfAny(), r, out);
        return;
    }
}
} // namespace customdata_detail

void CustomDataModule::Update(ParticleBuffer& ps, size_t first, size_t end) const
{
    namespace d = customdata_detail;
    const size_t count = ps.GetCount();
    end = std::min(end, count);
    const float* age = ps.lifetimePercent.data();
    const uint32_t* seeds = ps.randomSeed.data();
    for (int n = 0; n < 2; ++n)
    {
        dynamic_array<float>* stream = n == 0 ? ps.customData1 : ps.customData2;
        if (stream[0].size() < count)
            continue; // the stream was not made for this system
        if (mode[n] == 1)
        {
            const int components = std::min(vectorComponentCount[n], 4);
            for (int c = 0; c < components; ++c)
                EvaluateCurveOverLifetime(vectors[n][c], age, seeds, d::kRandomVectorBase + 4u * uint32_t(n) + uint32_t(c),
                                          first, end, stream[c].data());
        }
        else if (mode[n] == 2)
        {
            // The whole set, whatever range the step asked for.
            const uint32_t offset = d::kRandomColorBase - uint32_t(n);
            for (size_t i = 0; i < count; i += 4)
            {
                const size_t lanes = std::min<size_t>(4, count - i);
                float t[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < lanes; ++k)
                {
                    t[k] = age[i + k] * 0.01f;
                    r[k] = ParticleRandom01(seeds[i + k], offset);
                }
                ColorRGBAf out[4];
                d::ColorFloats4(color[n], t, r, out);
                for (size_t k = 0; k < lanes; ++k)
                {
                    stream[0][i + k] = out[k].r;
                    stream[1][i + k] = out[k].g;
                    stream[2][i + k] = out[k].b;
                    stream[3][i + k] = out[k].a;
                }
            }
        }
    }
}

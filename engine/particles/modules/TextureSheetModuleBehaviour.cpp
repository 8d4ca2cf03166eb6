// Texture sheet animation: one frame value per particle for the renderer (a fraction of the whole
// animation; with one row, the row's share of the sheet). The sprite table lives with the
// renderer (render/ParticleTextureSheet.cpp).
#include <algorithm>
#include <cmath>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/modules/ParticleModuleKernels.h"

namespace texturesheet_detail
{
const uint32_t kRandomStartFrame = 0x56B3DBB0u;
const uint32_t kRandomFrameOverTime = 0x13740583u;
const uint32_t kRandomRow = 0xAF502044u;

// v - floor(v) in [0, 1) for negative v too. Floats of 2^23 and more hold no fraction, and a
// value that is no number gives 0 (neither may reach the integer conversion).
inline float Frac(float v)
{
    if (!(std::fabs(v) < 8388608.0f))
        return 0.0f;
    float t = float(int32_t(v));
    if (t > v)
        t -= 1.0f;
    return v - t;
}

inline float StartFrameOf(const MinMaxCurve& startFrame, uint32_t seed)
{
    return startFrame.GetMode() == kMinMaxCurveConstant
               ? startFrame.scalar
               : startFrame.Evaluate(0.0f, ParticleRandom01(seed, kRandomStartFrame));
}
} // namespace texturesheet_detail

void UVModule::Update(const ParticleBuffer& ps, float* frames) const
{
    namespace d = texturesheet_detail;
    const size_t count = ps.GetCount();
    if (count == 0 || frames == nullptr)
        return;
    const size_t padded = (count + 3) & ~size_t(3);
    const uint32_t* seeds = ps.randomSeed.data();
    const bool constants =
        frameOverTime.GetMode() == kMinMaxCurveConstant && startFrame.GetMode() == kMinMaxCurveConstant;
    const bool oneRow = mode != 1 && animationType == 1;
    // Share of the sheet one row covers, in single precision as the renderer's frames expect.
    const float fx = float(std::max(tilesX, int32_t(1)));
    const float fy = float(std::max(tilesY, int32_t(1)));
    const float g = fx * (1.0f / (fx * fy));

    if (constants && !(oneRow && randomRow))
    {
        float v = d::Frac(startFrame.scalar + cycles * frameOverTime.scalar);
        if (oneRow)
        {
            const float rowStart = g * std::floor(fy * (float(rowIndex) * g));
            v = rowStart + ((g + rowStart) - rowStart) * v;
        }
        std::fill(frames, frames + padded, v);
        return;
    }
    // The curve over lifetime first (its body chosen once), then the start offset, cycles and row.
    EvaluateCurveOverLifetime(frameOverTime, ps.lifetimePercent.data(), seeds, d::kRandomFrameOverTime, 0, count,
                              frames);
    const bool startConstant = startFrame.GetMode() == kMinMaxCurveConstant;
    if (!oneRow)
    {
        for (size_t i = 0; i < count; ++i)
        {
            const float s = startConstant ? startFrame.scalar : d::StartFrameOf(startFrame, seeds[i]);
            frames[i] = d::Frac(s + cycles * frames[i]);
        }
    }
    else if (!randomRow)
    {
        const float rowStart = g * std::floor(fy * (float(rowIndex) * g));
        const float width = (g + rowStart) - rowStart;
        for (size_t i = 0; i < count; ++i)
        {
            const float s = startConstant ? startFrame.scalar : d::StartFrameOf(startFrame, seeds[i]);
            frames[i] = rowStart + width * d::Frac(s + cycles * frames[i]);
        }
    }
    else
    {
        const float lastRow = fy - 1.0f;
        for (size_t i = 0; i < count; ++i)
        {
            // A draw of exactly 1.0 would pick the row past the last: it stays on the last row.
            const float row = std::min(std::floor(fy * ParticleRandom01(seeds[i], d::kRandomRow)), lastRow);
            const float rowStart = g * row;
            const float width = (g + rowStart) - rowStart;
            const float s = startConstant ? startFrame.scalar : d::StartFrameOf(startFrame, seeds[i]);
            frames[i] = rowStart + width * d::Frac(s + cycles * frames[i]);
        }
    }
    for (size_t i = count; i < padded; ++i)
        frames[i] = frames[count - 1];
}

// Writes the seed corpus of the particle system fuzz target: a new system and a system with
// curves, gradients, bursts and sub-emitters in every mode, each for the three readers; a limit and
// burst of 40 million, a prewarm of a short duration against a long lifetime, and one of a
// duration of 100,000 s.
#include <cstdio>
#include <cstring>
#include <string>
#include "engine/core/math/Gradient.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "fuzz/particlesystem/ParticleSystemFuzzSetup.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace
{
bool Save(const std::string& path, uint8_t mode, const dynamic_array<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::fwrite(&mode, 1, 1, f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return true;
}

dynamic_array<uint8_t> WriteSystem(ParticleSystem& s)
{
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer write(0);
    write.GetCachedWriter().InitWrite(cacher);
    s.Transfer(write);
    write.GetCachedWriter().CompleteWriting();
    return bytes;
}

void Customize(ParticleSystem& s)
{
    ParticleSystemModules& m = s.GetModules();
    s.GetSettings().startDelay.Set(kMinMaxCurveTwoConstants, 2.0f);
    m.initial.startLifetime.Set(kMinMaxCurveTwoCurves, 3.0f);
    Keyframe keys[4] = {Keyframe(0.1f, 1), Keyframe(0.4f, 2), Keyframe(0.7f, 0.5f), Keyframe(1, 0)};
    m.initial.startLifetime.GetMaxCurve().Assign(keys, keys + 4);
    m.initial.startLifetime.RefreshOptimized();
    m.initial.startSpeed.Set(kMinMaxCurveCurve, 2.0f);
    m.initial.startColor.Reset(kMinMaxGradientTwoGradients);
    m.initial.startColor.GetMaxGradient().m_Mode = kGradientModeFixed;
    m.color.gradient.Reset(kMinMaxGradientRandomColor);
    m.colorBySpeed.gradient.Reset(kMinMaxGradientTwoColors);
    m.emission.m_BurstCount = 8;
    m.sub.enabled = true;
    m.sub.subEmitters.resize(3);
    m.uv.sprites.resize(4);
    m.trail.enabled = true;
    m.customData.enabled = true;
    m.customData.mode[0] = 1;
    m.customData.vectors[1][3].Set(kMinMaxCurveCurve, 4.0f);
}
} // namespace

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "fuzz/particlesystem/corpus";
    InitializeParticleSystemFuzzOnce();
    for (int variant = 0; variant < 2; ++variant)
    {
        ParticleSystem* s = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        if (variant == 1)
            Customize(*s);
        dynamic_array<uint8_t> bytes = WriteSystem(*s);
        TypeTree tree;
        GenerateTypeTree(*s, tree, 0);
        dynamic_array<uint8_t> swapped = bytes;
        if (!SwapBytesWithTree(tree, swapped))
            return 1;
        const std::string name = variant == 0 ? "new" : "full";
        if (!Save(dir + "/" + name + "_binary", 0, bytes) || !Save(dir + "/" + name + "_swapped", 1, swapped) ||
            !Save(dir + "/" + name + "_tree", 2, bytes))
            return 1;
        DestroyObjectImmediate(s, true);
    }
    // The costly first uses: a limit and a burst at t=0 of 40 million (the writer checks the
    // fields as the reader does, so the stored limit is put in the bytes), and a looping prewarmed
    // system of 0.1 s against a start lifetime of 100,000 s, and a looping prewarmed burst of 1,000
    // particles of 0.05 s a 0.1 s loop with a death sub-emitter record (the shape that once
    // stepped 10,000 loops when its sub-emitter lived 100,000 s).
    // A fourth: the system's own duration of 100,000 s at 5,000 a second of 0.05 s particles with
    // a death sub-emitter record (the shape whose prewarm the frame's budget bounds).
    for (int variant = 0; variant < 4; ++variant)
    {
        ParticleSystem* s = static_cast<ParticleSystem*>(
            Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        ParticleSystemModules& m = s->GetModules();
        const int32_t stated = 40000000;
        if (variant == 0)
        {
            // A value the writer keeps and no other field holds, replaced in the bytes below.
            m.initial.maxNumParticles = 987653;
            m.emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
            m.emission.m_BurstCount = 1;
            m.emission.m_Bursts[0] = ParticleSystemEmissionBurst();
            m.emission.m_Bursts[0].minCount = uint32_t(stated);
            m.emission.m_Bursts[0].maxCount = uint32_t(stated);
        }
        else if (variant == 1)
        {
            s->GetSettings().looping = true;
            s->GetSettings().prewarm = true;
            s->GetSettings().lengthInSec = 0.1f;
            m.initial.startLifetime.Set(kMinMaxCurveConstant, 100000.0f);
        }
        else if (variant == 3)
        {
            s->GetSettings().looping = true;
            s->GetSettings().prewarm = true;
            s->GetSettings().lengthInSec = 100000.0f;
            m.initial.startLifetime.Set(kMinMaxCurveConstant, 0.05f);
            m.initial.maxNumParticles = 20000;
            m.emission.rateOverTime.Set(kMinMaxCurveConstant, 5000.0f);
            m.sub.enabled = true;
            SubEmitterData death;
            death.type = 2;
            m.sub.subEmitters.push_back(death);
        }
        else
        {
            s->GetSettings().looping = true;
            s->GetSettings().prewarm = true;
            s->GetSettings().lengthInSec = 0.1f;
            m.initial.startLifetime.Set(kMinMaxCurveConstant, 0.05f);
            m.initial.maxNumParticles = 1000;
            m.emission.rateOverTime.Set(kMinMaxCurveConstant, 0.0f);
            m.emission.m_BurstCount = 1;
            m.emission.m_Bursts[0] = ParticleSystemEmissionBurst();
            m.emission.m_Bursts[0].minCount = 1000;
            m.emission.m_Bursts[0].maxCount = 1000;
            m.sub.enabled = true;
            SubEmitterData death;
            death.type = 2;
            m.sub.subEmitters.push_back(death);
        }
        dynamic_array<uint8_t> bytes = WriteSystem(*s);
        if (variant == 0)
        {
            const int32_t written = 987653;
            size_t found = 0, at = 0;
            for (size_t i = 0; i + 4 <= bytes.size(); ++i)
                if (std::memcmp(bytes.data() + i, &written, 4) == 0)
                {
                    ++found;
                    at = i;
                }
            if (found != 1)
                return 1;
            std::memcpy(bytes.data() + at, &stated, 4);
        }
        const char* names[4] = {"burst_40M", "prewarm_long_life", "prewarm_burst_death_sub", "prewarm_own_duration"};
        if (!Save(dir + "/" + names[variant] + "_binary", 0, bytes))
            return 1;
        DestroyObjectImmediate(s, true);
    }
    return 0;
}

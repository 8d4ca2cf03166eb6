// The four-wide billboard writers against the scalar ones: byte for byte the same vertices over
// counts that leave a partial block, with rotations, deaths, size limits, a moved system, bent
// normals, sorting, 3D rotation, custom streams and the facing rule's fallbacks.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlewidewritertests
{

// Random particles; every seventh is dead, some angles are far outside one turn.
void FillRandom(ParticleBuffer& ps, size_t count, bool threeD, uint32_t seed)
{
    ps.Reserve(count);
    ps.SetCount(count);
    if (threeD)
        ps.Enable3DRotation();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> pos(-20.0f, 20.0f), size(0.0f, 3.0f), angle(-7.0f, 7.0f);
    for (size_t i = 0; i < count; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            ps.position[a][i] = pos(rng) + (a == 2 ? 30.0f : 0.0f);
            ps.velocity[a][i] = pos(rng);
            ps.animatedVelocity[a][i] = 0.5f;
            if (a == 2 || threeD)
                ps.rotation[a][i] = angle(rng) * (i % 5 == 3 ? 1000.0f : 1.0f);
        }
        ps.startSize[0][i] = i % 11 == 4 ? 0.0f : size(rng);
        ps.color[i] = ColorRGBA32(uint8_t(i), 20, 30, 255);
        ps.randomSeed[i] = uint32_t(i * 7 + 1);
        ps.lifetimePercent[i] = i % 7 == 6 ? 100.0f : 40.0f;
        ps.invStartLifetime[i] = 1.0f;
    }
    // Under the draw's system transform below: one particle on the camera, one straight above it
    // (the facing rule's two fallbacks).
    const float special[2][3] = {{-3.5f, 2.0f, -1.75f}, {-4.75f, 7.0f, -2.375f}};
    for (size_t i = 0; i < 2 && i + 1 < count; ++i)
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] = special[i][a];
}

struct Case
{
    uint16_t alignment;
    bool threeD;
    bool custom;
    bool sorted;
    bool limits;
};

// The same draw through the chosen writer and the scalar one.
void Compare(const Case& c, size_t count, ParticleSystemModules& modules)
{
    ParticleBuffer ps;
    FillRandom(ps, count, c.threeD, uint32_t(count * 31 + c.alignment));
    ParticleRenderSettings s = particlerender_tests::DefaultRenderSettings();
    s.m_RenderAlignment = c.alignment;
    s.m_SortMode = c.sorted ? 1 : 0;
    s.m_NormalDirection = 0.6f;
    if (c.custom)
    {
        std::memset(s.m_VertexStreams, kParticleStreamListEnd, sizeof(s.m_VertexStreams));
        const uint8_t list[] = {kParticleStreamPosition, kParticleStreamNormal, kParticleStreamColor,
                                kParticleStreamCenter,   kParticleStreamVelocity, kParticleStreamTangent};
        std::memcpy(s.m_VertexStreams, list, sizeof(list));
        s.m_UseCustomVertexStreams = true;
    }
    BuildVertexStreamLayout(s);
    ParticleBuildRecord record;
    particlerender_tests::MakeCameraRecord(record);
    record.simulationToWorld.SetIdentity();
    record.simulationToWorld.Get(0, 1) = 0.25f;
    record.simulationToWorld.Get(2, 0) = -0.5f;
    record.simulationToWorld.Get(0, 3) = 3.0f;
    record.simulationToWorld.Get(1, 3) = -2.0f;
    record.systemRotation = record.simulationToWorld;
    record.systemScale = Vector3f(1.0f, 2.0f, 0.5f);
    ParticleScratchArrays scratch = AllocateParticleScratch(count, false, c.sorted);
    PrepareParticleDraw(modules, scratch, ps, record, s);
    if (c.sorted)
        SortParticles(record.simulationToCamera, record.cameraToWorld, ps, 1, scratch);
    if (c.limits)
    {
        record.orthographicSizeLimit[0] = 0.2f;
        record.perspectiveSizeLimit[0] = 0.01f;
        record.orthographicSizeLimit[1] = 0.5f;
        record.perspectiveSizeLimit[1] = 0.02f;
    }
    const size_t padded = (count + 3) & ~size_t(3);
    const size_t bytes = padded * 4 * s.vertexStride;
    std::vector<uint8_t> wide(bytes + 64, 0xAB), scalar(bytes + 64, 0xAB);
    const ParticleBillboardWriter chosen = ChooseBillboardWriter(s, modules, ps);
    const ParticleBillboardWriter reference = ChooseScalarBillboardWriter(s, modules, ps);
    chosen(wide.data(), record, s, modules, ps, scratch);
    reference(scalar.data(), record, s, modules, ps, scratch);
    FreeParticleScratch(scratch);
    // The last padded vertex was written.
    const std::vector<uint8_t> untouched(12, 0xAB);
    EXPECT_NE(std::memcmp(scalar.data() + bytes - s.vertexStride, untouched.data(), 12), 0);
#if defined(__SSE2__)
    EXPECT_NE(chosen, reference); // these draws have a four-wide writer
#endif
    size_t first = bytes;
    for (size_t b = 0; b < bytes + 64 && first == bytes; ++b)
        if (wide[b] != scalar[b])
            first = b;
    EXPECT_EQ(first, bytes) << "count " << count << " alignment " << c.alignment << " 3D " << c.threeD
                            << " custom " << c.custom << " sorted " << c.sorted << " limits " << c.limits
                            << ": first difference in vertex " << first / s.vertexStride;
}
} // namespace particlewidewritertests

TEST(ParticleWideWriterTest, FourWideQuadsMatchTheScalarWriterByteForByte)
{
    namespace d = particlewidewritertests;
    ParticleSystemModules modules;
    modules.ResetAll();
    const d::Case cases[] = {
        {kParticleAlignView, false, false, false, false}, {kParticleAlignView, false, false, true, true},
        {kParticleAlignView, true, false, false, true},   {kParticleAlignWorld, false, true, false, false},
        {kParticleAlignLocal, true, true, true, false},   {kParticleAlignLocal, false, false, false, true},
        {kParticleAlignFacing, false, false, false, true}, {kParticleAlignFacing, true, true, true, false},
        {kParticleAlignFacing, false, false, true, false},
    };
    const size_t counts[] = {1, 2, 3, 5, 6, 7, 13, 130, 1001};
    for (const d::Case& c : cases)
        for (size_t count : counts)
            d::Compare(c, count, modules);
}

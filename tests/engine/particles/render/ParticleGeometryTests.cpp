// Vertex stream layouts and staging, the quad index pattern, sorting, the per-draw values and the
// billboard writers' corners, UVs, size limits and texture-sheet frames, on hand-made particles.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/graphics/mesh/VertexFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/particles/render/ParticleVertexStreams.h"
#include "tests/engine/particles/render/ParticleRenderTestSupport.h"

namespace particlegeometrytests
{
ParticleRenderSettings DefaultSettings()
{
    return particlerender_tests::DefaultRenderSettings();
}

void SetList(ParticleRenderSettings& s, std::initializer_list<uint8_t> list)
{
    std::memset(s.m_VertexStreams, kParticleStreamListEnd, sizeof(s.m_VertexStreams));
    int n = 0;
    for (uint8_t v : list)
        s.m_VertexStreams[n++] = v;
    s.m_UseCustomVertexStreams = true;
}

const ChannelInfo& Channel(const ParticleRenderSettings& s, int c)
{
    return s.vertexFormat->GetLayout().channels[c];
}

void Fill(ParticleBuffer& ps, size_t count)
{
    ps.Reserve(count);
    ps.SetCount(count);
    for (size_t i = 0; i < count; ++i)
    {
        for (int a = 0; a < 3; ++a)
            ps.position[a][i] = ps.velocity[a][i] = ps.animatedVelocity[a][i] = 0.0f;
        ps.rotation[2][i] = 0.0f;
        ps.startSize[0][i] = 1.0f;
        ps.color[i] = ColorRGBA32(10, 20, 30, 40);
        ps.randomSeed[i] = uint32_t(i + 1);
        ps.lifetimePercent[i] = 50.0f;
        ps.invStartLifetime[i] = 1.0f;
    }
}

// A camera at the origin looking along +z (view z negated), unit scale, no size limits.
ParticleBuildRecord MakeRecord()
{
    ParticleBuildRecord r;
    particlerender_tests::MakeCameraRecord(r);
    return r;
}

struct Output
{
    std::vector<uint8_t> bytes;
    uint32_t stride;
    const float* At(size_t vertex, size_t offset) const
    {
        return reinterpret_cast<const float*>(bytes.data() + vertex * stride + offset);
    }
};

// Runs the draw preparation and the chosen writer over the buffer.
Output Write(ParticleBuildRecord& record, ParticleRenderSettings& s, ParticleSystemModules& modules, ParticleBuffer& ps,
             bool frames = false, float framePosition = 0.0f)
{
    BuildVertexStreamLayout(s);
    ParticleScratchArrays scratch = AllocateParticleScratch(ps.GetCount(), frames, s.m_SortMode != 0);
    const uint32_t presetLayout = record.uvLayout;
    const float presetFrames = record.frameCount;
    PrepareParticleDraw(modules, scratch, ps, record, s);
    if (frames)
    {
        // The sheet module comes later: the test places the frames and the layout bits itself.
        for (size_t i = 0; i < ps.GetCount(); ++i)
            scratch.frames[i] = framePosition;
        record.uvLayout = presetLayout;
        record.frameCount = presetFrames;
    }
    Output out;
    out.stride = s.vertexStride;
    const size_t P = (ps.GetCount() + 3) & ~size_t(3);
    out.bytes.assign(P * 4 * s.vertexStride + 64, 0xAB);
    WriteBillboardVertices(out.bytes.data(), record, s, modules, ps, scratch);
    FreeParticleScratch(scratch);
    return out;
}
} // namespace particlegeometrytests

class ParticleGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override { modules.ResetAll(); }
    ParticleSystemModules modules;
    ParticleBuffer ps;
};

TEST_F(ParticleGeometryTest, StreamListsBecomeLayouts)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    BuildVertexStreamLayout(s);
    EXPECT_EQ(s.vertexStride, 36);
    EXPECT_EQ(s.extraStreamBytes, 8);
    EXPECT_EQ(s.uvStreamCount, 1);
    EXPECT_EQ(s.streamLayoutHash, 0u);
    ASSERT_NE(s.vertexFormat, nullptr);
    EXPECT_EQ(s.vertexFormat->GetChannelMask(), 0x0Fu);
    EXPECT_EQ(d::Channel(s, kShaderChannelTexCoord0).dimension, 2);
    EXPECT_EQ(d::Channel(s, kShaderChannelColor).offset, 24);
    struct Case
    {
        std::initializer_list<uint8_t> list;
        uint16_t stride, extra;
        uint8_t tc0, tc1;
    };
    const Case cases[] = {
        {{0, 3, 4, 10, 21}, 40, 24, 4, 2},
        {{0, 12, 26}, 32, 20, 4, 1},
        {{0, 1, 3, 4, 5, 8}, 48, 20, 4, 1},
        // Without a position the vertex still starts with one; the fixed kinds count once.
        {{3, 4}, 24, 8, 2, 0},
        {{0, 0, 3, 3, 4}, 24, 8, 2, 0},
    };
    for (const Case& c : cases)
    {
        d::SetList(s, c.list);
        BuildVertexStreamLayout(s);
        EXPECT_EQ(s.vertexStride, c.stride);
        EXPECT_EQ(s.extraStreamBytes, c.extra);
        EXPECT_EQ(d::Channel(s, kShaderChannelTexCoord0).dimension, c.tc0);
        EXPECT_EQ(d::Channel(s, kShaderChannelTexCoord1).dimension, c.tc1);
        EXPECT_NE(s.streamLayoutHash, 0u);
    }
    // Tangent listed first: the vertex still starts with the position and ends with the tangent.
    d::SetList(s, {2, 0, 4});
    BuildVertexStreamLayout(s);
    EXPECT_EQ(s.vertexStride, 36);
    EXPECT_EQ(d::Channel(s, kShaderChannelVertex).offset, 0);
    EXPECT_EQ(d::Channel(s, kShaderChannelTangent).offset, 20);
    // Back to the fixed list.
    s.m_UseCustomVertexStreams = false;
    BuildVertexStreamLayout(s);
    EXPECT_EQ(s.vertexStride, 36);
    EXPECT_EQ(s.activeStreams[3], kParticleStreamUV);
    EXPECT_EQ(s.activeStreams[4], kParticleStreamListEnd);
    EXPECT_EQ(s.streamLayoutHash, 0u);
}

TEST_F(ParticleGeometryTest, UnknownStreamIsReportedAndTakesNoSpace)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    d::SetList(s, {0, 50, 3, 4});
    std::string log;
    particlerender_tests::BeginConsoleCapture(&log);
    BuildVertexStreamLayout(s);
    particlerender_tests::EndConsoleCapture();
    EXPECT_EQ(s.vertexStride, 24);
    const std::string message = "Unexpected Particle System vertex stream (50)";
    const size_t first = log.find(message);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(message, first + 1), std::string::npos);
    // A list without an end marker stops after 45 entries.
    std::memset(s.m_VertexStreams, kParticleStreamCenter, sizeof(s.m_VertexStreams));
    s.m_VertexStreams[0] = 0;
    BuildVertexStreamLayout(s);
    EXPECT_EQ(s.extraStreamBytes, 44 * 12);
}

TEST_F(ParticleGeometryTest, RandomStreamsDependOnSeedAndAgeStep)
{
    EXPECT_EQ(ParticleStreamRandom(12345), ParticleStreamRandom(12345));
    EXPECT_NE(ParticleStreamRandom(12345), ParticleStreamRandom(12346));
    for (uint32_t x = 0; x < 2000; x += 7)
    {
        const float v = ParticleStreamRandom(x * 2654435761u);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    namespace d = particlegeometrytests;
    d::Fill(ps, 2);
    ps.randomSeed[1] = ps.randomSeed[0];
    ps.lifetimePercent[0] = 10.000001f;
    ps.lifetimePercent[1] = 10.000002f;
    const uint8_t list[3] = {kParticleStreamFixedRandomXYZW, kParticleStreamAgeRandomX, kParticleStreamListEnd};
    float rows[2][5];
    ParticleBuildRecord record = d::MakeRecord();
    ParticleScratchArrays scratch = AllocateParticleScratch(2, false, false);
    ParticleStreamSlots slots;
    WriteStreamStaging(list, reinterpret_cast<uint8_t*>(rows), 20, false, record, ps, scratch, slots);
    FreeParticleScratch(scratch);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(rows[0][c], rows[1][c]) << c;
    EXPECT_EQ(rows[0][0], ParticleStreamRandom(ps.randomSeed[0] + 0x3FB09A55u));
}

TEST_F(ParticleGeometryTest, QuadIndexPattern)
{
    std::vector<uint16_t> indices(48, 0xFFFF);
    WriteParticleQuadIndices(indices.data(), 48);
    const uint16_t first[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(indices[i], first[i]);
    EXPECT_EQ(indices[47], 31);
    std::vector<uint16_t> big(98304 + 6, 0xFFFF);
    WriteParticleQuadIndices(big.data(), 98304);
    EXPECT_EQ(big[98303], 65535);
    EXPECT_EQ(big[98304], 0xFFFF);
}

TEST_F(ParticleGeometryTest, SortingByDistanceAndAge)
{
    namespace d = particlegeometrytests;
    d::Fill(ps, 6);
    // Camera at the origin looking along +z: z 5 is far, z 1 near, z -2 behind.
    const float z[6] = {1, 5, -2, 3, 2, 4};
    for (int i = 0; i < 6; ++i)
        ps.position[2][i] = z[i];
    ParticleBuildRecord record = d::MakeRecord();
    ParticleScratchArrays scratch = AllocateParticleScratch(6, false, true);
    Matrix4x4f inverse = record.cameraToWorld;
    SortParticles(record.simulationToCamera, inverse, ps, 1, scratch);
    const uint32_t want[6] = {1, 5, 3, 4, 0, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(scratch.sortedOrder[i].index, want[i]) << i;
    EXPECT_FLOAT_EQ(scratch.sortedOrder[5].key, -1e-6f);
    EXPECT_EQ(scratch.sortedOrder[6].index, 2u);
    EXPECT_EQ(scratch.sortedOrder[7].index, 2u);
    // Ages 0.5 s, 2 s and 1 s: youngest first, then oldest first.
    const float ages[3] = {0.5f, 2.0f, 1.0f};
    for (int i = 0; i < 6; ++i)
    {
        ps.invStartLifetime[i] = 0.25f;
        ps.lifetimePercent[i] = i < 3 ? ages[i] * 25.0f : 90.0f;
    }
    SortParticles(record.simulationToCamera, inverse, ps, 2, scratch);
    EXPECT_EQ(scratch.sortedOrder[0].index, 0u);
    EXPECT_EQ(scratch.sortedOrder[1].index, 2u);
    EXPECT_EQ(scratch.sortedOrder[2].index, 1u);
    SortParticles(record.simulationToCamera, inverse, ps, 3, scratch);
    EXPECT_EQ(scratch.sortedOrder[3].index, 1u);
    EXPECT_EQ(scratch.sortedOrder[5].index, 0u);
    FreeParticleScratch(scratch);
}

TEST_F(ParticleGeometryTest, DrawPreparationAxesAndNormalBending)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    d::Fill(ps, 1);
    struct Case
    {
        uint16_t mode;
        float direction;
        float spread;
    };
    const Case cases[] = {{0, 0.0f, 0.70710677f}, {1, 0.0f, 1.0f}, {2, 0.0f, 1.0f}, {0, 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        s.m_RenderMode = c.mode;
        s.m_NormalDirection = c.direction;
        ParticleBuildRecord record = d::MakeRecord();
        ParticleScratchArrays scratch = AllocateParticleScratch(1, false, false);
        PrepareParticleDraw(modules, scratch, ps, record, s);
        FreeParticleScratch(scratch);
        EXPECT_NEAR(record.normalSpread, c.spread, 1e-6f);
        if (c.direction == 0.0f)
            EXPECT_NEAR(record.normalBias.z, 0.0f, 1e-6f);
        else // the camera's backward axis in world space
            EXPECT_NEAR(record.normalBias.z, -1.0f, 1e-6f);
        if (c.mode == 2)
        {
            EXPECT_NEAR(record.billboardAxisX.x, -1.0f, 1e-6f);
            EXPECT_NEAR(record.billboardAxisY.z, -1.0f, 1e-6f);
        }
        // The sheet's channel mask, without frames or flips.
        EXPECT_EQ(record.uvLayout >> 24, uint32_t(modules.uv.uvChannelMask) & 0x3Fu);
    }
}

TEST_F(ParticleGeometryTest, BillboardCornersRotationDeathAndSizeLimit)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    d::Fill(ps, 1);
    ParticleBuildRecord record = d::MakeRecord();
    d::Output out = d::Write(record, s, modules, ps);
    ASSERT_EQ(out.stride, 36u);
    const float corners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR(out.At(k, 0)[0], corners[k][0], 1e-5f) << k;
        EXPECT_NEAR(out.At(k, 0)[1], corners[k][1], 1e-5f) << k;
        EXPECT_NEAR(out.At(k, 0)[2], 0.0f, 1e-5f) << k;
        EXPECT_EQ(out.At(k, 28)[0], uvs[k][0]);
        EXPECT_EQ(out.At(k, 28)[1], uvs[k][1]);
        EXPECT_EQ(out.bytes[size_t(k) * 36 + 24], 10);
    }
    // A quarter turn: corner 0 at right x 0.5 + up x 0.5.
    ps.rotation[2][0] = 1.5707964f;
    record = d::MakeRecord();
    out = d::Write(record, s, modules, ps);
    EXPECT_NEAR(out.At(0, 0)[0], 0.5f, 1e-3f);
    EXPECT_NEAR(out.At(0, 0)[1], 0.5f, 1e-3f);
    // A dead particle collapses to its centre.
    ps.rotation[2][0] = 0.0f;
    ps.lifetimePercent[0] = 100.0f;
    ps.position[0][0] = 3.0f;
    record = d::MakeRecord();
    out = d::Write(record, s, modules, ps);
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(out.At(k, 0)[0], 3.0f);
        EXPECT_EQ(out.At(k, 0)[1], 0.0f);
    }
    // Perspective limit: max 0.1, w 10, far 100, size 5 at view depth -10: the quad is 0.1 wide.
    ps.lifetimePercent[0] = 50.0f;
    ps.position[0][0] = 0.0f;
    ps.position[2][0] = 10.0f;
    ps.startSize[0][0] = 5.0f;
    record = d::MakeRecord();
    record.orthographicSizeLimit[1] = 0.0f;
    record.perspectiveSizeLimit[1] = 0.1f * (-10.0f / 100.0f);
    out = d::Write(record, s, modules, ps);
    EXPECT_NEAR(out.At(1, 0)[0] - out.At(0, 0)[0], 0.1f, 1e-5f);
}

TEST_F(ParticleGeometryTest, WorldAlignmentTakesTheSystemScaleByRows)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    s.m_RenderAlignment = kParticleAlignWorld;
    d::Fill(ps, 1);
    ParticleBuildRecord record = d::MakeRecord();
    record.systemScale = Vector3f(1, 2, 3);
    d::Output out = d::Write(record, s, modules, ps);
    // Right axis (1, 0, 0), up axis (0, 3, 0).
    EXPECT_NEAR(out.At(0, 0)[0], -0.5f, 1e-5f);
    EXPECT_NEAR(out.At(0, 0)[1], 1.5f, 1e-5f);
    EXPECT_NEAR(out.At(0, 0)[2], 0.0f, 1e-5f);
}

TEST_F(ParticleGeometryTest, TextureSheetFramesAndFlips)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    d::SetList(s, {kParticleStreamPosition, kParticleStreamUV, kParticleStreamUV2});
    d::Fill(ps, 1);
    modules.uv.enabled = true;
    modules.uv.tilesX = 4;
    modules.uv.tilesY = 2;
    ParticleBuildRecord record = d::MakeRecord();
    record.uvLayout = 4u | (2u << 12) | (1u << 24) | (1u << 25) | (1u << 30);
    record.frameCount = 8.0f;
    // 4 x 2 tiles, position 0.3: frame 2 of row 0 (u 0.5 to 0.75, v 0.5 to 1); the next frame 3.
    d::Output out = d::Write(record, s, modules, ps, true, 0.3f);
    ASSERT_EQ(out.stride, 28u);
    EXPECT_NEAR(out.At(0, 12)[0], 0.5f, 1e-5f);
    EXPECT_NEAR(out.At(0, 12)[1], 1.0f, 1e-5f);
    EXPECT_NEAR(out.At(2, 12)[0], 0.75f, 1e-5f);
    EXPECT_NEAR(out.At(2, 12)[1], 0.5f, 1e-5f);
    EXPECT_NEAR(out.At(0, 20)[0], 0.75f, 1e-5f);
    EXPECT_NEAR(out.At(2, 20)[0], 1.0f, 1e-5f);
    // A U flip: the fixed layout's vertex 0 takes corner 1's UV, the custom layout keeps its own.
    modules.uv.flipU = 1.0f;
    record = d::MakeRecord();
    record.uvLayout = 1u | (1u << 12) | (1u << 31);
    out = d::Write(record, s, modules, ps);
    EXPECT_EQ(out.At(0, 12)[0], 0.0f);
    ParticleRenderSettings fixed = d::DefaultSettings();
    modules.uv.uvChannelMask = 1;
    record = d::MakeRecord();
    out = d::Write(record, fixed, modules, ps);
    EXPECT_EQ(out.At(0, 28)[0], 1.0f);
    EXPECT_EQ(out.At(0, 28)[1], 1.0f);
}

TEST_F(ParticleGeometryTest, CustomStreamsWriteEveryPaddedQuadAndStretchWithoutSpeedIsFlat)
{
    namespace d = particlegeometrytests;
    ParticleRenderSettings s = d::DefaultSettings();
    d::SetList(s, {kParticleStreamPosition, kParticleStreamColor, kParticleStreamCenter, kParticleStreamVertexIndex,
                   kParticleStreamTangent});
    d::Fill(ps, 5);
    ps.position[0][4] = 7.0f;
    ParticleBuildRecord record = d::MakeRecord();
    d::Output out = d::Write(record, s, modules, ps);
    ASSERT_EQ(out.stride, 12u + 4u + 16u + 16u);
    // 32 vertices written, nothing past them.
    EXPECT_NE(out.bytes[31 * out.stride], 0xAB);
    EXPECT_EQ(out.bytes[32 * out.stride], 0xAB);
    // The centre and vertex index of particle 4's corners; the tangent runs from corner 0 to 1.
    EXPECT_EQ(out.At(16 + 2, 16)[0], 7.0f);
    EXPECT_EQ(out.At(16 + 2, 28)[0], 2.0f);
    EXPECT_NEAR(out.At(0, 32)[0], 1.0f, 1e-6f);
    EXPECT_EQ(out.At(0, 32)[3], -1.0f);
    // A list without a position: the writer's position fits the stride, nothing past the range.
    ParticleRenderSettings noPosition = d::DefaultSettings();
    d::SetList(noPosition, {kParticleStreamColor, kParticleStreamUV});
    record = d::MakeRecord();
    out = d::Write(record, noPosition, modules, ps);
    ASSERT_EQ(out.stride, 24u);
    EXPECT_NEAR(out.At(16, 0)[0], 6.5f, 1e-5f);
    EXPECT_EQ(out.bytes[32 * out.stride], 0xAB);
    // A stretched particle at rest relative to the camera: head and tail coincide.
    ParticleRenderSettings stretched = d::DefaultSettings();
    stretched.m_RenderMode = kParticleRenderStretched;
    record = d::MakeRecord();
    out = d::Write(record, stretched, modules, ps);
    EXPECT_EQ(out.At(0, 0)[0], out.At(1, 0)[0]);
    EXPECT_EQ(out.At(0, 0)[1], out.At(1, 0)[1]);
}

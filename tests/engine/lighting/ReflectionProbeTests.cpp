// The reflection probe component (stored form, limits, textures, refresh requests) and the
// reflection probes manager (probe data, per-renderer selection and blending, refresh queues).
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/utility/EndRequest.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/GameObject.h"
#include "tests/engine/object/NullTerrainManager.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/transform/Transform.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace reflectionprobetests
{
const float kInf = std::numeric_limits<float>::infinity();

using objecttestsupport::NullTerrainManager;

ReflectionProbe* MakeProbe(const Vector3f& position, const Vector3f& boxSize, int16_t importance = 1,
                           int32_t type = 0, const char* name = "Probe")
{
    GameObject* go =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    ReflectionProbe* probe = static_cast<ReflectionProbe*>(
        Object::Produce(&TypeStorage::ReflectionProbe, 0, kMemBaseObject, kCreateObjectDefault));
    probe->Reset();
    probe->GetFields().m_BoxSize = boxSize;
    probe->GetFields().m_Importance = importance;
    probe->GetFields().m_Type = type;
    go->AddComponentInternal(probe);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    t->SetPosition(position);
    go->Activate();
    return probe;
}

void DestroyProbe(ReflectionProbe* probe)
{
    if (probe != nullptr && probe->GetGameObjectPtr() != nullptr)
        DestroyObjectImmediate(probe->GetGameObjectPtr(), true);
}

// A capture stand-in: records the faces and steps it was asked for.
struct CaptureLog
{
    std::vector<uint32_t> faces;
    int filters = 0;
    int cubeFilters = 0;
    int copies = 0;
    bool giReady = true;
    // The end asked for (EndRequest.h) during the capture step of this number (1 the first; 0 never).
    int steps = 0;
    int endAtStep = 0;
    bool endAsked = false;
};
CaptureLog* g_Log = nullptr;
void Step()
{
    if (++g_Log->steps == g_Log->endAtStep)
        g_Log->endAsked = true;
}
bool EndAsked()
{
    return g_Log != nullptr && g_Log->endAsked;
}
bool RenderFaces(Camera&, RenderTexture&, uint32_t mask)
{
    Step();
    g_Log->faces.push_back(mask);
    return true;
}
bool FilterTexture(RenderTexture&, uint32_t)
{
    Step();
    ++g_Log->filters;
    return true;
}
bool FilterCube(RenderTexture&, RenderTexture&, uint32_t, bool)
{
    Step();
    ++g_Log->cubeFilters;
    return true;
}
bool CopyTexture(RenderTexture&, RenderTexture&)
{
    Step();
    ++g_Log->copies;
    return true;
}
bool GIReady()
{
    return g_Log->giReady;
}

class ReflectionProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(GetReflectionProbes(), nullptr) << "the render settings' class start-up makes the manager";
        g_Log = &m_Log;
        ReflectionProbeCaptureHooks& hooks = GetReflectionProbeCaptureHooks();
        hooks.renderCubeFaces = RenderFaces;
        hooks.filterTexture = FilterTexture;
        hooks.filterCube = FilterCube;
        hooks.copyTexture = CopyTexture;
        hooks.isGIDataReady = GIReady;
        m_Quality = static_cast<QualitySettings*>(
            Object::Produce(&TypeStorage::QualitySettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Quality->Reset();
        SetManagerPtr(kQualitySettingsSlot, m_Quality);
        m_Quality->GetCurrent().realtimeReflectionProbes = true;
        lightingtestsupport::UseRenderSettings();
    }
    void TearDown() override
    {
        for (ReflectionProbe* p : m_Probes)
            DestroyProbe(p);
        GetReflectionProbes()->PurgeFreePairs(true);
        GetReflectionProbeCaptureHooks() = ReflectionProbeCaptureHooks();
        g_Log = nullptr;
        SetManagerPtr(kQualitySettingsSlot, nullptr);
        DestroyObjectImmediate(m_Quality, true);
        lightingtestsupport::ClearRenderSettings();
    }
    ReflectionProbe* Probe(const Vector3f& position, const Vector3f& size, int16_t importance = 1, int32_t type = 0)
    {
        ReflectionProbe* p = MakeProbe(position, size, importance, type);
        m_Probes.push_back(p);
        return p;
    }
    // Runs the frame steps until the queues are empty (at most `frames`).
    void DrainQueues(int frames = 20)
    {
        ReflectionProbes& m = *GetReflectionProbes();
        for (int i = 0; i < frames && (!m.GetImmediateList().empty() || !m.GetTimeSlicedQueue().empty()); ++i)
            m.Update();
    }
    CaptureLog m_Log;
    QualitySettings* m_Quality = nullptr;
    std::vector<ReflectionProbe*> m_Probes;
};

AABB Box(float x, float y, float z, float ex, float ey, float ez)
{
    return AABB(Vector3f(x, y, z), Vector3f(ex, ey, ez));
}

// Probe data with plain cube entries (no components): box, importance, texture id.
ReflectionProbeData MakeData(const std::vector<AABB>& boxes, const std::vector<int32_t>& importance,
                             bool boxProjection = false)
{
    ReflectionProbeData data;
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        data.boxes.push_back(boxes[i]);
        ReflectionProbeRenderRecord r{};
        r.textureID = uint32_t(100 + i);
        r.importance = importance[i];
        r.localToWorld[0] = r.localToWorld[5] = r.localToWorld[10] = r.localToWorld[15] = 1.0f;
        r.localToWorld[12] = boxes[i].center.x;
        r.localToWorld[13] = boxes[i].center.y;
        r.localToWorld[14] = boxes[i].center.z;
        r.boxProjection = boxProjection ? 1 : 0;
        r.valid = 1;
        data.records.push_back(r);
    }
    for (ReflectionProbeShaderRecord& half : data.defaultRecord.probes)
    {
        half.halfExtents[0] = half.halfExtents[1] = half.halfExtents[2] = kInf;
        half.textureID = 7;
    }
    return data;
}
} // namespace reflectionprobetests

using reflectionprobetests::ReflectionProbeTest;

TEST_F(ReflectionProbeTest, ResetValuesAndLoadLimits)
{
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    ReflectionProbeFields& f = probe->GetFields();
    f.m_BakedTexture = 42;
    probe->Reset();
    EXPECT_EQ(f.m_BakedTexture, 42) << "Reset leaves the texture references";
    EXPECT_EQ(f.m_Resolution, 128);
    EXPECT_EQ(f.m_BoxSize, Vector3f(10, 10, 10));
    EXPECT_FLOAT_EQ(f.m_NearClip, 0.3f);
    EXPECT_EQ(f.m_FarClip, 1000.0f);
    EXPECT_EQ(f.m_CullingMask, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(f.m_BackGroundColor.g, 77.0f / 255.0f);
    EXPECT_EQ(f.m_BackGroundColor.a, 0.0f);
    EXPECT_TRUE(f.m_HDR);
    EXPECT_TRUE(f.m_UseOcclusionCulling);
    EXPECT_EQ(f.m_Importance, 1);

    struct Case
    {
        int32_t resolution;
        float nearClip, farClip, shadow, intensity, blend;
        int16_t importance;
        int32_t wantResolution;
        float wantNear, wantFar, wantShadow, wantIntensity, wantBlend;
        int16_t wantImportance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {1, 0.3f, 1000.0f, 100.0f, 1.0f, 1.0f, 1, 2, 0.3f, 1000.0f, 100.0f, 1.0f, 1.0f, 1},
        {-7, 0.001f, 0.0f, -5.0f, -1.0f, -2.0f, -3, 2, 0.01f, 0.01001f, 0.0f, 0.0f, 0.0f, 0},
        {4096, nan, nan, nan, nan, nan, 5, 4096, 0.01f, 0.01001f, 0.0f, 0.0f, 0.0f, 5},
    };
    for (const Case& c : cases)
    {
        f.m_Resolution = c.resolution;
        f.m_NearClip = c.nearClip;
        f.m_FarClip = c.farClip;
        f.m_ShadowDistance = c.shadow;
        f.m_IntensityMultiplier = c.intensity;
        f.m_BlendDistance = c.blend;
        f.m_Importance = c.importance;
        probe->CheckConsistency();
        EXPECT_EQ(f.m_Resolution, c.wantResolution) << c.resolution;
        EXPECT_FLOAT_EQ(f.m_NearClip, c.wantNear) << c.resolution;
        EXPECT_FLOAT_EQ(f.m_FarClip, c.wantFar) << c.resolution;
        EXPECT_EQ(f.m_ShadowDistance, c.wantShadow) << c.resolution;
        EXPECT_EQ(f.m_IntensityMultiplier, c.wantIntensity) << c.resolution;
        EXPECT_EQ(f.m_BlendDistance, c.wantBlend) << c.resolution;
        EXPECT_EQ(f.m_Importance, c.wantImportance) << c.resolution;
    }
}

TEST_F(ReflectionProbeTest, StoredFormRoundTripsInTableOrder)
{
    ReflectionProbe* source = Probe(Vector3f(0, 0, 0), Vector3f(3, 4, 5), 9);
    ReflectionProbeFields& f = source->GetFields();
    f.m_Mode = 1;
    f.m_RefreshMode = 2;
    f.m_TimeSlicingMode = 1;
    f.m_Resolution = 64;
    f.m_BoxOffset = Vector3f(1, 2, 3);
    f.m_CullingMask = 0x15u;
    f.m_IntensityMultiplier = 2.5f;
    f.m_BoxProjection = true;
    f.m_HDR = false;
    f.m_BakedTexture = 0;
    ReflectionProbe* target = Probe(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    {
        MemoryCacheWriter cacher(buffer);
        BinaryWriteTransfer write(0);
        write.GetCachedWriter().InitWrite(cacher);
        source->Transfer(write);
        write.GetCachedWriter().CompleteWriting();
    }
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer read(0);
    read.GetCachedReader().InitRead(cacher, 0, buffer.size());
    target->Transfer(read);
    EXPECT_FALSE(read.GetCachedReader().IsOutOfBounds());
    EXPECT_EQ(read.GetCachedReader().End(), buffer.size());
    const ReflectionProbeFields& g = target->GetFields();
    EXPECT_EQ(g.m_Mode, 1);
    EXPECT_EQ(g.m_RefreshMode, 2);
    EXPECT_EQ(g.m_TimeSlicingMode, 1);
    EXPECT_EQ(g.m_Resolution, 64);
    EXPECT_EQ(g.m_BoxSize, Vector3f(3, 4, 5));
    EXPECT_EQ(g.m_BoxOffset, Vector3f(1, 2, 3));
    EXPECT_EQ(g.m_CullingMask, 0x15u);
    EXPECT_EQ(g.m_IntensityMultiplier, 2.5f);
    EXPECT_TRUE(g.m_BoxProjection);
    EXPECT_FALSE(g.m_HDR);
    EXPECT_EQ(g.m_Importance, 9);

    TypeTree tree;
    GenerateTypeTree(*source, tree, 0);
    const TypeTreeIterator root = tree.Root();
    EXPECT_EQ(root.GetNode().m_Version, 2);
    const char* const order[] = {"m_Type", "m_Mode", "m_RefreshMode", "m_TimeSlicingMode", "m_Resolution",
                                 "m_UpdateFrequency", "m_BoxSize", "m_BoxOffset", "m_NearClip", "m_FarClip",
                                 "m_ShadowDistance", "m_ClearFlags", "m_BackGroundColor", "m_CullingMask",
                                 "m_IntensityMultiplier", "m_BlendDistance", "m_HDR", "m_BoxProjection",
                                 "m_RenderDynamicObjects", "m_UseOcclusionCulling", "m_Importance",
                                 "m_CustomBakedTexture", "m_BakedTexture"};
    TypeTreeIterator child = root.FindChild("m_Type");
    for (const char* name : order)
    {
        ASSERT_FALSE(child.IsNull()) << name;
        EXPECT_STREQ(child.Name(), name);
        child = child.Next();
    }
    EXPECT_STREQ(root.FindChild("m_Importance").Type(), "SInt16");
    EXPECT_STREQ(root.FindChild("m_CullingMask").Type(), "BitField");
    EXPECT_STREQ(root.FindChild("m_BakedTexture").Type(), "PPtr<Texture>");
}

TEST_F(ReflectionProbeTest, TextureByModeAndBounds)
{
    ReflectionProbe* probe = Probe(Vector3f(1, 2, 3), Vector3f(-4, 6, 8));
    ReflectionProbeFields& f = probe->GetFields();
    f.m_BakedTexture = 11;
    f.m_CustomBakedTexture = 22;
    f.m_BoxOffset = Vector3f(1, 0, 0);
    f.m_Mode = 0;
    EXPECT_EQ(probe->GetTexture(), 11);
    f.m_Mode = 2;
    EXPECT_EQ(probe->GetTexture(), 22);
    f.m_Mode = 1;
    EXPECT_EQ(probe->GetTexture(), 11) << "no valid realtime texture: the baked one";
    f.m_Mode = 5;
    int32_t texture = -1;
    const std::vector<std::string> log =
        lightingtestsupport::CaptureLogOf([&] { texture = probe->GetTexture(); });
    EXPECT_EQ(texture, 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "Unknown probe mode: 5");

    probe->GetGameObject().GetTransform().SetLocalScale(Vector3f(3, 3, 3));
    const AABB bounds = probe->GetBounds();
    EXPECT_EQ(bounds.center, Vector3f(2, 2, 3)) << "offset neither rotated nor scaled";
    EXPECT_EQ(bounds.extent, Vector3f(2, 3, 4)) << "half of |size|, not scaled";
}

TEST_F(ReflectionProbeTest, CaptureTextureResolutionLimitsWarn)
{
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    struct Case
    {
        int32_t resolution;
        int32_t want;
        const char* message;
    } const cases[] = {
        {2, 16,
         "The minimum cubemap resolution is 16. The reflection probe 'Probe' will use this resolution instead when "
         "baking the cubemap."},
        {4096, 2048,
         "The maximum cubemap resolution is 2048. The reflection probe 'Probe' will use this resolution instead when "
         "baking the cubemap."},
        {256, 256, nullptr},
    };
    for (const auto& c : cases)
    {
        probe->GetFields().m_Resolution = c.resolution;
        RenderTexture* texture = nullptr;
        const std::vector<std::string> log =
            lightingtestsupport::CaptureLogOf([&] { texture = probe->CreateProbeRenderTexture(false); });
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->GetWidth(), c.want);
        EXPECT_EQ(texture->GetHeight(), c.want);
        EXPECT_EQ(texture->GetDimension(), kTextureDimensionCube);
        EXPECT_EQ(texture->GetHideFlags(), 61u);
        if (c.message != nullptr)
        {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log[0], c.message);
        }
        else
            EXPECT_TRUE(log.empty());
        DestroyObjectImmediate(texture);
    }
}

TEST_F(ReflectionProbeTest, BlendRuleTable)
{
    const AABB big = reflectionprobetests::Box(0, 0, 0, 10, 10, 10);
    const AABB small = reflectionprobetests::Box(0, 0, 0, 1, 1, 1);
    const AABB side = reflectionprobetests::Box(5, 0, 0, 4, 4, 4);
    const AABB zero = reflectionprobetests::Box(0, 0, 0, 0, 0, 0);
    struct Case
    {
        int32_t i0;
        AABB b0;
        float w0;
        int32_t i1;
        AABB b1;
        float w1;
        float volume;
        uint32_t usage;
        float want;
        const char* what;
    } const cases[] = {
        {2, small, 3.0f, 1, big, 5.0f, 8.0f, 1, 3.0f / 8.0f, "higher first importance: w0/V"},
        {1, small, 3.0f, 2, big, 5.0f, 8.0f, 1, 1.0f - 5.0f / 8.0f, "higher second importance: 1 - w1/V"},
        {1, small, 3.0f, 1, big, 5.0f, 8.0f, 1, 3.0f / 8.0f, "first inside second: w0/V"},
        {1, big, 3.0f, 1, small, 5.0f, 8.0f, 1, 1.0f - 5.0f / 8.0f, "second inside first: 1 - w1/V"},
        {1, side, 3.0f, 1, small, 1.0f, 8.0f, 1, 3.0f / 4.0f, "neither inside: w0/(w0 + w1)"},
        {1, small, 4.0f, -1, zero, 0.0f, 8.0f, 2, 0.5f, "usage 2 alone: w0/V"},
        {1, small, 16.0f, -1, zero, 0.0f, 8.0f, 2, 1.0f, "usage 2 alone: at most 1"},
        {1, small, 4.0f, -1, zero, 0.0f, 8.0f, 1, 1.0f, "usage 1 alone: 1"},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(ComputeReflectionProbeBlend(c.i0, c.b0, c.w0, c.i1, c.b1, c.w1, c.volume, c.usage), c.want)
            << c.what;
}

TEST(ReflectionProbeSelection, RendererGetsTwoProbesByImportanceVolumeAndDistance)
{
    namespace d = reflectionprobetests;
    RendererReflectionProbes out;
    // No probes: the default record, blend 0 and infinite boxes.
    const ReflectionProbeData empty = d::MakeData({}, {});
    ReflectionProbes::ComputeRendererProbes(empty, d::Box(0, 0, 0, 1, 1, 1), -1, -1, 1, out);
    EXPECT_EQ(out.blend, 0.0f);
    EXPECT_EQ(out.probes[0].textureID, 7u);
    EXPECT_EQ(out.probes[1].halfExtents[0], d::kInf);

    // Renderer box of volume 8 around the origin.
    const AABB renderer = d::Box(0, 0, 0, 1, 1, 1);
    // 0: covers the renderer; 1: covers half of it; 2: does not touch it; 3: more important.
    const ReflectionProbeData data = d::MakeData(
        {d::Box(0, 0, 0, 5, 5, 5), d::Box(1, 0, 0, 1, 5, 5), d::Box(20, 0, 0, 1, 1, 1), d::Box(0, 0, 3, 1, 1, 2.5f)},
        {1, 1, 1, 1});
    ReflectionProbes::ComputeRendererProbes(data, renderer, -1, -1, 1, out);
    EXPECT_EQ(out.probes[0].textureID, 100u) << "the larger intersection first";
    EXPECT_EQ(out.probes[1].textureID, 101u);
    // Probe 1 (weight 4) lies inside probe 0 (weight 8)? No: the first is 0, the second 1, and
    // the second lies inside the first: 1 - w1/V.
    EXPECT_FLOAT_EQ(out.blend, 1.0f - 4.0f / 8.0f);
    EXPECT_EQ(out.probes[0].position[0], 0.0f);
    EXPECT_EQ(out.probes[1].center[0], 1.0f);

    // Usage 3: one probe, factor 1.
    ReflectionProbes::ComputeRendererProbes(data, renderer, -1, -1, 3, out);
    EXPECT_EQ(out.blend, 1.0f);
    // Usage 0: the default record.
    ReflectionProbes::ComputeRendererProbes(data, renderer, -1, -1, 0, out);
    EXPECT_EQ(out.probes[0].textureID, 7u);
    // A forced probe wins whatever overlaps, with factor 1.
    ReflectionProbes::ComputeRendererProbes(data, renderer, 2, 1, 1, out);
    EXPECT_EQ(out.probes[0].textureID, 102u);
    EXPECT_EQ(out.probes[1].textureID, 7u) << "no second candidate: the default's second half";
    EXPECT_EQ(out.blend, 1.0f);
    // Far from every box: the default record.
    ReflectionProbes::ComputeRendererProbes(data, d::Box(100, 0, 0, 1, 1, 1), -1, -1, 1, out);
    EXPECT_EQ(out.probes[0].textureID, 7u);
    EXPECT_EQ(out.blend, 0.0f);

    // Importance beats volume.
    const ReflectionProbeData ranked =
        d::MakeData({d::Box(0, 0, 0, 5, 5, 5), d::Box(1, 0, 0, 0.5f, 0.5f, 0.5f)}, {1, 3});
    ReflectionProbes::ComputeRendererProbes(ranked, renderer, -1, -1, 1, out);
    EXPECT_EQ(out.probes[0].textureID, 101u);
    EXPECT_FLOAT_EQ(out.blend, 0.5f / 8.0f) << "higher first importance: w0/V (overlap 0.5 x 1 x 1)";

    // Equal importance and weights within the tolerance: the nearer box centre wins.
    const ReflectionProbeData twins =
        d::MakeData({d::Box(3, 0, 0, 4, 4, 4), d::Box(-2, 0, 0, 4, 4, 4)}, {1, 1});
    ReflectionProbes::ComputeRendererProbes(twins, renderer, -1, -1, 1, out);
    EXPECT_EQ(out.probes[0].textureID, 101u);
    EXPECT_FLOAT_EQ(out.blend, 0.5f) << "neither inside the other: w0/(w0 + w1)";

    // Usage 2 with one probe over half the renderer: 0.5, the default reflection second.
    const ReflectionProbeData half = d::MakeData({d::Box(1, 0, 0, 1, 5, 5)}, {1});
    ReflectionProbes::ComputeRendererProbes(half, renderer, -1, -1, 2, out);
    EXPECT_FLOAT_EQ(out.blend, 0.5f);
    EXPECT_EQ(out.probes[1].textureID, 7u);

    // Box projection encloses the renderer's bounds.
    const ReflectionProbeData projected = d::MakeData({d::Box(0, 0, 0, 0.5f, 0.5f, 0.5f)}, {1}, true);
    ReflectionProbes::ComputeRendererProbes(projected, d::Box(1, 0, 0, 1, 1, 1), -1, -1, 1, out);
    EXPECT_EQ(out.probes[0].boxProjection, 1.0f);
    EXPECT_FLOAT_EQ(out.probes[0].center[0] - out.probes[0].halfExtents[0], -0.5f);
    EXPECT_FLOAT_EQ(out.probes[0].center[0] + out.probes[0].halfExtents[0], 2.0f);
    EXPECT_FLOAT_EQ(out.probes[0].halfExtents[1], 1.0f);
}

TEST_F(ReflectionProbeTest, ManagerDataAnchorsAndScriptQuery)
{
    namespace d = reflectionprobetests;
    ReflectionProbes& m = *GetReflectionProbes();
    ReflectionProbe* a = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    ReflectionProbe* flat = Probe(Vector3f(0, 0, 0), Vector3f(4, 4, 4), 1, 1);
    ReflectionProbe* b = Probe(Vector3f(30, 0, 0), Vector3f(2, 2, 2), 4);
    ASSERT_EQ(m.GetProbes().size(), 3u);
    m.RebuildProbeData();
    const ReflectionProbeData& data = m.GetProbeData();
    ASSERT_EQ(data.boxes.size(), 2u) << "a flat probe has no entry";
    EXPECT_EQ(a->GetDataIndex(), 0);
    EXPECT_EQ(flat->GetDataIndex(), 0);
    EXPECT_EQ(b->GetDataIndex(), 1);
    EXPECT_EQ(data.records[1].importance, 4);
    EXPECT_EQ(data.records[1].probeInstanceID, b->GetInstanceID());
    EXPECT_EQ(data.records[1].localToWorld[12], 30.0f) << "the probe position";
    EXPECT_EQ(data.records[1].valid, 1);
    EXPECT_EQ(data.boxes[1].extent, Vector3f(1, 1, 1));
    EXPECT_EQ(data.defaultRecord.probes[0].halfExtents[2], d::kInf);

    // An anchor carrying a cube probe forces it.
    AABB bounds;
    int32_t forced = -1, importance = -1;
    Transform* anchorOfB = b->GetGameObject().QueryTransform();
    EXPECT_EQ(ReflectionProbes::ResolveRendererProbeAnchor(anchorOfB, d::Box(0, 0, 0, 1, 1, 1), bounds, forced,
                                                          importance),
              b);
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(importance, 4);
    // An anchor without a probe moves the bounds to it.
    Transform* anchorOfFlat = flat->GetGameObject().QueryTransform();
    anchorOfFlat->SetPosition(Vector3f(0, 7, 0));
    EXPECT_EQ(ReflectionProbes::ResolveRendererProbeAnchor(anchorOfFlat, d::Box(0, 0, 0, 1, 2, 3), bounds, forced,
                                                          importance),
              nullptr);
    EXPECT_EQ(forced, -1);
    EXPECT_EQ(bounds.center, Vector3f(0, 7, 0));
    EXPECT_EQ(bounds.extent, Vector3f(1, 2, 3));
    anchorOfFlat->SetPosition(Vector3f(0, 0, 0));
    // An anchor carrying a terrain takes the terrain manager's bounds (the whole terrain's).
    struct AnchorTerrains : d::NullTerrainManager
    {
        GameObject* terrain = nullptr;
        bool ResolveProbeAnchor(GameObject& anchor, float c[3], float e[3], int32_t& index, int32_t& imp) override
        {
            if (&anchor != terrain)
                return false;
            c[0] = 50, c[1] = 5, c[2] = 60, e[0] = 50, e[1] = 5, e[2] = 60;
            index = imp = -1;
            return true;
        }
    } terrains;
    terrains.terrain = &flat->GetGameObject();
    ITerrainManager* previous = GetITerrainManager();
    SetITerrainManager(&terrains);
    forced = 7;
    EXPECT_EQ(ReflectionProbes::ResolveRendererProbeAnchor(anchorOfFlat, d::Box(0, 0, 0, 1, 2, 3), bounds, forced,
                                                          importance),
              nullptr);
    EXPECT_EQ(forced, -1);
    EXPECT_EQ(bounds.center, Vector3f(50, 5, 60));
    EXPECT_EQ(bounds.extent, Vector3f(50, 5, 60));
    // An anchor carrying a cube probe still forces it; others still move to the anchor.
    EXPECT_EQ(ReflectionProbes::ResolveRendererProbeAnchor(anchorOfB, d::Box(0, 0, 0, 1, 1, 1), bounds, forced,
                                                          importance),
              b);
    terrains.terrain = nullptr;
    ReflectionProbes::ResolveRendererProbeAnchor(anchorOfFlat, d::Box(0, 0, 0, 1, 2, 3), bounds, forced, importance);
    EXPECT_EQ(bounds.center, Vector3f(0, 0, 0));
    SetITerrainManager(previous);

    // The script query sees the flat probe too; weights from the blend rule.
    dynamic_array<ReflectionProbeBlendEntry> result(kMemTempAlloc);
    m.GetClosestProbes(d::Box(0, 0, 0, 1, 1, 1), nullptr, 1, result);
    ASSERT_EQ(result.size(), 2u);
    // Equal importance, both weights 8 (within tolerance): the nearer centre first (both at 0):
    // the flat probe's box lies inside a's box.
    const float w0 = result[0].weight, w1 = result[1].weight;
    EXPECT_FLOAT_EQ(w0 + w1, 1.0f);
    m.GetClosestProbes(d::Box(0, 0, 0, 1, 1, 1), anchorOfB, 1, result);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].probe, b);
    EXPECT_EQ(result[0].weight, 1.0f);
    m.GetClosestProbes(d::Box(0, 0, 0, 1, 1, 1), nullptr, 3, result);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].weight, 1.0f);
    EXPECT_EQ(result[1].weight, 0.0f);
    m.GetClosestProbes(d::Box(0, 0, 0, 1, 1, 1), nullptr, 0, result);
    EXPECT_TRUE(result.empty());

    // Disabling leaves the list (the last one moves into the gap).
    a->SetEnabled(false);
    ASSERT_EQ(m.GetProbes().size(), 2u);
    EXPECT_EQ(m.GetProbes()[0], b);
    EXPECT_EQ(a->GetDataIndex(), -1);
    a->SetEnabled(true);
}

TEST_F(ReflectionProbeTest, ForwardNodeGetsItsProbesFromTheFrameData)
{
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    probe->GetFields().m_BoxProjection = true;
    GetReflectionProbes()->RebuildProbeData();
    RenderNode node{};
    node.rendererData.flags = 1u << kRendererReflectionProbeShift;
    node.reflectionProbeBounds = reflectionprobetests::Box(1, 0, 0, 1, 1, 1);
    node.forcedReflectionProbes[0] = -1;
    node.forcedReflectionProbes[1] = -1;
    ASSERT_NE(GetReflectionProbeNodeHooks().nodeProbes, nullptr) << "the lighting module fills the forward hook";
    ReflectionProbeState state;
    ASSERT_TRUE(GetReflectionProbeNodeHooks().nodeProbes(node, state));
    EXPECT_EQ(state.blend, 1.0f);
    EXPECT_EQ(state.slots[0].center, Vector3f(0, 0, 0));
    EXPECT_EQ(state.slots[0].halfSize, Vector3f(5, 5, 5));
    EXPECT_EQ(state.slots[0].position.w, 1.0f) << "box projection";
    node.rendererData.flags = 0;
    ASSERT_TRUE(GetReflectionProbeNodeHooks().nodeProbes(node, state));
    EXPECT_EQ(state.slots[0].halfSize.x, reflectionprobetests::kInf) << "probes off: the default record";
}

TEST_F(ReflectionProbeTest, TimeSlicedRefreshTakesEightFramesAndShowsTheTextureAtTheEnd)
{
    ReflectionProbes& m = *GetReflectionProbes();
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    DrainQueues(); // the load-time refresh
    m_Log = reflectionprobetests::CaptureLog();
    probe->GetFields().m_Mode = 1;
    probe->GetFields().m_RefreshMode = 2;
    probe->GetFields().m_BakedTexture = 0;
    const int32_t id = probe->RenderProbe(1, false);
    EXPECT_TRUE(probe->IsRefreshPending());
    EXPECT_EQ(m.GetTimeSlicedQueue().size(), 8u);
    EXPECT_EQ(probe->RenderProbe(1, false), id) << "a pending refresh answers its own id";
    EXPECT_EQ(m.GetTimeSlicedQueue().size(), 8u);
    const int32_t before = probe->GetTexture();
    for (int frame = 0; frame < 7; ++frame)
    {
        m.Update();
        EXPECT_EQ(probe->GetTexture(), before) << "frame " << frame;
    }
    ASSERT_EQ(m_Log.faces.size(), 6u);
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(m_Log.faces[face], 1u << face);
    EXPECT_EQ(m_Log.copies, 0);
    m.Update();
    EXPECT_TRUE(m.GetTimeSlicedQueue().empty());
    EXPECT_EQ(m_Log.copies, 1);
    EXPECT_TRUE(probe->IsRealtimeTextureValid());
    ASSERT_NE(probe->GetRealtimeTexture(), nullptr);
    EXPECT_EQ(probe->GetTexture(), probe->GetRealtimeTexture()->GetInstanceID());
    EXPECT_FALSE(probe->IsRefreshPending());
    EXPECT_FALSE(probe->NeedsRefresh());
    EXPECT_EQ(GetReflectionProbes()->GetProbeData().records[0].textureInstanceID,
              probe->GetRealtimeTexture()->GetInstanceID())
        << "the render record shows the new texture";
    EXPECT_EQ(m.GetPairCount(), 1u);

    // Mode 0: one render step of all faces and two filter steps; mode 2: one immediate step.
    m_Log = reflectionprobetests::CaptureLog();
    probe->RenderProbe(0, true);
    EXPECT_EQ(m.GetTimeSlicedQueue().size(), 3u);
    DrainQueues();
    EXPECT_EQ(m_Log.faces, std::vector<uint32_t>{63u});
    EXPECT_EQ(m.GetPairCount(), 1u) << "the pooled pair is reused";
    probe->RenderProbe(2, false);
    EXPECT_EQ(m.GetImmediateList().size(), 1u);
    probe->RenderProbe(2, true);
    EXPECT_EQ(m.GetImmediateList().size(), 1u) << "one all-at-once record per probe";
}

// The capture textures of a refresh are a pool for the refreshes of the next frame, not of the
// rest of the level: a probe refreshing every frame keeps its one pair, while pairs that a frame
// left unused (a scene load's refresh of every probe, probes destroyed or refreshed by script
// once) are destroyed at the frame step after, without an active-scene change.
TEST_F(ReflectionProbeTest, CaptureTexturesLeftUnusedAFrameAreDestroyed)
{
    ReflectionProbes& m = *GetReflectionProbes();
    std::vector<ReflectionProbe*> probes;
    for (int i = 0; i < 6; ++i)
    {
        probes.push_back(Probe(Vector3f(float(i) * 30.0f, 0, 0), Vector3f(10, 10, 10)));
        probes.back()->GetFields().m_Mode = 1;
        probes.back()->GetFields().m_RefreshMode = 2;
        probes.back()->GetFields().m_Resolution = 16 << i; // 16 to 512: a pair each
    }
    DrainQueues();
    for (ReflectionProbe* probe : probes)
        probe->RenderProbe(2, true);
    m.Update();
    EXPECT_EQ(m.GetPairCount(), 6u) << "one pair a resolution refreshed";
    m.Update();
    m.Update();
    EXPECT_EQ(m.GetPairCount(), 0u) << "no refresh took them again";

    // One probe refreshing every frame: the same pair each frame, never more.
    probes[0]->GetFields().m_RefreshMode = 1;
    probes[0]->GetFields().m_TimeSlicingMode = 2;
    m.Update();
    ASSERT_EQ(m.GetPairCount(), 1u);
    for (int frame = 0; frame < 5; ++frame)
    {
        m.Update();
        ASSERT_EQ(m.GetPairCount(), 1u) << frame;
    }
    // Stopped: gone two steps later.
    probes[0]->GetFields().m_RefreshMode = 2;
    m.Update();
    m.Update();
    EXPECT_EQ(m.GetPairCount(), 0u);
}

// An end asked for during a probe's refresh (a first frame's heavy work) stops it after the step
// under way: the probe keeps its previous texture and stays pending, the records behind it wait,
// and once the end is withdrawn a later frame runs the whole refresh. The end asked for before a
// frame leaves every queue as it is.
TEST_F(ReflectionProbeTest, AnEndAskedForLeavesTheRemainingRefreshesForALaterFrame)
{
    ReflectionProbes& m = *GetReflectionProbes();
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    ReflectionProbe* behind = Probe(Vector3f(20, 0, 0), Vector3f(10, 10, 10));
    DrainQueues();
    for (ReflectionProbe* p : {probe, behind})
    {
        p->GetFields().m_Mode = 1;
        p->GetFields().m_RefreshMode = 2;
        p->GetFields().m_BakedTexture = 0;
    }
    SetEndRequestQuery(&reflectionprobetests::EndAsked);
    struct Case
    {
        const char* when;
        int endAtStep; // -1: asked before the frame
        int faces;     // captures and filter steps run before the frame stopped
        int cubeFilters;
    };
    const Case cases[] = {
        {"before the frame", -1, 0, 0},
        {"during the capture", 1, 1, 0},
        {"during the first filter step", 2, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.when);
        m_Log = reflectionprobetests::CaptureLog();
        m_Log.endAtStep = c.endAtStep;
        m_Log.endAsked = c.endAtStep < 0;
        probe->RenderProbe(2, true);
        behind->RenderProbe(2, true);
        const int32_t before = probe->GetTexture();
        ASSERT_EQ(m.GetImmediateList().size(), 2u);
        m.Update();
        EXPECT_EQ(int(m_Log.faces.size()), c.faces);
        EXPECT_EQ(m_Log.cubeFilters, c.cubeFilters);
        EXPECT_EQ(m_Log.copies, 0);
        ASSERT_EQ(m.GetImmediateList().size(), 2u) << "the stopped record and the one behind it wait";
        EXPECT_EQ(m.GetImmediateList()[0].probe, probe);
        EXPECT_TRUE(probe->IsRefreshPending());
        EXPECT_TRUE(behind->IsRefreshPending());
        EXPECT_EQ(probe->GetTexture(), before);
        // Still asked: the next frame does nothing more.
        m.Update();
        EXPECT_EQ(int(m_Log.faces.size()), c.faces);
        // Withdrawn: both refreshes run whole.
        m_Log.endAsked = false;
        m_Log.endAtStep = 0;
        m.Update();
        EXPECT_TRUE(m.GetImmediateList().empty());
        EXPECT_EQ(int(m_Log.faces.size()), c.faces + 2);
        EXPECT_EQ(m_Log.cubeFilters, c.cubeFilters + 4);
        EXPECT_FALSE(probe->IsRefreshPending());
        EXPECT_FALSE(behind->IsRefreshPending());
    }
    // A time-sliced refresh waits step by step.
    m_Log = reflectionprobetests::CaptureLog();
    probe->RenderProbe(1, false);
    ASSERT_EQ(m.GetTimeSlicedQueue().size(), 8u);
    m.Update();
    m_Log.endAsked = true;
    m.Update();
    EXPECT_EQ(m.GetTimeSlicedQueue().size(), 7u);
    EXPECT_EQ(m_Log.faces.size(), 1u);
    m_Log.endAsked = false;
    DrainQueues();
    EXPECT_TRUE(m.GetTimeSlicedQueue().empty());
    EXPECT_FALSE(probe->IsRefreshPending());
    SetEndRequestQuery(nullptr);
}

TEST_F(ReflectionProbeTest, QueueRulesGIReadinessBouncesAndDisable)
{
    ReflectionProbes& m = *GetReflectionProbes();
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    DrainQueues();
    m_Log = reflectionprobetests::CaptureLog();

    // Refresh mode 0 waits for the GI data.
    m_Log.giReady = false;
    probe->GetFields().m_Mode = 1;
    probe->GetFields().m_RefreshMode = 0;
    m.QueueRefresh(*probe, 63, ReflectionProbeRefreshRecord::kAllAtOnce);
    m.Update();
    m.Update();
    EXPECT_EQ(m.GetImmediateList().size(), 1u);
    EXPECT_TRUE(m_Log.faces.empty());
    m_Log.giReady = true;
    m.Update();
    EXPECT_TRUE(m.GetImmediateList().empty());
    EXPECT_EQ(m_Log.faces.size(), 1u);

    // Three bounces: the all-at-once step captures and filters three times.
    lightingtestsupport::UseRenderSettings().SetReflectionBounces(3);
    m_Log = reflectionprobetests::CaptureLog();
    probe->RenderProbe(2, true);
    m.Update();
    EXPECT_EQ(m_Log.faces.size(), 3u);
    EXPECT_EQ(m_Log.copies, 3);
    lightingtestsupport::UseRenderSettings().SetReflectionBounces(1);

    // Realtime probes off in the quality level: nothing runs.
    m_Quality->GetCurrent().realtimeReflectionProbes = false;
    m_Log = reflectionprobetests::CaptureLog();
    probe->RenderProbe(0, true);
    m.Update();
    EXPECT_TRUE(m_Log.faces.empty());
    EXPECT_EQ(m.GetTimeSlicedQueue().size(), 3u);
    m_Quality->GetCurrent().realtimeReflectionProbes = true;

    // Disabling mid-refresh drops its records and frees its pair.
    m.Update();
    EXPECT_EQ(m.GetTimeSlicedQueue().size(), 2u);
    ASSERT_NE(probe->GetTexturePair(), nullptr);
    ReflectionProbeTexturePair* pair = probe->GetTexturePair();
    probe->SetEnabled(false);
    EXPECT_TRUE(m.GetTimeSlicedQueue().empty());
    EXPECT_TRUE(pair->free);
    EXPECT_EQ(probe->GetTexturePair(), nullptr);
    EXPECT_FALSE(probe->IsRealtimeTextureValid());
    // A probe outside the list queues nothing.
    m.QueueRefresh(*probe, 63, ReflectionProbeRefreshRecord::kRender);
    EXPECT_TRUE(m.GetTimeSlicedQueue().empty());
    probe->SetEnabled(true);
    DrainQueues();
    m.PurgeFreePairs(true);
    EXPECT_EQ(m.GetPairCount(), 0u);
}

namespace reflectionprobetests
{
// Queueing from inside a capture: refused with its warning.
ReflectionProbe* g_Requeue = nullptr;
bool RenderAndRequeue(Camera& camera, RenderTexture& texture, uint32_t mask)
{
    GetReflectionProbes()->QueueRefresh(*g_Requeue, 1, ReflectionProbeRefreshRecord::kRender);
    return RenderFaces(camera, texture, mask);
}
} // namespace reflectionprobetests

TEST_F(ReflectionProbeTest, QueueingDuringProcessingIsRefused)
{
    ReflectionProbes& m = *GetReflectionProbes();
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    DrainQueues();
    reflectionprobetests::g_Requeue = probe;
    GetReflectionProbeCaptureHooks().renderCubeFaces = reflectionprobetests::RenderAndRequeue;
    probe->RenderProbe(2, true);
    const std::vector<std::string> log = lightingtestsupport::CaptureLogOf([&] { m.Update(); });
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Reflection Probe 'Probe' cannot schedule a refresh at this point. Recursive rendering has "
                      "been detected.");
    EXPECT_TRUE(m.GetTimeSlicedQueue().empty());
    EXPECT_TRUE(m.IsQueueingAllowed());
    Camera* camera = GetReflectionProbesCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->GetGameObject().GetName(), "Reflection Probes Camera");
    EXPECT_EQ(camera->GetCameraType(), 16);
    EXPECT_FALSE(camera->GetEnabled());
    EXPECT_EQ(camera->GetGameObject().GetHideFlags(), 61u);
}

TEST_F(ReflectionProbeTest, NoCaptureKeepsTheBakedTexture)
{
    ReflectionProbes& m = *GetReflectionProbes();
    GetReflectionProbeCaptureHooks() = ReflectionProbeCaptureHooks(); // the camera module is absent
    ReflectionProbe* probe = Probe(Vector3f(0, 0, 0), Vector3f(10, 10, 10));
    probe->GetFields().m_Mode = 1;
    probe->GetFields().m_BakedTexture = 33;
    probe->RenderProbe(0, true);
    DrainQueues();
    EXPECT_FALSE(probe->IsRealtimeTextureValid());
    EXPECT_EQ(probe->GetTexture(), 33);
    EXPECT_FALSE(probe->IsRefreshPending());
    EXPECT_EQ(m.GetImmediateList().size(), 0u);
}

namespace reflectionprobetests
{
// The selection rule over doubles: the overlap volume of a probe box with the renderer's bounds,
// and the two preferred probes (higher importance, then the clearly larger overlap, then the box
// centre nearer to the bounds centre) found by scanning, not by sorting.
double OverlapModel(const AABB& a, const AABB& b)
{
    double v = 1.0;
    for (int k = 0; k < 3; ++k)
    {
        const double lo = std::max(double(a.center[k]) - a.extent[k], double(b.center[k]) - b.extent[k]);
        const double hi = std::min(double(a.center[k]) + a.extent[k], double(b.center[k]) + b.extent[k]);
        if (hi < lo)
            return -1.0;
        v *= hi - lo;
    }
    return v;
}

struct ModelPick
{
    int first = -1, second = -1;
};

ModelPick PickModel(const ReflectionProbeData& data, const AABB& bounds)
{
    const auto better = [&](int a, int b) {
        const int32_t ia = data.records[size_t(a)].importance, ib = data.records[size_t(b)].importance;
        if (ia != ib)
            return ia > ib;
        const double wa = std::max(OverlapModel(data.boxes[size_t(a)], bounds), 1e-5);
        const double wb = std::max(OverlapModel(data.boxes[size_t(b)], bounds), 1e-5);
        if ((wa - wb) * (wa - wb) > 1e-5)
            return wa > wb;
        const Vector3f da = data.boxes[size_t(a)].center - bounds.center, db = data.boxes[size_t(b)].center - bounds.center;
        return Dot(da, da) < Dot(db, db);
    };
    ModelPick pick;
    for (int pass = 0; pass < 2; ++pass)
    {
        int best = -1;
        for (int i = 0; i < int(data.boxes.size()); ++i)
            if (i != pick.first && OverlapModel(data.boxes[size_t(i)], bounds) >= 0.0 && (best < 0 || better(i, best)))
                best = i;
        (pass == 0 ? pick.first : pick.second) = best;
    }
    return pick;
}
} // namespace reflectionprobetests

// Real-sized rooms: many probes overlapping one renderer, as a level with a probe per alcove and
// nested probes per room gives. Where the rule orders the candidates strictly (ties exact), the
// first two are those the scanning model picks; over a chain of weights each within the tolerance
// of the next the candidates still come back whole, the most important first.
TEST(ReflectionProbeSelection, ManyOverlappingProbesPickTheModelsFirstTwo)
{
    namespace d = reflectionprobetests;
    const AABB renderer = d::Box(0.5f, 1.0f, -0.25f, 1.0f, 1.0f, 1.0f);
    uint32_t state = 12345;
    const auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    struct Row
    {
        const char* what;
        int count;
        int kind; // 0 all cover the renderer; 1 distinct partial overlaps; 2 a tolerance chain
    } rows[] = {
        {"17 covering probes", 17, 0},     {"64 covering probes", 64, 0},      {"1000 covering probes", 1000, 0},
        {"17 partial overlaps", 17, 1},    {"300 partial overlaps", 300, 1},   {"40 in a tolerance chain", 40, 2},
        {"1000 in a tolerance chain", 1000, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        std::vector<AABB> boxes;
        std::vector<int32_t> importance;
        for (int i = 0; i < row.count; ++i)
        {
            const float jitter = float(next(1000)) * 0.01f;
            if (row.kind == 0)
                boxes.push_back(d::Box(renderer.center.x + jitter - 5.0f, renderer.center.y, renderer.center.z, 20, 20, 20));
            else if (row.kind == 1)
                // Overlap in x of 0.01 m steps: each overlap differs clearly from every other.
                boxes.push_back(d::Box(renderer.center.x - renderer.extent.x + 0.5f * float(i + 1) * 0.01f, renderer.center.y,
                                       renderer.center.z, 0.5f * float(i + 1) * 0.01f, 5, 5));
            else
                // Overlap widths 2 - i x 0.0004 m: neighbours within the tolerance, far ones not.
                boxes.push_back(d::Box(renderer.center.x, renderer.center.y + jitter - 5.0f, renderer.center.z,
                                       1.0f - float(i) * 0.0002f, 20, 20));
            importance.push_back(int32_t(next(row.kind == 2 ? 1 : 4)));
        }
        const ReflectionProbeData data = d::MakeData(boxes, importance);
        RendererReflectionProbes out;
        ReflectionProbes::ComputeRendererProbes(data, renderer, -1, -1, 1, out);
        const uint32_t first = out.probes[0].textureID, second = out.probes[1].textureID;
        ASSERT_GE(first, 100u);
        ASSERT_LT(first, 100u + uint32_t(row.count));
        ASSERT_GE(second, 100u);
        ASSERT_LT(second, 100u + uint32_t(row.count));
        EXPECT_NE(first, second);
        EXPECT_GE(out.blend, 0.0f);
        EXPECT_LE(out.blend, 1.0f);
        if (row.kind != 2)
        {
            const d::ModelPick pick = d::PickModel(data, renderer);
            EXPECT_EQ(first, 100u + uint32_t(pick.first));
            EXPECT_EQ(second, 100u + uint32_t(pick.second));
        }
        else
            EXPECT_EQ(data.records[first - 100].importance, 0);
    }
}

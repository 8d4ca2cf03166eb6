// Culling parameters, shadow caster planes and fade values, and the camera's light list.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "engine/core/geometry/Intersection.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/culling/IUmbra.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/lighting/CameraSceneCulling.h"
#include "engine/lighting/CullingJobs.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightManager.h"
#include "engine/player/jobs/JobQueue.h"
#include "tests/engine/lighting/LightingTestSupport.h"

namespace lightcullingtests
{
// A perspective camera at the origin looking down -z: field of view 60, aspect 1, near 1, far 100.
CameraCullingParameters MakeCamera(float shadowDistance = 50.0f)
{
    CameraCullingParameters p;
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.0f, 1.0f, 100.0f);
    p.cullingMatrix = projection;
    p.cullingMatrixSecond = projection;
    InvertMatrix4x4Full(p.cullingMatrix, p.inverseCullingMatrix);
    p.stereoViewProjection[0] = p.stereoViewProjection[1] = projection;
    p.position = Vector3f(0, 0, 0);
    p.forward = Vector3f(0, 0, -1);
    p.nearClip = p.projectionNear = 1.0f;
    p.farClip = p.projectionFar = 100.0f;
    p.fieldOfView = 60.0f;
    p.shadowDistance = shadowDistance;
    p.shadowDistanceRatio = shadowDistance / 100.0f;
    ExtractProjectionPlanes(p.cullingMatrix, p.cullingPlanes);
    FillShadowCullingPlanes(p);
    FillShadowCullingSphere(p, false);
    return p;
}

bool Inside(const ShadowCasterPlanes& planes, const Vector3f& point)
{
    for (int i = 0; i < planes.count; ++i)
        if (planes.planes[i].GetDistanceToPoint(point) < -1e-3f)
            return false;
    return true;
}

struct LightsFixture
{
    dynamic_array<Light*> lights = dynamic_array<Light*>(kMemTempAlloc);
    Light* Add(int type, const Vector3f& position, float range)
    {
        Light* light = lightingtestsupport::MakeLight(type);
        lightingtestsupport::MoveLight(light, position);
        light->SetRange(range);
        lights.push_back(light);
        return light;
    }
    ~LightsFixture()
    {
        for (Light* light : lights)
            lightingtestsupport::DestroyLight(light);
    }
};

const CameraLightEntry* FindEntry(const CameraLightList& list, const Light* light)
{
    for (const CameraLightEntry& e : list.entries)
        if (e.lightData != nullptr && e.lightData->ownerInstanceID == light->GetInstanceID())
            return &e;
    return nullptr;
}

int g_CallbackCalls = 0;
void AddNothing(int32_t, const CameraCullingParameters&, dynamic_array<CameraLightEntry>&)
{
    ++g_CallbackCalls;
}
} // namespace lightcullingtests

namespace lct = lightcullingtests;

TEST(CameraCulling, ShadowSphereAndFadeParamsFollowTheirFormulas)
{
    CameraCullingParameters p = lct::MakeCamera(100.0f);
    FillShadowCullingSphere(p, true);
    EXPECT_TRUE(p.useShadowCullingSphere);
    EXPECT_NEAR(p.shadowCullingSphereCenter.z, -26.6667f, 1e-3f); // h = 0.4 (1 - 60/180) = 0.2667
    EXPECT_NEAR(p.shadowCullingSphereRadius, 73.3333f, 1e-3f);
    EXPECT_NEAR(p.shadowCullingSphereRadiusSquared, 73.3333f * 73.3333f, 0.1f);
    ShadowFadeSphere fade = GetShadowFadeSphere(p);
    EXPECT_EQ(fade.centerAndUsed.w, 1.0f);
    EXPECT_NEAR(fade.fadeRadius, 73.3333f, 1e-3f);

    p.orthographic = true;
    p.fieldOfView = 170.0f;
    FillShadowCullingSphere(p, true);
    EXPECT_NEAR(p.shadowCullingSphereRadius, 60.0f, 1e-4f) << "orthographic: h = 0.4 whatever the field of view";

    FillShadowCullingSphere(p, false);
    EXPECT_FALSE(p.useShadowCullingSphere);
    EXPECT_EQ(p.shadowCullingSphereRadius, 1e15f);
    fade = GetShadowFadeSphere(p);
    EXPECT_EQ(fade.centerAndUsed.w, 0.0f);
    EXPECT_EQ(fade.fadeRadius, 100.0f);

    const Vector4f params = ComputeShadowFadeParams(1000.0f, 0.8f, 50.0f, 50.0f);
    EXPECT_NEAR(params.x, 0.2f, 1e-6f);
    EXPECT_NEAR(params.y, 20.0f, 1e-5f);
    EXPECT_NEAR(params.z, 0.1f, 1e-6f);
    EXPECT_NEAR(params.w, -4.0f, 1e-5f);
    const Vector4f none = ComputeShadowFadeParams(1000.0f, 0.8f, 50.0f, 0.0f);
    EXPECT_EQ(none.y, std::numeric_limits<float>::infinity());
    EXPECT_EQ(none.z, 0.0f);
    EXPECT_EQ(none.w, 1.0f);
}

// A light's shadow strength reaches the receivers as the attenuation 1 - strength. Scripts' setter
// clamps it to 0..1 (NaN as 1), stored lights are clamped on load, but an animation clip or C++
// stores it as given: the attenuation stays in 0..1 whatever is stored, with a fade sphere or not.
TEST(CameraCulling, ShadowAttenuationStaysInZeroToOneForAnyStoredStrength)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float strength, attenuation;
    } rows[] = {
        {0.8f, 0.2f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {3.0f, 0.0f},  {1.0001f, 0.0f},
        {-1.0f, 1.0f}, {nan, 0.0f}, {inf, 0.0f}, {-inf, 1.0f}, {1e30f, 0.0f},
    };
    for (const auto& row : rows)
        for (float radius : {50.0f, 0.0f})
        {
            SCOPED_TRACE(testing::Message() << "strength " << row.strength << " fade radius " << radius);
            EXPECT_NEAR(ComputeShadowFadeParams(1000.0f, row.strength, 50.0f, radius).x, row.attenuation, 1e-6f);
        }
}

TEST(CameraCulling, CasterPlanesOfAPointLightInsideTheViewAreTheSixPlanes)
{
    const CameraCullingParameters p = lct::MakeCamera();
    const bool skip[6] = {};
    ShadowCasterPlanes planes;
    ComputeShadowCasterPlanes(false, p.cullingPlanes, p.inverseCullingMatrix, p.position, kLightPoint,
                              Vector3f(0, 0, -10), skip, 1.0f, p.shadowDistanceRatio, planes);
    EXPECT_EQ(planes.count, 6);

    // A point light behind the camera: the near plane and the side planes that face away from it
    // are dropped and silhouette edges join the rest.
    ComputeShadowCasterPlanes(false, p.cullingPlanes, p.inverseCullingMatrix, p.position, kLightPoint,
                              Vector3f(0, 0, 30), skip, 1.0f, p.shadowDistanceRatio, planes);
    EXPECT_LE(planes.count, ShadowCasterPlanes::kMaxPlanes);
    EXPECT_TRUE(lct::Inside(planes, Vector3f(0, 0, -20))) << "the view's inside stays inside";
    EXPECT_TRUE(lct::Inside(planes, Vector3f(0, 0, 29))) << "between the light and the view";
    EXPECT_FALSE(lct::Inside(planes, Vector3f(0, 0, 31))) << "behind the light";
}

TEST(CameraCulling, ADirectionalLightAlongTheViewKeepsTheFarPlaneAndItsEdges)
{
    const CameraCullingParameters p = lct::MakeCamera();
    const bool skip[6] = {};
    ShadowCasterPlanes planes;
    ComputeShadowCasterPlanes(false, p.cullingPlanes, p.inverseCullingMatrix, p.position, kLightDirectional,
                              Vector3f(0, 0, -1), skip, 1.0f, p.shadowDistanceRatio, planes);
    // Only the far plane faces the light; the four edges between it and the sides bound the
    // casters that stand between the light and the view.
    EXPECT_EQ(planes.count, 5);
    EXPECT_TRUE(lct::Inside(planes, Vector3f(0, 0, -10)));
    EXPECT_TRUE(lct::Inside(planes, Vector3f(0, 0, 1000))) << "casters behind the camera throw into the view";
    EXPECT_FALSE(lct::Inside(planes, Vector3f(1000, 0, 10)));

    // A skipped face is never added (its edges still count).
    bool skipFar[6] = {false, false, false, false, false, true};
    ComputeShadowCasterPlanes(false, p.cullingPlanes, p.inverseCullingMatrix, p.position, kLightDirectional,
                              Vector3f(0, 0, -1), skipFar, 1.0f, p.shadowDistanceRatio, planes);
    EXPECT_EQ(planes.count, 0);
}

TEST(LightCulling, MostImportantLightPrefersShadowsNeverRenderModeTwoAndTheFirstOfEqualScores)
{
    SharedLightData* a = SharedLightData::Create(kMemDefault);
    SharedLightData* b = SharedLightData::Create(kMemDefault);
    SharedLightData* c = SharedLightData::Create(kMemDefault);
    const SharedLightData* lights[3] = {a, b, c};
    EXPECT_EQ(FindMostImportantLight(lights, 3), 0) << "equal scores: the first";
    c->m_Intensity = 8.0f;
    c->m_RenderMode = 2;
    EXPECT_EQ(FindMostImportantLight(lights, 3), 0) << "render mode 2 is never chosen";
    b->m_Intensity = 0.2f;
    b->m_Shadows.m_Type = 1;
    EXPECT_EQ(FindMostImportantLight(lights, 3), 1) << "shadows count 16 times";
    EXPECT_EQ(FindMostImportantLight(lights + 2, 1), -1);
    a->Release();
    b->Release();
    c->Release();
}

TEST(LightCulling, NoLightsAndNoCallbacksLeaveTheListEmpty)
{
    const CameraCullingParameters p = lct::MakeCamera();
    CameraLightList list;
    list.hasMainLight = 1;
    list.hasDirectionalShadows = 1;
    CullLightsForCamera(p, list);
    EXPECT_EQ(list.hasMainLight, 0);
    EXPECT_EQ(list.hasDirectionalShadows, 0);
    EXPECT_TRUE(list.entries.empty());

    lct::g_CallbackCalls = 0;
    RegisterLightCullingCallback(&lct::AddNothing);
    CullLightsForCamera(p, list);
    UnregisterLightCullingCallback(&lct::AddNothing);
    EXPECT_EQ(lct::g_CallbackCalls, 2) << "once for spot lights, once for point lights";
}

TEST(LightCulling, EntriesAreOrderedAndVisibleFadingAndCulledLightsSeparated)
{
    lct::LightsFixture f;
    Light* sun = f.Add(kLightDirectional, Vector3f(), 10.0f);
    Light* brightSun = f.Add(kLightDirectional, Vector3f(), 10.0f);
    brightSun->SetIntensity(2.0f);
    brightSun->SetShadows(1);
    Light* visible = f.Add(kLightPoint, Vector3f(0, 0, -10), 2.0f);
    Light* fading = f.Add(kLightPoint, Vector3f(0, 0, -101.5f), 1.0f); // 1.5 radii beyond the far plane
    Light* culled = f.Add(kLightPoint, Vector3f(0, 0, -102.5f), 1.0f); // 2.5 radii
    Light* masked = f.Add(kLightPoint, Vector3f(0, 0, -10), 2.0f);
    masked->SetCullingMask(1u << 9);
    Light* behind = f.Add(kLightPoint, Vector3f(50, 0, 3), 5.0f); // passes the sphere test, no screen area
    Light* spot = f.Add(kLightSpot, Vector3f(0, 0, -5), 20.0f);

    CameraCullingParameters p = lct::MakeCamera();
    p.cullingMask = ~(1u << 9);
    CameraLightList list;
    CullLightsForCamera(p, list);

    ASSERT_EQ(list.entries.size(), 6u);
    EXPECT_EQ(list.hasMainLight, 1);
    EXPECT_EQ(list.hasDirectionalShadows, 1);
    EXPECT_EQ(list.directionalCount, 2);
    EXPECT_EQ(list.entries[0].lightData->ownerInstanceID, brightSun->GetInstanceID()) << "the main light first";
    EXPECT_EQ(list.entries[1].lightData->ownerInstanceID, sun->GetInstanceID());
    EXPECT_EQ(list.entries[0].screenRects[0][2], 1.0f);
    EXPECT_EQ(list.visibleSpotCount, 1);
    EXPECT_EQ(list.visiblePointCount, 1);
    EXPECT_EQ(list.fadingPointCount, 2);
    EXPECT_EQ(list.entries[2].type, kLightSpot) << "visible spot lights before visible point lights";
    EXPECT_EQ(list.entries[3].lightData->ownerInstanceID, visible->GetInstanceID());

    const CameraLightEntry* v = lct::FindEntry(list, visible);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->isVisible, 1);
    EXPECT_EQ(v->fade, 1.0f);
    EXPECT_GT(v->screenRects[0][2], 0.0f);
    // The cube around the light spans x in -0.43..0.43 in clip space at its nearest face.
    EXPECT_NEAR(v->screenRects[0][0], 0.5f - 0.2165f, 1e-3f);
    EXPECT_NEAR(v->screenRects[0][2], 0.433f, 1e-3f);
    EXPECT_EQ(v->crossesNearPlane, 0);
    EXPECT_EQ(v->crossesFarPlane, 0);
    EXPECT_EQ(v->castsShadowsThisFrame, 1);

    const CameraLightEntry* fd = lct::FindEntry(list, fading);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->isFading, 1);
    EXPECT_EQ(fd->isVisible, 0);
    EXPECT_NEAR(fd->fade, 0.5f, 1e-3f);
    EXPECT_EQ(fd->screenRects[0][2], 0.0f);
    EXPECT_EQ(fd->crossesFarPlane, 1);

    const CameraLightEntry* b = lct::FindEntry(list, behind);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->isFading, 1) << "a visible light with no screen area fades with weight 1";
    EXPECT_EQ(b->fade, 1.0f);
    EXPECT_EQ(lct::FindEntry(list, culled), nullptr);
    EXPECT_EQ(lct::FindEntry(list, masked), nullptr);

    const CameraLightEntry* s = lct::FindEntry(list, spot);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->isVisible, 1);

    // The list holds one reference per entry until it is cleared.
    const int32_t before = visible->GetLightData().GetRefCount();
    ClearCameraLightList(list);
    EXPECT_EQ(visible->GetLightData().GetRefCount(), before - 1);
    EXPECT_TRUE(list.entries.empty());
}

TEST(LightCulling, TwoEyesGiveTwoRectanglesAndManyLightsRunOnWorkers)
{
    CreateJobQueue("Light culling test", "Worker", 3);
    {
        lct::LightsFixture f;
        for (int i = 0; i < 48; ++i)
            f.Add(kLightPoint, Vector3f(float(i % 8) - 4.0f, float(i / 8) - 3.0f, -20.0f - float(i)), 1.5f);
        CameraCullingParameters p = lct::MakeCamera();
        p.stereo = true;
        Matrix4x4f shifted;
        shifted.SetTranslate(Vector3f(0.5f, 0, 0));
        MultiplyMatrices4x4(p.stereoViewProjection[0], shifted, p.stereoViewProjection[1]);
        CameraLightList list;
        CullLightsForCamera(p, list);
        EXPECT_EQ(list.visiblePointCount, 48);
        ASSERT_EQ(list.entries.size(), f.lights.size());
        for (size_t i = 0; i < list.entries.size(); ++i)
            EXPECT_EQ(list.entries[i].lightData->ownerInstanceID, f.lights[i]->GetInstanceID())
                << "ranges are merged in gathering order";
        for (const CameraLightEntry& e : list.entries)
        {
            EXPECT_EQ(e.eyeCount, 1);
            EXPECT_GT(e.screenRects[0][2], 0.0f);
            EXPECT_GT(e.screenRects[1][2], 0.0f);
            EXPECT_NE(e.screenRects[0][0], e.screenRects[1][0]);
        }
        ClearCameraLightList(list);
    }
    DestroyJobQueue();
}

namespace cullingjobstests
{
RendererSceneNode Node(uint32_t layer, uint32_t flags = 0)
{
    RendererSceneNode n;
    std::memset(&n, 0, sizeof(n));
    n.layer = layer;
    n.cullScene = 1;
    n.flags = flags;
    return n;
}

bool RejectOdd(const RendererSceneNode& node, const AABB&, void*)
{
    return (node.layer & 1) == 0;
}
} // namespace cullingjobstests

TEST(CullingJobs, RenderersAreCulledByMaskFrustumDistanceAndCallbackOverWorkerRanges)
{
    namespace c = cullingjobstests;
    CreateJobQueue("Culling jobs test", "Worker", 3);
    {
        CameraCullingParameters p = lct::MakeCamera();
        p.cullingMask = ~(1u << 7);
        p.layerCullDistances[4] = 30.0f;
        // List 0: a thousand small boxes along the view axis and beside the view, in order.
        dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
        dynamic_array<AABB> bounds(kMemTempAlloc);
        for (int i = 0; i < 1000; ++i)
        {
            nodes.push_back(c::Node(0));
            const float x = (i % 2 == 0) ? 0.0f : 500.0f;
            bounds.push_back(AABB(Vector3f(x, 0, -5.0f - float(i % 90)), Vector3f(0.5f, 0.5f, 0.5f)));
        }
        // List 2: special cases, all inside the frustum.
        dynamic_array<RendererSceneNode> special(kMemTempAlloc);
        dynamic_array<AABB> specialBounds(kMemTempAlloc);
        special.push_back(c::Node(7));                            // masked layer
        special.push_back(c::Node(0, kSceneNodePendingRemovalBit)); // being removed
        special.push_back(c::Node(4));                            // layer with a distance: near
        special.push_back(c::Node(4));                            // far
        special.push_back(c::Node(2));                            // kept
        specialBounds.push_back(AABB(Vector3f(0, 0, -10), Vector3f(1, 1, 1)));
        specialBounds.push_back(AABB(Vector3f(0, 0, -10), Vector3f(1, 1, 1)));
        specialBounds.push_back(AABB(Vector3f(0, 0, -20), Vector3f(1, 1, 1)));
        specialBounds.push_back(AABB(Vector3f(0, 0, -40), Vector3f(1, 1, 1)));
        specialBounds.push_back(AABB(Vector3f(0, 0, -10), Vector3f(1, 1, 1)));
        CullingRendererList lists[5];
        lists[0] = CullingRendererList{nodes.data(), bounds.data(), nullptr, uint32_t(nodes.size())};
        lists[2] = CullingRendererList{special.data(), specialBounds.data(), nullptr, uint32_t(special.size())};

        RendererCullingResults results;
        JobFence fence;
        ScheduleRendererCulling(fence, JobFence(), lists, p, results);
        SyncFence(fence);
        ASSERT_EQ(results.lists[0].visible.size(), 500u);
        for (size_t i = 0; i < 500; ++i)
            EXPECT_EQ(results.lists[0].visible[i], int32_t(i * 2)) << "ranges packed in order";
        EXPECT_TRUE(results.lists[1].visible.empty());
        ASSERT_EQ(results.lists[2].visible.size(), 2u);
        EXPECT_EQ(results.lists[2].visible[0], 2);
        EXPECT_EQ(results.lists[2].visible[1], 4);

        results.customCulling = &c::RejectOdd;
        special[4].layer = 3;
        ScheduleRendererCulling(fence, JobFence(), lists, p, results);
        SyncFence(fence);
        ASSERT_EQ(results.lists[2].visible.size(), 1u) << "the custom callback culls the odd layer";
        ReleaseRendererCullingResults(results);

        // Shadow casters of a directional light shining along the view: casters behind the
        // camera throw into the view, those beside it do not; non-casting nodes never count.
        SharedLightData* sun = SharedLightData::Create(kMemDefault);
        sun->m_Type = kLightDirectional;
        sun->localToWorld.SetBasis(Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, -1));
        dynamic_array<RendererSceneNode> casterNodes(kMemTempAlloc);
        dynamic_array<AABB> casterBounds(kMemTempAlloc);
        casterNodes.push_back(c::Node(0, 1u << kSceneNodeShadowShift));
        casterNodes.push_back(c::Node(0, 1u << kSceneNodeShadowShift));
        casterNodes.push_back(c::Node(0, 0));
        casterBounds.push_back(AABB(Vector3f(0, 0, 20), Vector3f(1, 1, 1)));
        casterBounds.push_back(AABB(Vector3f(400, 0, 20), Vector3f(1, 1, 1)));
        casterBounds.push_back(AABB(Vector3f(0, 0, 20), Vector3f(1, 1, 1)));
        CullingRendererList casterLists[5];
        casterLists[1] = CullingRendererList{casterNodes.data(), casterBounds.data(), nullptr, 3};
        ShadowCasterCullingRecord record;
        record.light = sun;
        JobFence casterFence;
        ScheduleShadowCasterCulling(casterFence, &record, 1, casterLists, p);
        SyncFence(casterFence);
        EXPECT_EQ(record.casterPlanes.count, 5);
        ASSERT_EQ(record.casters[1].visible.size(), 1u);
        EXPECT_EQ(record.casters[1].visible[0], 0);
        const MinMaxAABB box = GetShadowCasterBounds(record);
        EXPECT_EQ(box.min.z, 19.0f);
        EXPECT_EQ(box.max.x, 1.0f);
        ReleaseShadowCasterCulling(&record, 1);
        sun->Release();
    }
    DestroyJobQueue();
}

// The immediate form (the caller with helpers) answers what the scheduled jobs answer, in list
// order, over lists long enough that several threads claim chunks of them.
TEST(CullingJobs, ImmediateCullingKeepsTheScheduledListsInOrder)
{
    namespace c = cullingjobstests;
    CreateJobQueue("Culling jobs test", "Worker", 3);
    {
        CameraCullingParameters p = lct::MakeCamera();
        p.cullingMask = ~(1u << 7);
        p.layerCullDistances[4] = 30.0f;
        dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
        dynamic_array<AABB> bounds(kMemTempAlloc);
        for (int i = 0; i < 20000; ++i)
        {
            // Every kind of rejection in a pattern that does not line up with the chunks.
            const uint32_t layer = i % 7 == 0 ? 7u : (i % 5 == 0 ? 4u : uint32_t(i % 3));
            nodes.push_back(c::Node(layer, i % 11 == 0 ? kSceneNodePendingRemovalBit : 0u));
            const float x = (i % 13 == 0) ? 500.0f : 0.0f;
            bounds.push_back(AABB(Vector3f(x, 0, -5.0f - float(i % 90)), Vector3f(0.5f, 0.5f, 0.5f)));
        }
        CullingRendererList lists[5];
        lists[1] = CullingRendererList{nodes.data(), bounds.data(), nullptr, uint32_t(nodes.size())};
        lists[3] = CullingRendererList{nodes.data(), bounds.data(), nullptr, 300};
        for (CustomRendererCullingFunction custom : {CustomRendererCullingFunction(nullptr), &c::RejectOdd})
        {
            RendererCullingResults scheduled;
            scheduled.customCulling = custom;
            JobFence fence;
            ScheduleRendererCulling(fence, JobFence(), lists, p, scheduled);
            SyncFence(fence);
            dynamic_array<int32_t> immediate[5];
            RunRendererCulling(lists, p, immediate, custom, nullptr);
            ASSERT_GT(scheduled.lists[1].visible.size(), 1000u);
            for (int l = 0; l < 5; ++l)
            {
                ASSERT_EQ(immediate[l].size(), scheduled.lists[l].visible.size()) << "list " << l;
                for (size_t i = 0; i < immediate[l].size(); ++i)
                    ASSERT_EQ(immediate[l][i], scheduled.lists[l].visible[i]) << "list " << l << " entry " << i;
            }
            ReleaseRendererCullingResults(scheduled);
        }
    }
    DestroyJobQueue();
}

// The immediate form tests four boxes at once; its answers match the one-box test to the last
// bit: boxes exactly touching a plane or the layer's distance, just past them, NaN bounds and
// distances, scene masks, every plane count, planar and spherical layer distances, and lists whose
// length is no multiple of four.
TEST(CullingJobs, ImmediateCullingOfFourBoxesAtOnceMatchesTheOneBoxTestOnEdges)
{
    namespace c = cullingjobstests;
    CreateJobQueue("Culling jobs test", "Worker", 1);
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        CameraCullingParameters base = lct::MakeCamera();
        base.layerCullDistances[2] = 20.0f;
        base.layerCullDistances[3] = nan;
        base.layerCullDistances[5] = -1.0f;
        dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
        dynamic_array<AABB> bounds(kMemTempAlloc);
        const Vector3f extent(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < 1031; ++i)
        {
            const uint32_t layer = uint32_t(i % 6);
            RendererSceneNode node = c::Node(layer);
            node.cullScene = i % 9 == 0 ? 2u : 1u;
            nodes.push_back(node);
            const float z = -1.0f - float(i % 25);
            Vector3f centre(0.0f, 0.0f, z);
            switch (i % 8)
            {
            case 0: // exactly on the left plane's outside by the box's reach, or just past it
            case 1:
            {
                const Plane& left = base.cullingPlanes[0];
                centre = Vector3f(0.0f, 0.0f, z);
                const float d = left.GetDistanceToPoint(centre);
                const float reach = std::fabs(left.normal.x) * extent.x + std::fabs(left.normal.y) * extent.y +
                                    std::fabs(left.normal.z) * extent.z;
                centre = centre - left.normal * (d + reach + (i % 8 == 1 ? 1e-4f : 0.0f));
                break;
            }
            case 2: // at the layer's distance (layer 2: 20)
                centre = Vector3f(0.0f, 0.0f, -20.0f - float(i % 3) * 1e-5f);
                break;
            case 3:
                centre = Vector3f(nan, 0.0f, z);
                break;
            case 4:
                centre = Vector3f(0.0f, nan, nan);
                break;
            default:
                centre = Vector3f(float(i % 7) * 4.0f - 12.0f, 0.0f, z);
                break;
            }
            // Runs wholly beside the view (the side planes alone reject them), and wholly
            // behind the camera (only the near plane does).
            if (i >= 600 && i < 640)
                centre = Vector3f(i < 620 ? 500.0f : -500.0f, 0.0f, z);
            if (i >= 700 && i < 720)
                centre = Vector3f(0.0f, 0.0f, 50.0f);
            bounds.push_back(AABB(centre, extent));
        }
        SceneCullingParameters scene;
        scene.sceneMask = 1;
        for (bool spherical : {false, true})
        for (int planeCount : {6, 5, 4, 1, 0})
            for (const SceneCullingParameters* sceneCulling : {(const SceneCullingParameters*)nullptr,
                                                               (const SceneCullingParameters*)&scene})
            {
                CameraCullingParameters p = base;
                p.layerCullSpherical = spherical;
                p.cullingPlaneCount = planeCount;
                p.sceneCulling = sceneCulling;
                CullingRendererList lists[5];
                lists[0] = CullingRendererList{nodes.data(), bounds.data(), nullptr, uint32_t(nodes.size())};
                lists[2] = CullingRendererList{nodes.data(), bounds.data(), nullptr, 7};
                RendererCullingResults scheduled;
                JobFence fence;
                ScheduleRendererCulling(fence, JobFence(), lists, p, scheduled);
                SyncFence(fence);
                dynamic_array<int32_t> immediate[5];
                RunRendererCulling(lists, p, immediate);
                if (planeCount == 6 && sceneCulling == nullptr)
                {
                    // The cases really sit on both sides of the edges.
                    ASSERT_GT(scheduled.lists[0].visible.size(), 100u);
                    ASSERT_LT(scheduled.lists[0].visible.size(), 900u);
                }
                for (int l = 0; l < 5; ++l)
                {
                    ASSERT_EQ(immediate[l].size(), scheduled.lists[l].visible.size())
                        << "planes " << planeCount << " list " << l;
                    for (size_t i = 0; i < immediate[l].size(); ++i)
                        ASSERT_EQ(immediate[l][i], scheduled.lists[l].visible[i]) << "planes " << planeCount;
                }
                ReleaseRendererCullingResults(scheduled);
            }
    }
    DestroyJobQueue();
}

TEST(CameraCulling, ParametersFromACameraKeepAStandardCullingMatrixAndReplaceAnOblique)
{
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    t->SetPosition(Vector3f(1, 2, 3));
    camera->SetNear(0.5f);
    camera->SetFar(200.0f);

    SceneCullingParameters scene;
    CameraCullingParameters p;
    FillCameraCullingParameters(*camera, &scene, true, 60.0f, p);
    EXPECT_EQ(p.sceneCulling, &scene);
    EXPECT_EQ(p.position.x, 1.0f);
    EXPECT_EQ(p.position.z, 3.0f);
    // Camera space looks down its negative z axis, which is the transform's forward (+z).
    EXPECT_NEAR(p.forward.z, 1.0f, 1e-6f);
    EXPECT_NEAR(p.shadowDistanceRatio, 60.0f / 200.0f, 1e-6f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p.cullingMatrix[i], camera->GetCullingMatrix()[i]) << "a standard projection is kept";
    EXPECT_TRUE(p.useShadowCullingSphere);
    EXPECT_NEAR(p.shadowCullingSphereCenter.z, 3.0f + 0.4f * (1.0f - 60.0f / 180.0f) * 60.0f, 1e-3f);
    // The far plane of the shadow planes sits at the shadow distance.
    EXPECT_NEAR(p.shadowCullingPlanes[5].GetDistanceToPoint(Vector3f(1, 2, 3 + 60.0f)), 0.0f, 1e-3f);
    EXPECT_NEAR(p.cullingPlanes[5].GetDistanceToPoint(Vector3f(1, 2, 3 + 200.0f)), 0.0f, 1e-2f);
    EXPECT_GT(p.cullingPlanes[4].GetDistanceToPoint(Vector3f(1, 2, 13)), 0.0f) << "in front is inside";

    // A skewed culling matrix is replaced by the camera's own perspective.
    Matrix4x4f skew = camera->GetCullingMatrix();
    skew.Get(0, 2) += 0.7f;
    camera->SetCullingMatrix(skew);
    FillCameraCullingParameters(*camera, &scene, false, 60.0f, p);
    EXPECT_NE(p.cullingMatrix.Get(0, 2), skew.Get(0, 2));
    Matrix4x4f standard;
    standard.SetPerspective(camera->GetFov(), camera->GetAspect(), 0.5f, 200.0f);
    Matrix4x4f expected;
    MultiplyMatrices4x4(standard, camera->GetWorldToCameraMatrix(), expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(p.cullingMatrix[i], expected[i], 1e-5f) << i;
    EXPECT_FALSE(p.useShadowCullingSphere);
    DestroyObjectImmediate(go, true);
}

// With the shadow culling sphere in use, a light casts shadows only when its bounds also reach
// the shadow culling planes; lights outside them stay visible but cast none.
TEST(LightCulling, ShadowsNeedTheLightBoundsInsideTheShadowVolume)
{
    lct::LightsFixture f;
    Light* left = f.Add(kLightPoint, Vector3f(-3, 0, -10), 2.0f);
    Light* right = f.Add(kLightPoint, Vector3f(3, 0, -10), 2.0f);
    CameraCullingParameters p = lct::MakeCamera();
    FillShadowCullingSphere(p, true);
    // A narrower shadow volume on the left: only x >= 1.5 is inside it.
    p.shadowCullingPlanes[0] = Plane(Vector3f(1, 0, 0), -1.5f);
    CameraLightList list;
    CullLightsForCamera(p, list);
    const CameraLightEntry* l = lct::FindEntry(list, left);
    const CameraLightEntry* r = lct::FindEntry(list, right);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(l->isVisible, 1);
    EXPECT_EQ(l->castsShadowsThisFrame, 0) << "its bounds end at x = -1";
    EXPECT_EQ(r->castsShadowsThisFrame, 1);
    // Without the sphere the volume is not consulted.
    CameraCullingParameters noSphere = lct::MakeCamera();
    noSphere.shadowCullingPlanes[0] = p.shadowCullingPlanes[0];
    CameraLightList plain;
    CullLightsForCamera(noSphere, plain);
    ASSERT_NE(lct::FindEntry(plain, left), nullptr);
    EXPECT_EQ(lct::FindEntry(plain, left)->castsShadowsThisFrame, 1);
}

namespace occlusionquerytests
{
// A module that records the query jobs and fails the ones listed in `failing`.
class FakeUmbra final : public IUmbra
{
public:
    std::atomic<int> queries{0};
    std::atomic<uint32_t> jobMask{0};
    // Written by every query job (workers included).
    std::atomic<int> jobCountSeen{0};
    uint32_t failing = 0;
    int made = 0, destroyed = 0, combined = 0;
    occl::Visibility* const first = reinterpret_cast<occl::Visibility*>(uintptr_t(0x1000));

    occl::OcclusionData* LoadOcclusionData(const void*, size_t) override { return nullptr; }
    void UnloadOcclusionData(occl::OcclusionData*) override {}
    size_t GetOcclusionDataSize(const occl::OcclusionData*) override { return 0; }
    int32_t GetObjectCount(const occl::OcclusionData*) override { return 0; }
    int32_t GetObjectUserID(const occl::OcclusionData*, int32_t) override { return 0; }
    occl::ShadowCullingContext* CreateShadowCullingContext() override { return nullptr; }
    void DestroyShadowCullingContext(occl::ShadowCullingContext*) override {}
    const occl::OcclusionBuffer* GetOcclusionBuffer(const occl::Visibility*) override { return nullptr; }
    occl::Visibility* CreateVisibility(const occl::OcclusionData*, int32_t*, MemLabelId) override
    {
        ++made;
        return reinterpret_cast<occl::Visibility*>(uintptr_t(0x2000 + made));
    }
    void DestroyVisibility(occl::Visibility* v, bool, MemLabelId) override
    {
        EXPECT_NE(v, first) << "the camera's own visibility is never released";
        ++destroyed;
    }
    void SetPortalState(const occl::OcclusionData*, uint32_t*, int32_t, bool) override {}
    uint32_t* CreatePortalStates(const occl::OcclusionData*) override { return nullptr; }
    uint32_t CullSphereRange(UmbraSphereCullJob&, const UmbraCullRange&) override { return 0; }
    uint32_t CullRendererRange(UmbraRendererCullJob&, const UmbraCullRange&, void*) override { return 0; }
    void CombineVisibilities(UmbraCameraOcclusion&, const occl::OcclusionData*, occl::Visibility* const* v,
                             int32_t count) override
    {
        EXPECT_EQ(v[0], first);
        EXPECT_EQ(count, jobCountSeen.load());
        ++combined;
    }
    bool QueryPortalVisibility(occl::Visibility*, const UmbraCullingInput&, uint32_t, int32_t jobIndex,
                               int32_t jobCount) override
    {
        queries.fetch_add(1);
        jobMask.fetch_or(1u << jobIndex);
        jobCountSeen = jobCount;
        return (failing >> jobIndex) & 1u;
    }
    int32_t ComputeShadowCasterCulling(occl::ShadowCullingContext*, const occl::Visibility*, const UmbraCullingInput&,
                                       const Vector3f&, const Vector3f*, int32_t) override
    {
        return 0;
    }
    void CullShadowCasters(const AABB*, const void*, OcclusionIndexList&) override {}
    void MarkVisibleByOcclusion(const float*, const occl::OcclusionBuffer*, int32_t, int32_t, uint8_t*, uint8_t,
                                bool) override
    {
    }
};
} // namespace occlusionquerytests

// Six query jobs on a queue of 3 or more workers (one when asked, or on a smaller queue); extra
// visibilities made and released; a failing job turns occlusion off without merging.
TEST(CullingJobs, OcclusionQueryJobsCombineOrTurnOcclusionOff)
{
    namespace o = occlusionquerytests;
    struct Case
    {
        int workers;
        bool single;
        uint32_t failing;
        int jobs;
        bool off;
    };
    const Case cases[] = {{3, false, 0, 6, false}, {3, true, 0, 1, false}, {2, false, 0, 1, false},
                          {4, false, 1u << 4, 6, true}, {2, false, 1, 1, true}};
    for (const Case& c : cases)
    {
        CreateJobQueue("Occlusion query test", "Worker", c.workers);
        o::FakeUmbra umbra;
        umbra.failing = c.failing;
        IUmbra* before = GetIUmbra();
        SetIUmbra(&umbra);
        UmbraCullingInput input;
        UmbraCameraOcclusion block;
        block.visibility = umbra.first;
        OcclusionQueryRequest request;
        request.input = &input;
        request.block = &block;
        request.singleJob = c.single;
        JobFence fence;
        ASSERT_TRUE(ScheduleOcclusionQuery(fence, request));
        SyncFence(fence);
        EXPECT_EQ(request.jobCount, c.jobs) << c.workers;
        EXPECT_EQ(umbra.queries.load(), c.jobs);
        EXPECT_EQ(umbra.jobMask.load(), (1u << c.jobs) - 1u);
        EXPECT_EQ(umbra.made, c.jobs - 1);
        EXPECT_EQ(umbra.destroyed, c.jobs - 1);
        EXPECT_EQ(request.occlusionCullingOff, c.off);
        EXPECT_EQ(umbra.combined, c.off ? 0 : 1);
        SetIUmbra(before);
        DestroyJobQueue();
    }
    // Without the module, or without the camera's visibility, nothing is scheduled.
    IUmbra* before = GetIUmbra();
    SetIUmbra(nullptr);
    OcclusionQueryRequest none;
    JobFence fence;
    EXPECT_FALSE(ScheduleOcclusionQuery(fence, none));
    EXPECT_TRUE(none.occlusionCullingOff);
    SetIUmbra(before);
}

namespace cullingjobstests
{
// One camera pose of the layer-distance table.
struct LayerRow
{
    const char* what;
    Vector3f position;
    float yawDegrees;
    bool orthographic;
    bool spherical;
    float farClip;
    float layer3Distance; // layer 0 keeps 0: the far plane alone
};
} // namespace cullingjobstests

// The camera's own renderer culling (its culling parameters through the scene cull) against a
// model in doubles written from what a game sets: a renderer is kept when its box reaches inside
// all six planes of the camera's clip volume, its layer is in the culling mask, and its centre
// lies within its layer's distance (ahead of the camera along its view, or from it when
// spherical; 0 or less: the far plane alone). Poses away from the origin and turned, since a
// game's camera is never at the origin.
TEST(CullingJobs, LayerDistancesAndMasksOfAPlacedCameraFollowTheModel)
{
    namespace c = cullingjobstests;
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const c::LayerRow rows[] = {
        {"at the origin", Vector3f(0, 0, 0), 0, false, false, 1000, 30},
        {"moved ahead", Vector3f(0, 0, 100), 0, false, false, 1000, 30},
        {"behind the origin", Vector3f(0, 0, -500), 0, false, false, 1000, 30},
        {"behind the origin, the far plane alone", Vector3f(0, 0, -700), 0, false, false, 1000, 0},
        {"turned and moved", Vector3f(50, 3, 20), 90, false, false, 400, 45},
        {"turned back and moved", Vector3f(-40, 0, 300), 200, false, false, 600, 80},
        {"spherical at the origin", Vector3f(0, 0, 0), 0, false, true, 1000, 30},
        {"spherical moved and turned", Vector3f(20, 0, 150), 35, false, true, 500, 60},
        {"a negative distance", Vector3f(0, 0, 100), 0, false, false, 1000, -20},
        {"orthographic moved", Vector3f(10, 0, -250), 0, true, false, 300, 40},
    };
    int failedRows = 0;
    for (const c::LayerRow& row : rows)
    {
        SCOPED_TRACE(row.what);
        t->SetPosition(row.position);
        t->SetRotation(EulerToQuaternion(Vector3f(0, row.yawDegrees * 3.14159265f / 180.0f, 0)));
        camera->SetOrthographic(row.orthographic);
        camera->SetOrthographicSize(20.0f);
        camera->SetFar(row.farClip);
        camera->SetAspect(1.0f);
        camera->SetLayerCullSpherical(row.spherical);
        camera->SetCullingMask(~(1u << 5));
        float distances[32] = {};
        distances[3] = row.layer3Distance;
        camera->SetLayerCullDistances(distances);

        // Boxes ahead of the camera from 2 to 1200, beside the view axis by up to 24, on the
        // layers 0, 3 and the masked 5, and some behind it.
        const Vector3f forward = t->TransformDirection(Vector3f(0, 0, 1));
        const Vector3f right = t->TransformDirection(Vector3f(1, 0, 0));
        dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
        dynamic_array<AABB> bounds(kMemTempAlloc);
        for (int i = 0; i < 600; ++i)
        {
            const float ahead = i % 10 == 9 ? -3.0f - float(i) : 2.0f + float(i) * 2.0f;
            const float side = float((i * 7) % 13) * 4.0f - 24.0f;
            const uint32_t layer = i % 3 == 0 ? 0u : (i % 3 == 1 ? 3u : (i % 9 == 2 ? 5u : 3u));
            nodes.push_back(c::Node(layer));
            bounds.push_back(AABB(row.position + forward * ahead + right * side + Vector3f(0, float(i % 5) - 2.0f, 0),
                                  Vector3f(0.5f, 0.5f, 0.5f)));
        }
        CullingParameters parameters;
        camera->FillCullingParameters(parameters, 0);
        parameters.sceneMask = 0;
        parameters.lists[0] = CullingRendererList{nodes.data(), bounds.data(), nullptr, uint32_t(nodes.size())};
        CullResults results;
        CullSceneForCamera(parameters, results);

        const Matrix4x4f& m = camera->GetCullingMatrix();
        int mismatches = 0, kept = 0, judged = 0;
        for (size_t i = 0; i < nodes.size(); ++i)
        {
            const AABB& b = bounds[i];
            const double cx = b.center.x, cy = b.center.y, cz = b.center.z;
            double margin = 1e30;
            bool inside = true;
            for (int axis = 0; axis < 3; ++axis)
                for (double sign : {1.0, -1.0})
                {
                    double n[4];
                    for (int k = 0; k < 4; ++k)
                        n[k] = double(m.Get(3, k)) + sign * double(m.Get(axis, k));
                    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    const double reach = std::fabs(n[0]) * b.extent.x + std::fabs(n[1]) * b.extent.y +
                                         std::fabs(n[2]) * b.extent.z;
                    const double s = (n[0] * cx + n[1] * cy + n[2] * cz + n[3] + reach) / length;
                    inside &= s >= 0.0;
                    margin = std::min(margin, std::fabs(s));
                }
            const double limit = nodes[i].layer == 3 ? row.layer3Distance : 0.0;
            const double dx = cx - row.position.x, dy = cy - row.position.y, dz = cz - row.position.z;
            const double distance = row.spherical ? std::sqrt(dx * dx + dy * dy + dz * dz)
                                                  : dx * forward.x + dy * forward.y + dz * forward.z;
            const bool near = limit <= 0.0 || distance <= limit;
            if (limit > 0.0)
                margin = std::min(margin, std::fabs(distance - limit));
            const bool expected = inside && near && nodes[i].layer != 5;
            if (margin < 1e-3)
                continue; // on an edge: either answer
            ++judged;
            kept += expected ? 1 : 0;
            const bool got = std::find(results.visible[0].begin(), results.visible[0].end(), int32_t(i)) !=
                             results.visible[0].end();
            if (got != expected)
                ++mismatches;
        }
        EXPECT_GT(judged, 550);
        EXPECT_GT(kept, 20) << "the row keeps something";
        EXPECT_LT(kept, judged - 20) << "the row culls something";
        EXPECT_EQ(mismatches, 0);
        failedRows += mismatches != 0 ? 1 : 0;
    }
    EXPECT_EQ(failedRows, 0) << "rows culled otherwise than the model";
    DestroyObjectImmediate(go, true);
}

// The far end of the planar layer rule, and cameras whose view or projection a script set: a layer
// without a distance is culled by the clip volume alone (a large box whose centre lies past the far
// plane but which reaches inside is kept, as the far plane keeps it), and a limited layer is
// measured from where the camera views, whatever far its projection holds (a script's projection
// may end nearer or farther than the camera's far value, or nowhere).
TEST(CullingJobs, PlanarLayerDistancesEndAtTheClipVolumeOfScriptSetMatrices)
{
    namespace c = cullingjobstests;
    GameObject* go = static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    Transform* t = static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    go->AddComponentInternal(camera);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* what;
        float transformZ; // the transform's place on the z axis (the camera looks along +z)
        bool customView;
        float eyeZ;          // where a script's view puts the eye
        float projectionFar; // a script's projection's far (0: none set; infinite: far-less)
        float farClip;
        float layer3Distance;
    };
    const Row rows[] = {
        {"at the origin", 0, false, 0, 0, 1000, 30},
        {"moved ahead", 300, false, 300, 0, 1000, 30},
        {"behind the origin", -600, false, -600, 0, 500, 40},
        {"a script's projection, the view from the transform", 100, false, 100, 400, 1000, 30},
        {"a script's view at the transform", 100, true, 100, 0, 1000, 30},
        {"a script's view and a nearer projection", 100, true, 100, 400, 1000, 30},
        {"a script's view and a farther projection", 100, true, 100, 2000, 1000, 30},
        {"a script's view away from the transform", 0, true, 250, 600, 1000, 30},
        {"a script's view and a far-less projection", 50, true, 50, inf, 1000, 30},
    };
    int failedRows = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        camera->ResetWorldToCameraMatrix();
        camera->ResetProjectionMatrix();
        t->SetPosition(Vector3f(0, 0, row.transformZ));
        t->SetRotation(Quaternionf(0, 0, 0, 1));
        camera->SetFar(row.farClip);
        camera->SetAspect(1.0f);
        camera->SetLayerCullSpherical(false);
        float distances[32] = {};
        distances[3] = row.layer3Distance;
        camera->SetLayerCullDistances(distances);
        if (row.customView)
        {
            Matrix4x4f view; // the eye at (0, 0, eyeZ) looking along +z
            view.SetIdentity();
            view.Get(2, 2) = -1.0f;
            view.Get(2, 3) = row.eyeZ;
            camera->SetWorldToCameraMatrix(view);
        }
        if (row.projectionFar != 0.0f)
        {
            Matrix4x4f projection;
            if (std::isinf(row.projectionFar))
            {
                const float f = 1.0f / std::tan(30.0f * 3.14159265f / 180.0f);
                projection.SetIdentity();
                projection.Get(0, 0) = f;
                projection.Get(1, 1) = f;
                projection.Get(2, 2) = -1.0f;
                projection.Get(2, 3) = -0.6f;
                projection.Get(3, 2) = -1.0f;
                projection.Get(3, 3) = 0.0f;
            }
            else
                projection.SetPerspective(60.0f, 1.0f, 0.3f, row.projectionFar);
            camera->SetProjectionMatrix(projection);
        }
        // The camera's clip volume ends at its far value unless a script's view and projection
        // both hold (then at the projection's far).
        const float far = row.customView && row.projectionFar != 0.0f ? row.projectionFar : row.farClip;
        struct Box
        {
            uint32_t layer;
            float ahead; // from the eye along the view
            float extent;
            bool kept;
        };
        std::vector<Box> boxes = {
            {3, row.layer3Distance - 5, 0.5f, true},
            {3, row.layer3Distance + 5, 0.5f, false},
            {0, 20, 0.5f, true},
            {0, row.layer3Distance + 5, 0.5f, true},
        };
        if (std::isfinite(far))
        {
            boxes.push_back({0, far - 50, 0.5f, true});
            boxes.push_back({0, far + 10, 40, true}); // reaches 30 inside the far plane
            boxes.push_back({0, far + 100, 1, false});
        }
        else
            boxes.push_back({0, 1e5f, 0.5f, true});
        dynamic_array<RendererSceneNode> nodes(kMemTempAlloc);
        dynamic_array<AABB> bounds(kMemTempAlloc);
        for (const Box& b : boxes)
        {
            nodes.push_back(c::Node(b.layer));
            bounds.push_back(AABB(Vector3f(0, 0, row.eyeZ + b.ahead), Vector3f(b.extent, b.extent, b.extent)));
        }
        CullingParameters parameters;
        camera->FillCullingParameters(parameters, 0);
        parameters.sceneMask = 0;
        parameters.lists[0] = CullingRendererList{nodes.data(), bounds.data(), nullptr, uint32_t(nodes.size())};
        CullResults results;
        CullSceneForCamera(parameters, results);
        int mismatches = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            const bool got = std::find(results.visible[0].begin(), results.visible[0].end(), int32_t(i)) !=
                             results.visible[0].end();
            EXPECT_EQ(got, boxes[i].kept) << "layer " << boxes[i].layer << ", " << boxes[i].ahead << " ahead";
            mismatches += got != boxes[i].kept ? 1 : 0;
        }
        failedRows += mismatches != 0 ? 1 : 0;
    }
    EXPECT_EQ(failedRows, 0) << "rows culled otherwise than the rule";
    DestroyObjectImmediate(go, true);
}

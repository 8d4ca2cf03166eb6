// The occlusion-culling module over the kit stand-in: refused data, portal states, visibilities
// and their merge, shadow-caster regions, sphere marking and the module's registration.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "engine/core/geometry/AABB.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/graphics/culling/OcclusionKit.h"
#include "engine/graphics/shadows/UmbraModule.h"
#include "engine/lighting/ShadowCasterCulling.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/player/ModuleCallbacks.h"
#include "platform/occlusion/OcclusionKit.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

namespace umbramoduletests
{
const char kDeprecated[] = "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.";

occl::OcclusionData* MakeData(int32_t objects, int32_t clusters, int32_t portals)
{
    occl::DataDescription d;
    d.objectCount = objects;
    d.clusterCount = clusters;
    d.portalCount = portals;
    return occl::BuildOcclusionData(d);
}

std::vector<int32_t> Objects(const occl::Visibility& v)
{
    return std::vector<int32_t>(v.GetObjects()->GetPtr(), v.GetObjects()->GetPtr() + v.GetObjects()->GetSize());
}
} // namespace umbramoduletests

TEST(UmbraModule, DataBytesAreRefusedWithTheDeprecationWarning)
{
    namespace c = umbramoduletests;
    graphics_tests::GfxLogCapture log;
    UmbraModule module;
    const uint8_t bytes[16] = {1, 2, 3, 4};
    EXPECT_EQ(module.LoadOcclusionData(bytes, 0), nullptr);
    EXPECT_EQ(module.LoadOcclusionData(nullptr, 16), nullptr);
    EXPECT_EQ(log.Count(c::kDeprecated), 0) << "no bytes: nothing to report";
    EXPECT_EQ(module.LoadOcclusionData(bytes, sizeof(bytes)), nullptr);
    EXPECT_EQ(module.LoadOcclusionData(bytes, sizeof(bytes)), nullptr);
    EXPECT_EQ(log.Count(c::kDeprecated), 2) << "once per load";
    EXPECT_EQ(module.GetOcclusionDataSize(nullptr), 0u);
    EXPECT_EQ(module.GetObjectCount(nullptr), 0);
    EXPECT_EQ(module.GetObjectUserID(nullptr, 0), -1);
    EXPECT_EQ(module.CreatePortalStates(nullptr), nullptr);
    module.UnloadOcclusionData(nullptr);
}

TEST(UmbraModule, PortalStatesRefuseIndicesOutsideTheData)
{
    namespace c = umbramoduletests;
    graphics_tests::GfxLogCapture log;
    UmbraModule module;
    occl::OcclusionData* data = c::MakeData(4, 2, 3);
    uint32_t states[1] = {0};
    module.SetPortalState(data, states, 1, true);
    module.SetPortalState(data, states, 2, true);
    EXPECT_EQ(states[0], 6u);
    module.SetPortalState(data, states, 2, false);
    EXPECT_EQ(states[0], 2u);
    module.SetPortalState(data, states, 3, true);
    EXPECT_EQ(log.Count("Invalid portal index"), 1);
    EXPECT_EQ(states[0], 2u);
    module.SetPortalState(nullptr, states, 9, true);
    EXPECT_EQ(log.Count("Invalid portal index"), 1) << "no data: nothing happens";
    // Data without portals: no state vector.
    occl::OcclusionData* none = c::MakeData(4, 2, 0);
    EXPECT_EQ(module.CreatePortalStates(none), nullptr);
    // No scene's portals known (no scene hook): none either.
    EXPECT_EQ(module.CreatePortalStates(data), nullptr);
    occl::ReleaseOcclusionData(none);
    occl::ReleaseOcclusionData(data);
}

TEST(UmbraModule, VisibilitiesMergeObjectsClustersAndBuffers)
{
    namespace c = umbramoduletests;
    UmbraModule module;
    occl::OcclusionData* data = c::MakeData(8, 4, 0);
    occl::Visibility* v[3];
    for (occl::Visibility*& p : v)
        p = module.CreateVisibility(data, nullptr, kMemTempJobAlloc);
    ASSERT_EQ(v[0]->GetObjects()->GetCapacity(), 8);
    ASSERT_EQ(v[0]->GetClusters()->GetCapacity(), 4);
    EXPECT_TRUE(v[0]->GetBuffer()->IsEmpty());
    const int32_t lists[3][3] = {{5, 1, -1}, {1, 7, 5}, {2, 7, -1}};
    for (int i = 0; i < 3; ++i)
        for (int32_t o : lists[i])
            if (o >= 0)
                v[i]->GetObjects()->PushBack(o);
    v[1]->GetClusters()->PushBack(3);
    v[2]->GetClusters()->PushBack(3);
    v[2]->GetClusters()->PushBack(0);
    const float mn[3] = {0, 0, 0}, mx[3] = {1, 1, 1};
    v[2]->GetBuffer()->AddRegion(mn, mx);
    int32_t visible[8] = {};
    UmbraCameraOcclusion block;
    block.visibleObjects = visible;
    block.visibleCapacity = 8;
    block.visibility = v[0];
    // One visibility: only the count.
    module.CombineVisibilities(block, data, v, 1);
    EXPECT_EQ(block.visibleCount, 2u);
    module.CombineVisibilities(block, data, v, 3);
    EXPECT_EQ(std::vector<int32_t>(visible, visible + block.visibleCount), (std::vector<int32_t>{5, 1, 7, 2}));
    EXPECT_EQ(v[0]->GetObjects()->GetSize(), 4);
    EXPECT_EQ(v[0]->GetClusters()->GetSize(), 2);
    // The empty first buffer took the third's region: boxes away from it are now hidden.
    const occl::OcclusionBuffer* buffer = module.GetOcclusionBuffer(v[0]);
    const float far[3] = {10, 10, 10}, farMax[3] = {11, 11, 11};
    EXPECT_TRUE(buffer->IsBoxVisible(mn, mx));
    EXPECT_FALSE(buffer->IsBoxVisible(far, farMax));
    for (occl::Visibility* p : v)
        module.DestroyVisibility(p, true, kMemTempJobAlloc);
    module.DestroyVisibility(nullptr, true, kMemTempJobAlloc);
    occl::ReleaseOcclusionData(data);
}

TEST(UmbraModule, ShadowCasterRegionKeepsCastersTowardsTheLight)
{
    UmbraModule module;
    occl::ShadowCullingContext* context = module.CreateShadowCullingContext();
    UmbraCullingInput input;
    // One receiver box on the ground; the light shines straight down.
    const Vector3f receivers[2] = {Vector3f(-1, -0.1f, -1), Vector3f(1, 0, 1)};
    module.ComputeShadowCasterCulling(context, nullptr, input, Vector3f(0, -1, 0), receivers, 1);
    EXPECT_EQ(context->GetRegionCount(), 1u);
    const AABB boxes[3] = {AABB(Vector3f(0, 5, 0), Vector3f(0.5f, 0.5f, 0.5f)),
                           AABB(Vector3f(10, 5, 0), Vector3f(0.5f, 0.5f, 0.5f)),
                           AABB(Vector3f(0.5f, 20, 0.5f), Vector3f(0.5f, 0.5f, 0.5f))};
    int32_t indices[3] = {0, 1, 2};
    OcclusionIndexList list;
    list.indices = indices;
    list.capacity = 3;
    list.count = 3;
    module.CullShadowCasters(boxes, context, list);
    EXPECT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 2);
    // The same through the caster culling's occlusion filter.
    SetIUmbra(&module);
    int32_t again[3] = {0, 1, 2};
    EXPECT_EQ(FilterByOcclusion(boxes, context, again, 3), 2u);
    SetIUmbra(nullptr);
    module.DestroyShadowCullingContext(context);
}

TEST(UmbraModule, MarkVisibleByOcclusionSetsAndOptionallyClears)
{
    UmbraModule module;
    occl::Visibility* v = module.CreateVisibility(nullptr, nullptr, kMemTempJobAlloc);
    const float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    v->GetBuffer()->AddRegion(mn, mx);
    const float spheres[3][4] = {{0, 0, 0, 0.5f}, {5, 0, 0, 0.5f}, {1.2f, 0, 0, 0.5f}};
    uint8_t flags[3] = {0, 0x80, 0x80};
    module.MarkVisibleByOcclusion(&spheres[0][0], v->GetBuffer(), 0, 3, flags, 0x80, false);
    EXPECT_EQ(flags[0], 0x80);
    EXPECT_EQ(flags[1], 0x80) << "clearing off never clears";
    module.MarkVisibleByOcclusion(&spheres[0][0], v->GetBuffer(), 0, 3, flags, 0x80, true);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 0x80);
    module.DestroyVisibility(v, true, kMemTempJobAlloc);
}

TEST(UmbraModule, RegistrationMakesTheModuleTheInterfaceUntilCleanup)
{
    ModuleCallbacks callbacks;
    RegisterOcclusionCullingModule(callbacks);
    EXPECT_EQ(GetIUmbra(), nullptr);
    callbacks.initialize.Invoke();
    ASSERT_NE(GetIUmbra(), nullptr);
    // The occlusion data asset now loads through the module: bytes are refused with the warning.
    graphics_tests::GfxLogCapture log;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(GetOcclusionKit().LoadData(bytes, sizeof(bytes)), nullptr);
    EXPECT_EQ(log.Count(umbramoduletests::kDeprecated), 1);
    callbacks.cleanup.Invoke();
    EXPECT_EQ(GetIUmbra(), nullptr);
}

namespace umbramoduletests
{
class StubRenderer : public BaseRenderer
{
public:
    StubRenderer() : BaseRenderer(kRendererMesh) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    int32_t GetMaterial(int) const override { return 0; }
};

RendererSceneNode Node(BaseRenderer* renderer, uint32_t mode)
{
    RendererSceneNode n;
    std::memset(&n, 0, sizeof(n));
    n.renderer = renderer;
    n.cullScene = 1;
    n.flags = mode << kSceneNodeShadowShift;
    return n;
}
} // namespace umbramoduletests

TEST(UmbraModule, OccludedCasterCullingKeepsOnlyCastersOverVisibleReceivers)
{
    namespace c = umbramoduletests;
    CreateJobQueue("Occluded casters", "Worker", 2);
    UmbraModule module;
    SetIUmbra(&module);
    c::StubRenderer renderer;
    // A camera at (0, 5, 20) looking down -z.
    CameraCullingParameters camera;
    Matrix4x4f projection, view;
    projection.SetPerspective(60.0f, 1.0f, 0.3f, 100.0f);
    view.SetTranslate(Vector3f(0, -5, -20));
    camera.worldToCamera = view;
    MultiplyMatrices4x4(projection, view, camera.cullingMatrix);
    InvertMatrix4x4Full(camera.cullingMatrix, camera.inverseCullingMatrix);
    camera.position = Vector3f(0, 5, 20);
    camera.forward = Vector3f(0, 0, -1);
    camera.nearClip = camera.projectionNear = 0.3f;
    camera.farClip = camera.projectionFar = 100.0f;
    camera.shadowDistance = 60.0f;
    camera.shadowDistanceRatio = 0.6f;
    ExtractProjectionPlanes(camera.cullingMatrix, camera.cullingPlanes);
    FillShadowCullingPlanes(camera);
    // List 1: the ground (no caster), a receiver; list 0 (whose entries are not gathered as
    // receivers): a caster over the ground and one beside it.
    std::vector<RendererSceneNode> ground = {c::Node(&renderer, 0)};
    std::vector<AABB> groundBoxes = {AABB(Vector3f(0, -0.05f, 0), Vector3f(2, 0.05f, 2))};
    std::vector<RendererSceneNode> casters = {c::Node(&renderer, 1), c::Node(&renderer, 1)};
    std::vector<AABB> casterBoxes = {AABB(Vector3f(0, 1, 0), Vector3f(0.5f, 0.5f, 0.5f)),
                                     AABB(Vector3f(8, 1, 0), Vector3f(0.5f, 0.5f, 0.5f))};
    CullingRendererList lists[5];
    lists[1] = CullingRendererList{ground.data(), groundBoxes.data(), nullptr, 1};
    lists[0] = CullingRendererList{casters.data(), casterBoxes.data(), nullptr, 2};
    ShadowSceneCulling scene;
    FillShadowSceneCulling(camera, lists, kLayerCullPlanar, scene);
    SharedLightData* sun = SharedLightData::Create(kMemDefault);
    sun->m_Type = kLightDirectional;
    sun->localToWorld.SetBasis(Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0));
    ShadowCasterCullingOutput plain[1];
    plain[0].light.light = sun;
    ScheduleShadowCasterCullingJobs(plain, 1, camera, scene);
    SyncShadowCasterCulling(plain[0]);
    EXPECT_EQ(plain[0].visibleCount[0], 2u) << "by the frustum alone both can cast";
    ShadowCasterCullingOutput occluded[1];
    occluded[0].light.light = sun;
    ScheduleShadowCasterCullingOccluded(occluded, 1, camera, scene, nullptr);
    SyncShadowCasterCulling(occluded[0]);
    ASSERT_EQ(occluded[0].visibleCount[0], 1u);
    EXPECT_EQ(occluded[0].visible[0][0], 0);
    EXPECT_NE(occluded[0].occlusionContext, nullptr);
    ReleaseShadowCasterCullingOutput(plain[0]);
    ReleaseShadowCasterCullingOutput(occluded[0]);
    EXPECT_EQ(occluded[0].occlusionContext, nullptr);
    SetIUmbra(nullptr);
    sun->Release();
    DestroyJobQueue();
}

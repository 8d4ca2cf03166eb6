// Shadow caster culling of 20,000 renderers for one directional and four spot lights, single
// threaded: the caster range job (caster planes, visibility, layer distances, caster eligibility,
// the spot frustum) against a minimal hand loop of the same plane tests over the same boxes.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/CameraMath.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/lighting/ShadowCasterCulling.h"
#include "engine/lighting/SharedLightData.h"

namespace benchshadowculling
{
const int kRendererCount = 20000;

class BenchRenderer : public BaseRenderer
{
public:
    BenchRenderer() : BaseRenderer(kRendererMesh) {}
    uint32_t GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    int32_t GetMaterial(int) const override { return 0; }
};

struct Scene
{
    BenchRenderer renderer;
    std::vector<RendererSceneNode> nodes;
    std::vector<AABB> boxes;
    CameraCullingParameters camera;
    ShadowSceneCulling scene;
    SharedLightData* lights[5] = {};
    ShadowCasterCullingOutput outputs[5];
    Scene()
    {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> xz(-60.0f, 60.0f), y(0.0f, 6.0f);
        for (int i = 0; i < kRendererCount; ++i)
        {
            RendererSceneNode n;
            std::memset(&n, 0, sizeof(n));
            n.renderer = &renderer;
            n.cullScene = 1;
            n.flags = (i % 5 == 0 ? 0u : 1u) << kSceneNodeShadowShift;
            nodes.push_back(n);
            boxes.push_back(AABB(Vector3f(xz(random), y(random), xz(random)), Vector3f(0.5f, 0.5f, 0.5f)));
        }
        Matrix4x4f projection, view;
        projection.SetPerspective(60.0f, 16.0f / 9.0f, 0.3f, 200.0f);
        view.SetTranslate(Vector3f(0, -5, -40));
        camera.worldToCamera = view;
        MultiplyMatrices4x4(projection, view, camera.cullingMatrix);
        InvertMatrix4x4Full(camera.cullingMatrix, camera.inverseCullingMatrix);
        camera.position = Vector3f(0, 5, 40);
        camera.forward = Vector3f(0, 0, -1);
        camera.nearClip = camera.projectionNear = 0.3f;
        camera.farClip = camera.projectionFar = 200.0f;
        camera.shadowDistance = 80.0f;
        camera.shadowDistanceRatio = 0.4f;
        ExtractProjectionPlanes(camera.cullingMatrix, camera.cullingPlanes);
        FillShadowCullingPlanes(camera);
        CullingRendererList lists[5];
        lists[1] = CullingRendererList{nodes.data(), boxes.data(), nullptr, uint32_t(kRendererCount)};
        FillShadowSceneCulling(camera, lists, kLayerCullPlanar, scene);
        for (int l = 0; l < 5; ++l)
        {
            SharedLightData* light = SharedLightData::Create(kMemDefault);
            light->m_Type = l == 0 ? kLightDirectional : kLightSpot;
            light->m_Range = 25.0f;
            light->cotHalfSpotAngle = 1.0f;
            const Vector3f z = l == 0 ? Normalize(Vector3f(0.3f, -1.0f, 0.2f)) : Vector3f(0, -1, 0);
            const Vector3f x = Normalize(Cross(Vector3f(0, 0, 1), z));
            light->localToWorld.SetBasis(x, Cross(z, x), z);
            light->localToWorld.m_Data[12] = l == 0 ? 0.0f : -30.0f + 15.0f * float(l);
            light->localToWorld.m_Data[13] = 15.0f;
            InvertMatrix4x4Full(light->localToWorld, light->worldToLocal);
            lights[l] = light;
            outputs[l].light.light = light;
            outputs[l].visible[1].resize_uninitialized(kRendererCount);
        }
        // The caster planes once (the jobs compute them the same way).
        for (int l = 0; l < 5; ++l)
        {
            const bool skip[6] = {};
            const SharedLightData& light = *lights[l];
            const Vector3f vector = light.m_Type == kLightDirectional ? light.localToWorld.GetAxisZ()
                                                                      : light.localToWorld.GetPosition();
            ComputeShadowCasterPlanes(false, camera.shadowCullingPlanes, camera.inverseCullingMatrix, camera.position,
                                      light.m_Type, vector, skip, 1.0f, camera.shadowDistanceRatio,
                                      outputs[l].light.planes);
        }
    }
    ~Scene()
    {
        for (SharedLightData* l : lights)
            l->Release();
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_CasterRangeJob(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
    {
        uint32_t kept = 0;
        for (ShadowCasterCullingOutput& o : s.outputs)
        {
            MinMaxAABB bounds;
            kept += CullShadowCasterRange(s.scene, o.light, 1, 0, kRendererCount, o.visible[1].data(), &bounds);
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRendererCount * 5);
}
BENCHMARK(BM_CasterRangeJob);

// The same plane and sphere tests, nothing else: caster planes, then for spots the camera's and
// the spot frustum's planes.
void BM_HandLoop(benchmark::State& state)
{
    Scene& s = GetScene();
    Plane spotPlanes[5][6];
    for (int l = 1; l < 5; ++l)
    {
        const SharedLightData& light = *s.lights[l];
        Matrix4x4f flip, view, projection, vp;
        flip.SetScale(Vector3f(1, 1, -1));
        MultiplyMatrices4x4(flip, light.worldToLocal, view);
        projection.SetPerspectiveCotan(light.cotHalfSpotAngle, 0.0001f, light.m_Range);
        MultiplyMatrices4x4(projection, view, vp);
        ExtractProjectionPlanes(vp, spotPlanes[l]);
    }
    for (auto _ : state)
    {
        uint32_t kept = 0;
        for (int l = 0; l < 5; ++l)
        {
            const ShadowCasterPlanes& planes = s.outputs[l].light.planes;
            int32_t* out = s.outputs[l].visible[1].data();
            uint32_t n = 0;
            for (int i = 0; i < kRendererCount; ++i)
            {
                const AABB& box = s.boxes[size_t(i)];
                if (!IntersectAABBPlanesCount(box, planes.planes, planes.count))
                    continue;
                if (s.nodes[size_t(i)].flags < 0x40000000u)
                    continue;
                if (l > 0 && (!IntersectAABBPlanesCount(box, s.camera.cullingPlanes, 6) ||
                              !IntersectAABBPlanesCount(box, spotPlanes[l], 6)))
                    continue;
                out[n++] = i;
            }
            kept += n;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRendererCount * 5);
}
BENCHMARK(BM_HandLoop);
} // namespace benchshadowculling

BENCHMARK_MAIN();

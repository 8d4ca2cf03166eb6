#include "engine/lighting/LightCulling.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/geometry/AABB.h"
#include "engine/core/geometry/ConvexClip.h"
#include "engine/core/geometry/Intersection.h"
#include "engine/core/log/Log.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightManager.h"
#include "engine/object/GameObject.h"
#include "engine/player/jobs/JobQueue.h"

namespace lightculling_detail
{
const uint64_t kDefaultLightSceneMask = 0x8000000000000000ull;
const int kMaxCallbacks = 8;
LightCullingCallback g_Callbacks[kMaxCallbacks] = {};
int g_CallbackCount = 0;

const uint32_t kMinimumLightsPerJob = 16;
const uint32_t kMaxJobs = 16;

// One gathered local light.
struct LocalLight
{
    const SharedLightData* data;
    Vector3f center;
    float radius;
};

// Grown on worker threads and freed on the main thread: job memory, never a thread's own
// temporary stack.
struct JobRangeOutput
{
    dynamic_array<uint32_t> visible = dynamic_array<uint32_t>(kMemTempJobAlloc);
    dynamic_array<uint32_t> fading = dynamic_array<uint32_t>(kMemTempJobAlloc);
    dynamic_array<float> fadingWeights = dynamic_array<float>(kMemTempJobAlloc);
};

struct CullingJobData
{
    const CameraCullingParameters* camera;
    const LocalLight* lights;
    uint32_t lightCount;
    JobRange ranges[kMaxJobs];
    uint32_t rangeCount;
    JobRangeOutput outputs[kMaxJobs];
    // Per light: screen rectangles and the bits of the non-empty ones.
    float (*rects)[2][4];
    uint32_t* rectBits;
    // Filled by the completion step (on a worker), in range order.
    dynamic_array<uint32_t> visible = dynamic_array<uint32_t>(kMemTempJobAlloc);
    dynamic_array<uint32_t> fading = dynamic_array<uint32_t>(kMemTempJobAlloc);
    dynamic_array<float> fadingWeights = dynamic_array<float>(kMemTempJobAlloc);
};

void CullRange(void* userData, uint32_t index)
{
    CullingJobData& job = *static_cast<CullingJobData*>(userData);
    const JobRange& range = job.ranges[index];
    JobRangeOutput& out = job.outputs[index];
    const CameraCullingParameters& camera = *job.camera;
    for (uint64_t i = range.startIndex; i < range.startIndex + range.indexCount; ++i)
    {
        const LocalLight& light = job.lights[i];
        job.rectBits[i] = 0;
        const float d = CalculateMinDistanceBehindPlanes(light.center, camera.cullingPlanes, camera.cullingPlaneCount);
        const float r = light.radius;
        if (r > d)
        {
            out.visible.push_back(uint32_t(i));
            job.rectBits[i] = ComputeLightScreenRects(*light.data, camera, job.rects[i]);
        }
        else if (d < 2.0f * r)
        {
            out.fading.push_back(uint32_t(i));
            out.fadingWeights.push_back(1.0f - (d - r) / r);
        }
    }
}

void CombineRanges(void* userData)
{
    CullingJobData& job = *static_cast<CullingJobData*>(userData);
    for (uint32_t i = 0; i < job.rangeCount; ++i)
    {
        const JobRangeOutput& out = job.outputs[i];
        job.visible.insert(job.visible.end(), out.visible.begin(), out.visible.end());
        job.fading.insert(job.fading.end(), out.fading.begin(), out.fading.end());
        job.fadingWeights.insert(job.fadingWeights.end(), out.fadingWeights.begin(), out.fadingWeights.end());
    }
}

float Importance(const SharedLightData& light)
{
    const ColorRGBAf& c = light.m_Color;
    return light.m_Intensity * (0.3f * c.r + 0.59f * c.g + 0.11f * c.b);
}

void FillCommon(CameraLightEntry& e, const SharedLightData& light)
{
    light.AddRef();
    e.lightData = &light;
    e.probeOcclusionLightIndex = light.m_BakingOutput.probeOcclusionLightIndex;
    e.occlusionMaskChannel = light.m_BakingOutput.occlusionMaskChannel;
    e.bakeMaskRaw = uint32_t(light.m_BakingOutput.lightmappingMask);
    e.shadowSlot = -1;
    e.bakingState = light.GetBakingState();
    e.cullingMask = light.m_CullingMask;
    e.hasCookie = light.hasCookie;
    e.cookieInfo = light.cookieInfo;
    e.renderMode = light.m_RenderMode;
    e.type = light.m_Type;
    e.importance = Importance(light);
}

CameraLightEntry MakeDirectionalEntry(const SharedLightData& light)
{
    CameraLightEntry e;
    FillCommon(e, light);
    e.castsShadowsThisFrame = 1;
    e.isVisible = 1;
    const float inf = std::numeric_limits<float>::infinity();
    e.boundsCenter = Vector3f();
    e.boundsExtents = Vector3f(inf, inf, inf);
    for (int eye = 0; eye < 2; ++eye)
    {
        e.screenRects[eye][0] = 0.0f;
        e.screenRects[eye][1] = 0.0f;
        e.screenRects[eye][2] = 1.0f;
        e.screenRects[eye][3] = 1.0f;
    }
    e.boundingSphere[0] = light.m_Intensity;
    e.isFading = 0;
    e.fade = 1.0f;
    return e;
}

void SpotHullPoints(const SharedLightData& light, Vector3f points[5])
{
    const Matrix4x4f& m = light.localToWorld;
    const float range = light.m_Range;
    const float side = light.cotHalfSpotAngle != 0.0f ? range / light.cotHalfSpotAngle : 0.0f;
    const Vector3f p = m.GetPosition();
    const Vector3f x = m.GetAxisX() * side, y = m.GetAxisY() * side, z = m.GetAxisZ() * range;
    points[0] = p;
    points[1] = p + z - x - y;
    points[2] = p + z + x - y;
    points[3] = p + z + x + y;
    points[4] = p + z - x + y;
}

CameraLightEntry MakeLocalEntry(const LocalLight& light, const CameraCullingParameters& camera, bool visible,
                                float weight, const float rects[2][4])
{
    const SharedLightData& data = *light.data;
    CameraLightEntry e;
    FillCommon(e, data);
    e.isVisible = visible ? 1 : 0;
    e.isFading = visible ? 0 : 1;
    e.fade = weight;
    e.eyeCount = camera.stereo ? 1 : 0;
    for (int eye = 0; eye < 2; ++eye)
        for (int k = 0; k < 4; ++k)
            e.screenRects[eye][k] = visible ? rects[eye][k] : 0.0f;
    e.boundingSphere[0] = light.center.x;
    e.boundingSphere[1] = light.center.y;
    e.boundingSphere[2] = light.center.z;
    e.boundingSphere[3] = light.radius;
    e.position = data.localToWorld.GetPosition();
    e.range = data.m_Type == kLightArea ? data.areaRange : data.m_Range;

    const Vector3f& f = camera.forward;
    const float cameraDistance = Dot(f, camera.position);
    const float s = Dot(f, light.center) - cameraDistance;
    float t = s - light.radius;
    if (data.m_Type == kLightSpot)
    {
        Vector3f points[5];
        SpotHullPoints(data, points);
        float m = std::numeric_limits<float>::infinity(), M = -m;
        MinMaxAABB box;
        for (const Vector3f& p : points)
        {
            const float v = Dot(f, p) - cameraDistance;
            m = std::min(m, v);
            M = std::max(M, v);
            box.Encapsulate(p);
        }
        e.crossesNearPlane = camera.nearClip * 1.001f >= m;
        e.crossesFarPlane = camera.farClip * 0.999f <= M;
        t = std::max(t, m);
        if (camera.farClip < t)
        {
            e.isVisible = 0;
            for (int eye = 0; eye < 2; ++eye)
                for (int k = 0; k < 4; ++k)
                    e.screenRects[eye][k] = 0.0f;
        }
        e.boundsCenter = (box.min + box.max) * 0.5f;
        e.boundsExtents = (box.max - box.min) * 0.5f;
    }
    else
    {
        e.boundsCenter = light.center;
        e.boundsExtents = Vector3f(light.radius, light.radius, light.radius);
        e.crossesNearPlane = camera.nearClip * 1.001f >= s - 1.27f * light.radius;
        e.crossesFarPlane = camera.farClip * 0.999f <= s + 1.27f * light.radius;
    }
    bool shadows = e.isVisible && t < camera.shadowDistance && camera.shadowDistance > camera.nearClip;
    if (shadows && camera.useShadowCullingSphere)
    {
        const float reach = light.radius + camera.shadowCullingSphereRadius;
        shadows = SqrMagnitude(light.center - camera.shadowCullingSphereCenter) <= reach * reach;
        // The shadow-volume test: the light's bounds must reach the view cut at the shadow distance.
        shadows = shadows && IntersectAABBPlanes(AABB(e.boundsCenter, e.boundsExtents), camera.shadowCullingPlanes);
    }
    e.castsShadowsThisFrame = shadows ? 1 : 0;
    return e;
}

void AppendCallbackEntries(int32_t type, const CameraCullingParameters& camera,
                           dynamic_array<CameraLightEntry>& added)
{
    for (int i = 0; i < g_CallbackCount; ++i)
        g_Callbacks[i](type, camera, added);
}
} // namespace lightculling_detail

int FindMostImportantLight(const SharedLightData* const* lights, int count)
{
    float best = -1.0f;
    int index = -1;
    for (int i = 0; i < count; ++i)
    {
        const SharedLightData& light = *lights[i];
        if (light.m_RenderMode == 2)
            continue;
        float score = lightculling_detail::Importance(light);
        if (light.m_Shadows.m_Type != 0)
            score *= 16.0f;
        if (score > best)
        {
            best = score;
            index = i;
        }
    }
    return index;
}

void RegisterLightCullingCallback(LightCullingCallback callback)
{
    namespace d = lightculling_detail;
    if (d::g_CallbackCount < d::kMaxCallbacks)
        d::g_Callbacks[d::g_CallbackCount++] = callback;
    else
        ErrorString("Too many light culling callbacks");
}

void UnregisterLightCullingCallback(LightCullingCallback callback)
{
    namespace d = lightculling_detail;
    for (int i = 0; i < d::g_CallbackCount; ++i)
        if (d::g_Callbacks[i] == callback)
        {
            for (int j = i + 1; j < d::g_CallbackCount; ++j)
                d::g_Callbacks[j - 1] = d::g_Callbacks[j];
            --d::g_CallbackCount;
            return;
        }
}

void ClearCameraLightList(CameraLightList& list)
{
    for (CameraLightEntry& e : list.entries)
        if (e.lightData != nullptr)
            e.lightData->Release();
    list.entries.clear();
    list.hasMainLight = 0;
    list.directionalCount = 0;
    list.visibleSpotCount = list.visiblePointCount = 0;
    list.fadingSpotCount = list.fadingPointCount = 0;
    list.hasDirectionalShadows = 0;
    list.mainLightUsesShadowMask = 0;
    list.localLightsUseShadowMask = 0;
}

uint32_t ComputeLightScreenRects(const SharedLightData& light, const CameraCullingParameters& camera,
                                 float rects[2][4])
{
    Vector3f points[24];
    uint8_t counts[6];
    int polygons = 0;
    const Vector3f p = light.localToWorld.GetPosition();
    const float range = light.m_Range;
    if (light.m_Type == kLightSpot)
    {
        Vector3f hull[5];
        lightculling_detail::SpotHullPoints(light, hull);
        int n = 0;
        for (int i = 1; i <= 4; ++i)
            points[n++] = hull[i];
        counts[polygons++] = 4;
        for (int i = 0; i < 4; ++i)
        {
            points[n++] = hull[0];
            points[n++] = hull[1 + i];
            points[n++] = hull[1 + (i + 1) % 4];
            counts[polygons++] = 3;
        }
    }
    else
    {
        // The cube's six faces.
        static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                         {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        Vector3f corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = p + Vector3f((i & 1) ? range : -range, (i & 2) ? range : -range, (i & 4) ? range : -range);
        int n = 0;
        for (const auto& face : kFaces)
        {
            for (int k = 0; k < 4; ++k)
                points[n++] = corners[face[k]];
            counts[polygons++] = 4;
        }
    }
    const Vector3f& f = camera.forward;
    const float b = Dot(f, camera.position) + camera.nearClip;
    const Plane nearPlane(f, -(b + 0.0001f * (range + std::fabs(b))));
    uint32_t bits = 0;
    const int eyes = camera.stereo ? 2 : 1;
    for (int eye = 0; eye < 2; ++eye)
        for (int k = 0; k < 4; ++k)
            rects[eye][k] = 0.0f;
    for (int eye = 0; eye < eyes; ++eye)
    {
        MinMaxAABB bounds;
        CalculateClipSpaceBoundsOfPolygons(points, counts, polygons, nearPlane, camera.stereoViewProjection[eye],
                                           bounds);
        if (bounds.min.x < bounds.max.x && bounds.min.y < bounds.max.y)
        {
            rects[eye][0] = (bounds.min.x + 1.0f) * 0.5f;
            rects[eye][1] = (bounds.min.y + 1.0f) * 0.5f;
            rects[eye][2] = (bounds.max.x - bounds.min.x) * 0.5f;
            rects[eye][3] = (bounds.max.y - bounds.min.y) * 0.5f;
            bits |= 1u << eye;
        }
    }
    return bits;
}

void CullLightsForCamera(const CameraCullingParameters& camera, CameraLightList& out)
{
    namespace d = lightculling_detail;
    ClearCameraLightList(out);
    LightManager* manager = GetLightManager();
    const int listed = manager != nullptr ? manager->GetCount() : 0;
    if (listed == 0 && d::g_CallbackCount == 0)
        return;

    // Gathering, oldest light first.
    dynamic_array<const SharedLightData*> directional(kMemTempAlloc);
    dynamic_array<d::LocalLight> locals(kMemTempAlloc);
    const uint64_t sceneMask = camera.sceneCulling != nullptr ? camera.sceneCulling->sceneMask : ~uint64_t(0);
    if (manager != nullptr)
    {
        for (Light* light = manager->GetFirst(); light != nullptr; light = LightManager::GetNext(*light))
        {
            // Run-time scenes all draw on the default stage, as renderers do: a light's
            // scene mask is the default one. The scene handle is an address, never a mask:
            // tested against the camera's mask it dropped the lights of every loaded scene.
            if (sceneMask != ~uint64_t(0) && (d::kDefaultLightSceneMask & sceneMask) == 0)
                continue;
            manager->EnsureSynced(*light);
            const SharedLightData& data = light->GetLightData();
            if (!IsLightActiveForLayers(data, camera.cullingMask))
                continue;
            if (data.m_Type == kLightDirectional)
                directional.push_back(&data);
            else if (data.m_Type == kLightSpot || data.m_Type == kLightPoint)
            {
                const float radius = data.m_Type == kLightSpot ? data.m_Range * data.invCosHalfSpotAngle : data.m_Range;
                locals.push_back(d::LocalLight{&data, data.localToWorld.GetPosition(), radius});
            }
            else
                ErrorStringObject("Unsupported light type", light->GetInstanceID());
        }
    }

    // Directional entries: the main light first.
    const int main = FindMostImportantLight(directional.data(), int(directional.size()));
    if (main >= 0)
    {
        out.entries.push_back(d::MakeDirectionalEntry(*directional[size_t(main)]));
        out.hasMainLight = 1;
        out.mainLightUsesShadowMask = (directional[size_t(main)]->m_BakingOutput.lightmappingMask & 8) != 0;
    }
    for (size_t i = 0; i < directional.size(); ++i)
        if (int(i) != main)
            out.entries.push_back(d::MakeDirectionalEntry(*directional[i]));
    for (const SharedLightData* light : directional)
        if (light->m_Shadows.m_Type != 0)
            out.hasDirectionalShadows = 1;
    out.directionalCount = int32_t(directional.size());

    dynamic_array<CameraLightEntry> addedSpot(kMemTempAlloc), addedPoint(kMemTempAlloc);
    d::AppendCallbackEntries(kLightSpot, camera, addedSpot);
    d::AppendCallbackEntries(kLightPoint, camera, addedPoint);

    // The sphere tests over worker threads.
    d::CullingJobData jobData;
    d::CullingJobData* job = &jobData;
    dynamic_array<float> rectStorage(kMemTempAlloc);
    dynamic_array<uint32_t> rectBits(kMemTempAlloc);
    rectStorage.resize_initialized(locals.size() * 8 + 8, 0.0f);
    rectBits.resize_initialized(locals.size() + 1, 0u);
    job->camera = &camera;
    job->lights = locals.data();
    job->lightCount = uint32_t(locals.size());
    job->rects = reinterpret_cast<float(*)[2][4]>(rectStorage.data());
    job->rectBits = rectBits.data();
    job->rangeCount = locals.empty() ? 0 : SplitIntoJobRanges(job->ranges, uint32_t(locals.size()),
                                                              d::kMinimumLightsPerJob);
    if (job->rangeCount > d::kMaxJobs)
        job->rangeCount = d::kMaxJobs;
    JobFence fence;
    if (job->rangeCount != 0)
    {
        ScheduleJobForEach(fence, d::CullRange, job, job->rangeCount, d::CombineRanges);
        SyncFence(fence);
    }

    // Assembly: visible lights per type (a visible light with no rectangle fades with weight 1),
    // the callbacks' entries, then the fading lights per type.
    dynamic_array<uint32_t> fading(job->fading);
    dynamic_array<float> fadingWeights(job->fadingWeights);
    const int32_t types[2] = {kLightSpot, kLightPoint};
    for (int pass = 0; pass < 2; ++pass)
    {
        int32_t count = 0;
        for (uint32_t index : job->visible)
        {
            const d::LocalLight& light = locals[index];
            if (light.data->m_Type != types[pass])
                continue;
            if (rectBits[index] == 0)
            {
                fading.push_back(index);
                fadingWeights.push_back(1.0f);
                continue;
            }
            out.entries.push_back(d::MakeLocalEntry(light, camera, true, 1.0f, job->rects[index]));
            ++count;
        }
        dynamic_array<CameraLightEntry>& added = pass == 0 ? addedSpot : addedPoint;
        for (CameraLightEntry& e : added)
        {
            if (e.lightData != nullptr)
                e.lightData->AddRef();
            out.entries.push_back(e);
            ++count;
        }
        (pass == 0 ? out.visibleSpotCount : out.visiblePointCount) = count;
    }
    const float noRects[2][4] = {};
    for (int pass = 0; pass < 2; ++pass)
    {
        int32_t count = 0;
        for (size_t i = 0; i < fading.size(); ++i)
        {
            const d::LocalLight& light = locals[fading[i]];
            if (light.data->m_Type != types[pass])
                continue;
            out.entries.push_back(d::MakeLocalEntry(light, camera, false, fadingWeights[i], noRects));
            ++count;
        }
        (pass == 0 ? out.fadingSpotCount : out.fadingPointCount) = count;
    }
    for (const CameraLightEntry& e : out.entries)
        if (e.isVisible && !e.isFading && e.type != kLightDirectional && (e.bakeMaskRaw & 8) != 0)
            out.localLightsUseShadowMask = 1;
}

// The lights module's records: copies of a template light carried by chosen particles, pooled
// between steps, placed and scaled in the update job and handed to the light culling of each
// camera (at most maxLights per system and pass).
#include <algorithm>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/lighting/CameraCulling.h"
#include "engine/lighting/Light.h"
#include "engine/lighting/LightCulling.h"
#include "engine/lighting/LightManager.h"
#include "engine/lighting/SharedLightData.h"
#include "engine/object/Object.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemModules.h"
#include "engine/particles/ParticleSystemUpdate.h"
#include "engine/particles/render/ParticleGeometry.h"
#include "engine/particles/render/ParticleLightsModule.h"
#include "engine/particles/render/ParticleSystemRenderer.h"

namespace particlelights_detail
{
const uint32_t kRandomRange = 0xAAA0982Au;
const uint32_t kRandomIntensity = 0x5B5B290Au;

void ReleaseAll(dynamic_array<const SharedLightData*>& list)
{
    for (const SharedLightData* record : list)
        record->Release();
    list.clear();
}

void ReleaseRecords(LightsModule& m)
{
    if (m.templateLightData != nullptr)
        m.templateLightData->Release();
    m.templateLightData = nullptr;
    ReleaseAll(m.activeLights);
    ReleaseAll(m.spareLights);
    m.templateLightID = 0;
}

// Main thread, before the step: the template's current record.
void Prepare(ParticleUpdateContext& context)
{
    LightsModule& m = context.system->GetModules().lights;
    if (m.templateLightData != nullptr)
        m.templateLightData->Release();
    m.templateLightData = nullptr;
    Object* o = InstanceIDToObjectThreadSafe(m.light.instanceID, false);
    if (o == nullptr || !o->Is<Light>())
        return;
    Light& light = *static_cast<Light*>(o);
    if (LightManager* manager = GetLightManager())
        manager->EnsureSynced(light);
    m.templateLightData = light.AcquireLightData();
    if (light.GetInstanceID() != m.templateLightID)
    {
        ReleaseAll(m.activeLights);
        ReleaseAll(m.spareLights);
        m.templateLightID = light.GetInstanceID();
    }
}

float RangeOf(const SharedLightData& light)
{
    return light.m_Type == kLightArea ? light.areaRange : light.m_Range;
}

Matrix4x4f InverseOf(const Matrix4x4f& m)
{
    Matrix4x4f out;
    if (!m.Invert3x3(out))
        out.SetIdentity();
    return out;
}

// The update job, after the particles moved.
void Update(ParticleUpdateContext& context, size_t, float)
{
    ParticleSystem& system = *context.system;
    LightsModule& m = system.GetModules().lights;
    const ParticleSystemModules& modules = system.GetModules();
    // Records only the module still holds go back to the pool; the culled lists keep theirs.
    size_t kept = 0;
    for (const SharedLightData* record : m.activeLights)
    {
        if (record->GetRefCount() == 1)
            m.spareLights.push_back(record);
        else
            m.activeLights[kept++] = record;
    }
    m.activeLights.resize_uninitialized(kept);
    const SharedLightData* templ = m.templateLightData;
    if (templ == nullptr)
        return;
    ParticleBuffer& ps = system.GetParticles();
    if (!ps.usesLightBits)
        return;
    const ParticleSystemPlayback& playback = *context.playback;
    Matrix4x4f M;
    if (context.settings->moveWithTransform == 1)
        M.SetIdentity();
    else
        M = playback.localToWorld;
    const Vector3f& sc = playback.systemScale;
    const float e = std::max(std::cbrt(std::fabs(sc.x * sc.y * sc.z)), 1e-5f);
    const ParticleSystemHooks& hooks = GetParticleSystemHooks();
    const bool meshMode = hooks.getRenderMode != nullptr && hooks.getRenderMode(system) == kParticleRenderMesh;
    const dynamic_array<float>* sizes = ps.usesCurrentSize ? ps.size : ps.startSize;
    const size_t count = std::min(ps.GetCount(), ps.lightBits.GetBitCount());
    for (size_t i = 0; i < count; ++i)
    {
        if (!ps.lightBits.Test(i))
            continue;
        SharedLightData* record;
        if (!m.spareLights.empty())
        {
            record = const_cast<SharedLightData*>(m.spareLights.back());
            m.spareLights.pop_back();
        }
        else
            record = SharedLightData::CreateCopy(*templ);
        m.activeLights.push_back(record);

        const Vector3f position = M.MultiplyPoint3(Vector3f(ps.position[0][i], ps.position[1][i], ps.position[2][i]));
        if (templ->m_Type == kLightPoint)
        {
            record->localToWorld.SetTR(position, Quaternionf::identity());
        }
        else
        {
            Vector3f f(ps.velocity[0][i] + ps.animatedVelocity[0][i], ps.velocity[1][i] + ps.animatedVelocity[1][i],
                       ps.velocity[2][i] + ps.animatedVelocity[2][i]);
            const float length = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
            f = length > 1e-5f ? f / length : Vector3f(1, 0, 0);
            f = M.MultiplyVector3(f);
            Quaternionf q;
            if (!LookRotationToQuaternion(f, Vector3f(0, 1, 0), q) && !LookRotationToQuaternion(f, Vector3f(1, 0, 0), q))
                q = Quaternionf(0, 0, 0, 1);
            record->localToWorld.SetTR(position, q);
        }
        record->worldToLocal = InverseOf(record->localToWorld);

        const float startLifetime = ps.GetStartLifetime(i);
        const float a = startLifetime != 0.0f ? (startLifetime - ps.GetRemainingLifetime(i)) / startLifetime : 0.0f;
        const uint32_t seed = ps.randomSeed[i];
        const float w = m.rangeCurve.Evaluate(a, ParticleRandom01(seed, kRandomRange));
        const float k = m.intensityCurve.Evaluate(a, ParticleRandom01(seed, kRandomIntensity));
        ColorRGBA32 color = ps.color[i];
        if (m.color || m.intensity)
            ApplyParticleColorModules(modules, ps, i, color);
        record->m_Type = templ->m_Type;
        record->m_Color = m.color ? ColorRGBAf(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f)
                                  : templ->m_Color;
        record->m_Intensity = k * templ->m_Intensity * (m.intensity ? color.a / 255.0f : 1.0f);
        float F = RangeOf(*templ);
        if (m.range)
        {
            float s = sizes[0][i];
            if (ps.uses3DSize)
                s = meshMode ? std::cbrt(sizes[0][i] * sizes[1][i] * sizes[2][i])
                             : std::sqrt(sizes[0][i] * sizes[1][i]);
            F *= s;
        }
        const float range = e * w * F;
        if (templ->m_Type == kLightArea)
            record->areaRange = range;
        else
            record->m_Range = range;
        record->ComputeDerivedValues();
    }
}

void CullParticleLights(int32_t lightType, const CameraCullingParameters& camera, dynamic_array<CameraLightEntry>& added)
{
    ParticleSystemManager* manager = GetParticleSystemManager();
    if (manager == nullptr)
        return;
    for (ParticleSystem* system : manager->GetSystems())
        if (system != nullptr && system->GetModules().lights.enabled)
            AddVisibleLights(system->GetModules().lights, camera, added, lightType);
}
} // namespace particlelights_detail

size_t AddVisibleLights(const LightsModule& module, const CameraCullingParameters& camera,
                        dynamic_array<CameraLightEntry>& visible, int32_t lightType)
{
    namespace d = particlelights_detail;
    const SharedLightData* templ = module.templateLightData;
    const int32_t maxLights = module.maxLights;
    if (templ == nullptr || templ->m_Type != lightType || !IsLightActiveForLayers(*templ, camera.cullingMask))
        return 0;
    size_t added = 0;
    for (const SharedLightData* record : module.activeLights)
    {
        if (maxLights != 0 && added >= size_t(maxLights))
            break;
        const float range = d::RangeOf(*record);
        if (range < 1e-6f || record->m_Intensity < 1e-6f)
            continue;
        const Vector3f center = record->localToWorld.GetPosition();
        const float radius = record->m_Type == kLightSpot ? record->m_Range * record->invCosHalfSpotAngle : range;
        bool inside = true;
        for (int p = 0; p < camera.cullingPlaneCount && inside; ++p)
            inside = camera.cullingPlanes[p].GetDistanceToPoint(center) >= -radius;
        if (!inside)
            continue;
        float rects[2][4];
        if (ComputeLightScreenRects(*record, camera, rects) == 0)
            continue;
        // The culled list takes its own reference when it copies the entry in.
        CameraLightEntry e;
        e.lightData = record;
        e.probeOcclusionLightIndex = record->m_BakingOutput.probeOcclusionLightIndex;
        e.occlusionMaskChannel = record->m_BakingOutput.occlusionMaskChannel;
        e.bakeMaskRaw = uint32_t(record->m_BakingOutput.lightmappingMask);
        e.bakingState = record->GetBakingState();
        e.cullingMask = record->m_CullingMask;
        e.hasCookie = record->hasCookie;
        e.cookieInfo = record->cookieInfo;
        e.renderMode = record->m_RenderMode;
        e.type = record->m_Type;
        e.importance = record->m_Intensity * (0.3f * record->m_Color.r + 0.59f * record->m_Color.g + 0.11f * record->m_Color.b);
        e.isVisible = 1;
        e.eyeCount = camera.stereo ? 1 : 0;
        for (int eye = 0; eye < 2; ++eye)
            for (int k = 0; k < 4; ++k)
                e.screenRects[eye][k] = rects[eye][k];
        e.boundingSphere[0] = center.x;
        e.boundingSphere[1] = center.y;
        e.boundingSphere[2] = center.z;
        e.boundingSphere[3] = radius;
        e.boundsCenter = center;
        e.boundsExtents = Vector3f(radius, radius, radius);
        e.position = center;
        e.range = range;
        visible.push_back(e);
        ++added;
    }
    return added;
}

void InstallParticleLightsModule()
{
    namespace d = particlelights_detail;
    LightsModule::s_ReleaseRecords = &d::ReleaseRecords;
    ParticleModuleServices& s = GetParticleModuleServices();
    s.lightsPrepare = &d::Prepare;
    s.lightsUpdate = &d::Update;
    // Registered once however often the renderer class is registered.
    UnregisterLightCullingCallback(&d::CullParticleLights);
    RegisterLightCullingCallback(&d::CullParticleLights);
}

void UninstallParticleLightsModule()
{
    UnregisterLightCullingCallback(&particlelights_detail::CullParticleLights);
}

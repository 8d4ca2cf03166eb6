#include "engine/lighting/ReflectionProbes.h"
#include "engine/core/utility/EndRequest.h"
#include "engine/graphics/effects/CubemapFilter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/files/scenes/RuntimeSceneManager.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/SpookyHash.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/DrawBatcher.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/TextureDecodeValues.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingServices.h"
#include "engine/lighting/ReflectionProbe.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"

namespace reflectionprobes_detail
{
ReflectionProbes* g_Manager = nullptr;
ReflectionProbeCaptureHooks g_CaptureHooks;
int32_t g_CaptureDepth = 0;

const float kMinWeight = 0.00001f;

// One selection candidate: a probe entry (node data) or a probe (script query).
struct Candidate
{
    int32_t index;
    ReflectionProbe* probe;
    float weight;
    int32_t importance;
    AABB box;
};

float IntersectionVolume(const AABB& a, const AABB& b, bool& intersects)
{
    const Vector3f amin = a.GetMin(), amax = a.GetMax(), bmin = b.GetMin(), bmax = b.GetMax();
    float volume = 1.0f;
    intersects = true;
    for (int k = 0; k < 3; ++k)
    {
        const float lo = std::max(amin[k], bmin[k]);
        const float hi = std::min(amax[k], bmax[k]);
        if (!(lo <= hi)) // touching counts; NaN does not
        {
            intersects = false;
            return 0.0f;
        }
        volume *= hi - lo;
    }
    return volume;
}

float SquaredDistance(const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// Higher importance first; then the clearly larger weight; then the box centre nearer to the
// renderer's bounds centre. The weight tolerance makes this no strict weak order (ties are not
// transitive), which std::sort may not be given past its small-range insertion sort: the same
// insertion is run here over any count, bounded by the range, so up to 16 candidates keep the
// order they always had and more never leave it.
void SortCandidates(Candidate* begin, Candidate* end, const Vector3f& center)
{
    const auto before = [&center](const Candidate& a, const Candidate& b) {
        if (a.importance != b.importance)
            return a.importance > b.importance;
        const float dw = a.weight - b.weight;
        if (dw * dw > kMinWeight)
            return a.weight > b.weight;
        return SquaredDistance(a.box.center, center) < SquaredDistance(b.box.center, center);
    };
    if (end - begin < 2)
        return;
    for (Candidate* i = begin + 1; i != end; ++i)
    {
        Candidate value = *i;
        Candidate* hole = i;
        if (before(value, *begin))
            for (; hole != begin; --hole)
                *hole = *(hole - 1);
        else
            for (; hole - 1 != begin && before(value, *(hole - 1)); --hole)
                *hole = *(hole - 1);
        *hole = value;
    }
}

bool BoxInside(const AABB& inner, const AABB& outer)
{
    const Vector3f imin = inner.GetMin(), imax = inner.GetMax(), omin = outer.GetMin(), omax = outer.GetMax();
    for (int k = 0; k < 3; ++k)
        if (imin[k] < omin[k] || imax[k] > omax[k])
            return false;
    return true;
}

float RendererVolume(const AABB& bounds)
{
    const float v = (bounds.extent.x * 2.0f) * (bounds.extent.y * 2.0f) * (bounds.extent.z * 2.0f);
    return v > kMinWeight ? v : kMinWeight;
}

void FillHalf(const AABB& box, const ReflectionProbeRenderRecord& record, ReflectionProbeShaderRecord& out)
{
    out.center[0] = box.center.x;
    out.center[1] = box.center.y;
    out.center[2] = box.center.z;
    out.halfExtents[0] = box.extent.x;
    out.halfExtents[1] = box.extent.y;
    out.halfExtents[2] = box.extent.z;
    out.textureID = record.textureID;
    std::memcpy(out.decode, record.decode, sizeof(out.decode));
    out.position[0] = record.localToWorld[12];
    out.position[1] = record.localToWorld[13];
    out.position[2] = record.localToWorld[14];
    out.boxProjection = record.boxProjection != 0 ? 1.0f : 0.0f;
}

void EncloseBounds(ReflectionProbeShaderRecord& half, const AABB& bounds)
{
    MinMaxAABB box(Vector3f(half.center[0] - half.halfExtents[0], half.center[1] - half.halfExtents[1],
                            half.center[2] - half.halfExtents[2]),
                   Vector3f(half.center[0] + half.halfExtents[0], half.center[1] + half.halfExtents[1],
                            half.center[2] + half.halfExtents[2]));
    box.Encapsulate(bounds.GetMin());
    box.Encapsulate(bounds.GetMax());
    const Vector3f c = box.GetCenter(), e = box.GetExtent();
    half.center[0] = c.x;
    half.center[1] = c.y;
    half.center[2] = c.z;
    half.halfExtents[0] = e.x;
    half.halfExtents[1] = e.y;
    half.halfExtents[2] = e.z;
}

void ClearHalf(ReflectionProbeShaderRecord& half)
{
    std::memset(&half, 0, sizeof(half));
}
} // namespace reflectionprobes_detail

// The blend rule between the first two candidates (the second given as importance -1, a zero
// box and weight 0 when there is only one).
float ComputeReflectionProbeBlend(int32_t i0, const AABB& b0, float w0, int32_t i1, const AABB& b1, float w1,
                                  float volume, uint32_t usage)
{
    if (w1 > 0.0f)
    {
        if (i0 > i1)
            return w0 / volume;
        if (i1 > i0)
            return 1.0f - w1 / volume;
        if (reflectionprobes_detail::BoxInside(b0, b1))
            return w0 / volume;
        if (reflectionprobes_detail::BoxInside(b1, b0))
            return 1.0f - w1 / volume;
        return w0 / (w0 + w1);
    }
    if (usage == 2)
    {
        const float f = w0 / volume;
        return f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    }
    return 1.0f;
}

ReflectionProbeCaptureHooks& GetReflectionProbeCaptureHooks()
{
    return reflectionprobes_detail::g_CaptureHooks;
}

ReflectionProbeData::ReflectionProbeData() : boxes(kMemRenderer), records(kMemRenderer)
{
    ClearProbeData(defaultRecord);
}

void ReflectionProbeData::CopyFrom(const ReflectionProbeData& other)
{
    boxes.assign(other.boxes.begin(), other.boxes.end());
    records.assign(other.records.begin(), other.records.end());
    defaultRecord = other.defaultRecord;
}

void ClearProbeData(RendererReflectionProbes& record)
{
    std::memset(&record, 0, sizeof(record));
}

// ---- manager

ReflectionProbes::ReflectionProbes() : m_Probes(kMemRenderer), m_Pairs(kMemRenderer), m_Immediate(kMemRenderer)
{
    BuildDefaultRecord();
}

ReflectionProbes::~ReflectionProbes()
{
    for (ReflectionProbe* probe : m_Probes)
        probe->SetDataIndex(-1);
    PurgeFreePairs(false);
    for (ReflectionProbeTexturePair* pair : m_Pairs)
        QUARN_DELETE(pair, kMemRenderer);
    m_Pairs.clear();
}

bool ReflectionProbes::ContainsProbe(const ReflectionProbe* probe) const
{
    return std::find(m_Probes.begin(), m_Probes.end(), probe) != m_Probes.end();
}

void ReflectionProbes::AddProbe(ReflectionProbe* probe)
{
    if (probe == nullptr || ContainsProbe(probe))
        return;
    m_Probes.push_back(probe);
}

void ReflectionProbes::RemoveProbe(ReflectionProbe* probe)
{
    if (probe == nullptr)
        return;
    probe->SetDataIndex(-1);
    auto it = std::find(m_Probes.begin(), m_Probes.end(), probe);
    if (it != m_Probes.end())
    {
        *it = m_Probes.back();
        m_Probes.pop_back();
    }
    RemoveQueuedRecords(probe);
    if (ReflectionProbeTexturePair* pair = probe->GetTexturePair())
        ReleasePair(pair);
    probe->SetTexturePair(nullptr);
    probe->SetRefreshPending(false);
}

void ReflectionProbes::RemoveQueuedRecords(const ReflectionProbe* probe)
{
    for (size_t i = 0; i < m_Immediate.size();)
    {
        if (m_Immediate[i].probe == probe)
            m_Immediate.erase(m_Immediate.begin() + i);
        else
            ++i;
    }
    m_TimeSliced.erase(std::remove_if(m_TimeSliced.begin(), m_TimeSliced.end(),
                                      [probe](const ReflectionProbeRefreshRecord& r) { return r.probe == probe; }),
                       m_TimeSliced.end());
}

Texture* ReflectionProbes::GetDefaultReflectionTexture(bool& usedBlack) const
{
    Texture* texture = PPtr<Texture>(m_DefaultCubemap).Dereference();
    usedBlack = texture == nullptr;
    if (texture == nullptr)
        texture = GetBlackCubeTexture();
    return texture;
}

Vector4f ReflectionProbes::GetDefaultDecodeValues(const Texture* texture) const
{
    const int colorSpace = LightingActiveColorSpace();
    if (texture == nullptr)
        return GetTextureDecodeValuesWithIntensity(0, 0, colorSpace, m_DefaultIntensity);
    return GetTextureDecodeValuesWithIntensity(texture->GetUsageMode(),
                                               colorSpace == 1 ? texture->GetStoredColorSpace() : 0, colorSpace,
                                               m_DefaultIntensity);
}

void ReflectionProbes::BuildDefaultRecord()
{
    const float inf = std::numeric_limits<float>::infinity();
    bool usedBlack = false;
    const Texture* texture = GetDefaultReflectionTexture(usedBlack);
    const uint32_t textureID = texture != nullptr ? texture->GetTextureID() : GetBlackCubeTextureId();
    const Vector4f decode = GetDefaultDecodeValues(texture);
    RendererReflectionProbes& r = m_Data.defaultRecord;
    ClearProbeData(r);
    for (ReflectionProbeShaderRecord& half : r.probes)
    {
        half.halfExtents[0] = half.halfExtents[1] = half.halfExtents[2] = inf;
        half.textureID = textureID;
        half.decode[0] = decode.x;
        half.decode[1] = decode.y;
        half.decode[2] = decode.z;
        half.decode[3] = decode.w;
    }
    r.blend = 0.0f;
}

void ReflectionProbes::SetDefaultReflection(int32_t cubemapInstanceID, float intensity)
{
    m_DefaultCubemap = cubemapInstanceID;
    m_DefaultIntensity = intensity;
    RebuildProbeData();
}

void ReflectionProbes::WriteRenderRecord(const ReflectionProbe& probe, ReflectionProbeRenderRecord& record) const
{
    std::memset(&record, 0, sizeof(record));
    const ReflectionProbeFields& f = probe.GetFields();
    const int32_t textureInstanceID = probe.GetTexture();
    const Texture* texture = PPtr<Texture>(textureInstanceID).Dereference();
    record.textureID = texture != nullptr ? texture->GetTextureID() : GetBlackCubeTextureId();
    const Vector4f decode = probe.GetDecodeValues();
    record.decode[0] = decode.x;
    record.decode[1] = decode.y;
    record.decode[2] = decode.z;
    record.decode[3] = decode.w;
    record.boxOffset[0] = f.m_BoxOffset.x;
    record.boxOffset[1] = f.m_BoxOffset.y;
    record.boxOffset[2] = f.m_BoxOffset.z;
    record.blendDistance = f.m_BlendDistance;
    Matrix4x4f matrix;
    matrix.SetIdentity();
    GameObject* go = probe.GetGameObjectPtr();
    if (go != nullptr)
        if (Transform* t = go->QueryTransform())
            matrix = t->GetLocalToWorldMatrix();
    std::memcpy(record.localToWorld, matrix.m_Data, sizeof(record.localToWorld));
    record.importance = f.m_Importance;
    record.textureInstanceID = texture != nullptr ? textureInstanceID : 0;
    record.boxProjection = f.m_BoxProjection ? 1 : 0;
    record.probeInstanceID = probe.GetInstanceID();
    record.valid = 1;
    record.sceneHandle = go != nullptr ? int64_t(go->GetTransformSceneHandle()) : -1;
}

void ReflectionProbes::RebuildProbeData()
{
    m_Data.boxes.reserve(m_Probes.size());
    m_Data.records.reserve(m_Probes.size());
    m_Data.boxes.clear();
    m_Data.records.clear();
    BuildDefaultRecord();
    for (ReflectionProbe* probe : m_Probes)
    {
        if (probe->GetFields().m_Type != 0)
        {
            probe->SetDataIndex(0);
            continue;
        }
        probe->SetDataIndex(int32_t(m_Data.boxes.size()));
        m_Data.boxes.push_back(probe->GetBounds());
        ReflectionProbeRenderRecord record;
        WriteRenderRecord(*probe, record);
        m_Data.records.push_back(record);
    }
}

void ReflectionProbes::UpdateProbeRecord(ReflectionProbe& probe)
{
    const int32_t index = probe.GetDataIndex();
    if (probe.GetFields().m_Type != 0 || index < 0 || size_t(index) >= m_Data.records.size() ||
        m_Data.records[size_t(index)].probeInstanceID != probe.GetInstanceID())
        return;
    WriteRenderRecord(probe, m_Data.records[size_t(index)]);
}

void ReflectionProbes::BlackOutProbeRecords()
{
    const uint32_t black = GetBlackCubeTextureId();
    const Vector4f decode = GetTextureDecodeValues(0, 0);
    for (ReflectionProbeRenderRecord& record : m_Data.records)
    {
        record.textureID = black;
        record.decode[0] = decode.x;
        record.decode[1] = decode.y;
        record.decode[2] = decode.z;
        record.decode[3] = decode.w;
    }
}

// ---- selection

ReflectionProbe* ReflectionProbes::ResolveRendererProbeAnchor(Transform* anchor, const AABB& rendererBounds,
                                                             AABB& outBounds, int32_t& forcedIndex,
                                                             int32_t& forcedImportance)
{
    forcedIndex = -1;
    forcedImportance = -1;
    outBounds = rendererBounds;
    if (anchor == nullptr)
        return nullptr;
    GameObject* go = anchor->GetGameObjectPtr();
    if (go != nullptr)
    {
        ReflectionProbe* probe = go->QueryComponent<ReflectionProbe>();
        if (probe != nullptr && probe->GetFields().m_Type == 0 && probe->GetDataIndex() >= 0 &&
            probe->IsAddedToManager())
        {
            forcedIndex = probe->GetDataIndex();
            forcedImportance = probe->GetFields().m_Importance;
            return probe;
        }
    }
    // A terrain's patches choose their probes by the bounds of the whole terrain.
    ITerrainManager* terrains = GetITerrainManager();
    float center[3], extent[3];
    if (go != nullptr && terrains != nullptr &&
        terrains->ResolveProbeAnchor(*go, center, extent, forcedIndex, forcedImportance))
    {
        outBounds = AABB(Vector3f(center[0], center[1], center[2]), Vector3f(extent[0], extent[1], extent[2]));
        return nullptr;
    }
    outBounds = AABB(anchor->GetPosition(), rendererBounds.extent);
    return nullptr;
}

void ReflectionProbes::ComputeRendererProbes(const ReflectionProbeData& data, const AABB& bounds,
                                             int32_t forcedIndex, int32_t forcedImportance, uint32_t usage,
                                             RendererReflectionProbes& out)
{
    namespace d = reflectionprobes_detail;
    out = data.defaultRecord;
    const size_t count = std::min(data.boxes.size(), data.records.size());
    if (usage == 0 || count == 0)
        return;
    d::Candidate single;
    dynamic_array<d::Candidate> candidates(kMemTempAlloc);
    if (forcedIndex >= 0 && size_t(forcedIndex) < count)
    {
        single = d::Candidate{forcedIndex, nullptr, 1.0f, forcedImportance, data.boxes[size_t(forcedIndex)]};
        candidates.push_back(single);
        usage = 3;
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            bool intersects = false;
            const float volume = d::IntersectionVolume(data.boxes[i], bounds, intersects);
            if (!intersects)
                continue;
            candidates.push_back(d::Candidate{int32_t(i), nullptr, std::max(volume, d::kMinWeight),
                                              data.records[i].importance, data.boxes[i]});
        }
        if (candidates.empty())
            return;
        d::SortCandidates(candidates.begin(), candidates.end(), bounds.center);
    }
    const d::Candidate& first = candidates[0];
    d::FillHalf(first.box, data.records[size_t(first.index)], out.probes[0]);
    const bool hasSecond = candidates.size() > 1;
    if (hasSecond)
        d::FillHalf(candidates[1].box, data.records[size_t(candidates[1].index)], out.probes[1]);
    if (usage == 3)
        out.blend = 1.0f;
    else
    {
        const AABB zero(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        out.blend = ComputeReflectionProbeBlend(first.importance, first.box, first.weight,
                                                hasSecond ? candidates[1].importance : -1,
                                                hasSecond ? candidates[1].box : zero,
                                                hasSecond ? candidates[1].weight : 0.0f, d::RendererVolume(bounds), usage);
    }
    for (ReflectionProbeShaderRecord& half : out.probes)
        if (half.boxProjection != 0.0f)
            d::EncloseBounds(half, bounds);
}

void ReflectionProbes::GetClosestProbes(const AABB& rendererBounds, Transform* anchor, uint32_t usage,
                                        dynamic_array<ReflectionProbeBlendEntry>& out) const
{
    namespace d = reflectionprobes_detail;
    out.clear();
    if (usage == 0)
        return;
    AABB bounds;
    int32_t forced = -1, importance = -1;
    if (ReflectionProbe* anchored = ResolveRendererProbeAnchor(anchor, rendererBounds, bounds, forced, importance))
    {
        out.push_back(ReflectionProbeBlendEntry{anchored, 1.0f});
        return;
    }
    dynamic_array<d::Candidate> candidates(kMemTempAlloc);
    for (ReflectionProbe* probe : m_Probes)
    {
        const AABB box = probe->GetBounds();
        bool intersects = false;
        const float volume = d::IntersectionVolume(box, bounds, intersects);
        if (intersects)
            candidates.push_back(
                d::Candidate{-1, probe, std::max(volume, d::kMinWeight), probe->GetFields().m_Importance, box});
    }
    if (candidates.empty())
        return;
    d::SortCandidates(candidates.begin(), candidates.end(), bounds.center);
    for (const d::Candidate& c : candidates)
        out.push_back(ReflectionProbeBlendEntry{c.probe, 0.0f});
    if (usage == 3)
    {
        out[0].weight = 1.0f;
        return;
    }
    const bool hasSecond = candidates.size() > 1;
    const AABB zero(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    const float blend = ComputeReflectionProbeBlend(
        candidates[0].importance, candidates[0].box, candidates[0].weight, hasSecond ? candidates[1].importance : -1,
        hasSecond ? candidates[1].box : zero, hasSecond ? candidates[1].weight : 0.0f, d::RendererVolume(bounds), usage);
    out[0].weight = blend;
    if (hasSecond)
        out[1].weight = 1.0f - blend;
}

// ---- capture textures

ReflectionProbeTexturePair* ReflectionProbes::AcquirePair(const ReflectionProbe& probe)
{
    const ReflectionProbeFields& f = probe.GetFields();
    GfxDevice* device = GetGfxDevice();
    const uint64_t deviceValue = device != nullptr ? uint64_t(device->GetRenderer()) : 0;
    const int32_t type = f.m_Type;
    const int32_t resolution = f.m_Resolution;
    const uint8_t hdr = probe.UseHDR() ? 1 : 0;
    const int32_t colorSpace = LightingActiveColorSpace();
    const uint8_t srgbWrite = (colorSpace == 1 && hdr == 0) ? 1 : 0;
    uint64_t h1 = 0, h2 = 0;
    SpookyHash::Hash128(&deviceValue, sizeof(deviceValue), &h1, &h2);
    SpookyHash::Hash128(&type, sizeof(type), &h1, &h2);
    SpookyHash::Hash128(&resolution, sizeof(resolution), &h1, &h2);
    SpookyHash::Hash128(&hdr, sizeof(hdr), &h1, &h2);
    SpookyHash::Hash128(&colorSpace, sizeof(colorSpace), &h1, &h2);
    SpookyHash::Hash128(&srgbWrite, sizeof(srgbWrite), &h1, &h2);
    for (ReflectionProbeTexturePair* pair : m_Pairs)
        if (pair->free && pair->key[0] == h1 && pair->key[1] == h2)
        {
            pair->free = false;
            return pair;
        }
    // Mipmapped cube render textures need a device above the first GLES level.
    const bool mips = GetGraphicsCaps().glLevel != 1;
    ReflectionProbeTexturePair* pair = QUARN_NEW(ReflectionProbeTexturePair, kMemRenderer)();
    pair->key[0] = h1;
    pair->key[1] = h2;
    pair->capture = probe.CreateProbeRenderTexture(mips);
    pair->filtered = probe.CreateProbeRenderTexture(mips);
    pair->ownsTextures = true;
    pair->free = false;
    m_Pairs.push_back(pair);
    return pair;
}

void ReflectionProbes::ReleasePair(ReflectionProbeTexturePair* pair)
{
    if (pair != nullptr)
    {
        pair->free = true;
        pair->idleUpdates = 0;
    }
}

void ReflectionProbes::PurgeIdlePairs()
{
    DropFreePairs(true, 2);
}

void ReflectionProbes::PurgeFreePairs(bool destroyTextures)
{
    DropFreePairs(destroyTextures, 0);
}

void ReflectionProbes::DropFreePairs(bool destroyTextures, uint32_t minimumIdleUpdates)
{
    for (size_t i = 0; i < m_Pairs.size();)
    {
        ReflectionProbeTexturePair* pair = m_Pairs[i];
        if (!pair->free || (minimumIdleUpdates != 0 && ++pair->idleUpdates < minimumIdleUpdates))
        {
            ++i;
            continue;
        }
        if (destroyTextures && pair->ownsTextures)
        {
            if (pair->capture != nullptr)
                DestroyObjectImmediate(pair->capture);
            if (pair->filtered != nullptr)
                DestroyObjectImmediate(pair->filtered);
        }
        QUARN_DELETE(pair, kMemRenderer);
        m_Pairs.erase(m_Pairs.begin() + i);
    }
}

Camera* ReflectionProbes::GetCaptureCamera()
{
    if (Camera* camera = PPtr<Camera>(m_CameraID).Dereference())
        return camera;
    GameObject* go = CreateGameObjectWithHideFlags("Reflection Probes Camera", true, 61, "Camera", nullptr);
    Camera* camera = go != nullptr ? go->QueryComponent<Camera>() : nullptr;
    if (camera == nullptr)
        return nullptr;
    camera->SetEnabled(false);
    camera->SetCameraType(16);
    m_CameraID = camera->GetInstanceID();
    return camera;
}

int32_t ReflectionProbes::GetCaptureDepth()
{
    return reflectionprobes_detail::g_CaptureDepth;
}

void ReflectionProbes::ChangeCaptureDepth(int32_t delta)
{
    reflectionprobes_detail::g_CaptureDepth += delta;
}

// ---- refresh queues

void ReflectionProbes::QueueRefresh(ReflectionProbe& probe, uint32_t faceMask, int32_t kind)
{
    if (!ContainsProbe(&probe))
        return;
    if (!m_QueueingAllowed)
    {
        WarningStringMsg(
            "Reflection Probe '%s' cannot schedule a refresh at this point. Recursive rendering has been detected.",
            probe.GetName());
        return;
    }
    const ReflectionProbeRefreshRecord record{&probe, faceMask, kind};
    if (kind != ReflectionProbeRefreshRecord::kAllAtOnce)
    {
        m_TimeSliced.push_back(record);
        return;
    }
    for (const ReflectionProbeRefreshRecord& r : m_Immediate)
        if (r.probe == &probe && r.kind == ReflectionProbeRefreshRecord::kAllAtOnce)
        {
            probe.SetRefreshPending(true);
            return;
        }
    m_Immediate.push_back(record);
    probe.SetRefreshPending(true);
}

bool ReflectionProbes::RunRecord(const ReflectionProbeRefreshRecord& record)
{
    ReflectionProbe& probe = *record.probe;
    RenderSettings* settings = GetRenderSettings();
    const int32_t bounces = settings != nullptr ? settings->GetReflectionBounces() : 1;
    switch (record.kind)
    {
    case ReflectionProbeRefreshRecord::kRender:
        probe.CaptureFaces(record.faceMask);
        if (bounces == 1)
            RebuildProbeData();
        break;
    case ReflectionProbeRefreshRecord::kFilter:
        probe.FilterStep(63, false);
        break;
    case ReflectionProbeRefreshRecord::kFilterAndFinish:
        probe.FilterStep(63, true);
        break;
    case ReflectionProbeRefreshRecord::kAllAtOnce:
        // The heavy part of a first frame (each step draws every face and level): an end asked
        // for between the steps leaves the rest, and the whole record runs again later (the
        // probe keeps its previous texture until its last step).
        for (int32_t b = 0; b < std::max(bounces, 1); ++b)
        {
            probe.CaptureFaces(63);
            if (bounces == 1)
                RebuildProbeData();
            if (EndIsRequested())
                return false;
            probe.FilterStep(63, false);
            if (EndIsRequested())
                return false;
            probe.FilterStep(63, true);
        }
        break;
    default:
        break;
    }
    return true;
}

void ReflectionProbes::Update()
{
    namespace d = reflectionprobes_detail;
    // Capture textures freed a frame ago and not taken since (the probe destroyed, disabled or
    // refreshed by script once) go now, not at the next active-scene change; a probe refreshing
    // every frame takes its pair back within the frame and keeps it.
    PurgeIdlePairs();
    for (size_t i = 0; i < m_Probes.size(); ++i)
    {
        ReflectionProbe* probe = m_Probes[i];
        const ReflectionProbeFields& f = probe->GetFields();
        if (probe->GetEnabled() && f.m_Mode == 1 && f.m_RefreshMode == 1)
            probe->RenderProbe(f.m_TimeSlicingMode, false);
    }
    RebuildProbeData();
    QualitySettings* quality = GetQualitySettingsPtr();
    m_RealtimeProbesSetting = quality != nullptr && quality->GetCurrent().realtimeReflectionProbes ? 1 : 0;
    if (m_RealtimeProbesSetting == 0)
        return;
    m_QueueingAllowed = false;
    const bool giReady = d::g_CaptureHooks.isGIDataReady == nullptr || d::g_CaptureHooks.isGIDataReady();
    // An end asked for leaves the records not yet run (and one it stopped) for a later frame.
    for (size_t i = 0; i < m_Immediate.size() && !EndIsRequested();)
    {
        const ReflectionProbeRefreshRecord record = m_Immediate[i];
        if (record.probe->GetFields().m_RefreshMode != 0 || giReady)
        {
            m_Immediate.erase(m_Immediate.begin() + i);
            if (!RunRecord(record))
            {
                m_Immediate.insert(m_Immediate.begin() + i, record);
                break;
            }
        }
        else
            ++i;
    }
    if (!m_TimeSliced.empty() && !EndIsRequested())
    {
        const ReflectionProbeRefreshRecord record = m_TimeSliced.front();
        m_TimeSliced.pop_front();
        RunRecord(record);
    }
    m_QueueingAllowed = true;
}

void ReflectionProbes::ForceRefreshAll()
{
    for (size_t i = 0; i < m_Probes.size(); ++i)
        m_Probes[i]->RenderProbe(2, true);
}

ReflectionProbes* GetReflectionProbes()
{
    return reflectionprobes_detail::g_Manager;
}

namespace reflectionprobes_detail
{
// An active-scene change drops the free capture textures; a loaded scene brings its own
// lighting, so every probe refreshes at once.
void OnActiveSceneChanged(Scene*, Scene*)
{
    if (g_Manager != nullptr)
        g_Manager->PurgeFreePairs(true);
}
void OnSceneLoaded()
{
    if (g_Manager != nullptr)
        g_Manager->ForceRefreshAll();
}

// The deferred reflections pass's view of the manager: the sky's cubemap and the cube probes.
bool DefaultReflectionForDeferred(int32_t& textureID, float decode[4])
{
    if (g_Manager == nullptr)
        return false;
    bool black = false;
    Texture* texture = g_Manager->GetDefaultReflectionTexture(black);
    if (black || texture == nullptr)
        return false;
    textureID = int32_t(texture->GetTextureID());
    const Vector4f d = g_Manager->GetDefaultDecodeValues(texture);
    decode[0] = d.x;
    decode[1] = d.y;
    decode[2] = d.z;
    decode[3] = d.w;
    return true;
}
size_t ProbesForDeferred(DeferredReflectionProbe* out, size_t capacity)
{
    if (g_Manager == nullptr)
        return 0;
    const ReflectionProbeData& data = g_Manager->GetProbeData();
    size_t n = 0;
    for (size_t i = 0; i < data.records.size() && i < data.boxes.size(); ++i)
    {
        const ReflectionProbeRenderRecord& r = data.records[i];
        if (!r.valid)
            continue;
        if (n < capacity)
        {
            DeferredReflectionProbe& p = out[n];
            p.textureID = int32_t(r.textureID);
            std::memcpy(p.decode, r.decode, sizeof(p.decode));
            const AABB& box = data.boxes[i];
            for (int c = 0; c < 3; ++c)
            {
                p.center[c] = box.center[c];
                p.halfSize[c] = box.extent[c];
                p.position[c] = r.localToWorld[12 + c];
            }
            p.boxProjection = r.boxProjection != 0;
            p.blendDistance = r.blendDistance;
            p.importance = r.importance;
        }
        ++n;
    }
    return n;
}
} // namespace reflectionprobes_detail

void CreateReflectionProbes()
{
    namespace d = reflectionprobes_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(ReflectionProbes, kMemRenderer)();
    GetSceneEvents().activeSceneChanged.Register(&d::OnActiveSceneChanged);
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Register(&d::OnSceneLoaded);
}

void DestroyReflectionProbes()
{
    namespace d = reflectionprobes_detail;
    ReflectionProbes* manager = d::g_Manager;
    if (manager == nullptr)
        return;
    GetSceneEvents().activeSceneChanged.Unregister(&d::OnActiveSceneChanged);
    EngineCallbacks::Get().At(kSceneLoadedCallbacks).Unregister(&d::OnSceneLoaded);
    d::g_Manager = nullptr;
    QUARN_DELETE(manager, kMemRenderer);
}

// ---- renderer-side forms

void ComputeNodeReflectionProbes(const ReflectionProbeData& data, const RenderNode& node, RendererReflectionProbes& out)
{
    const uint32_t usage = (node.rendererData.flags & kRendererReflectionProbeMask) >> kRendererReflectionProbeShift;
    ReflectionProbes::ComputeRendererProbes(data, node.reflectionProbeBounds, node.forcedReflectionProbes[0],
                                            node.forcedReflectionProbes[1], usage, out);
}

void ToReflectionProbeState(const RendererReflectionProbes& probes, ReflectionProbeState& out)
{
    out.Clear();
    for (int k = 0; k < 2; ++k)
    {
        const ReflectionProbeShaderRecord& h = probes.probes[k];
        ReflectionProbeSlot& slot = out.slots[k];
        slot.textureID = int32_t(h.textureID);
        slot.decode = Vector4f(h.decode[0], h.decode[1], h.decode[2], h.decode[3]);
        slot.center = Vector3f(h.center[0], h.center[1], h.center[2]);
        slot.halfSize = Vector3f(h.halfExtents[0], h.halfExtents[1], h.halfExtents[2]);
        slot.position = Vector4f(h.position[0], h.position[1], h.position[2], h.boxProjection);
    }
    out.blend = probes.blend;
}

namespace reflectionprobes_detail
{
void CreateForServices()
{
    CreateReflectionProbes();
}
void DestroyForServices()
{
    DestroyReflectionProbes();
}
void SetDefaultReflectionForServices(int32_t cubemap, float intensity)
{
    if (g_Manager != nullptr)
        g_Manager->SetDefaultReflection(cubemap, intensity);
}
void UpdateForFrame()
{
    if (g_Manager != nullptr)
        g_Manager->Update();
}
void ComputeForNode(const void* probeData, const AABB& bounds, int16_t forcedProbe, int16_t importance,
                    uint32_t usage, uint8_t* out)
{
    RendererReflectionProbes result;
    const ReflectionProbeData* data = static_cast<const ReflectionProbeData*>(probeData);
    if (data == nullptr && g_Manager != nullptr)
        data = &g_Manager->GetProbeData();
    if (data == nullptr)
        ClearProbeData(result);
    else
        ReflectionProbes::ComputeRendererProbes(*data, bounds, forcedProbe, importance, usage, result);
    std::memcpy(out, &result, sizeof(result));
}
bool ResolveAnchorForNode(Transform& anchor, const AABB& rendererBounds, AABB& bounds, int16_t& forcedProbe,
                          int16_t& importance)
{
    int32_t forced = -1, forcedImportance = -1;
    ReflectionProbes::ResolveRendererProbeAnchor(&anchor, rendererBounds, bounds, forced, forcedImportance);
    forcedProbe = int16_t(forced);
    importance = int16_t(std::clamp(forcedImportance, -32768, 32767));
    return true;
}
// The forward loop's per-object probes: the frame's probe data (rebuilt only after the frame's
// cameras, so every camera of the frame sees the same data).
bool ProbesForNode(const RenderNode& node, ReflectionProbeState& out)
{
    if (g_Manager == nullptr)
        return false;
    RendererReflectionProbes probes;
    ComputeNodeReflectionProbes(g_Manager->GetProbeData(), node, probes);
    ToReflectionProbeState(probes, out);
    return true;
}
} // namespace reflectionprobes_detail

namespace reflectionprobes_detail
{
// The camera module's side of a capture: the probe has placed and set up the camera.
bool CaptureCubeFacesWithCamera(Camera& camera, RenderTexture& target, uint32_t faceMask)
{
    return camera.RenderToCubemap(&target, int32_t(faceMask & 63u));
}

bool CaptureFlatWithCamera(Camera& camera)
{
    if (camera.GetTargetTexture() == 0 || GetGfxDevice() == nullptr)
        return false;
    camera.StandaloneRender(0, nullptr, "");
    return true;
}

// The capture's mip chain, so that the copy into the probe's texture carries complete levels.
bool GenerateCaptureMips(RenderTexture& texture, uint32_t)
{
    if (!texture.HasMipMap() || !texture.IsCreated() || GetGfxDevice() == nullptr)
        return false;
    texture.GenerateMips();
    return true;
}

// The glossy filtering of the cube filter: the first step blurs level 1 of the step's faces (no
// copy into B before it, flags 1); the last step blurs the rest of the pyramid for all faces and
// convolves it into the capture, which the probe then copies. Without the hidden cube shaders
// (-1) the capture keeps its own mip chain.
bool FilterCaptureCube(RenderTexture& source, RenderTexture& destination, uint32_t faceMask, bool lastPass)
{
    if (!source.HasMipMap() || !destination.HasMipMap())
        return false;
    const int result = lastPass ? FilterCubemapMips(&source, &destination, 1u, 63u, 2, -1, true)
                                : FilterCubemapMips(&source, &destination, 1u, faceMask & 63u, 1, 1, false);
    return result >= 0;
}
} // namespace reflectionprobes_detail

void InstallReflectionProbeCameraCapture()
{
    namespace d = reflectionprobes_detail;
    ReflectionProbeCaptureHooks& hooks = GetReflectionProbeCaptureHooks();
    if (hooks.renderCubeFaces == nullptr)
        hooks.renderCubeFaces = d::CaptureCubeFacesWithCamera;
    if (hooks.renderCamera == nullptr)
        hooks.renderCamera = d::CaptureFlatWithCamera;
    if (hooks.filterTexture == nullptr)
        hooks.filterTexture = d::GenerateCaptureMips;
    if (hooks.filterCube == nullptr)
        hooks.filterCube = d::FilterCaptureCube;
}

void RegisterReflectionProbesManager()
{
    namespace d = reflectionprobes_detail;
    LightingServices& s = GetLightingServices();
    if (s.createReflectionProbes == nullptr)
    {
        s.createReflectionProbes = d::CreateForServices;
        s.destroyReflectionProbes = d::DestroyForServices;
    }
    if (s.setDefaultReflection == nullptr)
        s.setDefaultReflection = d::SetDefaultReflectionForServices;
    CameraFrameHooks& frame = GetCameraFrameHooks();
    if (frame.updateReflectionProbes == nullptr)
        frame.updateReflectionProbes = d::UpdateForFrame;
    RenderNodeProbeHooks& nodes = GetRenderNodeProbeHooks();
    if (nodes.computeRendererProbes == nullptr)
        nodes.computeRendererProbes = d::ComputeForNode;
    if (nodes.resolveAnchor == nullptr)
        nodes.resolveAnchor = d::ResolveAnchorForNode;
    ReflectionProbeNodeHooks& forward = GetReflectionProbeNodeHooks();
    if (forward.nodeProbes == nullptr)
        forward.nodeProbes = d::ProbesForNode;
    InstallReflectionProbeCameraCapture();
    ForwardRenderHooks& deferred = GetForwardRenderHooks();
    if (deferred.getDefaultReflection == nullptr)
    {
        deferred.getDefaultReflection = d::DefaultReflectionForDeferred;
        deferred.getReflectionProbes = d::ProbesForDeferred;
    }
}

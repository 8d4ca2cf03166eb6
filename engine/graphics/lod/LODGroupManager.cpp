#include "engine/graphics/lod/LODGroupManager.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/lod/LODGroup.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/player/input/TimeManager.h"

namespace lodgroupmanager_detail
{
// Manager ids: slot 0 reserved, the smallest free slot first. Managers may be made by the
// terrain on loading threads, hence the lock.
struct ManagerIdPool
{
    std::mutex lock;
    dynamic_array<uint8_t> used = dynamic_array<uint8_t>(kMemRenderer);

    uint32_t Allocate()
    {
        std::lock_guard<std::mutex> guard(lock);
        if (used.empty())
            used.push_back(1);
        for (uint32_t i = 1; i < used.size(); ++i)
            if (used[i] == 0)
            {
                used[i] = 1;
                return i;
            }
        used.push_back(1);
        return uint32_t(used.size() - 1);
    }
    void Release(uint32_t index)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (index != 0 && index < used.size())
            used[index] = 0;
    }
    uint32_t Size()
    {
        std::lock_guard<std::mutex> guard(lock);
        return used.empty() ? 1u : uint32_t(used.size());
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        used.clear_dealloc();
    }
};

ManagerIdPool g_IdPool;
LODGroupManager* g_Manager = nullptr;
int g_MoveSystem = -1;  // transform moves: reference points
int g_ScaleSystem = -1; // scale changes: whole entries
LODModuleHooks g_Hooks;

double Now()
{
    return g_Hooks.clock != nullptr ? g_Hooks.clock() : GetTimeSinceStartup();
}

Transform* TransformOf(LODGroup& group)
{
    GameObject* go = group.GetGameObjectPtr();
    return go != nullptr ? go->QueryTransform() : nullptr;
}

LODGroup* GroupOfTransform(const TransformAccess& access)
{
    Transform* transform = access.hierarchy->transforms[access.index];
    if (transform == nullptr || transform->GetGameObjectPtr() == nullptr)
        return nullptr;
    return static_cast<LODGroup*>(transform->GetGameObject().QueryComponentByType(TypeOf<LODGroup>()));
}

bool LastLODIsSingleBillboard(const LODGroup& group)
{
    const int n = std::min(group.GetLODCount(), kMaximumLODLevels);
    if (n == 0 || g_Hooks.isBillboardRenderer == nullptr)
        return false;
    const LOD& last = group.GetLOD(n - 1);
    if (last.renderers.size() != 1)
        return false;
    Object* renderer = PPtrDereference(last.renderers[0].renderer);
    return renderer != nullptr && g_Hooks.isBillboardRenderer(*renderer);
}

void SetTracked(LODGroup& group, bool on)
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    Transform* transform = TransformOf(group);
    if (dispatch == nullptr || transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    if (g_MoveSystem >= 0)
        dispatch->SetSystemInterested(access.hierarchy, access.index, g_MoveSystem, on);
    if (g_ScaleSystem >= 0)
        dispatch->SetSystemInterested(access.hierarchy, access.index, g_ScaleSystem, on);
}

bool IsTracked(LODGroup& group)
{
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    Transform* transform = TransformOf(group);
    if (dispatch == nullptr || transform == nullptr || g_MoveSystem < 0)
        return false;
    const TransformAccess access = transform->GetTransformAccess();
    return dispatch->IsSystemInterested(access.hierarchy, access.index, g_MoveSystem);
}
} // namespace lodgroupmanager_detail

LODModuleHooks& GetLODModuleHooks()
{
    return lodgroupmanager_detail::g_Hooks;
}

// ---- camera data

CameraLODData::CameraLODData(MemLabelId label, const Camera* owner, uint32_t count)
    : camera(owner), lastUpdateTime(0.0), masks(label), fades(label)
{
    masks.resize_initialized(count, 0);
    fades.resize_initialized(count, 0.0f);
}

bool CameraLODData::NeedsUpdate(double now) const
{
    return now - lastUpdateTime > double(0.001f);
}

// ---- manager

LODGroupManager::LODGroupManager(MemLabelId label)
    : m_ID(int32_t(lodgroupmanager_detail::g_IdPool.Allocate()) - 1), m_Label(label), m_Entries(label), m_LODBias(1.0f),
      m_MaximumLODLevel(0), m_CrossFadeDuration(0.5f), m_CameraData(label), m_EntryLimit(kMaximumLODGroupEntries)
{
    m_Entries.push_back(LODGroupEntry());
}

LODGroupManager::~LODGroupManager()
{
    for (CameraLODData* data : m_CameraData)
        QUARN_DELETE(data, m_Label);
    m_CameraData.clear();
    lodgroupmanager_detail::g_IdPool.Release(uint32_t(m_ID + 1));
}

uint32_t LODGroupManager::AddLODGroup(LODGroup& group, const Vector3f& worldReferencePoint, bool trackTransform,
                                      float worldSize)
{
    if (m_Entries.size() >= m_EntryLimit)
    {
        WriteLogEntry("Reaching maximum allowed number of LODGroups. Skipping.", 0, __FILE__, __LINE__, kLogModeWarning,
                      group.GetInstanceID());
        return 0;
    }
    const uint32_t index = uint32_t(m_Entries.size());
    m_Entries.push_back(LODGroupEntry());
    if (trackTransform)
        lodgroupmanager_detail::SetTracked(group, true);
    UpdateLODGroupParameters(index, group, worldReferencePoint, worldSize);
    for (CameraLODData* data : m_CameraData)
    {
        data->masks.push_back(0);
        data->fades.push_back(0.0f);
    }
    return index;
}

void LODGroupManager::RemoveLODGroup(uint32_t index)
{
    if (index == 0 || index >= m_Entries.size())
        return;
    LODGroup* group = m_Entries[index].group;
    if (group != nullptr && lodgroupmanager_detail::IsTracked(*group))
        lodgroupmanager_detail::SetTracked(*group, false);
    const uint32_t last = uint32_t(m_Entries.size() - 1);
    if (LODGroup* moved = m_Entries[last].group)
        if (last != index)
            moved->SetLODGroupIndex(int32_t(index));
    m_Entries[index] = m_Entries[last];
    m_Entries.pop_back();
    for (CameraLODData* data : m_CameraData)
    {
        if (data->masks.size() <= last)
            continue;
        data->masks[index] = data->masks[last];
        data->fades[index] = data->fades[last];
        data->masks.pop_back();
        data->fades.pop_back();
    }
}

void LODGroupManager::UpdateLODGroupParameters(uint32_t index, LODGroup& group, const Vector3f& worldReferencePoint,
                                               float worldSize)
{
    if (index == 0 || index >= m_Entries.size())
        return;
    LODGroupEntry& entry = m_Entries[index];
    // A group whose list grew past the limit after loading (scripts) uses its first 8 levels.
    const int n = std::min(group.GetLODCount(), kMaximumLODLevels);
    entry.worldReferencePoint = worldReferencePoint;
    entry.worldSize = worldSize;
    entry.group = &group;
    entry.lodCount = n;
    const int32_t mode = group.GetFadeMode();
    int first = 0;
    if (mode == kLODFadePercentage && n > 0)
        first = lodgroupmanager_detail::LastLODIsSingleBillboard(group) ? std::max(n, 2) - 2 : n - 1;
    float largest = 0.0f;
    // A stored height below 0 uses its level down to no height at all, as 0 does; divided as it
    // is, its distance was negative, so the level was never shown and the group culled before it.
    // (NaN stays: that level is never chosen.)
    const auto height = [&group](int j) {
        const float h = group.GetLOD(j).screenRelativeHeight;
        return h < 0.0f ? 0.0f : h;
    };
    for (int j = 0; j < n; ++j)
    {
        const LOD& lod = group.GetLOD(j);
        const float h = height(j);
        const float d = worldSize / h;
        entry.switchDistances[j] = d;
        largest = j == 0 ? d : std::max(largest, d);
        entry.fadeCodes[j] = 0;
        if (!(std::fabs(worldSize) > 0.000001f))
            continue;
        if (j >= first && mode != kLODFadeNone)
        {
            if (group.GetAnimateCrossFading())
                entry.fadeCodes[j] = j > first ? kLODFadeAnimatedBothTag : kLODFadeAnimatedTag;
            else if (lod.fadeTransitionWidth > 0.00001f)
            {
                const float u = j == 0 ? 1.0f : height(j - 1);
                const float t = lod.fadeTransitionWidth;
                entry.fadeCodes[j] = LODFadeBits(std::max(0.0f, d - worldSize / (h + t * (u - h))));
            }
            if (j == kMaximumLODLevels - 1)
            {
                if (!lod.renderers.empty())
                    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, group.GetInstanceID(),
                                        "Cross-fading from LOD%d to Culled is disabled.", kMaximumLODLevels - 1);
                if (!group.GetAnimateCrossFading())
                    entry.fadeCodes[j] = 0;
                break;
            }
        }
        else if (j < first && mode == kLODFadePercentage)
            entry.fadeCodes[j] = kLODFadePercentageTag;
    }
    for (int j = n; j < kMaximumLODLevels; ++j)
    {
        entry.switchDistances[j] = 0.0f;
        entry.fadeCodes[j] = 0;
    }
    entry.largestDistance = n > 0 ? largest : 0.0f;
}

void LODGroupManager::Reserve(uint32_t count)
{
    m_Entries.reserve(count);
    for (CameraLODData* data : m_CameraData)
    {
        data->masks.reserve(count);
        data->fades.reserve(count);
    }
}

void LODGroupManager::ClearGroups()
{
    m_Entries.resize_uninitialized(1);
    for (CameraLODData* data : m_CameraData)
    {
        data->masks.resize_initialized(1, 0);
        data->fades.resize_initialized(1, 0.0f);
    }
}

void LODGroupManager::UpdateFromTransformChanges()
{
    namespace d = lodgroupmanager_detail;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (dispatch == nullptr || this != d::g_Manager)
        return;
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    if (d::g_MoveSystem >= 0)
    {
        dispatch->GetChangedTransforms(d::g_MoveSystem, changed);
        for (const TransformAccess& access : changed)
        {
            LODGroup* group = d::GroupOfTransform(access);
            const int32_t index = group != nullptr ? group->GetLODGroupIndex() : 0;
            if (index > 0 && uint32_t(index) < m_Entries.size() && m_Entries[index].group == group)
                m_Entries[index].worldReferencePoint = group->GetWorldReferencePoint();
        }
    }
    if (d::g_ScaleSystem >= 0)
    {
        dispatch->GetChangedTransforms(d::g_ScaleSystem, changed);
        for (const TransformAccess& access : changed)
        {
            LODGroup* group = d::GroupOfTransform(access);
            const int32_t index = group != nullptr ? group->GetLODGroupIndex() : 0;
            if (index > 0 && uint32_t(index) < m_Entries.size() && m_Entries[index].group == group)
                UpdateLODGroupParameters(uint32_t(index), *group, group->GetWorldReferencePoint(),
                                         group->GetWorldSpaceSize());
        }
    }
}

// ---- per-camera selection

CameraLODData* LODGroupManager::FindCameraData(const Camera* camera) const
{
    for (CameraLODData* data : m_CameraData)
        if (data->camera == camera)
            return data;
    return nullptr;
}

void LODGroupManager::GetCameraLODData(const CameraLODParameters& parameters, const Camera* camera, float timeStep,
                                       const uint8_t*& masks, const float*& fades, uint32_t& count)
{
    CameraLODData* data = FindCameraData(camera);
    if (data == nullptr)
    {
        data = QUARN_NEW(CameraLODData, m_Label)(m_Label, camera, GetEntryCount());
        m_CameraData.push_back(data);
    }
    const double now = lodgroupmanager_detail::Now();
    if (data->NeedsUpdate(now))
    {
        CalculateLODMasks(parameters, data->masks.data(), data->fades.data(), timeStep);
        data->lastUpdateTime = now;
    }
    masks = data->masks.data();
    fades = data->fades.data();
    count = GetEntryCount();
}

void LODGroupManager::CalculateLODMasks(const CameraLODParameters& parameters, uint8_t* masks, float* fades,
                                        float timeStep) const
{
    float k;
    if (parameters.orthographic)
        k = parameters.orthoSize;
    else
    {
        const float angle = parameters.fieldOfView / 360.0f * 2.0f * 3.1415927f * 0.5f;
        k = float(std::tan(double(angle)));
    }
    k = 2.0f * k / m_LODBias;
    fades[0] = 0.0f;
    const int32_t startLOD = m_MaximumLODLevel;
    const uint32_t startBit = 1u << std::clamp(m_MaximumLODLevel, 0, 7);
    const float fadeStep = timeStep / m_CrossFadeDuration;
    const uint32_t count = GetEntryCount();
    const float kk = k * k;
    const Vector3f camera = parameters.cameraPosition;
    for (uint32_t i = 1; i < count; ++i)
    {
        const LODGroupEntry& entry = m_Entries[i];
        float c;
        // A negative size (or bias) shows the view turned, at the scale of its magnitude.
        if (parameters.orthographic)
            c = std::fabs(k);
        else
        {
            const Vector3f d = entry.worldReferencePoint - camera;
            c = std::sqrt(kk * (d.x * d.x + d.y * d.y + d.z * d.z));
        }
        CalculateLODMaskAndFade(entry, startLOD, startBit, masks[i], fades[i], c, fadeStep);
    }
}

void LODGroupManager::RemoveCameraData(const Camera* camera)
{
    for (size_t i = 0; i < m_CameraData.size(); ++i)
        if (m_CameraData[i]->camera == camera)
        {
            QUARN_DELETE(m_CameraData[i], m_Label);
            m_CameraData.erase(m_CameraData.begin() + i);
            return;
        }
}

void LODGroupManager::RemoveStaleCameraData()
{
    const double now = lodgroupmanager_detail::Now();
    for (size_t i = 0; i < m_CameraData.size();)
    {
        if (now - m_CameraData[i]->lastUpdateTime > double(m_CrossFadeDuration))
        {
            QUARN_DELETE(m_CameraData[i], m_Label);
            m_CameraData.erase(m_CameraData.begin() + i);
        }
        else
            ++i;
    }
}

void CalculateLODMaskAndFade(const LODGroupEntry& entry, int32_t startLOD, uint32_t startBit, uint8_t& mask,
                             float& fade, float c, float fadeStep)
{
    const int32_t n = entry.lodCount;
    if (startLOD >= n || c >= entry.largestDistance)
    {
        const uint32_t culled = 1u << n;
        const uint32_t last = culled >> 1;
        if (n >= 1 && n <= 7 && IsAnimatedLODFadeCode(entry.fadeCodes[n - 1]))
        {
            if (fadeStep <= 0.0f)
            {
                mask = uint8_t(culled);
                fade = 0.0f;
            }
            else if (mask == last)
            {
                mask = uint8_t(last | culled);
                fade = 1.0f;
            }
            else if (mask == (last | culled))
            {
                fade -= fadeStep;
                if (fade <= 0.0f)
                {
                    mask = uint8_t(culled);
                    fade = 0.0f;
                }
            }
            else
            {
                mask = uint8_t(culled);
                fade = 0.0f;
            }
            return;
        }
        mask = 0;
        fade = 0.0f;
        return;
    }
    int32_t j = startLOD < 0 ? 0 : startLOD;
    uint32_t b = startBit & 0xFFu;
    while (j < n && !(c < entry.switchDistances[j]))
    {
        ++j;
        b = (b << 1) & 0xFFu;
    }
    if (j >= n)
    {
        mask = 0;
        fade = 0.0f;
        return;
    }
    const uint32_t g = entry.fadeCodes[j];
    const float d = entry.switchDistances[j];
    if (g != 0 && (g & 0x80000000u) == 0)
    {
        const float band = LODFadeFloat(g);
        if (d - c < band)
        {
            mask = uint8_t(b | ((b << 1) & 0xFFu));
            fade = (d - c) / band;
        }
        else
        {
            mask = uint8_t(b);
            fade = 0.0f;
        }
    }
    else if (g == kLODFadePercentageTag)
    {
        const float p = j == 0 ? entry.worldSize : entry.switchDistances[j - 1];
        mask = uint8_t(b);
        // Two levels of equal height leave no range: the position in it is 0.
        fade = d - p > 0.0f ? (c - p) / (d - p) : 0.0f;
    }
    else if (IsAnimatedLODFadeCode(g))
    {
        if (!AdvanceLODCrossFade(g, b, mask, fade, fadeStep))
        {
            mask = uint8_t(b);
            fade = 0.0f;
        }
    }
    else
    {
        mask = uint8_t(b);
        fade = 0.0f;
    }
}

bool AdvanceLODCrossFade(uint32_t fadeTag, uint32_t b, uint8_t& mask, float& fade, float fadeStep)
{
    if (fadeStep <= 0.0f)
        return false;
    if ((fadeTag & 2u) != 0)
    {
        const uint32_t previous = b >> 1;
        if (mask == previous)
        {
            mask = uint8_t(b | previous);
            fade = 1.0f;
            return true;
        }
        if (mask == (b | previous))
        {
            fade -= fadeStep;
            if (fade <= 0.0f)
            {
                mask = uint8_t(b);
                fade = 0.0f;
            }
            return true;
        }
    }
    if (b == 0x80u)
        return false;
    const uint32_t next = (b << 1) & 0xFFu;
    if (mask == next)
    {
        mask = uint8_t(b | next);
        fade = 0.0f;
        return true;
    }
    if (mask == (b | next))
    {
        fade += fadeStep;
        if (fade >= 1.0f)
        {
            mask = uint8_t(b);
            fade = 0.0f;
        }
        return true;
    }
    return false;
}

float CalculateLODFade(uint8_t rendererMask, uint8_t cameraMask, float fade)
{
    const int bits = std::popcount(uint32_t(cameraMask));
    if (bits == 1)
        return std::min(-fade, 0.0f);
    if ((rendererMask & cameraMask) == cameraMask || bits > 2 || bits == 0)
        return 0.0f;
    const float f = fade <= 0.5f ? std::clamp(fade, 0.001f, 0.499f) : std::clamp(fade, 0.501f, 0.999f);
    return ((rendererMask >> 1) & cameraMask) != 0 ? 1.0f - f : f;
}

// ---- global manager

LODGroupManager* GetLODGroupManager()
{
    return lodgroupmanager_detail::g_Manager;
}

void CreateLODGroupManager()
{
    namespace d = lodgroupmanager_detail;
    if (d::g_Manager != nullptr)
        return;
    d::g_Manager = QUARN_NEW(LODGroupManager, kMemRenderer)(kMemRenderer);
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        d::g_MoveSystem = dispatch->RegisterSystem(InterestAnyChange | InterestRotationOrScale);
        d::g_ScaleSystem = dispatch->RegisterSystem(InterestScale);
    }
}

void DestroyLODGroupManager()
{
    namespace d = lodgroupmanager_detail;
    if (d::g_Manager != nullptr)
        QUARN_DELETE(d::g_Manager, kMemRenderer);
    d::g_Manager = nullptr;
    d::g_IdPool.Clear();
    if (TransformChangeDispatch* dispatch = TransformChangeDispatch::Get())
    {
        if (d::g_MoveSystem >= 0)
            dispatch->UnregisterSystem(d::g_MoveSystem);
        if (d::g_ScaleSystem >= 0)
            dispatch->UnregisterSystem(d::g_ScaleSystem);
    }
    d::g_MoveSystem = -1;
    d::g_ScaleSystem = -1;
}

uint32_t GetLODGroupManagerIdPoolSize()
{
    return lodgroupmanager_detail::g_IdPool.Size();
}

void CollectLODGroupManagers(const Camera* camera, dynamic_array<LODGroupManager*>& out, bool skipTerrain)
{
    out.clear();
    out.resize_initialized(GetLODGroupManagerIdPoolSize(), nullptr);
    out[0] = lodgroupmanager_detail::g_Manager;
    if (!skipTerrain && lodgroupmanager_detail::g_Hooks.collectTerrainManagers != nullptr)
        lodgroupmanager_detail::g_Hooks.collectTerrainManagers(camera, out);
}

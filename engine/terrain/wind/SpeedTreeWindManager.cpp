#include "engine/terrain/wind/SpeedTreeWindManager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/MemoryPool.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"
#include "engine/terrain/wind/SpeedTreeWindAsset.h"
#include "engine/terrain/wind/WindZone.h"

namespace speedtreewindmanager_detail
{
SpeedTreeWindManager* s_Manager = nullptr;
MemoryPool* s_LocalWindPool = nullptr;
int32_t s_EmptyHash[2] = {0, 0}; // full, reduced

Vector3f SumZones(int32_t mode, const AABB& bounds)
{
    Vector3f sum;
    const WindZoneList* list = GetWindZones();
    if (list == nullptr)
        return sum;
    for (const WindZoneLink* l = list->First(); l != list->End(); l = l->next)
    {
        const WindZone& zone = *l->zone;
        if (zone.GetMode() != mode)
            continue;
        Vector3f direction;
        float weight;
        if (zone.GetSpeedTreeWind(bounds, direction, weight))
            sum += direction * weight;
    }
    return sum;
}

bool IsZero(const Vector3f& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The reduced set's vectors (after "_WindEnabled").
const int kReducedVectors[3] = {kWindVector, kWindGlobal, kWindBranchAdherences};

void WriteVector(ShaderPropertySheet& sheet, int index, const float* value)
{
    sheet.SetVector(speedtreewindids::kVectors[index].index, value);
}
} // namespace speedtreewindmanager_detail

SpeedTreeWindManager::SpeedTreeWindManager()
    : m_LiveWinds(kMemTerrain), m_LocalWinds(kMemTerrain), m_DirectionalSumTime(0.0f), m_DirectionalSumValid(false),
      m_Time(0.0f)
{
}

SpeedTreeWindManager::~SpeedTreeWindManager()
{
    // Local winds still lent to trees go back with the pool.
    m_LiveWinds.clear_dealloc();
    m_LocalWinds.clear_dealloc();
}

SpeedTreeWindManager::LiveWind* SpeedTreeWindManager::Find(const SpeedTreeWind& wind)
{
    for (LiveWind& entry : m_LiveWinds)
        if (entry.wind == &wind)
            return &entry;
    return nullptr;
}

bool SpeedTreeWindManager::IsRegistered(const SpeedTreeWind& wind) const
{
    return const_cast<SpeedTreeWindManager*>(this)->Find(wind) != nullptr;
}

void SpeedTreeWindManager::Register(SpeedTreeWind& wind)
{
    if (Find(wind) != nullptr)
        return;
    wind.Advance(false, m_Time);
    m_LiveWinds.push_back(LiveWind{&wind, 0});
}

void SpeedTreeWindManager::Unregister(SpeedTreeWind& wind)
{
    for (size_t i = 0; i < m_LiveWinds.size(); ++i)
    {
        if (m_LiveWinds[i].wind == &wind)
        {
            m_LiveWinds.erase(m_LiveWinds.begin() + i);
            return;
        }
    }
}

Vector3f SpeedTreeWindManager::GetDirectionalSum()
{
    if (!m_DirectionalSumValid || m_DirectionalSumTime != m_Time)
    {
        m_DirectionalSum = speedtreewindmanager_detail::SumZones(WindZone::kDirectional, AABB());
        m_DirectionalSumTime = m_Time;
        m_DirectionalSumValid = true;
    }
    return m_DirectionalSum;
}

Vector3f SpeedTreeWindManager::GetSphericalSum(const AABB& bounds) const
{
    return speedtreewindmanager_detail::SumZones(WindZone::kSpherical, bounds);
}

void SpeedTreeWindManager::Update(float time)
{
    const Vector3f d = GetDirectionalSum();
    for (LiveWind& entry : m_LiveWinds)
    {
        if (entry.needsAdvance == 0)
        {
            // Nobody asked: the clock follows so the wind does not jump when asked again.
            entry.wind->m_LastTime = time;
            continue;
        }
        entry.wind->SetTargetFromSum(d);
        entry.wind->Advance(true, time);
        entry.needsAdvance = 0;
    }
    for (SpeedTreeLocalWind* local : m_LocalWinds)
    {
        if (local->needsAdvance == 0)
        {
            local->wind.m_LastTime = time;
            continue;
        }
        local->wind.SetTargetFromSum(d + GetSphericalSum(local->bounds));
        local->wind.Advance(true, time);
        local->needsAdvance = 0;
    }
    m_Time = time;
}

SpeedTreeWind* SpeedTreeWindManager::GetWindForTree(const AABB& bounds, SpeedTreeLocalWind*& slot,
                                                    SpeedTreeWindAsset* asset)
{
    using speedtreewindmanager_detail::IsZero;
    const Vector3f d = GetDirectionalSum();
    LiveWind* shared = nullptr;
    if (asset != nullptr)
    {
        LiveWind* entry = Find(asset->GetWind());
        if (entry != nullptr &&
            (entry->wind->m_TargetStrength != 0.0f || entry->wind->HasPendingChange() || !IsZero(d)))
        {
            entry->needsAdvance = 1;
            shared = entry;
        }
    }
    const Vector3f l = GetSphericalSum(bounds);
    if (slot == nullptr)
    {
        if (IsZero(l) || asset == nullptr || speedtreewindmanager_detail::s_LocalWindPool == nullptr)
            return shared != nullptr ? shared->wind : nullptr;
        void* memory = speedtreewindmanager_detail::s_LocalWindPool->Allocate();
        std::memset(memory, 0, sizeof(SpeedTreeLocalWind));
        SpeedTreeLocalWind* local = static_cast<SpeedTreeLocalWind*>(memory);
        new (&local->wind) SpeedTreeWind();
        if (shared != nullptr)
            std::memcpy(static_cast<void*>(&local->wind), shared->wind, sizeof(SpeedTreeWind));
        else
        {
            static_cast<SpeedTreeWindBlock&>(local->wind) = static_cast<const SpeedTreeWindBlock&>(asset->GetWind());
            local->wind.Advance(true, m_Time);
        }
        local->wind.SetTargetFromSum(d + l);
        m_LocalWinds.insert(std::lower_bound(m_LocalWinds.begin(), m_LocalWinds.end(), local), local);
        slot = local;
    }
    SpeedTreeLocalWind* local = slot;
    local->bounds = bounds;
    if (local->wind.HasPendingChange())
    {
        local->needsAdvance = 1;
        return &local->wind;
    }
    const Vector3f target = local->wind.m_TargetDirection * local->wind.m_TargetStrength;
    if (SqrMagnitude(target - d) > 1e-10f)
    {
        local->needsAdvance = 1;
        return &local->wind;
    }
    ReleaseLocalWind(local);
    slot = nullptr;
    return shared != nullptr ? shared->wind : nullptr;
}

SpeedTreeWind* SpeedTreeWindManager::AdvanceTreeWind(SpeedTreeWindPhase& phase, SpeedTreeLocalWind*& slot,
                                                     const AABB& bounds, SpeedTreeWindAsset* asset)
{
    ++m_TreeWindRequests;
    SpeedTreeWind* wind = GetWindForTree(bounds, slot, asset);
    if (wind == nullptr)
    {
        std::memset(&phase, 0, sizeof(phase));
        return nullptr;
    }
    if (phase.managerTime != m_Time)
    {
        phase.managerTime = m_Time;
        if (phase.restart != 0)
        {
            std::memcpy(phase.times, wind->GetOscillationTimes(), sizeof(phase.times));
            phase.restart = 0;
        }
        else
        {
            const float* steps = wind->GetOscillationSteps();
            for (int i = 0; i < 10; ++i)
                phase.times[i] += steps[i];
        }
    }
    return wind;
}

void SpeedTreeWindManager::ReleaseLocalWind(SpeedTreeLocalWind* local)
{
    if (local == nullptr)
        return;
    // Only a record this manager lent goes back to the pool (a stale handle from before a
    // restart of the wind run time is dropped).
    auto it = std::lower_bound(m_LocalWinds.begin(), m_LocalWinds.end(), local);
    if (it == m_LocalWinds.end() || *it != local)
        return;
    m_LocalWinds.erase(it);
    local->wind.~SpeedTreeWind();
    if (speedtreewindmanager_detail::s_LocalWindPool != nullptr)
        speedtreewindmanager_detail::s_LocalWindPool->Deallocate(local);
}

SpeedTreeWindManager* GetSpeedTreeWindManager()
{
    return speedtreewindmanager_detail::s_Manager;
}

MemoryPool* GetSpeedTreeLocalWindPool()
{
    return speedtreewindmanager_detail::s_LocalWindPool;
}

void SpeedTreeWindUpdateCallback()
{
    SpeedTreeWindManager* manager = GetSpeedTreeWindManager();
    const TimeManager* time = GetTimeManagerPtr();
    if (manager != nullptr)
        manager->Update(time != nullptr ? float(time->GetCurTime()) : 0.0f);
}

void InitializeSpeedTreeWindRuntime(void*)
{
    namespace d = speedtreewindmanager_detail;
    if (d::s_Manager != nullptr)
        return;
    d::s_LocalWindPool = QUARN_NEW(MemoryPool, kMemTerrain)(kMemTerrain, false, "SpeedTreeLocalWind",
                                                             int(sizeof(SpeedTreeLocalWind)), 38080, 16);
    d::s_Manager = QUARN_NEW(SpeedTreeWindManager, kMemTerrain)();
    PlayerLoopCallbacks[kWindUpdate] = &SpeedTreeWindUpdateCallback;
    ShaderPropertySheet sheet(kMemTempAlloc);
    for (int reduced = 0; reduced < 2; ++reduced)
    {
        SetupSpeedTreeWindProperties(sheet, reduced != 0);
        sheet.ComputeHash();
        d::s_EmptyHash[reduced] = sheet.GetHash();
    }
}

void CleanupSpeedTreeWindRuntime(void*)
{
    namespace d = speedtreewindmanager_detail;
    if (d::s_Manager == nullptr)
        return;
    if (PlayerLoopCallbacks[kWindUpdate] == &SpeedTreeWindUpdateCallback)
        PlayerLoopCallbacks[kWindUpdate] = nullptr;
    QUARN_DELETE(d::s_Manager, kMemTerrain);
    d::s_Manager = nullptr;
    QUARN_DELETE(d::s_LocalWindPool, kMemTerrain);
    d::s_LocalWindPool = nullptr;
}

int32_t GetEmptySpeedTreeWindHash(bool reduced)
{
    return speedtreewindmanager_detail::s_EmptyHash[reduced ? 1 : 0];
}

void SetupSpeedTreeWindProperties(ShaderPropertySheet& sheet, bool reduced)
{
    static const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    sheet.Clear(true);
    sheet.Reserve(reduced ? 4 : 16);
    sheet.SetFloat(speedtreewindids::kWindEnabled.index, 0.0f);
    if (reduced)
    {
        for (int v : speedtreewindmanager_detail::kReducedVectors)
            speedtreewindmanager_detail::WriteVector(sheet, v, kZero);
    }
    else
    {
        for (int v = 0; v < kWindVectorCount; ++v)
            speedtreewindmanager_detail::WriteVector(sheet, v, kZero);
    }
}

void SetSpeedTreeWindProperties(ShaderPropertySheet& sheet, bool reduced, const SpeedTreeWind* wind,
                                const SpeedTreeWindPhase& phase)
{
    namespace d = speedtreewindmanager_detail;
    if (wind == nullptr)
    {
        if (sheet.GetHash() != GetEmptySpeedTreeWindHash(reduced))
            SetupSpeedTreeWindProperties(sheet, reduced);
        sheet.ComputeHash();
        return;
    }
    sheet.SetFloat(speedtreewindids::kWindEnabled.index, 1.0f);
    if (reduced)
    {
        float global[4];
        std::memcpy(global, wind->GetVector(kWindGlobal), sizeof(global));
        global[0] = 0.0f;
        d::WriteVector(sheet, kWindVector, wind->GetVector(kWindVector));
        d::WriteVector(sheet, kWindGlobal, global);
        d::WriteVector(sheet, kWindBranchAdherences, wind->GetVector(kWindBranchAdherences));
    }
    else
    {
        // The tree's own phase replaces the wind's oscillation times.
        struct TimeSlot
        {
            int vector;
            int component;
        };
        static const TimeSlot kTimeSlots[10] = {
            {kWindGlobal, 0},     {kWindBranch, 0},      {kWindBranch, 2},      {kWindLeaf1Ripple, 0},
            {kWindLeaf1Tumble, 0}, {kWindLeaf1Twitch, 2}, {kWindLeaf2Ripple, 0}, {kWindLeaf2Tumble, 0},
            {kWindLeaf2Twitch, 2}, {kWindFrondRipple, 0}};
        float block[kWindVectorCount][4];
        std::memcpy(block, wind->m_ShaderBlock, sizeof(block));
        for (int i = 0; i < 10; ++i)
            block[kTimeSlots[i].vector][kTimeSlots[i].component] = phase.times[i];
        for (int v = 0; v < kWindVectorCount; ++v)
            d::WriteVector(sheet, v, block[v]);
    }
    sheet.ComputeHash();
}

void CopyReducedSpeedTreeWindProperties(ShaderPropertySheet& destination, const ShaderPropertySheet& source)
{
    namespace d = speedtreewindmanager_detail;
    SetupSpeedTreeWindProperties(destination, true);
    const int32_t enabled = source.FindFloat(speedtreewindids::kWindEnabled.index);
    if (enabled >= 0)
        destination.SetFloat(speedtreewindids::kWindEnabled.index, *source.GetFloatAt(enabled));
    for (int v : d::kReducedVectors)
    {
        const int32_t offset = source.FindVector(speedtreewindids::kVectors[v].index);
        if (offset < 0)
            continue;
        float value[4];
        std::memcpy(value, source.GetFloatAt(offset), sizeof(value));
        if (v == kWindGlobal)
            value[0] = 0.0f;
        d::WriteVector(destination, v, value);
    }
}

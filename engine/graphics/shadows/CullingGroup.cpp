#include "engine/graphics/shadows/CullingGroup.h"

#include <algorithm>
#include <cmath>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/culling/IUmbra.h"
#include "engine/player/jobs/JobQueue.h"

namespace cullinggroup_detail
{
dynamic_array<CullingGroup*>* g_Groups = nullptr;
CullingGroupHooks g_Hooks;
const int32_t kSpheresPerJob = 256;
const int32_t kMaxJobs = 16;

dynamic_array<CullingGroup*>& Groups()
{
    if (g_Groups == nullptr)
        CreateCullingGroupList();
    return *g_Groups;
}

// One group's part of a job: a sphere range with the group's values.
struct GroupRange
{
    const CullingGroupSphere* spheres;
    uint8_t* states;
    int32_t first;
    int32_t end;
    int32_t mode;
    Vector3f reference;
    const Vector4f* bands;
    int32_t bandCount;
    bool beyondInvisible;
};

struct JobData
{
    CullingGroupCameraInput camera;
    PlaneBlock blocks[3];
    int32_t planeCount = 0;
    dynamic_array<GroupRange> ranges = dynamic_array<GroupRange>(kMemTempJobAlloc);
    // Per job: its first and one-past-last range.
    int32_t jobFirst[kMaxJobs] = {};
    int32_t jobEnd[kMaxJobs] = {};
};

void CullVisibility(const JobData& data, const GroupRange& r)
{
    IUmbra* umbra = GetIUmbra();
    if (umbra != nullptr && data.camera.occlusionBuffer != nullptr)
    {
        // The module marks visible spheres (bit 7) and clears hidden ones.
        umbra->MarkVisibleByOcclusion(&r.spheres[0].position.x,
                                      static_cast<const occl::OcclusionBuffer*>(data.camera.occlusionBuffer), r.first,
                                      r.end, r.states, kCullingGroupVisibleBit, true);
        return;
    }
    for (int32_t i = r.first; i < r.end; ++i)
    {
        const bool inside = IntersectSpherePlanesSoA(r.spheres[i].position, r.spheres[i].radius, data.blocks,
                                                     data.planeCount);
        r.states[i] = inside ? uint8_t(r.states[i] | kCullingGroupVisibleBit) : uint8_t(r.states[i] & kCullingGroupBandMask);
    }
}

void CullDistance(const GroupRange& r)
{
    for (int32_t i = r.first; i < r.end; ++i)
    {
        const CullingGroupSphere& s = r.spheres[i];
        const float t = SqrMagnitude(s.position - r.reference) - s.radius * s.radius;
        int32_t band = 0;
        for (int32_t b = 0; b < r.bandCount; ++b)
            band += t > r.bands[b].x ? 1 : 0;
        r.states[i] = uint8_t(band & kCullingGroupBandMask);
    }
}

void RunRange(const JobData& data, const GroupRange& r)
{
    switch (r.mode)
    {
        case kCullingGroupModeNone:
            for (int32_t i = r.first; i < r.end; ++i)
                r.states[i] &= kCullingGroupBandMask;
            break;
        case kCullingGroupModeVisibility: CullVisibility(data, r); break;
        case kCullingGroupModeDistance: CullDistance(r); break;
        default:
            CullDistance(r);
            CullVisibility(data, r);
            break;
    }
    if (r.beyondInvisible)
        for (int32_t i = r.first; i < r.end; ++i)
            if ((r.states[i] & kCullingGroupBandMask) >= r.bandCount)
                r.states[i] &= kCullingGroupBandMask;
}

void CullJob(void* userData, uint32_t index)
{
    const JobData& data = *static_cast<const JobData*>(userData);
    for (int32_t r = data.jobFirst[index]; r < data.jobEnd[index]; ++r)
        RunRange(data, data.ranges[size_t(r)]);
}

// Sends the spheres whose state the predicate picks, updating their previous state.
template <class Pick>
void SendBatch(CullingGroup& group, dynamic_array<CullingGroupEvent>& events, Pick pick)
{
    events.clear();
    for (int32_t i = 0; i < group.GetBoundingSphereCount(); ++i)
    {
        const uint8_t current = group.GetState(i);
        const uint8_t previous = group.GetPreviousState(i);
        if (!pick(current, previous))
            continue;
        CullingGroupEvent e = {i, previous, current, {0, 0}};
        events.push_back(e);
    }
    return;
}
} // namespace cullinggroup_detail

CullingGroupHooks& GetCullingGroupHooks()
{
    return cullinggroup_detail::g_Hooks;
}

void CreateCullingGroupList()
{
    if (cullinggroup_detail::g_Groups == nullptr)
        cullinggroup_detail::g_Groups = QUARN_NEW(dynamic_array<CullingGroup*>, kMemCulling)(kMemCulling);
}

void DestroyCullingGroupList()
{
    dynamic_array<CullingGroup*>*& groups = cullinggroup_detail::g_Groups;
    if (groups == nullptr)
        return;
    for (CullingGroup* g : *groups)
        g->m_Index = -1;
    QUARN_DELETE(groups, kMemCulling);
    groups = nullptr;
}

int32_t GetCullingGroupCount()
{
    return cullinggroup_detail::g_Groups != nullptr ? int32_t(cullinggroup_detail::g_Groups->size()) : 0;
}

CullingGroup* GetCullingGroup(int32_t index)
{
    if (index < 0 || index >= GetCullingGroupCount())
        return nullptr;
    return (*cullinggroup_detail::g_Groups)[size_t(index)];
}

CullingGroup::CullingGroup(void* managedGroup)
    : m_ManagedGroup(managedGroup), m_Bands(kMemCulling), m_States(kMemCulling), m_PreviousStates(kMemCulling)
{
}

CullingGroup::~CullingGroup()
{
    SetCullingGroupEnabled(*this, false);
    if (cullinggroup_detail::g_Hooks.releaseHandles != nullptr)
        cullinggroup_detail::g_Hooks.releaseHandles(m_ManagedGroup, m_SecondHandle);
}

void SetCullingGroupEnabled(CullingGroup& group, bool enabled)
{
    if (enabled == group.IsEnabled())
        return;
    if (enabled)
    {
        dynamic_array<CullingGroup*>& groups = cullinggroup_detail::Groups();
        group.m_Index = int32_t(groups.size());
        groups.push_back(&group);
        return;
    }
    dynamic_array<CullingGroup*>* groups = cullinggroup_detail::g_Groups;
    if (groups != nullptr && group.m_Index < int32_t(groups->size()))
    {
        CullingGroup* last = groups->back();
        (*groups)[size_t(group.m_Index)] = last;
        last->m_Index = group.m_Index;
        groups->pop_back();
    }
    group.m_Index = -1;
}

void CullingGroup::SetEnabled(bool enabled)
{
    SetCullingGroupEnabled(*this, enabled);
}

void CullingGroup::SetBoundingSpheres(const CullingGroupSphere* spheres, int32_t length)
{
    m_Spheres = spheres;
    m_SphereCapacity = spheres != nullptr ? std::max(length, 0) : 0;
    m_SphereCount = m_SphereCapacity;
    m_States.resize_initialized(size_t(m_SphereCapacity), 0);
    m_PreviousStates.resize_initialized(size_t(m_SphereCapacity), 0);
}

void CullingGroup::SetBoundingSphereCount(int32_t count)
{
    m_SphereCount = std::clamp(count, 0, m_SphereCapacity);
}

bool CullingGroup::SetBoundingDistances(const float* distances, int32_t count)
{
    if (count > kCullingGroupMaxBands)
    {
        ErrorString("Bounding distances array is too long: a culling group takes at most 127 distance bands.");
        return false;
    }
    m_Bands.clear();
    for (int32_t i = 0; i < std::max(count, 0) && distances != nullptr; ++i)
    {
        // Compared with squared distances.
        const float d2 = distances[i] * distances[i];
        m_Bands.push_back(Vector4f(d2, d2, d2, d2));
    }
    return true;
}

void CullingGroup::SetDistanceReferencePoint(const Vector3f& point)
{
    m_ReferencePoint = point;
    m_ReferenceTransform = 0;
}

void CullingGroup::EraseSwapBack(int32_t index)
{
    if (index < 0 || index >= m_SphereCount)
        return;
    const int32_t last = m_SphereCount - 1;
    m_States[size_t(index)] = m_States[size_t(last)];
    m_PreviousStates[size_t(index)] = m_PreviousStates[size_t(last)];
    m_SphereCount = last;
}

uint8_t CullingGroup::GetState(int32_t index) const
{
    return index >= 0 && index < m_SphereCount ? m_States[size_t(index)] : 0;
}

uint8_t CullingGroup::GetPreviousState(int32_t index) const
{
    return index >= 0 && index < m_SphereCount ? m_PreviousStates[size_t(index)] : 0;
}

bool CullingGroup::IsVisible(int32_t index) const
{
    return (GetState(index) & kCullingGroupVisibleBit) != 0;
}

int32_t CullingGroup::GetDistanceBand(int32_t index) const
{
    return GetState(index) & kCullingGroupBandMask;
}

int32_t CullingGroupManager::GetMode(const CullingGroup& group, int32_t targetCamera)
{
    const bool bands = group.GetBandCount() > 0;
    if (group.GetTargetCamera() == targetCamera)
        return bands ? kCullingGroupModeVisibilityAndDistance : kCullingGroupModeVisibility;
    return bands ? kCullingGroupModeDistance : kCullingGroupModeNone;
}

int32_t CullingGroupManager::GetJobCount(int32_t total, int32_t workers)
{
    if (workers <= 0)
        return 1;
    const int32_t byCount = std::max((total + cullinggroup_detail::kSpheresPerJob - 1) / cullinggroup_detail::kSpheresPerJob, 1);
    return std::min(std::min(byCount, 2 * workers + 2), cullinggroup_detail::kMaxJobs);
}

namespace cullinggroupsending_detail
{
// Nonzero while events are being sent; groups disposed meanwhile wait in the list.
int g_SendingDepth = 0;
dynamic_array<CullingGroup*>& DisposedWhileSending()
{
    static dynamic_array<CullingGroup*> groups(kMemCulling);
    return groups;
}

// Leaves a sending scope; the outermost one deletes the groups disposed during it.
void EndSending()
{
    if (--g_SendingDepth != 0)
        return;
    dynamic_array<CullingGroup*>& disposed = DisposedWhileSending();
    for (CullingGroup* group : disposed)
        QUARN_DELETE(group, kMemCulling);
    disposed.clear_dealloc();
}
} // namespace cullinggroupsending_detail

void CullingGroupManager::DestroyGroup(CullingGroup* group)
{
    namespace s = cullinggroupsending_detail;
    if (group == nullptr || group->m_Disposed)
        return;
    if (s::g_SendingDepth > 0)
    {
        group->m_Disposed = true;
        s::DisposedWhileSending().push_back(group);
        return;
    }
    QUARN_DELETE(group, kMemCulling);
}

void CullingGroupManager::SendEvents(CullingGroup& group)
{
    namespace d = cullinggroup_detail;
    namespace s = cullinggroupsending_detail;
    dynamic_array<CullingGroupEvent> events(kMemTempAlloc);
    ++s::g_SendingDepth;
    auto send = [&](auto pick) {
        // A group its own callback disposed receives nothing more.
        if (group.m_Disposed)
            return;
        d::SendBatch(group, events, pick);
        for (const CullingGroupEvent& e : events)
            group.m_PreviousStates[size_t(e.index)] = e.currentState;
        if (d::g_Hooks.sendEvents != nullptr)
            d::g_Hooks.sendEvents(group.m_ManagedGroup, events.data(), int32_t(events.size()));
    };
    // First the spheres that became visible or changed while visible, then every other change.
    send([](uint8_t current, uint8_t previous) { return (current & kCullingGroupVisibleBit) != 0 && current != previous; });
    send([](uint8_t current, uint8_t previous) { return current != previous; });
    s::EndSending();
}

void CullingGroupManager::CullAndSendEvents(const CullingGroupCameraInput& camera, int32_t targetCamera,
                                            const JobFence& dependency)
{
    namespace d = cullinggroup_detail;
    const int32_t groupCount = GetCullingGroupCount();
    if (groupCount == 0)
        return;
    d::JobData* data = QUARN_NEW(d::JobData, kMemTempJobAlloc)();
    data->camera = camera;
    data->planeCount = std::clamp(camera.planeCount, 0, 12);
    if (camera.planes != nullptr)
        TransposePlanesSoA(camera.planes, data->planeCount, data->blocks);
    else
        data->planeCount = 0;
    int32_t total = 0;
    for (int32_t g = 0; g < groupCount; ++g)
        total += GetCullingGroup(g)->GetBoundingSphereCount();
    const int32_t jobs = GetJobCount(total, int32_t(GetJobQueueThreadCount()));
    const int32_t perJob = std::max((total + jobs - 1) / jobs, 1);
    // Deal the spheres of all groups into jobs of about `perJob` spheres each.
    int32_t job = 0, inJob = 0;
    data->jobFirst[0] = 0;
    for (int32_t g = 0; g < groupCount; ++g)
    {
        CullingGroup& group = *GetCullingGroup(g);
        Vector3f reference = group.m_ReferencePoint;
        if (group.m_ReferenceTransform != 0 && d::g_Hooks.transformPosition != nullptr)
            d::g_Hooks.transformPosition(group.m_ReferenceTransform, reference);
        int32_t first = 0;
        const int32_t count = group.GetBoundingSphereCount();
        while (first < count)
        {
            const int32_t take = std::min(count - first, perJob - inJob);
            d::GroupRange r;
            r.spheres = group.m_Spheres;
            r.states = group.m_States.data();
            r.first = first;
            r.end = first + take;
            r.mode = GetMode(group, targetCamera);
            r.reference = reference;
            r.bands = group.m_Bands.data();
            r.bandCount = group.GetBandCount();
            r.beyondInvisible = group.m_BeyondLastBandInvisible;
            data->ranges.push_back(r);
            first += take;
            inJob += take;
            if (inJob >= perJob && job + 1 < jobs)
            {
                data->jobEnd[job] = int32_t(data->ranges.size());
                ++job;
                data->jobFirst[job] = int32_t(data->ranges.size());
                inJob = 0;
            }
        }
    }
    data->jobEnd[job] = int32_t(data->ranges.size());
    JobFence fence;
    ScheduleJobForEachDepends(fence, &d::CullJob, data, uint32_t(job + 1), dependency, nullptr);
    SyncFence(fence);
    QUARN_DELETE(data, kMemTempJobAlloc);
    // Events on the main thread, for the groups of this camera. A callback may dispose groups,
    // which reorders the list: the groups are taken first, and deleted only after the sending.
    namespace s = cullinggroupsending_detail;
    dynamic_array<CullingGroup*> targets(kMemTempAlloc);
    for (int32_t g = 0; g < GetCullingGroupCount(); ++g)
        if (GetCullingGroup(g)->GetTargetCamera() == targetCamera)
            targets.push_back(GetCullingGroup(g));
    ++s::g_SendingDepth;
    for (CullingGroup* group : targets)
        SendEvents(*group);
    s::EndSending();
}

#include "platform/occlusion/OcclusionKit.h"

#include <algorithm>
#include <cstring>

namespace occl
{
namespace
{
enum RegionKind : uint32_t
{
    kRegionBuffer = 0x4F425546u,  // an occlusion buffer
    kRegionContext = 0x53484443u, // a shadow-culling context
};

bool Overlaps(const float* region, const float mn[3], const float mx[3])
{
    for (int i = 0; i < 3; ++i)
        if (mx[i] < region[i] || mn[i] > region[3 + i])
            return false;
    return true;
}

void Grow(float* region, const float mn[3], const float mx[3])
{
    for (int i = 0; i < 3; ++i)
    {
        region[i] = std::min(region[i], mn[i]);
        region[3 + i] = std::max(region[3 + i], mx[i]);
    }
}

// Appends a region; past the capacity the last region grows to cover it (conservative).
void AddRegionTo(RegionHeader& header, float (*regions)[6], uint32_t capacity, const float mn[3], const float mx[3])
{
    if (header.count < capacity)
    {
        float* r = regions[header.count++];
        std::memcpy(r, mn, 3 * sizeof(float));
        std::memcpy(r + 3, mx, 3 * sizeof(float));
        return;
    }
    header.overflowed = 1;
    Grow(regions[capacity - 1], mn, mx);
}

bool TestRegions(const RegionHeader& header, const float (*regions)[6], const float mn[3], const float mx[3])
{
    if (header.count == 0)
        return true;
    for (uint32_t i = 0; i < header.count; ++i)
        if (Overlaps(regions[i], mn, mx))
            return true;
    return false;
}
} // namespace

static_assert(sizeof(OcclusionBuffer) <= kOcclusionBufferBytes, "occlusion buffer size");
static_assert(sizeof(ShadowCullingContext) <= kShadowCullingContextBytes, "shadow culling context size");
static_assert(sizeof(Query) <= kQueryBytes, "query size");

bool IndexList::PushBack(int32_t index)
{
    if (m_Count >= m_Capacity)
        return false;
    m_Indices[m_Count++] = index;
    return true;
}

void OcclusionBuffer::Clear()
{
    m_Header.kind = kRegionBuffer;
    m_Header.count = 0;
    m_Header.capacity = kCapacity;
    m_Header.overflowed = 0;
}

void OcclusionBuffer::AddRegion(const float mn[3], const float mx[3])
{
    AddRegionTo(m_Header, m_Regions, kCapacity, mn, mx);
}

bool OcclusionBuffer::IsBoxVisible(const float mn[3], const float mx[3]) const
{
    return TestRegions(m_Header, m_Regions, mn, mx);
}

void OcclusionBuffer::Combine(const OcclusionBuffer& other)
{
    for (uint32_t i = 0; i < other.m_Header.count; ++i)
        AddRegion(other.m_Regions[i], other.m_Regions[i] + 3);
}

void ShadowCullingContext::Clear()
{
    m_Header.kind = kRegionContext;
    m_Header.count = 0;
    m_Header.capacity = kCapacity;
    m_Header.overflowed = 0;
}

void ShadowCullingContext::AddRegion(const float mn[3], const float mx[3])
{
    AddRegionTo(m_Header, m_Regions, kCapacity, mn, mx);
}

bool ShadowCullingContext::IsBoxVisible(const float mn[3], const float mx[3]) const
{
    return TestRegions(m_Header, m_Regions, mn, mx);
}

bool IsBoxVisible(const void* tester, const float mn[3], const float mx[3])
{
    if (tester == nullptr)
        return true;
    const RegionHeader* header = static_cast<const RegionHeader*>(tester);
    if (header->kind == kRegionContext)
        return static_cast<const ShadowCullingContext*>(tester)->IsBoxVisible(mn, mx);
    return static_cast<const OcclusionBuffer*>(tester)->IsBoxVisible(mn, mx);
}

int32_t OcclusionData::GetObjectUserID(int32_t object) const
{
    if (object < 0 || object >= m_ObjectCount)
        return -1;
    return m_ObjectUserIDs != nullptr ? m_ObjectUserIDs[object] : object;
}

int32_t OcclusionData::GetPortalUserID(int32_t portal) const
{
    if (portal < 0 || portal >= m_PortalCount)
        return -1;
    return m_PortalUserIDs != nullptr ? m_PortalUserIDs[portal] : portal;
}

OcclusionData* ReadOcclusionData(const void* bytes, size_t size, ReadStatus& status)
{
    if (bytes == nullptr || size == 0)
    {
        status = kReadEmpty;
        return nullptr;
    }
    // No stored format is known to this kit.
    status = kReadNotCurrent;
    return nullptr;
}

OcclusionData* BuildOcclusionData(const DataDescription& d)
{
    OcclusionData* data = new OcclusionData();
    data->m_ObjectCount = std::max(d.objectCount, 0);
    data->m_ClusterCount = std::max(d.clusterCount, 0);
    data->m_PortalCount = std::max(d.portalCount, 0);
    if (d.objectUserIDs != nullptr && data->m_ObjectCount > 0)
    {
        data->m_ObjectUserIDs = new int32_t[size_t(data->m_ObjectCount)];
        std::memcpy(data->m_ObjectUserIDs, d.objectUserIDs, size_t(data->m_ObjectCount) * sizeof(int32_t));
    }
    if (d.portalUserIDs != nullptr && data->m_PortalCount > 0)
    {
        data->m_PortalUserIDs = new int32_t[size_t(data->m_PortalCount)];
        std::memcpy(data->m_PortalUserIDs, d.portalUserIDs, size_t(data->m_PortalCount) * sizeof(int32_t));
    }
    data->m_ByteSize = 64 + size_t(data->m_ObjectCount + data->m_PortalCount) * sizeof(int32_t);
    return data;
}

void ReleaseOcclusionData(OcclusionData* data)
{
    if (data == nullptr)
        return;
    delete[] data->m_ObjectUserIDs;
    delete[] data->m_PortalUserIDs;
    delete data;
}

Query::Query(const OcclusionData* data, const uint32_t* portalStates, const void* userPointer)
    : m_Data(data), m_PortalStates(portalStates), m_UserPointer(userPointer)
{
}

int32_t Query::QueryPortalVisibility(const CameraDescription&, uint32_t, Visibility& out, float, float,
                                     int32_t jobIndex, int32_t jobCount) const
{
    if (m_Data == nullptr)
        return kQueryNoData;
    const int32_t jobs = std::max(jobCount, 1);
    const int32_t job = std::clamp(jobIndex, 0, jobs - 1);
    const int32_t objects = m_Data->GetObjectCount();
    const int32_t per = (objects + jobs - 1) / jobs;
    for (int32_t i = job * per; i < std::min(objects, (job + 1) * per); ++i)
        if (out.GetObjects() != nullptr)
            out.GetObjects()->PushBack(i);
    if (out.GetClusters() != nullptr && job == 0)
        for (int32_t c = 0; c < m_Data->GetClusterCount(); ++c)
            out.GetClusters()->PushBack(c);
    return kQueryOk;
}

int32_t Query::QueryShadowCasterRegion(const CameraDescription&, const Visibility*, const float direction[3],
                                       const float* receivers, int32_t receiverCount,
                                       ShadowCullingContext& context) const
{
    context.Clear();
    // Casters lie towards the light from a receiver: each receiver box swept back along the
    // light direction far enough to cover any scene.
    const float kSweep = 1.0e6f;
    for (int32_t i = 0; i < receiverCount; ++i)
    {
        const float* mn = receivers + i * 6;
        const float* mx = mn + 3;
        float a[3], b[3];
        for (int k = 0; k < 3; ++k)
        {
            const float back = -direction[k] * kSweep;
            a[k] = std::min(mn[k], mn[k] + back);
            b[k] = std::max(mx[k], mx[k] + back);
        }
        context.AddRegion(a, b);
    }
    return kQueryOk;
}

int32_t Query::QueryObjects(int32_t first, int32_t count, IndexList& out) const
{
    for (int32_t i = first; i < first + count; ++i)
        if (!out.PushBack(i))
            break;
    return out.GetSize();
}
} // namespace occl

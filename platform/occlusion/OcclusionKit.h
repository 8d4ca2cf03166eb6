#pragma once
// The occlusion kit stand-in: objects and calls the occlusion-culling module hands its data to.
// Buffers are plain memory of fixed sizes; nothing here allocates except the data, visibility
// and query records the module asks for through its own allocator.
#include <cstddef>
#include <cstdint>

namespace occl
{
const size_t kOcclusionBufferBytes = 67584;
const size_t kShadowCullingContextBytes = 53248;
const size_t kQueryBytes = 102400;

// Result codes of the queries; 5 tells the caller to drop occlusion culling for the frame.
enum QueryResult : int32_t
{
    kQueryOk = 0,
    kQueryNoData = 1,
    kQueryDropOcclusion = 5,
};

// A borrowed index array with a capacity and a count (the count reads as at most the capacity).
class IndexList
{
public:
    IndexList() {}
    IndexList(int32_t* indices, int32_t capacity, int32_t count = 0)
        : m_Indices(indices), m_Capacity(capacity), m_Count(count) {}
    int32_t* GetPtr() const { return m_Indices; }
    int32_t GetCapacity() const { return m_Capacity; }
    int32_t GetSize() const { return m_Count < m_Capacity ? m_Count : m_Capacity; }
    void SetSize(int32_t count) { m_Count = count; }
    // False when full.
    bool PushBack(int32_t index);

private:
    int32_t* m_Indices = nullptr;
    int32_t m_Capacity = 0;
    int32_t m_Count = 0;
};

// A set of world-space regions (boxes by minimum and maximum corner): a box is visible when it
// overlaps a region; a set without regions answers every box visible. Two fixed capacities:
// the occlusion buffer's and the shadow-culling context's.
struct RegionHeader
{
    uint32_t kind;
    uint32_t count;
    uint32_t capacity;
    uint32_t overflowed; // regions beyond the capacity merged into the last one
};

class OcclusionBuffer
{
public:
    static const uint32_t kCapacity = uint32_t((kOcclusionBufferBytes - sizeof(RegionHeader)) / (6 * sizeof(float)));
    void Clear();
    bool IsEmpty() const { return m_Header.count == 0; }
    uint32_t GetRegionCount() const { return m_Header.count; }
    void AddRegion(const float mn[3], const float mx[3]);
    bool IsBoxVisible(const float mn[3], const float mx[3]) const;
    // Unites `other` into this buffer: an empty other adds nothing; an empty buffer takes the
    // other's regions.
    void Combine(const OcclusionBuffer& other);

    RegionHeader m_Header;
    float m_Regions[kCapacity][6];
};

class ShadowCullingContext
{
public:
    static const uint32_t kCapacity =
        uint32_t((kShadowCullingContextBytes - sizeof(RegionHeader)) / (6 * sizeof(float)));
    void Clear();
    uint32_t GetRegionCount() const { return m_Header.count; }
    void AddRegion(const float mn[3], const float mx[3]);
    bool IsBoxVisible(const float mn[3], const float mx[3]) const;

    RegionHeader m_Header;
    float m_Regions[kCapacity][6];
};

// Tests a box against an occlusion buffer or a shadow-culling context (the header tells which).
bool IsBoxVisible(const void* tester, const float mn[3], const float mx[3]);

// Loaded occlusion data: object, cluster and portal counts with their user ids.
class OcclusionData
{
public:
    int32_t GetObjectCount() const { return m_ObjectCount; }
    int32_t GetClusterCount() const { return m_ClusterCount; }
    int32_t GetPortalCount() const { return m_PortalCount; }
    int32_t GetObjectUserID(int32_t object) const;
    int32_t GetPortalUserID(int32_t portal) const;
    size_t GetByteSize() const { return m_Released ? 0 : m_ByteSize; }
    void MarkReleased() { m_Released = true; }

    int32_t m_ObjectCount = 0;
    int32_t m_ClusterCount = 0;
    int32_t m_PortalCount = 0;
    int32_t* m_ObjectUserIDs = nullptr; // m_ObjectCount entries, or null
    int32_t* m_PortalUserIDs = nullptr; // m_PortalCount entries, or null
    size_t m_ByteSize = 0;
    bool m_Released = false;
};

// Why data could not be read.
enum ReadStatus : int32_t
{
    kReadOk = 0,
    kReadEmpty = 1,
    kReadNotCurrent = 2,
};
// This kit knows no stored format: any bytes are reported as not current.
OcclusionData* ReadOcclusionData(const void* bytes, size_t size, ReadStatus& status);

// In-memory data (tests): the id arrays are copied; a null array numbers ids 0..n-1.
struct DataDescription
{
    int32_t objectCount = 0;
    int32_t clusterCount = 0;
    int32_t portalCount = 0;
    const int32_t* objectUserIDs = nullptr;
    const int32_t* portalUserIDs = nullptr;
};
OcclusionData* BuildOcclusionData(const DataDescription& description);
void ReleaseOcclusionData(OcclusionData* data);

// One query's result: visible objects, visible clusters and the occlusion buffer.
class Visibility
{
public:
    Visibility(IndexList* objects, IndexList* clusters, OcclusionBuffer* buffer)
        : m_Objects(objects), m_Clusters(clusters), m_Buffer(buffer) {}
    IndexList* GetObjects() const { return m_Objects; }
    IndexList* GetClusters() const { return m_Clusters; }
    OcclusionBuffer* GetBuffer() const { return m_Buffer; }

private:
    IndexList* m_Objects;
    IndexList* m_Clusters;
    OcclusionBuffer* m_Buffer;
};

// The camera a query runs for.
struct CameraDescription
{
    float worldToClip[16] = {};
    float position[3] = {};
    const float* clipPlanes = nullptr; // x, y, z, d per additional plane
    int32_t clipPlaneCount = 0;
};

// A query over one data set with its portal states (built in caller memory of kQueryBytes).
class Query
{
public:
    Query(const OcclusionData* data, const uint32_t* portalStates, const void* userPointer);
    // The portal-visibility query for job `jobIndex` of `jobCount`: with this kit every object and
    // cluster of the job's share is visible and the buffer stays empty.
    int32_t QueryPortalVisibility(const CameraDescription& camera, uint32_t flags, Visibility& out, float value,
                                  float limit, int32_t jobIndex, int32_t jobCount) const;
    // Fills the context with the regions from which a caster can shadow one of the receivers
    // (pairs of minimum and maximum corners) along the direction.
    int32_t QueryShadowCasterRegion(const CameraDescription& camera, const Visibility* visibility,
                                    const float lightDirection[3], const float* receivers, int32_t receiverCount,
                                    ShadowCullingContext& context) const;
    // The static objects of [first, first + count) that the query sees (all of them here).
    int32_t QueryObjects(int32_t first, int32_t count, IndexList& out) const;

private:
    const OcclusionData* m_Data;
    const uint32_t* m_PortalStates;
    const void* m_UserPointer;
};
} // namespace occl

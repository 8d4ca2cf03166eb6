#pragma once
// The kit's precomputed data objects. Each starts with the magic AD105174 and a version, then a
// fixed header and data blocks ({two 16-bit values, a 32-bit length, the bytes}); optional blocks
// are read only when their section bit is asked for. The contents are this kit's own:
//   InputWorkspace (16, 16-byte header): sample points (position, normal); bit 2 per-point areas.
//   visibility data (no magic, a length and the bytes): per-point sky visibility.
//   RadSystemCore (37, 48-byte header): GUID and sizes; the main block holds the form factors
//     between points, bit 4 the per-output-texel point weights.
//   ClusterAlbedoWorkspaceMaterialData (12, 16-byte header): per-point albedo and emission, the
//     point-to-albedo-texel map, and (an optional last block) the system's material ids with
//     each point's material.
//   RadProbeSetCore (40, 192-byte header): GUID, the system it samples, per-probe point weights
//     and directions (bits 1 and 8).
// Every reader checks each count against the bytes left before allocating, and a completion step
// checks every index before an object is handed out.
#include <cstdint>
#include "platform/gikit/GeoCore.h"

namespace Enlighten
{
constexpr uint32_t kDataMagic = 0xAD105174u;
constexpr uint32_t kAllSections = 0xFFFFFFFFu;

struct DataBlock
{
    uint16_t m_Tag = 0;
    uint16_t m_Flags = 0;
    uint32_t m_Length = 0;
    void* m_Data = nullptr;
};

// Shared framing of the four objects with a magic.
class KitDataObject
{
public:
    static constexpr int kMaxBlocks = 5;
    uint32_t m_Version = 0;
    uint16_t GetFormat() const;
    const uint8_t* GetHeader() const { return m_Header; }
    uint32_t GetHeaderSize() const { return m_HeaderSize; }
    const DataBlock& GetBlock(int index) const { return m_Blocks[index]; }
    DataBlock& GetBlock(int index) { return m_Blocks[index]; }
    int GetBlockCount() const { return m_BlockCount; }
    // Replaces a block's bytes with a copy of `data` (tools and tests build objects this way).
    bool SetBlock(int index, const void* data, uint32_t length, uint16_t tag = 0, uint16_t flags = 0);

protected:
    // Blocks from `requiredBlocks` on are optional: a stream may end before them, and the writer
    // leaves out empty ones at the end.
    KitDataObject(uint32_t version, uint8_t* header, uint32_t headerSize, int blockCount, int requiredBlocks = -1);
    ~KitDataObject();
    KitDataObject(const KitDataObject&) = delete;
    KitDataObject& operator=(const KitDataObject&) = delete;

    uint8_t* m_Header;
    uint32_t m_HeaderSize;
    int m_BlockCount;
    int m_RequiredBlocks;
    DataBlock m_Blocks[kMaxBlocks];

    friend struct DataReaderAccess;
};

struct SamplePoint
{
    float position[3];
    float normal[3];
};
static_assert(sizeof(SamplePoint) == 24, "sample point layout");

struct FormFactor
{
    uint32_t source;
    float factor;
};
struct TexelWeight
{
    uint32_t point;
    float weight;
};
struct ProbeWeight
{
    uint32_t point;
    float weight;
    float direction[3];
};
static_assert(sizeof(ProbeWeight) == 20, "probe weight layout");

struct PointMaterial
{
    float albedo[3];
    float emission[3];
};

// The ids of one material of a system: the instance (renderer) and the system it belongs to, and
// two more ids that tell apart several materials of one instance. In a key, an id of all ones
// matches any.
struct MaterialGuids
{
    Geo::GeoGuid instance;
    Geo::GeoGuid system;
    Geo::GeoGuid mesh;
    Geo::GeoGuid material;
};
static_assert(sizeof(MaterialGuids) == 64, "material ids layout");
constexpr Geo::GeoGuid kAnyGuid{~uint64_t(0), ~uint64_t(0)};

class InputWorkspace : public KitDataObject
{
public:
    struct Header
    {
        uint16_t format;
        uint16_t reserved;
        uint32_t numPoints;
        uint32_t albedoWidth;
        uint32_t albedoHeight;
    };
    static_assert(sizeof(Header) == 16, "input workspace header");
    static constexpr uint32_t kVersion = 16;
    static constexpr uint32_t kBlockBits[4] = {0, 2, 8, 16};

    static InputWorkspace* Create();
    void Release();
    Header& GetFields() { return m_Fields; }
    const Header& GetFields() const { return m_Fields; }
    uint32_t GetNumPoints() const { return m_Fields.numPoints; }
    const SamplePoint* GetPoints() const { return static_cast<const SamplePoint*>(m_Blocks[0].m_Data); }
    // Null when the areas were not stored.
    const float* GetAreas() const { return static_cast<const float*>(m_Blocks[1].m_Data); }
    bool Complete();

    // Public for the kit allocator's construction; objects are made with Create and freed with Release.
    InputWorkspace();
    ~InputWorkspace() = default;

private:
    Header m_Fields{};
};

class RadSystemCore : public KitDataObject
{
public:
    struct Header
    {
        Geo::GeoGuid guid;
        uint16_t format;
        uint16_t reserved;
        uint32_t numPoints;
        uint32_t outputWidth;
        uint32_t outputHeight;
        uint32_t numFormFactors;
        uint32_t numTexelWeights;
        uint32_t reserved2[2];
    };
    static_assert(sizeof(Header) == 48, "system core header");
    static constexpr uint32_t kVersion = 37;
    static constexpr uint32_t kBlockBits[4] = {0, 8, 4, 1};

    static RadSystemCore* Create();
    void Release();
    Header& GetFields() { return m_Fields; }
    const Header& GetFields() const { return m_Fields; }
    // numPoints + 1 offsets into the form factors of each receiving point.
    const uint32_t* GetFormFactorOffsets() const { return static_cast<const uint32_t*>(m_Blocks[0].m_Data); }
    const FormFactor* GetFormFactors() const;
    // outputWidth x outputHeight + 1 offsets into the weights of each output texel; null when the
    // texel weights (section 4) were not read.
    const uint32_t* GetTexelOffsets() const { return static_cast<const uint32_t*>(m_Blocks[2].m_Data); }
    const TexelWeight* GetTexelWeights() const;
    bool Complete();

    // Public for the kit allocator's construction; objects are made with Create and freed with Release.
    RadSystemCore();
    ~RadSystemCore() = default;

private:
    Header m_Fields{};
};

class ClusterAlbedoWorkspaceMaterialData : public KitDataObject
{
public:
    struct Header
    {
        uint16_t format;
        uint16_t reserved;
        uint32_t numPoints;
        uint32_t albedoWidth;
        uint32_t albedoHeight;
    };
    static constexpr uint32_t kVersion = 12;
    static constexpr uint32_t kNoTexel = 0xFFFFFFFFu;
    static constexpr uint32_t kNoMaterial = 0xFFFFFFFFu;
    // The material block: this header, numMaterials MaterialGuids, then numPoints u32 material
    // indices (kNoMaterial: the point belongs to none).
    struct MaterialTableHeader
    {
        uint32_t numMaterials;
        uint32_t reserved[3];
    };

    static ClusterAlbedoWorkspaceMaterialData* Create();
    void Release();
    Header& GetFields() { return m_Fields; }
    const Header& GetFields() const { return m_Fields; }
    const PointMaterial* GetMaterials() const { return static_cast<const PointMaterial*>(m_Blocks[0].m_Data); }
    // Per point the albedo texel it samples (y x width + x), or kNoTexel.
    const uint32_t* GetPointTexels() const { return static_cast<const uint32_t*>(m_Blocks[1].m_Data); }
    // The material ids (0 and null when the data has none) and each point's material index.
    uint32_t GetNumMaterials() const;
    const MaterialGuids* GetMaterialGuids() const;
    const uint32_t* GetPointMaterialIndices() const;
    // Builds the material block (tools and tests); `pointMaterials` has numPoints entries.
    bool SetMaterialTable(const MaterialGuids* guids, uint32_t count, const uint32_t* pointMaterials);
    bool Complete();

    // Public for the kit allocator's construction; objects are made with Create and freed with Release.
    ClusterAlbedoWorkspaceMaterialData();
    ~ClusterAlbedoWorkspaceMaterialData() = default;

private:
    Header m_Fields{};
};

class RadProbeSetCore : public KitDataObject
{
public:
    struct Header
    {
        Geo::GeoGuid guid;
        uint16_t format;
        uint16_t reserved;
        uint32_t numProbes;
        uint32_t numWeights;
        uint32_t reserved2;
        Geo::GeoGuid systemGuid;
        uint8_t padding[144];
    };
    static_assert(sizeof(Header) == 192, "probe set core header");
    static constexpr uint32_t kVersion = 40;
    static constexpr uint32_t kBlockBits[5] = {1, 8, 2, 4, 16};

    static RadProbeSetCore* Create();
    void Release();
    Header& GetFields() { return m_Fields; }
    const Header& GetFields() const { return m_Fields; }
    const uint32_t* GetProbeOffsets() const { return static_cast<const uint32_t*>(m_Blocks[0].m_Data); }
    const ProbeWeight* GetProbeWeights() const { return static_cast<const ProbeWeight*>(m_Blocks[1].m_Data); }
    bool Complete();

    // Public for the kit allocator's construction; objects are made with Create and freed with Release.
    RadProbeSetCore();
    ~RadProbeSetCore() = default;

private:
    Header m_Fields{};
};

// Visibility data: u32 point count, then one f32 sky visibility per point.
struct VisibilityData
{
    uint32_t length;
    uint8_t* bytes;
    uint32_t GetNumPoints() const;
    const float* GetSkyVisibility() const;
};
// The completion step of visibility data (the length matches its point count).
bool CompleteVisibilityData(const VisibilityData& data);
void ReleaseVisibilityData(VisibilityData* data);
// Builds visibility data for `count` points (tools and tests).
VisibilityData* CreateVisibilityData(const float* skyVisibility, uint32_t count);

// The readers: the new object or null (errors through the log dispatcher, type 16).
RadSystemCore* ReadRadSystemCore(Geo::IGeoInputStream& stream, uint32_t sections);
RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoInputStream& stream, uint32_t sections);
InputWorkspace* ReadInputWorkspace(Geo::IGeoInputStream& stream, uint32_t sections);
ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(Geo::IGeoInputStream& stream);
VisibilityData* ReadVisibilityData(Geo::IGeoInputStream& stream);

// The writers (the tools' side): the header is written from the object's fields.
bool WriteInputWorkspace(const InputWorkspace& object, Geo::IGeoStream& stream);
bool WriteRadSystemCore(const RadSystemCore& object, Geo::IGeoStream& stream);
bool WriteClusterAlbedoWorkspaceMaterialData(const ClusterAlbedoWorkspaceMaterialData& object, Geo::IGeoStream& stream);
bool WriteRadProbeSetCore(const RadProbeSetCore& object, Geo::IGeoStream& stream);
bool WriteVisibilityData(const VisibilityData& data, Geo::IGeoStream& stream);
} // namespace Enlighten

#include "platform/gikit/GiData.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace Enlighten
{
KitDataObject::KitDataObject(uint32_t version, uint8_t* header, uint32_t headerSize, int blockCount, int requiredBlocks)
    : m_Version(version), m_Header(header), m_HeaderSize(headerSize), m_BlockCount(blockCount),
      m_RequiredBlocks(requiredBlocks < 0 ? blockCount : requiredBlocks)
{
}

KitDataObject::~KitDataObject()
{
    for (DataBlock& b : m_Blocks)
        Geo::AlignedFree(b.m_Data, "KitDataBlock");
}

uint16_t KitDataObject::GetFormat() const
{
    uint16_t format;
    // Every header puts its format after the GUID (16 bytes) or first of all.
    std::memcpy(&format, m_Header + (m_HeaderSize >= 48 ? 16 : 0), 2);
    return format;
}

bool KitDataObject::SetBlock(int index, const void* data, uint32_t length, uint16_t tag, uint16_t flags)
{
    if (index < 0 || index >= m_BlockCount)
        return false;
    void* copy = nullptr;
    if (length > 0)
    {
        copy = Geo::AlignedMalloc(length, 16, "KitDataBlock");
        if (copy == nullptr)
            return false;
        std::memcpy(copy, data, length);
    }
    DataBlock& b = m_Blocks[index];
    Geo::AlignedFree(b.m_Data, "KitDataBlock");
    b.m_Data = copy;
    b.m_Length = length;
    b.m_Tag = tag;
    b.m_Flags = flags;
    return true;
}

InputWorkspace::InputWorkspace() : KitDataObject(kVersion, reinterpret_cast<uint8_t*>(&m_Fields), 16, 4) {}
RadSystemCore::RadSystemCore() : KitDataObject(kVersion, reinterpret_cast<uint8_t*>(&m_Fields), 48, 4) {}
// Data written before materials had ids ends after the texel map.
ClusterAlbedoWorkspaceMaterialData::ClusterAlbedoWorkspaceMaterialData()
    : KitDataObject(kVersion, reinterpret_cast<uint8_t*>(&m_Fields), 16, 3, 2)
{
}
RadProbeSetCore::RadProbeSetCore() : KitDataObject(kVersion, reinterpret_cast<uint8_t*>(&m_Fields), 192, 5) {}

InputWorkspace* InputWorkspace::Create()
{
    return Geo::GeoNew<InputWorkspace>("InputWorkspace");
}
void InputWorkspace::Release()
{
    Geo::GeoDelete(this, "InputWorkspace");
}
RadSystemCore* RadSystemCore::Create()
{
    return Geo::GeoNew<RadSystemCore>("RadSystemCore");
}
void RadSystemCore::Release()
{
    Geo::GeoDelete(this, "RadSystemCore");
}
ClusterAlbedoWorkspaceMaterialData* ClusterAlbedoWorkspaceMaterialData::Create()
{
    return Geo::GeoNew<ClusterAlbedoWorkspaceMaterialData>("ClusterAlbedoWorkspaceMaterialData");
}
void ClusterAlbedoWorkspaceMaterialData::Release()
{
    Geo::GeoDelete(this, "ClusterAlbedoWorkspaceMaterialData");
}
RadProbeSetCore* RadProbeSetCore::Create()
{
    return Geo::GeoNew<RadProbeSetCore>("RadProbeSetCore");
}
void RadProbeSetCore::Release()
{
    Geo::GeoDelete(this, "RadProbeSetCore");
}

const FormFactor* RadSystemCore::GetFormFactors() const
{
    const uint8_t* b = static_cast<const uint8_t*>(m_Blocks[0].m_Data);
    return b == nullptr ? nullptr : reinterpret_cast<const FormFactor*>(b + (uint64_t(m_Fields.numPoints) + 1) * 4);
}

const TexelWeight* RadSystemCore::GetTexelWeights() const
{
    const uint8_t* b = static_cast<const uint8_t*>(m_Blocks[2].m_Data);
    uint64_t texels = uint64_t(m_Fields.outputWidth) * m_Fields.outputHeight;
    return b == nullptr ? nullptr : reinterpret_cast<const TexelWeight*>(b + (texels + 1) * 4);
}

namespace dataDetail
{
// Offsets of a compressed table: first 0, never decreasing, last = entry count.
bool CheckOffsets(const uint32_t* offsets, uint64_t rows, uint64_t entries)
{
    if (offsets[0] != 0 || offsets[rows] != entries)
        return false;
    for (uint64_t i = 0; i < rows; ++i)
        if (offsets[i + 1] < offsets[i])
            return false;
    return true;
}
} // namespace dataDetail

bool InputWorkspace::Complete()
{
    uint64_t n = m_Fields.numPoints;
    if (m_Blocks[0].m_Length != n * sizeof(SamplePoint) || (n != 0 && m_Blocks[0].m_Data == nullptr))
        return false;
    if (m_Blocks[1].m_Data != nullptr && m_Blocks[1].m_Length != n * 4)
        return false;
    return true;
}

bool RadSystemCore::Complete()
{
    uint64_t n = m_Fields.numPoints;
    uint64_t ff = m_Fields.numFormFactors;
    if (m_Blocks[0].m_Data == nullptr || m_Blocks[0].m_Length != (n + 1) * 4 + ff * sizeof(FormFactor))
        return false;
    if (!dataDetail::CheckOffsets(GetFormFactorOffsets(), n, ff))
        return false;
    const FormFactor* factors = GetFormFactors();
    for (uint64_t i = 0; i < ff; ++i)
        if (factors[i].source >= n)
            return false;
    // The texel block's length is known even when its bytes were skipped: it bounds the output
    // size, which sizes the run-time images.
    uint64_t texels = uint64_t(m_Fields.outputWidth) * m_Fields.outputHeight;
    uint64_t tw = m_Fields.numTexelWeights;
    // An empty output has two empty sides: one side alone is not bound by the texel count.
    if ((m_Fields.outputWidth == 0) != (m_Fields.outputHeight == 0))
        return false;
    if (m_Blocks[2].m_Length != (texels + 1) * 4 + tw * sizeof(TexelWeight))
        return false;
    if (m_Blocks[2].m_Data != nullptr)
    {
        if (!dataDetail::CheckOffsets(GetTexelOffsets(), texels, tw))
            return false;
        const TexelWeight* weights = GetTexelWeights();
        for (uint64_t i = 0; i < tw; ++i)
            if (weights[i].point >= n)
                return false;
    }
    return true;
}

uint32_t ClusterAlbedoWorkspaceMaterialData::GetNumMaterials() const
{
    const DataBlock& b = m_Blocks[2];
    return b.m_Data == nullptr ? 0 : static_cast<const MaterialTableHeader*>(b.m_Data)->numMaterials;
}

const MaterialGuids* ClusterAlbedoWorkspaceMaterialData::GetMaterialGuids() const
{
    const uint8_t* b = static_cast<const uint8_t*>(m_Blocks[2].m_Data);
    return b == nullptr ? nullptr : reinterpret_cast<const MaterialGuids*>(b + sizeof(MaterialTableHeader));
}

const uint32_t* ClusterAlbedoWorkspaceMaterialData::GetPointMaterialIndices() const
{
    const uint8_t* b = static_cast<const uint8_t*>(m_Blocks[2].m_Data);
    return b == nullptr ? nullptr
                        : reinterpret_cast<const uint32_t*>(b + sizeof(MaterialTableHeader) + uint64_t(GetNumMaterials()) * sizeof(MaterialGuids));
}

bool ClusterAlbedoWorkspaceMaterialData::SetMaterialTable(const MaterialGuids* guids, uint32_t count, const uint32_t* pointMaterials)
{
    const uint64_t n = m_Fields.numPoints;
    const uint64_t length = sizeof(MaterialTableHeader) + uint64_t(count) * sizeof(MaterialGuids) + n * 4;
    if (length > 0xFFFFFFFFull)
        return false;
    uint8_t* bytes = static_cast<uint8_t*>(Geo::AlignedMalloc(length, 16, "MaterialTable"));
    if (bytes == nullptr)
        return false;
    MaterialTableHeader header{count, {0, 0, 0}};
    std::memcpy(bytes, &header, sizeof(header));
    if (count != 0)
        std::memcpy(bytes + sizeof(header), guids, uint64_t(count) * sizeof(MaterialGuids));
    if (n != 0)
        std::memcpy(bytes + sizeof(header) + uint64_t(count) * sizeof(MaterialGuids), pointMaterials, n * 4);
    const bool ok = SetBlock(2, bytes, uint32_t(length), 2);
    Geo::AlignedFree(bytes, "MaterialTable");
    return ok;
}

bool ClusterAlbedoWorkspaceMaterialData::Complete()
{
    uint64_t n = m_Fields.numPoints;
    if (m_Blocks[0].m_Length != n * sizeof(PointMaterial) || m_Blocks[1].m_Length != n * 4)
        return false;
    // The material block is absent (no ids) or holds its header, the ids and one index per point.
    const DataBlock& table = m_Blocks[2];
    if (table.m_Length != 0)
    {
        if (table.m_Data == nullptr || table.m_Length < sizeof(MaterialTableHeader))
            return false;
        const uint64_t m = GetNumMaterials();
        if (table.m_Length != sizeof(MaterialTableHeader) + m * sizeof(MaterialGuids) + n * 4)
            return false;
        const uint32_t* index = GetPointMaterialIndices();
        for (uint64_t i = 0; i < n; ++i)
            if (index[i] != kNoMaterial && index[i] >= m)
                return false;
    }
    if (n == 0)
        return true;
    if (m_Blocks[0].m_Data == nullptr || m_Blocks[1].m_Data == nullptr)
        return false;
    uint64_t texels = uint64_t(m_Fields.albedoWidth) * m_Fields.albedoHeight;
    const uint32_t* map = GetPointTexels();
    for (uint64_t i = 0; i < n; ++i)
        if (map[i] != kNoTexel && map[i] >= texels)
            return false;
    return true;
}

bool RadProbeSetCore::Complete()
{
    uint64_t probes = m_Fields.numProbes;
    uint64_t weights = m_Fields.numWeights;
    if (m_Blocks[0].m_Data == nullptr || m_Blocks[0].m_Length != (probes + 1) * 4)
        return false;
    if (m_Blocks[1].m_Length != weights * sizeof(ProbeWeight) || (weights != 0 && m_Blocks[1].m_Data == nullptr))
        return false;
    return dataDetail::CheckOffsets(GetProbeOffsets(), probes, weights);
}

uint32_t VisibilityData::GetNumPoints() const
{
    uint32_t n = 0;
    if (length >= 4)
        std::memcpy(&n, bytes, 4);
    return n;
}

const float* VisibilityData::GetSkyVisibility() const
{
    return reinterpret_cast<const float*>(bytes + 4);
}

bool CompleteVisibilityData(const VisibilityData& data)
{
    return data.length >= 4 && uint64_t(data.length) == 4 + uint64_t(data.GetNumPoints()) * 4;
}

void ReleaseVisibilityData(VisibilityData* data)
{
    if (data == nullptr)
        return;
    Geo::AlignedFree(data->bytes, "VisibilityData bytes");
    Geo::AlignedFree(data, "VisibilityData");
}

VisibilityData* CreateVisibilityData(const float* skyVisibility, uint32_t count)
{
    VisibilityData* data = static_cast<VisibilityData*>(Geo::AlignedMalloc(sizeof(VisibilityData), 16, "VisibilityData"));
    if (data == nullptr)
        return nullptr;
    data->length = 4 + count * 4;
    data->bytes = static_cast<uint8_t*>(Geo::AlignedMalloc(data->length, 16, "VisibilityData bytes"));
    if (data->bytes == nullptr)
    {
        Geo::AlignedFree(data, "VisibilityData");
        return nullptr;
    }
    std::memcpy(data->bytes, &count, 4);
    if (count != 0)
        std::memcpy(data->bytes + 4, skyVisibility, uint64_t(count) * 4);
    return data;
}

struct DataReaderAccess
{
    enum Result
    {
        kRead,
        kBadMagic,
        kBadVersion,
        kCorrupt,
    };

    static Result ReadFraming(Geo::IGeoInputStream& stream, uint32_t version)
    {
        uint32_t head[2];
        if (stream.Read(head, 4, 2) != 2)
            return kCorrupt;
        if (head[0] != kDataMagic)
            return kBadMagic;
        return head[1] == version ? kRead : kBadVersion;
    }

    // Header, then the blocks in order; a block whose bit is not in the mask is skipped by seeking.
    static bool ReadBody(KitDataObject& object, Geo::IGeoInputStream& stream, const uint32_t* bits, uint32_t mask)
    {
        if (stream.Read(object.m_Header, object.m_HeaderSize, 1) != 1)
            return false;
        for (int i = 0; i < object.m_BlockCount; ++i)
        {
            // Optional blocks are absent when the data ends before them.
            if (i >= object.m_RequiredBlocks && stream.Remaining() == 0)
                break;
            DataBlock& b = object.m_Blocks[i];
            uint16_t tags[2];
            if (stream.Read(tags, 2, 2) != 2 || stream.Read(&b.m_Length, 4, 1) != 1)
                return false;
            b.m_Tag = tags[0];
            b.m_Flags = tags[1];
            if (bits != nullptr && bits[i] != 0 && (bits[i] & mask) == 0)
            {
                if (!stream.Skip(b.m_Length))
                    return false;
                continue;
            }
            if (b.m_Length < 1)
                continue;
            if (b.m_Length > stream.Remaining())
                return false;
            b.m_Data = Geo::AlignedMalloc(b.m_Length, 16, "KitDataBlock");
            if (b.m_Data == nullptr || stream.Read(b.m_Data, b.m_Length, 1) != 1)
                return false;
        }
        return true;
    }

    static bool WriteObject(const KitDataObject& object, Geo::IGeoStream& stream)
    {
        uint32_t head[2] = {kDataMagic, object.m_Version};
        if (stream.Write(head, 4, 2) != 2 || stream.Write(object.m_Header, object.m_HeaderSize, 1) != 1)
            return false;
        int count = object.m_BlockCount;
        while (count > object.m_RequiredBlocks && object.m_Blocks[count - 1].m_Length == 0)
            --count;
        for (int i = 0; i < count; ++i)
        {
            const DataBlock& b = object.m_Blocks[i];
            uint16_t tags[2] = {b.m_Tag, b.m_Flags};
            if (stream.Write(tags, 2, 2) != 2 || stream.Write(&b.m_Length, 4, 1) != 1)
                return false;
            if (b.m_Length != 0 && stream.Write(b.m_Data, b.m_Length, 1) != 1)
                return false;
        }
        return stream.IsOk();
    }

    template <typename T>
    static T* Read(Geo::IGeoInputStream& stream, uint32_t sections, const uint32_t* bits, const char* name, bool testStream)
    {
        char message[128];
        Result r = ReadFraming(stream, T::kVersion);
        if (r == kBadVersion)
            return nullptr;
        if (r == kBadMagic)
        {
            std::snprintf(message, sizeof(message), "%s failed : invalid data format", name);
            LogDispatcher::Dispatch(kLogError, message);
            return nullptr;
        }
        T* object = r == kRead ? T::Create() : nullptr;
        bool ok = object != nullptr && ReadBody(*object, stream, bits, sections);
        if (ok && testStream)
            ok = stream.IsOk();
        if (ok)
            ok = object->Complete();
        if (!ok)
        {
            if (object != nullptr)
                object->Release();
            std::snprintf(message, sizeof(message), "%s failed : corrupt data", name);
            LogDispatcher::Dispatch(kLogError, message);
            return nullptr;
        }
        return object;
    }
};

RadSystemCore* ReadRadSystemCore(Geo::IGeoInputStream& stream, uint32_t sections)
{
    return DataReaderAccess::Read<RadSystemCore>(stream, sections, RadSystemCore::kBlockBits, "ReadRadSystemCore", true);
}

RadProbeSetCore* ReadRadProbeSetCore(Geo::IGeoInputStream& stream, uint32_t sections)
{
    return DataReaderAccess::Read<RadProbeSetCore>(stream, sections, RadProbeSetCore::kBlockBits, "ReadRadProbeSetCore", true);
}

InputWorkspace* ReadInputWorkspace(Geo::IGeoInputStream& stream, uint32_t sections)
{
    return DataReaderAccess::Read<InputWorkspace>(stream, sections, InputWorkspace::kBlockBits, "ReadInputWorkspace", true);
}

ClusterAlbedoWorkspaceMaterialData* ReadClusterAlbedoWorkspaceMaterialData(Geo::IGeoInputStream& stream)
{
    // Tested for a good stream as the others are: a truncated file is not material data.
    return DataReaderAccess::Read<ClusterAlbedoWorkspaceMaterialData>(stream, kAllSections, nullptr,
                                                                      "ReadClusterAlbedoWorkspaceMaterialData", true);
}

VisibilityData* ReadVisibilityData(Geo::IGeoInputStream& stream)
{
    uint32_t length = 0;
    if (stream.Read(&length, 4, 1) != 1 || length > stream.Remaining())
        return nullptr;
    VisibilityData* data = static_cast<VisibilityData*>(Geo::AlignedMalloc(sizeof(VisibilityData), 16, "VisibilityData"));
    if (data == nullptr)
        return nullptr;
    data->length = length;
    data->bytes = static_cast<uint8_t*>(Geo::AlignedMalloc(length, 16, "VisibilityData bytes"));
    bool ok = length != 0 && data->bytes != nullptr && stream.Read(data->bytes, length, 1) == 1 && stream.IsOk() &&
              CompleteVisibilityData(*data);
    if (!ok)
    {
        ReleaseVisibilityData(data);
        return nullptr;
    }
    return data;
}

bool WriteInputWorkspace(const InputWorkspace& object, Geo::IGeoStream& stream)
{
    return DataReaderAccess::WriteObject(object, stream);
}
bool WriteRadSystemCore(const RadSystemCore& object, Geo::IGeoStream& stream)
{
    return DataReaderAccess::WriteObject(object, stream);
}
bool WriteClusterAlbedoWorkspaceMaterialData(const ClusterAlbedoWorkspaceMaterialData& object, Geo::IGeoStream& stream)
{
    return DataReaderAccess::WriteObject(object, stream);
}
bool WriteRadProbeSetCore(const RadProbeSetCore& object, Geo::IGeoStream& stream)
{
    return DataReaderAccess::WriteObject(object, stream);
}
bool WriteVisibilityData(const VisibilityData& data, Geo::IGeoStream& stream)
{
    return stream.Write(&data.length, 4, 1) == 1 && (data.length == 0 || stream.Write(data.bytes, data.length, 1) == 1);
}
} // namespace Enlighten

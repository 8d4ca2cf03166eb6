#include "engine/terrain/SplatDatabase.h"
#include <vector>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/terrain/TerrainData.h"

namespace splatdatabase_detail
{
const int32_t kBasemapFormat = kTexFormatRGBA32;
const int32_t kAlphamapFormat = kTexFormatARGB32;
// Hidden and not saved: the base maps belong to the terrain data.
const uint32_t kBasemapHideFlags = 61;
const int32_t kWrapClamp = 1;

Texture2D* ResolveTexture(int32_t instanceID, bool threaded)
{
    if (instanceID == 0)
        return nullptr;
    Object* object = InstanceIDToObjectThreadSafe(instanceID, threaded);
    return object != nullptr && object->IsDerivedFrom(&TypeStorage::Texture2D) ? static_cast<Texture2D*>(object)
                                                                               : nullptr;
}

// Reuses a texture of the right size, format and mip maps, re-initialises one that is not, or
// makes one without an instance id. False when the texture cannot be set up.
bool PrepareTexture(Texture2D*& texture, int32_t size, bool& created)
{
    created = false;
    if (texture == nullptr)
    {
        // Made without an instance id: only the main thread hands those out (FinishBasemaps).
        const Type& type = TypeStorage::Texture2D;
        Object* object = type.factory != nullptr ? type.factory(kMemBaseObject, kCreateObjectFromNonMainThread) : nullptr;
        if (object == nullptr)
            return false;
        Object::UpdateTypeIndex(object);
        texture = static_cast<Texture2D*>(object);
        texture->Reset();
        created = true;
        return texture->InitTexture(size, size, kBasemapFormat, kTextureCreateMipMaps, 1, -1, 0);
    }
    if (texture->GetDataWidth() == size && texture->GetDataHeight() == size &&
        texture->GetTextureFormat() == kBasemapFormat && texture->HasMipMap())
        return true;
    return texture->ResizeWithFormat(size, size, kBasemapFormat, true);
}

// Positions in 16.16 fixed point wrap into 0 .. size x 65536: by masking for power-of-two sizes,
// by remainder otherwise (masking would read past the pixels).
struct WrappedAxis
{
    int64_t span = 65536;
    bool powerOfTwo = true;
    void SetSize(int32_t size)
    {
        span = int64_t(size) * 65536;
        powerOfTwo = (size & (size - 1)) == 0;
    }
    uint32_t Wrap(int64_t position) const
    {
        if (powerOfTwo)
            return uint32_t(position & (span - 1));
        int64_t r = position % span;
        return uint32_t(r < 0 ? r + span : r);
    }
};

struct SplatSource
{
    dynamic_array<ColorRGBA32> pixels{kMemTempAlloc};
    int32_t width = 1;
    int32_t height = 1;
    int64_t xStep = 0;
    int64_t zStep = 0;
    int64_t xStart = 0;
    int64_t zStart = 0;
    WrappedAxis xAxis;
    WrappedAxis zAxis;
};

void UseWhitePixel(SplatSource& source)
{
    source.pixels.resize_uninitialized(1);
    source.pixels[0] = ColorRGBA32(255, 255, 255, 255);
    source.width = source.height = 1;
    source.xStep = source.zStep = source.xStart = source.zStart = 0;
    source.xAxis.SetSize(1);
    source.zAxis.SetSize(1);
}

void FinishTexture(Texture2D& texture)
{
    texture.PostLoad(0);
}

// One splat's contribution to a base-map row's per-texel sums; the first splat writes the sums,
// which spares clearing them for every row.
template <bool kFirst>
inline void AddSplatRowGamma(uint32_t* sum, const ColorRGBA32* sourceRow, const uint8_t* w,
                             const uint32_t* weightColumn, int32_t size, uint64_t position, uint64_t step,
                             uint64_t span)
{
    for (int32_t x = 0; x < size; ++x, sum += 4)
    {
        const ColorRGBA32& c = sourceRow[position >> 16];
        const uint32_t weight = w[weightColumn[x]];
        if (kFirst)
        {
            sum[0] = (uint32_t(c.r) * weight) >> 8;
            sum[1] = (uint32_t(c.g) * weight) >> 8;
            sum[2] = (uint32_t(c.b) * weight) >> 8;
            sum[3] = (uint32_t(c.a) * weight) >> 8;
        }
        else
        {
            sum[0] += (uint32_t(c.r) * weight) >> 8;
            sum[1] += (uint32_t(c.g) * weight) >> 8;
            sum[2] += (uint32_t(c.b) * weight) >> 8;
            sum[3] += (uint32_t(c.a) * weight) >> 8;
        }
        position += step;
        if (position >= span)
            position %= span;
    }
}

// The made zero alphamaps' records, one for each alphamap resolution, shared by every terrain data
// of the process: terrains at once (a scene of tiles) cost one zero alphamap, not one each. The list
// holds a reference of its own (so no holder ever writes a record in place) and lets a record go
// once nothing else holds it, looked at whenever a terrain data gives its reference back (one
// still held then by a texture outside the terrain data, or a device's pending upload, goes at
// the next such time).
// The process's total of made splat data: every terrain data's charge and the zero records.
struct MadeTotal
{
    std::mutex mutex;
    uint64_t bytes = 0;
    uint64_t largeBytes = 0;
};

MadeTotal& GetMadeTotal()
{
    static MadeTotal* total = new MadeTotal; // never destroyed: terrain data may outlive statics
    return *total;
}

// A texture of `side` a side in the alphamap format with its mip maps.
uint64_t MadeTextureBytes(int32_t side)
{
    const uint64_t s = uint64_t(std::max(side, 0));
    return s * s * 4 * 4 / 3;
}

void AddMade(uint64_t bytes, bool large)
{
    MadeTotal& t = GetMadeTotal();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.bytes += bytes;
    if (large)
        t.largeBytes += bytes;
}

void SubtractMade(uint64_t bytes, bool large)
{
    MadeTotal& t = GetMadeTotal();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.bytes -= std::min(t.bytes, bytes);
    if (large)
        t.largeBytes -= std::min(t.largeBytes, bytes);
}

struct ZeroRecords
{
    std::mutex mutex;
    std::vector<TextureImageData*> records;
    uint64_t blockCharge = 0; // what the records on the zero block are charged together
};

// Every zero record's pixels: one mapped block of zeros as large as the largest record (an
// alphamap at the largest resolution with its mip maps), the records at every resolution views of
// its start, so terrain datas at many resolutions pay one block, not one record each. Never
// written (a write gives the writer its own copy), its pages stay the system's zero page however
// often they are read: it holds no resident memory. Never unmapped: records may outlive statics.
struct ZeroBlock
{
    uint8_t* bytes = nullptr;
    uint64_t size = 0;
    bool Holds(const TextureImageData* record) const
    {
        return bytes != nullptr && record->pixels >= bytes && record->pixels < bytes + size;
    }
};

const ZeroBlock& GetZeroBlock()
{
    static const ZeroBlock block = [] {
        ZeroBlock b;
        const uint64_t page = uint64_t(std::max<long>(sysconf(_SC_PAGESIZE), 4096));
        uint64_t size = MadeTextureBytes(kMaximumSplatResolution) +
                        uint64_t(std::max(GetTextureFormatExtraBytes(kAlphamapFormat), 0)) +
                        uint64_t(GetImageBufferTailBytes());
        size = (size + page - 1) / page * page;
        void* mapped = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED)
        {
            b.bytes = static_cast<uint8_t*>(mapped);
            b.size = size;
        }
        return b;
    }();
    return block;
}

// The records on the block are charged as the largest of them (what the block can hold of them);
// records of their own pixels (no block) each at their size. Called with the list locked.
void ChargeBlockRecords(ZeroRecords& z)
{
    const ZeroBlock& block = GetZeroBlock();
    uint64_t charge = 0;
    for (const TextureImageData* record : z.records)
        if (block.Holds(record))
            charge = std::max(charge, MadeTextureBytes(record->width));
    if (charge > z.blockCharge)
        AddMade(charge - z.blockCharge, true);
    else
        SubtractMade(z.blockCharge - charge, true);
    z.blockCharge = charge;
}

ZeroRecords& GetZeroRecords()
{
    static ZeroRecords* records = new ZeroRecords; // never destroyed: terrain data may outlive statics
    return *records;
}

// The record for alphamaps of `size` a side with a reference for the caller, or null.
TextureImageData* AcquireZeroRecord(int32_t size)
{
    ZeroRecords& z = GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    for (TextureImageData* record : z.records)
        if (record->HasPixels() && record->width == size && record->height == size && record->format == kAlphamapFormat)
        {
            record->AddRef();
            return record;
        }
    return nullptr;
}

// What a new zero record at `size` a side adds to the charge.
uint64_t ZeroRecordCost(int32_t size)
{
    if (GetZeroBlock().bytes == nullptr)
        return MadeTextureBytes(size);
    ZeroRecords& z = GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    const uint64_t bytes = MadeTextureBytes(size);
    return bytes > z.blockCharge ? bytes - z.blockCharge : 0;
}

// A zero record laid out as `layout` (an alphamap set up without pixels of its own) on the zero
// block, listed, with a reference for the caller; null without the block or when it is too small.
TextureImageData* MakeBlockZeroRecord(const TextureImageData* layout)
{
    const ZeroBlock& block = GetZeroBlock();
    if (block.bytes == nullptr || layout == nullptr || layout->format != kAlphamapFormat || layout->imageSize < 0 ||
        layout->imageCount != 1)
        return nullptr;
    const uint64_t bytes = layout->GetDataSize() + uint64_t(std::max(GetTextureFormatExtraBytes(layout->format), 0));
    if (bytes + uint64_t(GetImageBufferTailBytes()) > block.size)
        return nullptr;
    TextureImageData* record = TextureImageData::Create(kMemTexture, layout->width, layout->height, layout->format,
                                                        layout->imageSize, layout->imageCount, layout->mipCount, 0);
    if (record == nullptr)
        return nullptr;
    record->pixels = block.bytes;
    record->pixelBytes = bytes;
    ZeroRecords& z = GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    record->AddRef();
    z.records.push_back(record);
    ChargeBlockRecords(z);
    return record;
}

bool IsZeroRecord(const TextureImageData* record)
{
    ZeroRecords& z = GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    return std::find(z.records.begin(), z.records.end(), record) != z.records.end();
}

void RegisterZeroRecord(TextureImageData* record)
{
    ZeroRecords& z = GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    record->AddRef();
    z.records.push_back(record);
    // Zero records count in the large terrains' part: one at each resolution is what a row of
    // stated terrains a texel apart would make.
    AddMade(MadeTextureBytes(record->width), true);
}

// Gives back `own` (a terrain data's reference, may be null), then every record only the list holds.
void ReleaseZeroRecord(TextureImageData* own)
{
    if (own != nullptr)
        ReleaseTextureImageDataThroughDevice(own);
    ZeroRecords& z = GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    for (size_t i = 0; i < z.records.size();)
    {
        // Only the main thread hands out references, and only through this list: one held by
        // the list alone stays so.
        if (z.records[i]->GetReferenceCount() == 1)
        {
            TextureImageData* record = z.records[i];
            z.records.erase(z.records.begin() + std::ptrdiff_t(i));
            if (GetZeroBlock().Holds(record))
            {
                // The block's pages are not the record's to free; the list's is the last reference.
                record->pixels = nullptr;
                record->pixelBytes = 0;
                ChargeBlockRecords(z);
            }
            else
                SubtractMade(MadeTextureBytes(record->width), true);
            record->Release();
        }
        else
            ++i;
    }
}
} // namespace splatdatabase_detail

SplatDatabase::~SplatDatabase()
{
    ReleaseBasemaps();
    ReleaseCreatedAlphamaps();
    splatdatabase_detail::SubtractMade(m_MadeBytes, m_MadeLarge);
    m_MadeBytes = 0;
}

void SplatDatabase::AdmitMadeData(bool threaded)
{
    namespace d = splatdatabase_detail;
    if (m_MadeAdmitted)
        return;
    m_MadeAdmitted = true;
    const size_t needed = (m_Splats.size() + 3) / 4;
    bool firstMissing = false, zeroMissing = false, anyGiven = false;
    for (size_t i = 0; i < needed; ++i)
    {
        const bool missing = i >= m_AlphaTextures.size() || d::ResolveTexture(m_AlphaTextures[i].instanceID, threaded) == nullptr;
        firstMissing = firstMissing || (missing && i == 0);
        zeroMissing = zeroMissing || (missing && i > 0);
        anyGiven = anyGiven || !missing;
    }
    auto cost = [&](uint64_t& own, uint64_t& zero) {
        own = d::MadeTextureBytes(m_BaseMapResolution) +
              d::MadeTextureBytes(std::max(1, std::min(m_AlphamapResolution, m_BaseMapResolution / 4))) +
              (firstMissing ? d::MadeTextureBytes(m_AlphamapResolution) : 0);
        zero = 0;
        if (zeroMissing)
        {
            if (TextureImageData* record = d::AcquireZeroRecord(m_AlphamapResolution))
                ReleaseTextureImageDataThroughDevice(record);
            else
                zero = d::ZeroRecordCost(m_AlphamapResolution);
        }
    };
    uint64_t own = 0, zero = 0;
    cost(own, zero);
    d::MadeTotal& t = d::GetMadeTotal();
    std::unique_lock<std::mutex> lock(t.mutex);
    const uint64_t asked = own + zero;
    const bool large = asked > kLargeMadeSplatBytes;
    if (t.bytes + asked > kMaxMadeSplatBytes || (large && t.largeBytes + asked > kMaxLargeMadeSplatBytes))
    {
        const uint64_t inUse = t.bytes, largeInUse = t.largeBytes;
        lock.unlock();
        // Made at the least size: the splats given at their own resolution still set the alphamaps'.
        if (!anyGiven)
            m_AlphamapResolution = kMinimumSplatResolution;
        m_BaseMapResolution = kMinimumSplatResolution;
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, OwnerInstanceID(),
                            "Terrain data '%s' would make %.1f MB of alphamaps and base maps, past what the process's "
                            "terrain data may make (%.1f of %.0f MB in use, %.1f of %.0f MB by large ones); they are "
                            "made at %d a side",
                            m_Owner != nullptr ? m_Owner->GetName() : "", double(asked) / 1048576.0,
                            double(inUse) / 1048576.0, double(kMaxMadeSplatBytes) / 1048576.0,
                            double(largeInUse) / 1048576.0, double(kMaxLargeMadeSplatBytes) / 1048576.0,
                            int(m_BaseMapResolution));
        cost(own, zero);
        lock.lock();
    }
    m_MadeBytes = own;
    m_MadeLarge = own + zero > kLargeMadeSplatBytes;
    t.bytes += own;
    if (m_MadeLarge)
        t.largeBytes += own;
}

uint64_t SplatDatabase::MadeBytesInProcess()
{
    splatdatabase_detail::ReleaseZeroRecord(nullptr);
    splatdatabase_detail::MadeTotal& t = splatdatabase_detail::GetMadeTotal();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.bytes;
}

void SplatDatabase::ReleaseCreatedAlphamaps()
{
    for (terrainfields::Texture2DReference& entry : m_AlphaTextures)
    {
        if (!entry.created)
            continue;
        if (Texture2D* alphamap = splatdatabase_detail::ResolveTexture(entry.instanceID, false))
            DeleteObject(alphamap);
        entry.created = false;
    }
    if (m_ZeroAlphamapData != nullptr)
        splatdatabase_detail::ReleaseZeroRecord(m_ZeroAlphamapData);
    m_ZeroAlphamapData = nullptr;
    m_CheckedAlphamapData.clear();
}

size_t SplatDatabase::CountZeroRecords()
{
    splatdatabase_detail::ReleaseZeroRecord(nullptr);
    splatdatabase_detail::ZeroRecords& z = splatdatabase_detail::GetZeroRecords();
    std::lock_guard<std::mutex> lock(z.mutex);
    return z.records.size();
}

bool SplatDatabase::IsEmptyAlphamap(size_t index) const
{
    if (index >= m_AlphaTextures.size())
        return false;
    const Texture2D* alphamap = splatdatabase_detail::ResolveTexture(m_AlphaTextures[index].instanceID, false);
    const TextureImageData* own = alphamap != nullptr ? alphamap->GetImageData() : nullptr;
    if (own == nullptr)
        return false;
    if (m_AlphaTextures[index].created && own == m_ZeroAlphamapData)
        return true;
    // Another terrain data's made alphamap (a clone's entries name its source's) on a zero record.
    return splatdatabase_detail::IsZeroRecord(own);
}

int32_t SplatDatabase::OwnerInstanceID() const
{
    return m_Owner != nullptr ? m_Owner->GetInstanceID() : 0;
}

void SplatDatabase::ReleaseBasemaps()
{
    for (Texture2D** texture : {&m_BaseMap, &m_BaseMapMetallic})
    {
        if (*texture == nullptr)
            continue;
        if ((*texture)->GetInstanceID() != 0)
            DeleteObject(*texture);
        else
            DestroyUnregisteredObject(*texture);
        *texture = nullptr;
    }
}

void SplatDatabase::ReadAlphamapWeights(dynamic_array<uint8_t>& weights, bool threaded, dynamic_array<uint32_t>* drawn)
{
    namespace d = splatdatabase_detail;
    const int32_t owner = OwnerInstanceID();
    // The first alphamap sets the resolution; the others must match it.
    for (size_t i = 0; i < m_AlphaTextures.size(); ++i)
    {
        Texture2D* alphamap = d::ResolveTexture(m_AlphaTextures[i].instanceID, threaded);
        if (alphamap == nullptr)
        {
            WriteLogEntryFormat(0, "", 0, kLogModeError, owner, "splatdatabase alphamap %d is null", int(i));
            continue;
        }
        const int32_t width = alphamap->GetDataWidth();
        if (width >= 1 && width != m_AlphamapResolution)
        {
            // A given texture's side is bounded only by what a texture may be: the weights read
            // from it (a byte a texel for each of up to 32 splats) would take 2 GiB at 8192.
            if (i == 0 && (width < kMinimumSplatResolution || width > kMaximumSplatResolution))
                WriteLogEntryFormat(0, "", 0, kLogModeError, owner,
                                    "splatdatabase alphamap 0 texture size %d is outside the alphamap resolutions "
                                    "(%d to %d): it is not read.",
                                    int(width), int(kMinimumSplatResolution), int(kMaximumSplatResolution));
            else if (i > 0)
                WriteLogEntryFormat(0, "", 0, kLogModeError, owner,
                                    "splatdatabase alphamap %d texture size doesn't match to other alphamap textures.",
                                    int(i));
            else
            {
                WriteLogEntryFormat(0, "", 0, kLogModeWarning, owner,
                                    "splatdatabase alphamap %d texture size doesn't match alphamap resolution "
                                    "setting: please resave the terrain asset.",
                                    int(i));
                m_AlphamapResolution = width;
            }
        }
    }

    const size_t splats = m_Splats.size();
    const size_t texels = size_t(m_AlphamapResolution) * size_t(m_AlphamapResolution);
    dynamic_array<ColorRGBA32> pixels(kMemTempAlloc);
    const size_t maps = std::min(m_AlphaTextures.size(), (splats + 3) / 4);
    // Each alphamap's pixels, or false (with its message the first time) when it cannot be read.
    std::vector<uint8_t> invalid(maps, 0);
    size_t alphamapsRead = 0;
    auto read = [&](size_t i) {
        if (invalid[i] != 0)
            return false;
        Texture2D* alphamap = d::ResolveTexture(m_AlphaTextures[i].instanceID, threaded);
        bool ok = false;
        if (alphamap != nullptr && alphamap->GetDataWidth() == m_AlphamapResolution &&
            alphamap->GetDataHeight() == m_AlphamapResolution)
        {
            pixels.resize_uninitialized(texels);
            ok = alphamap->GetPixels32(0, pixels.data(), int32_t(texels));
            ++alphamapsRead;
        }
        if (!ok)
        {
            invalid[i] = 1;
            WriteLogEntryFormat(0, "", 0, kLogModeError, owner, "splatdatabase alphamap %d is invalid", int(i));
        }
        return ok;
    };
    // Where each splat's weights go (its position among the kept splats), or -1 when not kept.
    std::vector<int32_t> slot(splats, -1);
    size_t kept = 0;
    if (drawn == nullptr)
        for (size_t s = 0; s < splats; ++s)
            slot[s] = int32_t(kept++);
    else
    {
        drawn->clear();
        // Alphamaps sharing one pixel record (the made zero ones) are scanned once.
        std::vector<const TextureImageData*> scannedData(maps, nullptr);
        std::vector<uint8_t> scannedShown(maps, 0);
        for (size_t i = 0; i < maps; ++i)
        {
            const size_t channels = std::min<size_t>(4, splats - 4 * i);
            bool shown[4] = {false, false, false, false};
            Texture2D* alphamap = d::ResolveTexture(m_AlphaTextures[i].instanceID, threaded);
            const TextureImageData* data = alphamap != nullptr ? alphamap->GetImageData() : nullptr;
            size_t same = maps;
            if (data != nullptr && alphamap->GetDataWidth() == m_AlphamapResolution &&
                alphamap->GetDataHeight() == m_AlphamapResolution)
                for (size_t j = 0; j < i && same == maps; ++j)
                    if (scannedData[j] == data)
                        same = j;
            if (same < maps)
            {
                for (size_t n = 0; n < channels; ++n)
                    shown[n] = (scannedShown[same] & (1u << n)) != 0;
                scannedData[i] = data;
                scannedShown[i] = scannedShown[same];
            }
            else
            {
                if (!read(i))
                    continue;
                size_t found = 0;
                for (size_t t = 0; t < texels && found < channels; ++t)
                {
                    const uint8_t texel[4] = {pixels[t].r, pixels[t].g, pixels[t].b, pixels[t].a};
                    for (size_t n = 0; n < channels; ++n)
                        if (!shown[n] && texel[n] != 0)
                        {
                            shown[n] = true;
                            ++found;
                        }
                }
                // A record read as a different channel count is not taken for a later one.
                if (channels == 4)
                {
                    scannedData[i] = data;
                    for (size_t n = 0; n < 4; ++n)
                        scannedShown[i] = uint8_t(scannedShown[i] | (shown[n] ? 1u << n : 0u));
                }
            }
            for (size_t n = 0; n < channels; ++n)
                if (shown[n])
                {
                    slot[4 * i + n] = int32_t(kept++);
                    drawn->push_back(uint32_t(4 * i + n));
                }
        }
    }
    weights.clear_dealloc();
    weights.resize_initialized(texels * kept, 0);
    for (size_t i = 0; i < maps && kept > 0; ++i)
    {
        const size_t channels = std::min<size_t>(4, splats - 4 * i);
        bool any = false;
        for (size_t n = 0; n < channels; ++n)
            any = any || slot[4 * i + n] >= 0;
        if (!any || !read(i))
            continue;
        for (size_t n = 0; n < channels; ++n)
        {
            const int32_t to = slot[4 * i + n];
            if (to < 0)
                continue;
            for (size_t t = 0; t < texels; ++t)
            {
                const ColorRGBA32& p = pixels[t];
                const uint8_t texel[4] = {p.r, p.g, p.b, p.a};
                weights[t * kept + size_t(to)] = texel[n];
            }
        }
    }
    if (drawn != nullptr)
        m_LastBasemapCost.alphamapsRead = alphamapsRead;
}

void SplatDatabase::RecalculateBasemap(bool threaded)
{
    namespace d = splatdatabase_detail;
    const int32_t owner = OwnerInstanceID();
    if (threaded)
    {
        for (const SplatPrototype& splat : m_Splats)
            if (d::ResolveTexture(splat.texture, true) == nullptr)
                return;
        for (const terrainfields::Texture2DReference& alphamap : m_AlphaTextures)
            if (d::ResolveTexture(alphamap.instanceID, true) == nullptr)
                return;
    }

    const int32_t size = m_BaseMapResolution;
    bool createdBase = false, createdMetallic = false;
    if (!d::PrepareTexture(m_BaseMap, size, createdBase))
    {
        WriteLogEntry("Unable to create base map", 0, "", 0, kLogModeError, owner);
        return;
    }
    const int32_t metallicSize = std::max(1, std::min(m_AlphamapResolution, size / 4));
    if (!d::PrepareTexture(m_BaseMapMetallic, metallicSize, createdMetallic))
    {
        WriteLogEntry("Unable to create base map", 0, "", 0, kLogModeError, owner);
        return;
    }

    // Only the splats some alphamap texel shows are read and blended: a stated layer count whose
    // layers weigh nothing costs nothing past the alphamap scan.
    dynamic_array<uint8_t> weights(kMemTempAlloc);
    dynamic_array<uint32_t> drawn(kMemTempAlloc);
    ReadAlphamapWeights(weights, threaded, &drawn);
    if (!threaded)
        ShareEmptyAlphamaps(drawn);
    const int32_t alphaSize = m_AlphamapResolution;
    std::vector<int32_t> drawnSlot(m_Splats.size(), -1);
    for (size_t k = 0; k < drawn.size(); ++k)
        drawnSlot[drawn[k]] = int32_t(k);

    // Pixel sources of the drawn splats; every splat's texture is still checked with its message.
    const Vector3f terrainSize = m_Owner != nullptr ? m_Owner->GetHeightmap().GetSize() : Vector3f(1, 1, 1);
    const size_t splatCount = m_Splats.size();
    const size_t drawnCount = drawn.size();
    dynamic_array<d::SplatSource> sources(kMemTempAlloc);
    sources.resize(drawnCount);
    d::SplatSource unused;
    bool anySRGB = false;
    for (size_t i = 0; i < splatCount; ++i)
    {
        const SplatPrototype& splat = m_Splats[i];
        const bool isDrawn = drawnSlot[i] >= 0;
        d::SplatSource& source = isDrawn ? sources[size_t(drawnSlot[i])] : unused;
        Texture2D* texture = d::ResolveTexture(splat.texture, threaded);
        if (texture != nullptr && texture->GetStoredColorSpace() != 0)
            anySRGB = true;
        if (texture != nullptr && texture->IsReadable() && texture->GetImageData() != nullptr &&
            texture->GetDataWidth() > 0 && texture->GetDataHeight() > 0)
        {
            if (!isDrawn)
                continue;
            const double tilesX = double(terrainSize.x) / double(splat.tileSize.x);
            const double tilesZ = double(terrainSize.z) / double(splat.tileSize.y);
            const double perTile =
                std::max(1.0, std::trunc(double(size) / tilesX)) * std::max(1.0, std::trunc(double(size) / tilesZ));
            const int32_t width = texture->GetDataWidth(), height = texture->GetDataHeight();
            const int32_t mipCount = std::max(1, texture->CountDataMipmaps());
            double levelValue = std::trunc(std::log2(double(width) * double(height) / perTile) / 2.0);
            if (!(levelValue >= 0.0))
                levelValue = 0.0;
            const int32_t level = int32_t(std::min(levelValue, double(mipCount - 1)));
            const int32_t block = GetTextureFormatBlockSize(TextureFormat(texture->GetTextureFormat()));
            source.width = std::max(width >> level, block);
            source.height = std::max(height >> level, block);
            source.pixels.resize_uninitialized(size_t(source.width) * size_t(source.height));
            if (!texture->GetPixels32(level, source.pixels.data(), int32_t(source.pixels.size())))
            {
                std::fill(source.pixels.begin(), source.pixels.end(), ColorRGBA32(0, 0, 0, 0));
                WriteLogEntry("Failed to get pixels of splat texture", 0, "", 0, kLogModeError, owner);
            }
            if (m_MaterialRequiresSmoothness && !HasAlphaTextureFormat(TextureFormat(texture->GetTextureFormat())))
            {
                const uint8_t alpha = uint8_t(std::clamp(std::trunc(splat.smoothness * 255.0f), 0.0f, 255.0f));
                for (ColorRGBA32& p : source.pixels)
                    p.a = alpha;
            }
            source.xAxis.SetSize(source.width);
            source.zAxis.SetSize(source.height);
            source.xStep = int64_t(std::trunc(tilesX * source.width / size * 65536.0));
            source.zStep = int64_t(std::trunc(tilesZ * source.height / size * 65536.0));
            source.xStart = source.xAxis.Wrap(
                int64_t(std::trunc(tilesX * (splat.tileOffset.x / terrainSize.x) * source.width * 65536.0)) +
                source.xStep / 2);
            source.zStart = source.zAxis.Wrap(
                int64_t(std::trunc(tilesZ * (splat.tileOffset.y / terrainSize.z) * source.height * 65536.0)) +
                source.zStep / 2);
            continue;
        }
        Texture2D* normalMap = d::ResolveTexture(splat.normalMap, threaded);
        if (texture != nullptr)
            WriteLogEntryFormat(0, "", 0, kLogModeError, owner,
                                "TerrainData is missing splat texture %d(%s), make sure it is marked for read/write "
                                "in the importer.",
                                int(i), texture->GetName());
        else if (normalMap != nullptr)
            WriteLogEntryFormat(0, "", 0, kLogModeError, owner,
                                "TerrainData is missing splat texture %d(but has normal map %s)", int(i),
                                normalMap->GetName());
        else
            WriteLogEntryFormat(0, "", 0, kLogModeError, owner, "TerrainData is missing splat texture %d.", int(i));
        if (isDrawn)
            d::UseWhitePixel(source);
    }

    // Colour space of the base map.
    const bool activeLinear = GetActiveColorSpace() == 1;
    const int32_t baseColorSpace = anySRGB ? 1 : 0;
    if (m_BaseMap->GetStoredColorSpace() != baseColorSpace)
    {
        m_BaseMap->SetStoredColorSpaceNoApply(baseColorSpace);
        if (activeLinear)
            m_BaseMap->InitTexture(size, size, d::kBasemapFormat, kTextureCreateMipMaps, 1, -1, 0);
    }
    const bool linearBlend = anySRGB && activeLinear && splatCount > 0;


    ImageReference baseImage;
    if (!m_BaseMap->GetWriteImageReference(baseImage, 0, 0))
    {
        WriteLogEntry("Unable to create base map", 0, "", 0, kLogModeError, owner);
        return;
    }
    const int64_t alphaStep = int64_t(alphaSize) * 65536 / size;
    uint64_t blends = 0;
    // Per base-map column, the offset of its alphamap texel's weights; the rows are walked splat
    // by splat into per-texel sums (one simple loop per splat).
    dynamic_array<uint32_t> weightColumn(kMemTempAlloc);
    weightColumn.resize_uninitialized(size_t(size));
    for (int32_t x = 0; x < size; ++x)
        weightColumn[x] = uint32_t(size_t((int64_t(x) * alphaStep) >> 16) * drawnCount);
    dynamic_array<uint32_t> gammaSums(kMemTempAlloc);
    dynamic_array<float> linearSums(kMemTempAlloc);
    if (linearBlend)
        linearSums.resize_uninitialized(size_t(size) * 4);
    else
        gammaSums.resize_uninitialized(size_t(size) * 4);
    for (int32_t y = 0; y < size; ++y)
    {
        ColorRGBA32* row = reinterpret_cast<ColorRGBA32*>(baseImage.GetRowPtr(y));
        if (splatCount == 0)
        {
            std::fill(row, row + size, ColorRGBA32(255, 255, 255, 255));
            continue;
        }
        const size_t alphaRow = size_t((int64_t(y) * alphaStep) >> 16);
        const uint8_t* rowWeights = weights.data() + alphaRow * size_t(alphaSize) * drawnCount;
        if (linearBlend || drawnCount == 0)
        {
            std::fill(linearSums.begin(), linearSums.end(), 0.0f);
            std::fill(gammaSums.begin(), gammaSums.end(), 0u);
        }
        blends += uint64_t(drawnCount) * uint64_t(size);
        for (size_t s = 0; s < drawnCount; ++s)
        {
            const d::SplatSource& source = sources[s];
            const uint32_t z = source.zAxis.Wrap(source.zStart + int64_t(y) * source.zStep);
            const ColorRGBA32* sourceRow = source.pixels.data() + size_t(z >> 16) * size_t(source.width);
            const uint64_t span = uint64_t(source.xAxis.span);
            const uint64_t step = uint64_t(source.xStep);
            uint64_t position = uint64_t(source.xStart);
            const uint8_t* w = rowWeights + s;
            if (linearBlend)
            {
                float* sum = linearSums.data();
                for (int32_t x = 0; x < size; ++x, sum += 4)
                {
                    const ColorRGBA32& c = sourceRow[position >> 16];
                    const float weight = w[weightColumn[x]] * (1.0f / 255.0f);
                    const float r = c.r * (1.0f / 255.0f), g = c.g * (1.0f / 255.0f), b = c.b * (1.0f / 255.0f),
                                a = c.a * (1.0f / 255.0f);
                    sum[0] += weight * r * r;
                    sum[1] += weight * g * g;
                    sum[2] += weight * b * b;
                    sum[3] += weight * a * a;
                    // The remainder is the mask for power-of-two sizes and keeps other sizes
                    // inside their pixels.
                    position += step;
                    if (position >= span)
                        position %= span;
                }
            }
            else if (s == 0)
                d::AddSplatRowGamma<true>(gammaSums.data(), sourceRow, w, weightColumn.data(), size, position, step, span);
            else
                d::AddSplatRowGamma<false>(gammaSums.data(), sourceRow, w, weightColumn.data(), size, position, step, span);
        }
        if (linearBlend)
        {
            const float* sum = linearSums.data();
            for (int32_t x = 0; x < size; ++x, sum += 4)
                row[x] = ColorRGBA32(uint8_t(std::min(255.0f, std::sqrt(sum[0]) * 255.0f)),
                                     uint8_t(std::min(255.0f, std::sqrt(sum[1]) * 255.0f)),
                                     uint8_t(std::min(255.0f, std::sqrt(sum[2]) * 255.0f)),
                                     uint8_t(std::min(255.0f, std::sqrt(sum[3]) * 255.0f)));
        }
        else
        {
            const uint32_t* sum = gammaSums.data();
            for (int32_t x = 0; x < size; ++x, sum += 4)
                row[x] = ColorRGBA32(uint8_t(std::min(255u, sum[0])), uint8_t(std::min(255u, sum[1])),
                                     uint8_t(std::min(255u, sum[2])), uint8_t(std::min(255u, sum[3])));
        }
    }

    // Metallic/specular map.
    dynamic_array<ColorRGBA32> metallicColors(kMemTempAlloc);
    metallicColors.resize_uninitialized(drawnCount);
    for (size_t s = 0; s < drawnCount; ++s)
    {
        const Vector4f& sm = m_Splats[drawn[s]].specularMetallic;
        const float rgb[3] = {m_MaterialRequiresMetallic ? sm.w : sm.x, m_MaterialRequiresMetallic ? sm.w : sm.y,
                              m_MaterialRequiresMetallic ? sm.w : sm.z};
        metallicColors[s] = ColorRGBA32(ColorRGBAf(rgb[0], rgb[1], rgb[2], 1.0f));
        metallicColors[s].a = 255;
    }
    ImageReference metallicImage;
    if (!m_BaseMapMetallic->GetWriteImageReference(metallicImage, 0, 0))
    {
        WriteLogEntry("Unable to create base map", 0, "", 0, kLogModeError, owner);
        return;
    }
    const int64_t metallicStep = int64_t(alphaSize) * 65536 / metallicSize;
    for (int32_t y = 0; y < metallicSize; ++y)
    {
        ColorRGBA32* row = reinterpret_cast<ColorRGBA32*>(metallicImage.GetRowPtr(y));
        const size_t alphaRow = size_t((int64_t(y) * metallicStep) >> 16);
        for (int32_t x = 0; x < metallicSize; ++x)
        {
            const size_t texel = alphaRow * size_t(alphaSize) + size_t((int64_t(x) * metallicStep) >> 16);
            const uint8_t* w = weights.data() + texel * drawnCount;
            uint32_t sum[4] = {0, 0, 0, 0};
            for (size_t s = 0; s < drawnCount; ++s)
            {
                const ColorRGBA32& c = metallicColors[s];
                sum[0] += (uint32_t(c.r) * w[s]) >> 8;
                sum[1] += (uint32_t(c.g) * w[s]) >> 8;
                sum[2] += (uint32_t(c.b) * w[s]) >> 8;
                sum[3] += (uint32_t(c.a) * w[s]) >> 8;
            }
            row[x] = ColorRGBA32(uint8_t(std::min(255u, sum[0])), uint8_t(std::min(255u, sum[1])),
                                 uint8_t(std::min(255u, sum[2])), uint8_t(std::min(255u, sum[3])));
        }
    }

    for (Texture2D* texture : {m_BaseMap, m_BaseMapMetallic})
    {
        GLTextureSettings& settings = texture->GetSettingsForWrite();
        settings = GLTextureSettings();
        settings.m_WrapU = settings.m_WrapV = settings.m_WrapW = d::kWrapClamp;
        // The device copy is made by the main thread's finishing step.
        texture->RebuildMipMap();
    }
    m_LastBasemapCost.splatsDrawn = drawnCount;
    m_LastBasemapCost.weightBytes = weights.size();
    m_LastBasemapCost.blends = blends + uint64_t(drawnCount) * uint64_t(metallicSize) * uint64_t(metallicSize);
    if (!threaded)
        FinishBasemaps();
    m_ColorSpace = GetActiveColorSpace();
    m_BaseMapDirty = false;
}

void SplatDatabase::ShareEmptyAlphamaps(const dynamic_array<uint32_t>& drawn)
{
    namespace d = splatdatabase_detail;
    TextureImageData* zero = m_ZeroAlphamapData;
    if (zero == nullptr)
        return;
    // Only alphamaps whose four channels all carry splats were scanned whole.
    const size_t maps = std::min(m_AlphaTextures.size(), m_Splats.size() / 4);
    for (size_t i = 0; i < maps; ++i)
    {
        if (!m_AlphaTextures[i].created)
            continue;
        bool shown = false;
        for (uint32_t splat : drawn)
            shown = shown || splat / 4 == i;
        if (shown)
            continue;
        Texture2D* alphamap = d::ResolveTexture(m_AlphaTextures[i].instanceID, false);
        const TextureImageData* own = alphamap != nullptr ? alphamap->GetImageData() : nullptr;
        // One the scan could not read (another size) showed nothing either, and keeps its pixels.
        if (!CanShareZeroRecord(own))
            continue;
        zero->AddRef();
        alphamap->SetImageData(zero);
    }
}

bool SplatDatabase::CanShareZeroRecord(const TextureImageData* own) const
{
    const TextureImageData* zero = m_ZeroAlphamapData;
    return own != nullptr && zero != nullptr && own != zero && own->HasPixels() && own->width == m_AlphamapResolution &&
           own->height == m_AlphamapResolution && own->width == zero->width && own->height == zero->height &&
           own->format == zero->format && own->mipCount == zero->mipCount && own->imageCount == zero->imageCount;
}

bool SplatDatabase::ShareIfEmpty(size_t index)
{
    namespace d = splatdatabase_detail;
    if (IsEmptyAlphamap(index))
        return true;
    if (m_ZeroAlphamapData == nullptr || index >= m_AlphaTextures.size() || !m_AlphaTextures[index].created)
        return false;
    Texture2D* alphamap = d::ResolveTexture(m_AlphaTextures[index].instanceID, false);
    const TextureImageData* own = alphamap != nullptr ? alphamap->GetImageData() : nullptr;
    // Each record an alphamap takes is read once: a write in place since is the base-map
    // computation's to see.
    if (m_CheckedAlphamapData.size() < m_AlphaTextures.size())
        m_CheckedAlphamapData.resize_initialized(m_AlphaTextures.size(), nullptr);
    if (own == nullptr || m_CheckedAlphamapData[index] == own)
        return false;
    m_CheckedAlphamapData[index] = own;
    if (!CanShareZeroRecord(own))
        return false;
    // Every byte, mip maps and channels without a layer too: only then is it the zero record.
    const uint8_t* p = own->pixels;
    const uint64_t bytes = std::min<uint64_t>(own->pixelBytes, own->GetDataSize());
    if (p == nullptr || bytes != m_ZeroAlphamapData->GetDataSize())
        return false;
    uint8_t any = 0;
    for (uint64_t at = 0; at < bytes && any == 0; at += 4096)
    {
        const uint64_t end = std::min<uint64_t>(bytes, at + 4096);
        for (uint64_t b = at; b < end; ++b)
            any |= p[b];
    }
    if (any != 0)
        return false;
    m_ZeroAlphamapData->AddRef();
    alphamap->SetImageData(m_ZeroAlphamapData);
    return true;
}

void SplatDatabase::FinishBasemaps()
{
    namespace d = splatdatabase_detail;
    if (m_BaseMap == nullptr || m_BaseMapMetallic == nullptr)
        return;
    if (m_BaseMap->GetInstanceID() == 0)
    {
        for (Texture2D* texture : {m_BaseMap, m_BaseMapMetallic})
        {
            if (texture->GetInstanceID() == 0)
                Object::AllocateInstanceID(texture);
            texture->SetHideFlags(d::kBasemapHideFlags);
        }
    }
    d::FinishTexture(*m_BaseMap);
    d::FinishTexture(*m_BaseMapMetallic);
}

Texture2D* SplatDatabase::GetBasemap()
{
    if (m_BaseMap != nullptr && GetActiveColorSpace() != m_ColorSpace)
        RecalculateBasemap(false);
    if (m_BaseMap == nullptr || m_BaseMap->GetInstanceID() == 0)
        return nullptr;
    return m_BaseMap;
}

void SplatDatabase::CreateMissingAlphamaps()
{
    namespace d = splatdatabase_detail;
    const size_t needed = (m_Splats.size() + 3) / 4;
    // A list too short for the splats is grown: the new entries are made below.
    if (m_AlphaTextures.size() < needed)
        m_AlphaTextures.resize_initialized(needed, terrainfields::Texture2DReference());
    const int32_t size = m_AlphamapResolution;
    // Every made alphamap past the first holds only zero weights: they share one zero record (a
    // write gives the writer its own copy), so a stated layer count costs one zero alphamap, not
    // one per four layers (and every terrain data at this resolution shares it), and none of them
    // is sent to the device until it is written.
    if (m_ZeroAlphamapData != nullptr &&
        (!m_ZeroAlphamapData->HasPixels() || m_ZeroAlphamapData->width != size || m_ZeroAlphamapData->height != size ||
         m_ZeroAlphamapData->format != d::kAlphamapFormat))
    {
        d::ReleaseZeroRecord(m_ZeroAlphamapData);
        m_ZeroAlphamapData = nullptr;
    }
    for (size_t i = 0; i < needed; ++i)
    {
        if (d::ResolveTexture(m_AlphaTextures[i].instanceID, false) != nullptr)
            continue;
        Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
        if (object == nullptr)
            continue;
        Texture2D* alphamap = static_cast<Texture2D*>(object);
        alphamap->Reset();
        if (i > 0)
        {
            // Set up without pixels of its own, then given the zero record (its mip maps are zeros
            // already), made on the zero block in the alphamap's layout when there is none yet.
            alphamap->InitTexture(size, size, d::kAlphamapFormat, kTextureCreateMipMaps | kTextureCreateNoFill, 1, -1,
                                  0);
            if (m_ZeroAlphamapData == nullptr)
                m_ZeroAlphamapData = d::AcquireZeroRecord(size);
            if (m_ZeroAlphamapData == nullptr)
                m_ZeroAlphamapData = d::MakeBlockZeroRecord(alphamap->GetImageData());
        }
        if (i > 0 && m_ZeroAlphamapData != nullptr)
        {
            m_ZeroAlphamapData->AddRef();
            alphamap->SetImageData(m_ZeroAlphamapData);
            alphamap->SetWrapMode(d::kWrapClamp);
        }
        else
        {
            alphamap->ResizeWithFormat(size, size, d::kAlphamapFormat, true);
            alphamap->SetWrapMode(d::kWrapClamp);
            ImageReference image;
            if (!alphamap->GetWriteImageReference(image, 0, 0))
                WriteLogEntry("Unable to retrieve image reference", 0, "", 0, kLogModeError, OwnerInstanceID());
            else
            {
                // Format 5 holds A, R, G, B: all weight on splat 0 in the first alphamap.
                const uint8_t texel[4] = {0, uint8_t(i == 0 ? 255 : 0), 0, 0};
                for (int32_t y = 0; y < image.GetHeight(); ++y)
                {
                    uint8_t* row = image.GetRowPtr(y);
                    for (int32_t x = 0; x < image.GetWidth(); ++x)
                        std::copy(texel, texel + 4, row + 4 * x);
                }
                if (i == 0)
                    alphamap->Apply(true, false);
                else
                {
                    // The mip maps on the CPU only; the record is kept as the shared zero one.
                    alphamap->RebuildMipMap();
                    m_ZeroAlphamapData = alphamap->GetImageData();
                    if (m_ZeroAlphamapData != nullptr)
                    {
                        m_ZeroAlphamapData->AddRef();
                        d::RegisterZeroRecord(m_ZeroAlphamapData);
                    }
                }
            }
        }
        char name[64];
        std::snprintf(name, sizeof(name), "SplatAlpha %u", unsigned(m_AlphaTextures.size()));
        alphamap->SetName(name);
        m_AlphaTextures[i].instanceID = alphamap->GetInstanceID();
        m_AlphaTextures[i].created = true;
        m_BaseMapDirty = true;
    }
}

void SplatDatabase::PostLoad()
{
    AdmitMadeData(false);
    CreateMissingAlphamaps();
    if (m_BaseMap == nullptr || m_BaseMap->GetInstanceID() != 0)
        RecalculateBasemap(false);
    else
        FinishBasemaps();
}

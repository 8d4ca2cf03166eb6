#include "engine/graphics/mesh/VertexFormat.h"

#include <atomic>
#include <map>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/memory/STLAllocator.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

// --- VertexFormat ----------------------------------------------------------------------------

VertexFormat::VertexFormat(uint32_t id, const ChannelLayout& layout, bool useRealDevice)
    : m_ID(id), m_ChannelMask(0), m_Layout(layout), m_Cache(kMemDefault), m_CacheGeneration(0),
      m_UseRealDevice(useRealDevice)
{
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (layout.channels[c].dimension != 0)
            m_ChannelMask |= 1u << c;
}

VertexFormat::VertexFormat(const VertexFormat& other)
    : m_ID(other.m_ID), m_ChannelMask(other.m_ChannelMask), m_Layout(other.m_Layout), m_Cache(kMemDefault),
      m_CacheGeneration(0), m_UseRealDevice(other.m_UseRealDevice)
{
    ReadWriteSpinLock::AutoReadLock lock(other.m_CacheLock);
    m_Cache = other.m_Cache;
    m_CacheGeneration = other.m_CacheGeneration;
}

VertexFormat::~VertexFormat() {}

int VertexFormat::GetStreamCount() const
{
    int count = 1;
    for (int c = 0; c < kShaderChannelCount; ++c)
    {
        const ChannelInfo& info = m_Layout.channels[c];
        if (info.dimension != 0 && info.stream + 1 > count)
            count = info.stream + 1;
    }
    return count;
}

size_t VertexFormat::GetCachedDeclarationCount() const
{
    ReadWriteSpinLock::AutoReadLock lock(m_CacheLock);
    return m_CacheGeneration == GetGfxDeviceGeneration() ? m_Cache.size() : 0;
}

namespace vertexformat_detail
{
inline bool IsTexCoordChannel(int c)
{
    return c >= kShaderChannelTexCoord0 && c <= kShaderChannelTexCoord3;
}

// Index of the first entry whose key is not below `key`.
template <typename Entries> size_t LowerBound(const Entries& cache, uint64_t key)
{
    size_t low = 0, high = cache.size();
    while (low < high)
    {
        const size_t mid = (low + high) / 2;
        if (cache[mid].key < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}
} // namespace vertexformat_detail

ChannelLayout VertexFormat::BuildDeclarationLayout(uint32_t channels, const VertexFormat* additionalFormat,
                                                   int defaultStreamKind) const
{
    namespace d = vertexformat_detail;
    int nextStream = GetStreamCount();
    ChannelLayout extra = {};
    if (additionalFormat != nullptr)
    {
        extra = additionalFormat->m_Layout;
        for (ChannelInfo& info : extra.channels)
            if (info.dimension != 0)
                info.stream = uint8_t(info.stream + nextStream);
        nextStream += additionalFormat->GetStreamCount();
    }
    const uint32_t required = GetGraphicsCaps().requiredVertexChannelMask;
    ChannelLayout out = {};
    int slots[2] = {-1, -1}; // colour-like channels; normal and tangent
    ChannelInfo lastTexCoord = {};
    for (int c = 0; c < kShaderChannelCount && (1u << c) <= channels; ++c)
    {
        const uint32_t bit = 1u << c;
        ChannelInfo taken = m_Layout.channels[c];
        if (additionalFormat != nullptr && extra.channels[c].dimension != 0)
            taken = extra.channels[c];
        if ((channels & bit) != 0 && taken.dimension != 0)
            out.channels[c] = taken;
        else if (d::IsTexCoordChannel(c) && lastTexCoord.dimension != 0)
            out.channels[c] = lastTexCoord; // a shader reading TexCoord2 of a TexCoord0 mesh reads TexCoord0
        else if ((required & bit) != 0)
        {
            const bool geometry = c == kShaderChannelNormal || c == kShaderChannelTangent;
            int& slot = slots[geometry ? 1 : 0];
            if (slot < 0)
                slot = nextStream++;
            ChannelInfo& info = out.channels[c];
            info.stream = uint8_t(slot);
            if (c == kShaderChannelNormal)
            {
                info.offset = 0;
                info.format = defaultStreamKind == 0 ? kChannelFormatColor : kChannelFormatFloat;
                info.dimension = defaultStreamKind == 0 ? 4 : 3;
            }
            else if (c == kShaderChannelTangent)
            {
                info.offset = defaultStreamKind == 0 ? 4 : 12;
                info.format = defaultStreamKind == 0 ? kChannelFormatColor : kChannelFormatFloat;
                info.dimension = 4;
            }
            else
            {
                info.offset = c == kShaderChannelColor ? 0 : 4;
                info.format = kChannelFormatColor;
                info.dimension = 4;
            }
        }
        if (d::IsTexCoordChannel(c) && taken.dimension != 0)
            lastTexCoord = taken;
    }
    return out;
}

VertexDeclaration* VertexFormat::CreateVertexDeclaration(uint32_t channels, const VertexFormat* additionalFormat,
                                                         int defaultStreamKind) const
{
    GfxDevice* device = m_UseRealDevice ? GetRealGfxDevice() : GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    const ChannelLayout layout = BuildDeclarationLayout(channels, additionalFormat, defaultStreamKind);
    return device->GetVertexDeclaration(layout.channels);
}

VertexDeclaration* VertexFormat::GetVertexDeclaration(uint32_t shaderChannels, const VertexFormat* additionalFormat,
                                                      int defaultStreamKind)
{
    namespace d = vertexformat_detail;
    const uint32_t channels =
        shaderChannels & (m_ChannelMask | GetGraphicsCaps().requiredVertexChannelMask | kShaderChannelsTexCoords);
    uint64_t key = uint64_t(channels) | (uint64_t(uint32_t(defaultStreamKind)) << 24);
    if (additionalFormat != nullptr)
        key |= uint64_t(additionalFormat->GetID()) << 32;
    const uint32_t generation = GetGfxDeviceGeneration();
    {
        ReadWriteSpinLock::AutoReadLock lock(m_CacheLock);
        const size_t i = d::LowerBound(m_Cache, key);
        if (m_CacheGeneration == generation && i < m_Cache.size() && m_Cache[i].key == key)
            return m_Cache[i].declaration;
    }
    GfxDevice* device = m_UseRealDevice ? GetRealGfxDevice() : GetGfxDevice();
    if (device == nullptr)
        return nullptr; // nothing cached: a later device answers
    ReadWriteSpinLock::AutoWriteLock lock(m_CacheLock);
    if (m_CacheGeneration != generation)
    {
        // A device came or went since the cache was filled: its declarations may be gone.
        m_Cache.clear();
        m_CacheGeneration = generation;
    }
    const size_t i = d::LowerBound(m_Cache, key);
    if (i < m_Cache.size() && m_Cache[i].key == key)
        return m_Cache[i].declaration;
    VertexDeclaration* declaration = CreateVertexDeclaration(channels, additionalFormat, defaultStreamKind);
    m_Cache.insert(m_Cache.begin() + i, CacheEntry{key, declaration});
    return declaration;
}

// --- MeshVertexFormatManager -----------------------------------------------------------------

struct MeshVertexFormatManager::Table
{
    typedef std::map<ChannelLayout, VertexFormat, ChannelLayoutLessFunctor,
                     stl_allocator<std::pair<const ChannelLayout, VertexFormat>, kMemDefault>>
        Map;
    Map formats;
};

MeshVertexFormatManager::MeshVertexFormatManager() : m_Table(QUARN_NEW(Table, kMemDefault)()), m_LastID(0) {}

MeshVertexFormatManager::~MeshVertexFormatManager()
{
    QUARN_DELETE(m_Table, kMemDefault);
}

VertexFormat* MeshVertexFormatManager::GetVertexFormat(const ChannelLayout& layout)
{
    {
        ReadWriteSpinLock::AutoReadLock lock(m_Lock);
        Table::Map::iterator it = m_Table->formats.find(layout);
        if (it != m_Table->formats.end())
            return &it->second;
    }
    ReadWriteSpinLock::AutoWriteLock lock(m_Lock);
    Table::Map::iterator it = m_Table->formats.find(layout);
    if (it != m_Table->formats.end())
        return &it->second;
    const uint32_t id = ++m_LastID;
    it = m_Table->formats.try_emplace(layout, id, layout, false).first;
    return &it->second;
}

size_t MeshVertexFormatManager::GetFormatCount() const
{
    ReadWriteSpinLock::AutoReadLock lock(m_Lock);
    return m_Table->formats.size();
}

namespace vertexformat_detail
{
std::atomic<MeshVertexFormatManager*> g_Manager(nullptr);
Mutex g_ManagerMutex;

void InitializeManagerCallback(void*)
{
    InitializeMeshVertexFormatManager();
}

void CleanupManagerCallback(void*)
{
    CleanupMeshVertexFormatManager();
}

// Area "Managers", object "MeshVertexFormatManager": created at runtime initialisation.
RegisterRuntimeInitializeAndCleanup g_ManagerRegistration(&InitializeManagerCallback, &CleanupManagerCallback, 0);

StaticVertexFormat* g_StaticFormats = nullptr;
} // namespace vertexformat_detail

void InitializeMeshVertexFormatManager()
{
    namespace d = vertexformat_detail;
    Mutex::AutoLock lock(d::g_ManagerMutex);
    if (d::g_Manager.load(std::memory_order_acquire) == nullptr)
        d::g_Manager.store(QUARN_NEW_ALIGNED(MeshVertexFormatManager, kMemDefault, 16)(), std::memory_order_release);
}

void CleanupMeshVertexFormatManager()
{
    namespace d = vertexformat_detail;
    Mutex::AutoLock lock(d::g_ManagerMutex);
    MeshVertexFormatManager* manager = d::g_Manager.exchange(nullptr);
    QUARN_DELETE(manager, kMemDefault);
    // Bound static formats would point into the freed table.
    for (StaticVertexFormat* f = d::g_StaticFormats; f != nullptr; f = f->m_Next)
        f->m_Format = nullptr;
}

MeshVertexFormatManager& GetMeshVertexFormatManager()
{
    MeshVertexFormatManager* manager = vertexformat_detail::g_Manager.load(std::memory_order_acquire);
    if (manager == nullptr)
    {
        InitializeMeshVertexFormatManager();
        manager = vertexformat_detail::g_Manager.load(std::memory_order_acquire);
    }
    return *manager;
}

// --- StaticVertexFormat ----------------------------------------------------------------------

StaticVertexFormat::StaticVertexFormat(uint32_t channelMask)
    : m_ChannelMask(channelMask), m_Format(nullptr), m_Next(vertexformat_detail::g_StaticFormats)
{
    vertexformat_detail::g_StaticFormats = this;
}

void ResolveStaticVertexFormats()
{
    for (StaticVertexFormat* f = vertexformat_detail::g_StaticFormats; f != nullptr; f = f->m_Next)
    {
        ChannelLayout layout = {};
        BuildVertexChannelsForMask(f->m_ChannelMask, kDefaultChannelFormats, layout.channels);
        f->m_Format = GetMeshVertexFormatManager().GetVertexFormat(layout);
    }
}

StaticVertexFormat g_NormalOnlyStaticVertexFormat(0x02);

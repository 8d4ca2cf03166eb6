#pragma once
// Shared vertex layouts: one VertexFormat per distinct channel layout, owned by the global
// MeshVertexFormatManager, each caching the device vertex declarations asked of it. Static
// formats are declared in static initialisers and bound at the graphics start-up.
//
// Threads: meshes draw from jobs and the render thread, so the manager's table and each
// format's declaration cache are guarded (lookups under a read lock, inserts under a write
// lock); format pointers stay valid until the manager is destroyed.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/threads/ReadWriteSpinLock.h"
#include "engine/graphics/mesh/VertexData.h"

class VertexDeclaration;

class VertexFormat
{
public:
    VertexFormat(uint32_t id, const ChannelLayout& layout, bool useRealDevice);
    VertexFormat(const VertexFormat& other);
    VertexFormat& operator=(const VertexFormat&) = delete;
    ~VertexFormat();

    // The declaration for a shader reading shaderChannels, optionally followed by the streams
    // of additionalFormat; defaultStreamKind (0 or 1) picks the default-stream layout of
    // missing normals and tangents. Null while there is no device.
    VertexDeclaration* GetVertexDeclaration(uint32_t shaderChannels, const VertexFormat* additionalFormat = nullptr,
                                            int defaultStreamKind = 0);
    // Highest stream index of a present channel plus one (1 without channels).
    int GetStreamCount() const;

    uint32_t GetID() const { return m_ID; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    const ChannelLayout& GetLayout() const { return m_Layout; }
    bool UsesRealDevice() const { return m_UseRealDevice; }
    size_t GetCachedDeclarationCount() const;

    // The layout handed to the device for a request (no caching, no device call).
    ChannelLayout BuildDeclarationLayout(uint32_t channels, const VertexFormat* additionalFormat,
                                         int defaultStreamKind) const;

private:
    struct CacheEntry
    {
        uint64_t key;
        VertexDeclaration* declaration;
    };
    VertexDeclaration* CreateVertexDeclaration(uint32_t channels, const VertexFormat* additionalFormat,
                                               int defaultStreamKind) const;

    uint32_t m_ID;
    uint32_t m_ChannelMask;
    ChannelLayout m_Layout;
    dynamic_array<CacheEntry> m_Cache; // sorted by key
    // The device generation the cache was filled under: declarations die with their device.
    uint32_t m_CacheGeneration;
    mutable ReadWriteSpinLock m_CacheLock;
    bool m_UseRealDevice;
};

class MeshVertexFormatManager
{
public:
    MeshVertexFormatManager();
    ~MeshVertexFormatManager();
    MeshVertexFormatManager(const MeshVertexFormatManager&) = delete;
    MeshVertexFormatManager& operator=(const MeshVertexFormatManager&) = delete;

    // The format of a layout, created on first request with the next id (1, 2, ...).
    VertexFormat* GetVertexFormat(const ChannelLayout& layout);
    size_t GetFormatCount() const;

private:
    struct Table;
    Table* m_Table;
    uint32_t m_LastID;
    mutable ReadWriteSpinLock m_Lock;
};

// The instance (created at runtime initialisation, or on first use before it).
MeshVertexFormatManager& GetMeshVertexFormatManager();
// The runtime initialise and clean-up steps of the manager (registered at order 0).
void InitializeMeshVertexFormatManager();
void CleanupMeshVertexFormatManager();

// A layout fixed at build time: declared only in static initialisers; bound to its shared
// format by ResolveStaticVertexFormats during the graphics start-up. Registrations form an
// intrusive list, so any number of them costs no allocation before main.
class StaticVertexFormat
{
public:
    explicit StaticVertexFormat(uint32_t channelMask);
    StaticVertexFormat(const StaticVertexFormat&) = delete;
    StaticVertexFormat& operator=(const StaticVertexFormat&) = delete;

    VertexFormat* GetVertexFormat() const { return m_Format; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }

private:
    friend void ResolveStaticVertexFormats();
    friend void CleanupMeshVertexFormatManager();
    uint32_t m_ChannelMask;
    VertexFormat* m_Format;
    StaticVertexFormat* m_Next;
};

void ResolveStaticVertexFormats();

// The normal channel alone (three floats): mesh drawing binds it for the extra stream that
// carries the previous frame's skinned vertices in the normal channel's place.
extern StaticVertexFormat g_NormalOnlyStaticVertexFormat;

#pragma once
// Fixed-function state copies, vertex declarations, the render-target format registry, and the
// pipeline and depth-stencil caches of the Metal device.
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/VertexDeclarationCache.h"
// The declaration base class lives with the OpenGL ES back end's declaration for now; only the
// inline class is used from it.
#include "engine/graphics/device/VertexDeclarationCache.h"
#include "engine/graphics/mesh/VertexData.h"

namespace mtl
{
class RenderPipelineState;
class DepthStencilState;
} // namespace mtl

class VertexDeclarationMetal : public VertexDeclaration
{
public:
    explicit VertexDeclarationMetal(const ChannelLayout& layout) : channels(layout) {}
    ChannelLayout channels;
};

class VertexDeclarationCacheMetal : public VertexDeclarationCache
{
public:
    ~VertexDeclarationCacheMetal() override { ClearVertexDeclarations(); }
    VertexDeclaration* CreateVertexDeclaration(const ChannelLayout& description) override;
    void DestroyVertexDeclaration(VertexDeclaration* declaration) override;
};

#pragma pack(push, 1)
struct MetalRenderTargetFormat
{
    uint16_t color[8];
    uint16_t depth;
    uint16_t stencil;
    uint8_t samples;
    uint8_t colorCount;
};
#pragma pack(pop)
static_assert(sizeof(MetalRenderTargetFormat) == 22, "the render-target format record is 22 bytes");

// Packed word: bit 0 default-value stream, bits 1-5 first vertex-buffer index, bits 6-13 channel
// mask, bits 14-21 the format index's low 8 bits, bits 22-29 its high 8 bits (past 256 formats).
struct MetalPipelineKey
{
    const void* vertexProgram;
    const void* fragmentProgram;
    const void* declaration;
    const void* blendState;
    uint32_t packed;
    uint8_t strides[4];

    bool NeedsDefaultStream() const { return (packed & 1) != 0; }
    uint32_t FirstBufferIndex() const { return (packed >> 1) & 31; }
    uint32_t ChannelMask() const { return (packed >> 6) & 0xFF; }
    uint32_t FormatIndex() const { return ((packed >> 14) & 0xFF) | ((packed >> 22) & 0xFF) << 8; }
};
static_assert(sizeof(MetalPipelineKey) == 40, "the pipeline key is 40 bytes");

struct MetalDepthStencilKey
{
    const void* depthState;
    const void* stencilState;
    uint8_t invertProjection;
    uint8_t depthPresent;
    uint8_t stencilPresent;
    uint8_t padding[5];
};
static_assert(sizeof(MetalDepthStencilKey) == 24, "the depth-stencil key is 24 bytes");

template <typename T> struct MetalBytesLess
{
    bool operator()(const T& a, const T& b) const { return std::memcmp(&a, &b, sizeof(T)) < 0; }
};

// Dense open addressing from the 40-byte key to a retained pipeline state (null: creation
// failed). Empty buckets hold zero bytes, erased ones 0xFF bytes; quadratic probing.
class MetalPipelineCache
{
public:
    MetalPipelineCache() { Resize(kMinBuckets); }
    ~MetalPipelineCache() { Clear(); }
    MetalPipelineCache(const MetalPipelineCache&) = delete;
    MetalPipelineCache& operator=(const MetalPipelineCache&) = delete;

    bool Find(const MetalPipelineKey& key, mtl::RenderPipelineState** state) const;
    // Takes over the reference of `state`.
    void Insert(const MetalPipelineKey& key, mtl::RenderPipelineState* state);
    // Erases every entry whose vertex or fragment program is `program`.
    void EraseProgram(const void* program);
    void Clear();
    size_t GetCount() const { return m_Live; }
    size_t GetBucketCount() const { return m_Buckets.size(); }

    enum
    {
        kMinBuckets = 32
    };

private:
    struct Entry
    {
        MetalPipelineKey key;
        mtl::RenderPipelineState* state;
    };
    void Resize(size_t buckets);
    size_t Probe(const MetalPipelineKey& key, bool forInsert) const;

    std::vector<Entry> m_Buckets;
    size_t m_Live = 0;
    size_t m_Used = 0; // live and erased
};

struct MetalPipelineState
{
    ~MetalPipelineState();
    std::map<GfxBlendState, DeviceBlendState, MetalBytesLess<GfxBlendState>> blendStates;
    std::map<GfxDepthState, DeviceDepthState, MetalBytesLess<GfxDepthState>> depthStates;
    std::map<GfxStencilState, DeviceStencilState, MetalBytesLess<GfxStencilState>> stencilStates;
    std::map<GfxRasterState, DeviceRasterState, MetalBytesLess<GfxRasterState>> rasterStates;
    std::map<MetalRenderTargetFormat, uint16_t, MetalBytesLess<MetalRenderTargetFormat>> formatIndices;
    std::vector<const MetalRenderTargetFormat*> formats;
    MetalPipelineCache pipelines;
    std::map<MetalDepthStencilKey, mtl::DepthStencilState*, MetalBytesLess<MetalDepthStencilKey>> depthStencilStates;
    VertexDeclarationCacheMetal declarations;
};

// Translation of the engine's codes into Metal values; an out-of-range code gives the table's
// default (and *bad is set).
uint32_t MetalBlendFactor(int code, uint32_t fallback, bool* bad);
uint32_t MetalBlendOperation(int code, bool* bad);
uint32_t MetalStencilCompare(int code, bool* bad);
uint32_t MetalDepthCompare(int code, bool* bad); // reversed depth
uint32_t MetalStencilOperation(int code, bool* bad);
uint32_t MetalCullMode(int code, bool* bad);
uint32_t MetalPrimitiveType(uint32_t topology);
uint32_t MetalVertexFormat(int format, int components);
// Primitives drawn from n elements.
uint32_t MetalPrimitiveCount(uint32_t topology, uint32_t n);

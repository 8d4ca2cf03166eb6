#pragma once
// Metal textures in the texture id map, their sampling settings, the sampler cache and the
// texture and sampler bindings of the vertex, fragment and compute stages.
#include <cstdint>
#include <map>
#include "engine/graphics/device/GfxDeviceTypes.h"

namespace mtl
{
class Texture;
class SamplerState;
class RenderCommandEncoder;
class ComputeCommandEncoder;
} // namespace mtl

struct MetalSamplerKey
{
    uint32_t reserved;
    uint8_t filterMode; // 0 point, 1 bilinear, 2 trilinear
    uint8_t wrapU, wrapV, wrapW; // 0 repeat, 1 clamp, 2 mirror, 3 mirror once
    uint8_t anisoLevel;
    uint8_t flags; // bit 0: the sampling parameters' flag
    uint8_t zero[2];

    bool operator<(const MetalSamplerKey& o) const;
    bool operator==(const MetalSamplerKey& o) const;
    bool operator!=(const MetalSamplerKey& o) const { return !(*this == o); }
};
static_assert(sizeof(MetalSamplerKey) == 12, "the sampler key is 12 bytes");

struct MetalTextureEntry
{
    mtl::Texture* texture; // strong
    MetalSamplerKey samplerKey;
    uint32_t reserved;
};

// Fixed-size blocks of 255 entries with a free chain per block.
class MetalTextureEntryPool
{
public:
    MetalTextureEntryPool();
    ~MetalTextureEntryPool();
    MetalTextureEntry* Allocate();
    void Free(MetalTextureEntry* entry);
    size_t GetBlockCount() const;

    struct Block;

private:
    Block* m_First;
    Block* m_LastAllocBlock;
    Block* m_LastFreeBlock;
};
// The process-wide pool (created at runtime initialisation, destroyed at shutdown).
MetalTextureEntryPool& GetMetalTextureEntryPool();

// Texture id map glue (under the map's lock).
mtl::Texture* GetMetalTexture(TextureID id);
void SetMetalTexture(TextureID id, mtl::Texture* texture);
void RemoveMetalTexture(TextureID id);
// Copy of the entry of an id; false when there is none.
bool GetMetalTextureEntry(TextureID id, MetalTextureEntry& out);

enum
{
    kMetalBoundTextureCount = 32,
    kMetalBoundSamplerCount = 16,
    kMetalStageCompute = 0,
    kMetalStageVertex = 1,
    kMetalStageFragment = 2,
};

struct MetalTextureState
{
    std::map<MetalSamplerKey, mtl::SamplerState*> samplers; // strong
    TextureID boundTextures[3][kMetalBoundTextureCount] = {};
    MetalSamplerKey boundSamplers[3][kMetalBoundSamplerCount] = {};
    mtl::Texture* defaultTexture = nullptr; // strong
    MetalTextureEntry defaultEntry = {};
};

// Record of a texture copy set-up.
struct MetalTextureCopySetup
{
    mtl::Texture* source = nullptr;      // strong
    mtl::Texture* destination = nullptr; // strong
    uint32_t elementCount = 0;
    uint32_t mipCount = 0;
    uint32_t blockSize = 1;
    bool direct = false;
    bool valid = false;
    void Release();
};

// The upload table: texture format -> {upload format, Metal pixel format}.
void MetalTextureUploadFormat(int32_t format, bool sRGB, int32_t& uploadFormat, uint32_t& pixelFormat);
// Minimum dimension of mips of an upload format (16/8 for PVRTC, 4 for block formats, 1).
int32_t MetalMinimumMipDimension(int32_t uploadFormat, bool cube);
bool IsMetalConversionTarget(uint32_t pixelFormat);

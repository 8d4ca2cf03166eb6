#include "engine/graphics/device/metal/MetalTextures.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/metal/GfxDeviceMetal.h"
#include "engine/graphics/device/metal/MetalCaps.h"
#include "engine/graphics/device/metal/MetalGlobals.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlPixelFormat.h"

// --- Sampler keys ----------------------------------------------------------------------------

bool MetalSamplerKey::operator<(const MetalSamplerKey& o) const
{
    return std::memcmp(this, &o, sizeof(*this)) < 0;
}

bool MetalSamplerKey::operator==(const MetalSamplerKey& o) const
{
    return std::memcmp(this, &o, sizeof(*this)) == 0;
}

// --- Entry pool ------------------------------------------------------------------------------

struct MetalTextureEntryPool::Block
{
    static const int kEntries = 255;
    MetalTextureEntry entries[kEntries];
    Block* next;
    uint8_t firstFree;
    uint8_t freeCount;

    bool Contains(const MetalTextureEntry* e) const { return e >= entries && e < entries + kEntries; }
};

MetalTextureEntryPool::MetalTextureEntryPool() : m_First(nullptr), m_LastAllocBlock(nullptr), m_LastFreeBlock(nullptr) {}

MetalTextureEntryPool::~MetalTextureEntryPool()
{
    for (Block* b = m_First; b != nullptr;)
    {
        Block* next = b->next;
        QUARN_FREE(kMemGfxDevice, b);
        b = next;
    }
}

MetalTextureEntry* MetalTextureEntryPool::Allocate()
{
    Block* block = m_LastAllocBlock != nullptr && m_LastAllocBlock->freeCount > 0 ? m_LastAllocBlock : nullptr;
    if (block == nullptr)
        for (Block* b = m_First; b != nullptr; b = b->next)
            if (b->freeCount > 0)
            {
                block = b;
                break;
            }
    if (block == nullptr)
    {
        block = static_cast<Block*>(QUARN_MALLOC_ALIGNED(kMemGfxDevice, sizeof(Block), 16));
        std::memset(static_cast<void*>(block), 0, sizeof(Block));
        for (int i = 0; i < Block::kEntries; ++i)
            reinterpret_cast<uint8_t*>(&block->entries[i])[0] = uint8_t(i + 1);
        block->firstFree = 0;
        block->freeCount = Block::kEntries;
        block->next = nullptr;
        Block** tail = &m_First;
        while (*tail != nullptr)
            tail = &(*tail)->next;
        *tail = block;
        m_LastFreeBlock = block;
    }
    m_LastAllocBlock = block;
    MetalTextureEntry* e = &block->entries[block->firstFree];
    block->firstFree = reinterpret_cast<uint8_t*>(e)[0];
    block->freeCount -= 1;
    std::memset(static_cast<void*>(e), 0, sizeof(*e));
    return e;
}

void MetalTextureEntryPool::Free(MetalTextureEntry* entry)
{
    if (entry == nullptr)
        return;
    Block* block = m_LastFreeBlock != nullptr && m_LastFreeBlock->Contains(entry) ? m_LastFreeBlock : nullptr;
    for (Block* b = m_First; block == nullptr && b != nullptr; b = b->next)
        if (b->Contains(entry))
            block = b;
    if (block == nullptr)
        return;
    m_LastFreeBlock = block;
    reinterpret_cast<uint8_t*>(entry)[0] = block->firstFree;
    block->firstFree = uint8_t(entry - block->entries);
    block->freeCount += 1;
}

size_t MetalTextureEntryPool::GetBlockCount() const
{
    size_t n = 0;
    for (Block* b = m_First; b != nullptr; b = b->next)
        ++n;
    return n;
}

namespace metaltextures_detail
{
MetalTextureEntryPool* g_Pool = nullptr;

void CreatePool(void*)
{
    if (g_Pool == nullptr)
        g_Pool = QUARN_NEW(MetalTextureEntryPool, kMemGfxDevice)();
}
void DestroyPool(void*)
{
    QUARN_DELETE(g_Pool, kMemGfxDevice);
}
RegisterRuntimeInitializeAndCleanup g_PoolRegistration(&CreatePool, &DestroyPool);

MetalTextureEntry* FindEntry(TextureID id)
{
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr || TextureIdMap::IsReservedKey(id))
        return nullptr;
    TextureIdMap::iterator it = map->find(id);
    return it != map->end() ? reinterpret_cast<MetalTextureEntry*>(it->value) : nullptr;
}

bool IsCompressedTextureFormat(int32_t f)
{
    return (f >= 10 && f <= 12) || (f >= 24 && f <= 29) || (f >= 30 && f <= 36) || (f >= 41 && f <= 47) ||
           (f >= 48 && f <= 59);
}

int32_t MipCountForSize(int w, int h, int d)
{
    int m = std::max(w, std::max(h, d));
    int n = 1;
    while (m > 1)
    {
        m >>= 1;
        ++n;
    }
    return n;
}
} // namespace metaltextures_detail

MetalTextureEntryPool& GetMetalTextureEntryPool()
{
    // Tests and tools run without the runtime initialisation.
    metaltextures_detail::CreatePool(nullptr);
    return *metaltextures_detail::g_Pool;
}

// --- Texture id map glue ---------------------------------------------------------------------

mtl::Texture* GetMetalTexture(TextureID id)
{
    ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
    MetalTextureEntry* e = metaltextures_detail::FindEntry(id);
    return e != nullptr ? e->texture : nullptr;
}

bool GetMetalTextureEntry(TextureID id, MetalTextureEntry& out)
{
    ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
    MetalTextureEntry* e = metaltextures_detail::FindEntry(id);
    if (e == nullptr)
        return false;
    out = *e;
    return true;
}

void SetMetalTexture(TextureID id, mtl::Texture* texture)
{
    if (TextureIdMap::IsReservedKey(id) || id == 0)
        return;
    {
        ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
        if (MetalTextureEntry* e = metaltextures_detail::FindEntry(id))
        {
            mtl::Assign(e->texture, texture);
            return;
        }
    }
    MetalTextureEntry* e = GetMetalTextureEntryPool().Allocate();
    e->texture = mtl::Retain(texture);
    ReadWriteSpinLock::AutoWriteLock lock(GetTextureIdMapLock());
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr)
    {
        mtl::Release(e->texture);
        GetMetalTextureEntryPool().Free(e);
        return;
    }
    map->insert(id, reinterpret_cast<intptr_t>(e));
}

void RemoveMetalTexture(TextureID id)
{
    MetalTextureEntry* e = nullptr;
    {
        ReadWriteSpinLock::AutoWriteLock lock(GetTextureIdMapLock());
        e = metaltextures_detail::FindEntry(id);
        if (e == nullptr)
            return;
        GetTextureIdMap()->erase(id);
    }
    mtl::Release(e->texture);
    GetMetalTextureEntryPool().Free(e);
}

// --- Format tables ---------------------------------------------------------------------------

void MetalTextureUploadFormat(int32_t f, bool sRGB, int32_t& u, uint32_t& pf)
{
    u = f;
    switch (f)
    {
    case 1: pf = 1; return;
    case 2: u = 13; pf = 42; return;
    case 13: pf = 42; return;
    case 3: case 5: case 8: u = 4; pf = sRGB ? 71 : 70; return;
    case 4: pf = sRGB ? 71 : 70; return;
    case 6: case 20: pf = 125; return;
    case 7: pf = 40; return;
    case 9: pf = 20; return;
    case 14: pf = sRGB ? 81 : 80; return;
    case 15: pf = 25; return;
    case 16: pf = 65; return;
    case 17: pf = 115; return;
    case 18: pf = 55; return;
    case 19: pf = 105; return;
    case 21: pf = 240; return;
    case 22: pf = 93; return;
    case 30: pf = sRGB ? 161 : 160; return;
    case 31: pf = sRGB ? 165 : 164; return;
    case 32: pf = sRGB ? 163 : 162; return;
    case 33: pf = sRGB ? 167 : 166; return;
    case 41: pf = 170; return;
    case 42: pf = 172; return;
    case 43: pf = 174; return;
    case 44: pf = 176; return;
    case 45: pf = sRGB ? 181 : 180; return;
    case 46: pf = sRGB ? 183 : 182; return;
    case 47: pf = sRGB ? 179 : 178; return;
    case 62: pf = sRGB ? 31 : 30; return;
    case 63: pf = sRGB ? 11 : 10; return;
    default: break;
    }
    if (f >= 48 && f <= 59)
    {
        static const uint32_t kSRGB[6] = {186, 188, 190, 194, 198, 200};
        static const uint32_t kLinear[6] = {204, 206, 208, 212, 216, 218};
        const int i = (f - 48) % 6;
        pf = sRGB ? kSRGB[i] : kLinear[i];
        return;
    }
    pf = 0;
}

int32_t MetalMinimumMipDimension(int32_t u, bool cube)
{
    if (cube && (u == 32 || u == 33))
        return 16;
    return GetTextureFormatBlockSize(u);
}

bool IsMetalConversionTarget(uint32_t pf)
{
    static const uint32_t kTargets[] = {10, 11, 20, 25, 30, 31, 40, 41, 42, 53, 55, 60, 65,
                                        70, 71, 80, 81, 90, 92, 93, 103, 105, 110, 115, 123, 125};
    return std::find(std::begin(kTargets), std::end(kTargets), pf) != std::end(kTargets);
}

void MetalTextureCopySetup::Release()
{
    mtl::Release(source);
    mtl::Release(destination);
    source = destination = nullptr;
}

// --- Uploads ---------------------------------------------------------------------------------

void GfxDeviceMetal::UploadTexture(TextureID id, int32_t dimension, TextureFormat f, const uint8_t* data,
                                   uint64_t dataSize, uint64_t sliceSize, int w, int h, int d, int m, int colorSpace)
{
    if (w < 1 || h < 1 || d < 1)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: texture %u has an invalid size %d x %d x %d", id, w, h, d);
        return;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    int32_t lookup = f;
    if (metaltextures_detail::IsCompressedTextureFormat(f) && (f < 0 || f >= kTextureFormatCount ||
                                                               !caps.supportsTextureFormat[f]))
    {
        WarnSoftwareDecompression(f);
        lookup = 4;
    }
    int32_t u = 0;
    uint32_t pf = 0;
    MetalTextureUploadFormat(lookup, colorSpace == 1, u, pf);

    const bool cube = dimension == 4 || dimension == 6;
    const bool arrayed = dimension == 5 || dimension == 6;
    const int32_t n = metaltextures_detail::MipCountForSize(w, h, arrayed ? 1 : d);
    const int32_t b = MetalMinimumMipDimension(u, cube);
    const int32_t k = metaltextures_detail::MipCountForSize(b, b, 1);
    const int32_t levels = std::max(1, std::min(n, m > k - 1 ? m - (k - 1) : 1));

    mtl::TextureDescriptor* desc =
        dynamic_cast<mtl::TextureDescriptor*>(NewMetalInstance(kMetalClassTextureDescriptor));
    if (desc == nullptr)
        desc = new mtl::TextureDescriptor();
    desc->width = uint64_t(w);
    desc->height = uint64_t(h);
    desc->depth = arrayed ? 1 : uint64_t(d);
    desc->pixelFormat = pf;
    desc->arrayLength = arrayed ? uint64_t(d) : 1;
    desc->mipmapLevelCount = uint64_t(levels);
    if (GetMetalCapsData(caps).hasTextureUsage)
        desc->usage = mtl::TextureUsageShaderRead | mtl::TextureUsageRenderTarget | mtl::TextureUsagePixelFormatView;
    switch (dimension)
    {
    case 3: desc->textureType = mtl::TextureType3D; break;
    case 4: desc->textureType = mtl::TextureTypeCube; break;
    case 5: desc->textureType = mtl::TextureType2DArray; break;
    case 6: desc->textureType = mtl::TextureTypeCubeArray; break;
    default: desc->textureType = mtl::TextureType2D; break;
    }
    mtl::Texture* texture = m_Device != nullptr ? m_Device->newTextureWithDescriptor(desc) : nullptr;
    desc->release();
    if (texture == nullptr)
    {
        RemoveMetalTexture(id);
        return;
    }
    SetMetalTexture(id, texture);
    texture->release(); // the entry holds it
    if (data == nullptr)
        return;

    const int slices = dimension == 4 ? 6 : dimension == 5 ? d : dimension == 6 ? 6 * d : 1;
    const bool converting = f != u;
    const bool pvrtc = u >= 30 && u <= 33;
    const bool compressedUpload = mtl::IsCompressedPixelFormat(pf);
    uint8_t* converted = nullptr;
    if (converting)
    {
        const uint64_t bytes = std::max<uint64_t>(ComputeMipmapSize(w, h, u), uint64_t(w) * h * 16);
        converted = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, bytes));
    }
    int uploadedLevels = levels;
    for (int s = 0; s < slices && uploadedLevels > 0; ++s)
    {
        uint64_t offset = sliceSize * uint64_t(s);
        for (int i = 0; i < uploadedLevels; ++i)
        {
            const int wi = std::max(1, w >> i), hi = std::max(1, h >> i);
            const int planes = (dimension == 3) ? std::max(1, d >> i) : 1;
            const uint64_t levelBytes = ComputeMipmapSize(wi, hi, f);
            bool fits = true;
            for (int z = 0; z < planes; ++z)
            {
                // Sizes come from asset data: a level that is not wholly in the data is not read.
                if (offset > dataSize || levelBytes > dataSize - offset || levelBytes == 0)
                {
                    fits = false;
                    break;
                }
                const uint8_t* src = data + offset;
                const uint8_t* bytes = src;
                uint64_t rowBytes, imageBytes;
                if (compressedUpload)
                {
                    rowBytes = mtl::PixelFormatRowBytes(pf, uint64_t(wi));
                    imageBytes = mtl::PixelFormatImageBytes(pf, uint64_t(wi), uint64_t(hi));
                }
                else
                {
                    rowBytes = uint64_t(GetRowBytesFromWidthAndFormat(wi, u));
                    imageBytes = rowBytes * uint64_t(hi);
                }
                uint8_t* padded = nullptr;
                if (converting)
                {
                    if (metaltextures_detail::IsCompressedTextureFormat(f))
                    {
                        std::memset(converted, 0, size_t(uint64_t(wi) * hi * 4));
                        DecompressImage(f, 4, wi, hi, src, wi, hi, converted, size_t(levelBytes));
                    }
                    else
                    {
                        ImageReference from(wi, hi, GetRowBytesFromWidthAndFormat(wi, f), f, const_cast<uint8_t*>(src));
                        ImageReference to(wi, hi, int32_t(rowBytes), u, converted);
                        to.BlitImage(from, 0);
                    }
                    bytes = converted;
                }
                else if (compressedUpload && imageBytes > levelBytes)
                {
                    // Stored sizes of some block formats count texels, not whole blocks.
                    padded = static_cast<uint8_t*>(QUARN_MALLOC(kMemTempAlloc, size_t(imageBytes)));
                    std::memset(padded, 0, size_t(imageBytes));
                    std::memcpy(padded, src, size_t(levelBytes));
                    bytes = padded;
                }
                texture->replaceRegion(mtl::MakeRegion(0, 0, uint64_t(z), uint64_t(wi), uint64_t(hi), 1), uint64_t(i),
                                       uint64_t(s), bytes, pvrtc ? 0 : rowBytes, pvrtc ? 0 : imageBytes);
                if (padded != nullptr)
                    QUARN_FREE(kMemTempAlloc, padded);
                offset += levelBytes;
            }
            if (!fits)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                                    "Metal: texture %u data is too small (%llu bytes): uploaded %d of %d mip levels",
                                    id, static_cast<unsigned long long>(dataSize), i, levels);
                uploadedLevels = i;
                break;
            }
        }
    }
    if (converted != nullptr)
        QUARN_FREE(kMemTempAlloc, converted);
}

void GfxDeviceMetal::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int dataSize,
                                     int width, int height, TextureFormat format, int mipCount, uint32_t,
                                     int colorSpace)
{
    UploadTexture(texture, dim, format, data, uint64_t(std::max(0, dataSize)), 0, width, height, 1, mipCount,
                  colorSpace);
}

void GfxDeviceMetal::UploadTextureCube(TextureID texture, const uint8_t* data, int dataSize, int faceDataSize,
                                       int size, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    UploadTexture(texture, 4, format, data, uint64_t(std::max(0, dataSize)), uint64_t(std::max(0, faceDataSize)),
                  size, size, 1, mipCount, colorSpace);
}

void GfxDeviceMetal::UploadTexture3D(TextureID texture, const uint8_t* data, int dataSize, int width, int height,
                                     int depth, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    UploadTexture(texture, 3, format, data, uint64_t(std::max(0, dataSize)), 0, width, height, depth, mipCount,
                  colorSpace);
}

void GfxDeviceMetal::UploadTexture2DArray(TextureID texture, const uint8_t* data, uint64_t bytesPerSlice, int width,
                                          int height, int sliceCount, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    UploadTexture(texture, 5, format, data, bytesPerSlice * uint64_t(std::max(0, sliceCount)), bytesPerSlice, width,
                  height, sliceCount, mipCount, colorSpace);
}

void GfxDeviceMetal::UploadTextureCubeArray(TextureID texture, const uint8_t* data, uint64_t bytesPerFace, int size,
                                            int cubeCount, TextureFormat format, int mipCount, uint32_t, int colorSpace)
{
    UploadTexture(texture, 6, format, data, bytesPerFace * 6 * uint64_t(std::max(0, cubeCount)), bytesPerFace, size,
                  size, cubeCount, mipCount, colorSpace);
}

void GfxDeviceMetal::UploadTextureSubData2D(TextureID id, const uint8_t* data, int dataSize, int mipLevel, int x,
                                            int y, int width, int height, TextureFormat format)
{
    mtl::Texture* texture = GetMetalTexture(id);
    if (texture == nullptr || data == nullptr)
        return;
    // The region comes from scripts: refuse what lies outside the level or the data.
    const bool inLevel = mipLevel >= 0 && uint64_t(mipLevel) < texture->mipmapLevelCount() && x >= 0 && y >= 0 &&
                         width > 0 && height > 0 && uint64_t(x) + width <= texture->levelWidth(mipLevel) &&
                         uint64_t(y) + height <= texture->levelHeight(mipLevel);
    const int64_t rowBytes = GetRowBytesFromWidthAndFormat(width, format);
    if (!inLevel || rowBytes <= 0 || int64_t(dataSize) < rowBytes * height)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: UploadTextureSubData2D region (%d, %d, %d x %d) at mip %d is outside texture %u or "
                            "its data",
                            x, y, width, height, mipLevel, id);
        return;
    }
    texture->replaceRegion(mtl::MakeRegion(uint64_t(x), uint64_t(y), 0, uint64_t(width), uint64_t(height), 1),
                           uint64_t(mipLevel), data, uint64_t(rowBytes));
}

void GfxDeviceMetal::DeleteTexture(TextureID texture)
{
    RemoveMetalTexture(texture);
}

void GfxDeviceMetal::RegisterNativeTexture(TextureID texture, intptr_t nativeTexture, TextureDimension)
{
    SetMetalTexture(texture, reinterpret_cast<mtl::Texture*>(nativeTexture));
}

bool GfxDeviceMetal::UnregisterNativeTexture(TextureID texture)
{
    const bool had = GetMetalTexture(texture) != nullptr;
    RemoveMetalTexture(texture);
    return had;
}

intptr_t GfxDeviceMetal::GetNativeTexturePointer(TextureID texture)
{
    return reinterpret_cast<intptr_t>(GetMetalTexture(texture));
}

void GfxDeviceMetal::SetTextureSamplingParams(TextureID id, const GfxTextureSamplingParams& p)
{
    ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
    MetalTextureEntry* e = metaltextures_detail::FindEntry(id);
    if (e == nullptr)
        return;
    e->samplerKey.filterMode = uint8_t(p.filterMode);
    e->samplerKey.wrapU = uint8_t(p.wrapU);
    e->samplerKey.wrapV = uint8_t(p.wrapV);
    e->samplerKey.wrapW = uint8_t(p.wrapW);
    e->samplerKey.anisoLevel = uint8_t(std::clamp(p.anisoLevel, 0, 255));
    if (p.hasMipmaps)
        e->samplerKey.flags |= 1;
    else
        e->samplerKey.flags &= uint8_t(~1u);
}

// --- Samplers and binding --------------------------------------------------------------------

mtl::SamplerState* GfxDeviceMetal::GetSampler(const MetalSamplerKey& key)
{
    auto it = m_Textures.samplers.find(key);
    if (it != m_Textures.samplers.end())
        return it->second;
    mtl::SamplerDescriptor* desc =
        dynamic_cast<mtl::SamplerDescriptor*>(NewMetalInstance(kMetalClassSamplerDescriptor));
    if (desc == nullptr)
        desc = new mtl::SamplerDescriptor();
    static const mtl::SamplerMinMagFilter kMinMag[3] = {mtl::SamplerMinMagFilterNearest, mtl::SamplerMinMagFilterLinear,
                                                        mtl::SamplerMinMagFilterLinear};
    static const mtl::SamplerMipFilter kMip[3] = {mtl::SamplerMipFilterNearest, mtl::SamplerMipFilterNearest,
                                                  mtl::SamplerMipFilterLinear};
    static const mtl::SamplerAddressMode kWrap[4] = {mtl::SamplerAddressModeRepeat, mtl::SamplerAddressModeClampToEdge,
                                                     mtl::SamplerAddressModeMirrorRepeat,
                                                     mtl::SamplerAddressModeMirrorRepeat};
    const int filter = std::min<int>(key.filterMode, 2);
    desc->minFilter = desc->magFilter = kMinMag[filter];
    desc->mipFilter = kMip[filter];
    if (key.anisoLevel != 0)
        desc->maxAnisotropy = std::min<uint64_t>(key.anisoLevel, 16);
    desc->sAddressMode = kWrap[key.wrapU & 3];
    desc->tAddressMode = kWrap[key.wrapV & 3];
    desc->rAddressMode = kWrap[key.wrapW & 3];
    char label[64];
    std::snprintf(label, sizeof(label), "Sampler_flt%i_wrap%i%i%i", int(key.filterMode), int(key.wrapU),
                  int(key.wrapV), int(key.wrapW));
    desc->setLabel(label);
    mtl::SamplerState* sampler = m_Device != nullptr ? m_Device->newSamplerStateWithDescriptor(desc) : nullptr;
    desc->release();
    if (sampler != nullptr)
        m_Textures.samplers[key] = sampler;
    return sampler;
}

void GfxDeviceMetal::ClearSamplerCache()
{
    for (auto& kv : m_Textures.samplers)
        mtl::Release(kv.second);
    m_Textures.samplers.clear();
}

mtl::Texture* GfxDeviceMetal::GetDefaultTexture()
{
    if (m_Textures.defaultTexture == nullptr && m_Device != nullptr)
    {
        mtl::TextureDescriptor* desc =
            dynamic_cast<mtl::TextureDescriptor*>(NewMetalInstance(kMetalClassTextureDescriptor));
        if (desc == nullptr)
            desc = new mtl::TextureDescriptor();
        desc->pixelFormat = mtl::PixelFormatRGBA8Unorm;
        desc->width = desc->height = 4;
        desc->mipmapLevelCount = 1;
        m_Textures.defaultTexture = m_Device->newTextureWithDescriptor(desc);
        desc->release();
        if (m_Textures.defaultTexture != nullptr)
        {
            // Transparent black.
            const uint8_t zeros[64] = {};
            m_Textures.defaultTexture->replaceRegion(mtl::MakeRegion(0, 0, 0, 4, 4, 1), 0, zeros, 16);
        }
        mtl::Assign(m_Textures.defaultEntry.texture, m_Textures.defaultTexture);
    }
    return m_Textures.defaultTexture;
}

bool GfxDeviceMetal::SetTexture(ShaderStage stage, int t, int s, TextureID id)
{
    MetalTextureEntry entry;
    if (!GetMetalTextureEntry(id, entry))
    {
        if (id == 0)
            return false;
        GetDefaultTexture();
        entry = m_Textures.defaultEntry;
    }
    // Indices come from shader assets: only the bound-state slots exist.
    if (t < 0 || t >= kMetalBoundTextureCount || s >= kMetalBoundSamplerCount)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "Metal: texture index %d or sampler index %d is out of range (at most %d and %d)", t, s,
                            kMetalBoundTextureCount - 1, kMetalBoundSamplerCount - 1);
        return false;
    }
    mtl::RenderCommandEncoder* re = m_Command.renderEncoder;
    if (stage == kMetalStageFragment || stage == kMetalStageVertex)
    {
        const bool fragment = stage == kMetalStageFragment;
        TextureID& boundId = m_Textures.boundTextures[stage][t];
        if (id != boundId)
        {
            if (re != nullptr)
            {
                if (fragment)
                    re->setFragmentTexture(entry.texture, uint64_t(t));
                else
                    re->setVertexTexture(entry.texture, uint64_t(t));
            }
            boundId = id;
        }
        if (s >= 0)
        {
            MetalSamplerKey& boundKey = m_Textures.boundSamplers[stage][s];
            if (entry.samplerKey != boundKey)
            {
                if (re != nullptr)
                {
                    if (fragment)
                        re->setFragmentSamplerState(GetSampler(entry.samplerKey), uint64_t(s));
                    else
                        re->setVertexSamplerState(GetSampler(entry.samplerKey), uint64_t(s));
                }
                boundKey = entry.samplerKey;
            }
        }
    }
    else if (stage == kMetalStageCompute)
    {
        mtl::ComputeCommandEncoder* ce = CurrentBlitOrComputeEncoder(m_Command);
        if (ce != nullptr)
            ce->setTexture(entry.texture, uint64_t(t));
        m_Textures.boundTextures[0][t] = id;
        if (s >= 0)
        {
            if (ce != nullptr)
                ce->setSamplerState(GetSampler(entry.samplerKey), uint64_t(s));
            m_Textures.boundSamplers[0][s] = entry.samplerKey;
        }
    }
    return true;
}

void GfxDeviceMetal::SetTextures(ShaderStage stage, int count, const GfxTextureParam* textures)
{
    if (textures == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        SetTexture(stage, textures[i].unit, textures[i].sampler, textures[i].textureID);
}

void GfxDeviceMetal::RebindTexturesAndSamplers(mtl::RenderCommandEncoder* encoder)
{
    if (encoder == nullptr)
        return;
    for (int t = 0; t < kMetalBoundTextureCount; ++t)
    {
        if (mtl::Texture* tex = GetMetalTexture(m_Textures.boundTextures[kMetalStageVertex][t]))
            encoder->setVertexTexture(tex, uint64_t(t));
        if (mtl::Texture* tex = GetMetalTexture(m_Textures.boundTextures[kMetalStageFragment][t]))
            encoder->setFragmentTexture(tex, uint64_t(t));
    }
    for (int s = 0; s < kMetalBoundSamplerCount; ++s)
    {
        encoder->setVertexSamplerState(GetSampler(m_Textures.boundSamplers[kMetalStageVertex][s]), uint64_t(s));
        encoder->setFragmentSamplerState(GetSampler(m_Textures.boundSamplers[kMetalStageFragment][s]), uint64_t(s));
    }
}

void GfxDeviceMetal::DestroyTextureState()
{
    ClearSamplerCache();
    mtl::Release(m_Textures.defaultTexture);
    mtl::Release(m_Textures.defaultEntry.texture);
    m_Textures.defaultTexture = nullptr;
    m_Textures.defaultEntry.texture = nullptr;
    // Every entry of the map is this device's.
    TextureIdMap* map = GetTextureIdMap();
    if (map == nullptr)
        return;
    std::vector<TextureID> ids;
    {
        ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
        for (TextureIdMap::iterator it = map->begin(); it != map->end(); ++it)
            ids.push_back(it->key);
    }
    for (TextureID id : ids)
        RemoveMetalTexture(id);
}

// --- Texture copy set-up ---------------------------------------------------------------------

MetalTextureCopySetup GfxDeviceMetal::TextureCopySetup(TextureID sourceId, TextureID destinationId, bool forceView)
{
    MetalTextureCopySetup r;
    {
        ReadWriteSpinLock::AutoReadLock lock(GetTextureIdMapLock());
        MetalTextureEntry* s = metaltextures_detail::FindEntry(sourceId);
        MetalTextureEntry* d = metaltextures_detail::FindEntry(destinationId);
        if (s == nullptr || d == nullptr || s->texture == nullptr || d->texture == nullptr)
            return r;
        r.source = mtl::Retain(s->texture);
        r.destination = mtl::Retain(d->texture);
    }
    const mtl::TextureType type = r.source->textureType();
    r.elementCount = (type == mtl::TextureType1DArray || type == mtl::TextureType2DArray) ? uint32_t(r.source->arrayLength())
                     : type == mtl::TextureTypeCube                                       ? 6u
                                                                                          : 1u;
    r.mipCount = uint32_t(r.source->mipmapLevelCount());
    r.direct = true;
    if (r.source->pixelFormat() != r.destination->pixelFormat())
    {
        if (!IsMetalConversionTarget(r.destination->pixelFormat()) || forceView)
        {
            mtl::Texture* view =
                GetMetalCapsData(GetGraphicsCaps()).hasTextureViewSliceLevel
                    ? r.destination->newTextureViewWithPixelFormat(r.source->pixelFormat(), type,
                                                                   mtl::Range{0, r.mipCount}, mtl::Range{0, r.elementCount})
                    : r.destination->newTextureViewWithPixelFormat(r.source->pixelFormat());
            mtl::Release(r.destination);
            r.destination = view;
        }
        else
            r.direct = false;
    }
    const uint32_t pf = r.source->pixelFormat();
    if (pf == 160 || pf == 161 || pf == 164 || pf == 165)
        r.blockSize = 16;
    else if (pf == 162 || pf == 163 || pf == 166 || pf == 167)
        r.blockSize = 8;
    else if ((pf >= 170 && pf <= 183) || pf == 186 || pf == 204)
        r.blockSize = 4;
    else if (pf == 188 || pf == 206)
        r.blockSize = 5;
    else if (pf == 190 || pf == 208)
        r.blockSize = 6;
    else if (pf == 194 || pf == 212)
        r.blockSize = 8;
    else if (pf == 198 || pf == 216)
        r.blockSize = 10;
    else if (pf == 200 || pf == 218)
        r.blockSize = 12;
    else
        r.blockSize = 1;
    r.valid = true;
    return r;
}

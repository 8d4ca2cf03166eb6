#include "engine/graphics/settings/TextureImageRecords.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <sparsehash/dense_hash_map>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/LabelAllocator.h"

namespace textureimagerecords_detail
{
struct SurfaceHash
{
    size_t operator()(uint64_t key) const
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return size_t(key);
    }
};

// Keys are surface addresses; all bits set marks an empty slot, all but the lowest a deleted one.
typedef google::dense_hash_map<uint64_t, int32_t, SurfaceHash, std::equal_to<uint64_t>,
                               LabelAllocator<std::pair<const uint64_t, int32_t>, kMemRenderer>>
    RenderSurfaceMap;
const uint64_t kEmptySurfaceKey = ~uint64_t(0);
const uint64_t kDeletedSurfaceKey = ~uint64_t(1);

RenderSurfaceMap* g_RenderSurfaceMap = nullptr;

uint64_t KeyOf(const RenderSurfaceBase* surface)
{
    return uint64_t(reinterpret_cast<uintptr_t>(surface));
}

bool IsMarkerKey(uint64_t key)
{
    return key == kEmptySurfaceKey || key == kDeletedSurfaceKey;
}

// Bytes of the levels before `level`, or -1 when the sum leaves the 63-bit range.
int64_t LevelOffset(int32_t width, int32_t height, int32_t format, int32_t level)
{
    if (width == 0 || height == 0)
        return 0;
    uint64_t sum = 0;
    for (int32_t l = 0; l < level; ++l)
    {
        const int32_t w = std::max(1, width >> std::min(l, 31));
        const int32_t h = std::max(1, height >> std::min(l, 31));
        sum += ComputeMipmapSize(w, h, format);
        if (sum > uint64_t(INT64_MAX))
            return -1;
    }
    return int64_t(sum);
}

// The view of level m of image i over `data` of `size` bytes (size < 0: not checked).
bool MakeView(uint8_t* data, int64_t size, int64_t bytesPerImage, int32_t width, int32_t height, int32_t format,
              int32_t imageIndex, int32_t mipLevel, ImageReference& out)
{
    const int64_t offset = LevelOffset(width, height, format, mipLevel);
    if (offset < 0 || imageIndex < 0 || bytesPerImage < 0)
        return false;
    const int32_t levelWidth = std::max(1, width >> std::min(mipLevel, 31));
    const int32_t levelHeight = std::max(1, height >> std::min(mipLevel, 31));
    const int64_t start = int64_t(imageIndex) * bytesPerImage + offset;
    if (size >= 0)
    {
        const uint64_t levelSize = ComputeMipmapSize(levelWidth, levelHeight, format);
        if (start > size || levelSize > uint64_t(size - start))
            return false;
    }
    out = ImageReference(levelWidth, levelHeight, GetRowBytesFromWidthAndFormat(levelWidth, format), format,
                         data + start);
    return true;
}
} // namespace textureimagerecords_detail

bool IsBlockCompressedImageFormat(int32_t format)
{
    return (format >= 10 && format <= 12) || (format >= 24 && format <= 36) || (format >= 41 && format <= 59);
}

ImageReference GetUploadImageReference(const UploadImageRecord& record, int32_t imageIndex, int32_t mipLevel)
{
    ImageReference view;
    if (mipLevel < 0 || !textureimagerecords_detail::MakeView(record.data, -1, record.bytesPerImage, record.width,
                                                              record.height, record.format, imageIndex, mipLevel, view))
        return ImageReference();
    return view;
}

void CreateRenderSurfaceMap()
{
    namespace d = textureimagerecords_detail;
    if (d::g_RenderSurfaceMap != nullptr)
        return;
    d::g_RenderSurfaceMap = QUARN_NEW(d::RenderSurfaceMap, kMemRenderer)();
    d::g_RenderSurfaceMap->set_empty_key(d::kEmptySurfaceKey);
    d::g_RenderSurfaceMap->set_deleted_key(d::kDeletedSurfaceKey);
}

void DestroyRenderSurfaceMap()
{
    namespace d = textureimagerecords_detail;
    if (d::g_RenderSurfaceMap == nullptr)
        return;
    QUARN_DELETE(d::g_RenderSurfaceMap, kMemRenderer);
    d::g_RenderSurfaceMap = nullptr;
}

bool HasRenderSurfaceMap()
{
    return textureimagerecords_detail::g_RenderSurfaceMap != nullptr;
}

void RegisterRenderSurface(const RenderSurfaceBase* surface, int32_t renderTextureInstanceID)
{
    namespace d = textureimagerecords_detail;
    const uint64_t key = d::KeyOf(surface);
    if (d::g_RenderSurfaceMap == nullptr || surface == nullptr || d::IsMarkerKey(key))
        return;
    (*d::g_RenderSurfaceMap)[key] = renderTextureInstanceID;
}

void UnregisterRenderSurface(const RenderSurfaceBase* surface)
{
    namespace d = textureimagerecords_detail;
    const uint64_t key = d::KeyOf(surface);
    if (d::g_RenderSurfaceMap == nullptr || surface == nullptr || d::IsMarkerKey(key))
        return;
    d::g_RenderSurfaceMap->erase(key);
}

int32_t FindRenderTextureOfSurface(const RenderSurfaceBase* surface)
{
    namespace d = textureimagerecords_detail;
    const uint64_t key = d::KeyOf(surface);
    if (d::g_RenderSurfaceMap == nullptr || surface == nullptr || d::IsMarkerKey(key))
        return 0;
    d::RenderSurfaceMap::const_iterator it = d::g_RenderSurfaceMap->find(key);
    return it == d::g_RenderSurfaceMap->end() ? 0 : it->second;
}

bool SupportsStencilForDepthFormat(int32_t renderTextureDepthFormat)
{
    if (renderTextureDepthFormat >= 0)
        return renderTextureDepthFormat > 1;
    GfxDevice* device = IsGfxDevice() ? GetGfxDevice() : nullptr;
    return device != nullptr && device->GetBackBufferDepthFormat() > 1;
}

ColorRGBA32 DecodeRGB9E5(uint32_t packed)
{
    const uint32_t exponent = packed >> 27;
    // 2^(e - 24): the float whose exponent field is e + 103 and whose mantissa is 0.
    const uint32_t bits = (exponent + 103u) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    const ColorRGBAf color(float(packed & 0x1FFu) * scale, float((packed >> 9) & 0x1FFu) * scale,
                           float((packed >> 18) & 0x1FFu) * scale, 1.0f);
    // Each channel clamped to [0, 1], times 255, plus 0.5, truncated.
    auto toByte = [](float v) {
        if (!(v > 0.0f))
            v = 0.0f;
        else if (v > 1.0f)
            v = 1.0f;
        return uint8_t(v * 255.0f + 0.5f);
    };
    return ColorRGBA32(toByte(color.r), toByte(color.g), toByte(color.b), toByte(color.a));
}

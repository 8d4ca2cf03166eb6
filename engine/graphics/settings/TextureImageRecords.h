#pragma once
// Small records the texture module, the device's start-up and shutdown and the scripting layer
// share: the reference-counted CPU image data of a texture with views of one image at one mip
// level, the process-wide map from device render surfaces back to their render textures, the
// stencil query of render textures and the shared-exponent pixel decoder.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"

struct RenderSurfaceBase;

// The block-compressed format codes of these records: 10 to 12, 24 to 36 and 41 to 59.
bool IsBlockCompressedImageFormat(int32_t format);

class SharedTextureData
{
public:
    // Count 1 and the given values; with allocate the data is sized at once (image count x
    // bytes per image + one pixel of the format), with fill as well every byte is 0xCD.
    SharedTextureData(MemLabelId label, int32_t width, int32_t height, int32_t format, int64_t bytesPerImage,
                      int32_t imageCount, int32_t mipCount, bool fill = true, bool allocate = true);

    // A view over one mip level of one image. False, with the view untouched, when the record
    // holds no data, its format is block-compressed, or the image or level is outside the
    // record (or past its data).
    bool GetImageReference(int32_t imageIndex, int32_t mipLevel, ImageReference& out) const;
    // The same by value: an all-zero view in the false case.
    ImageReference GetImageReference(int32_t imageIndex, int32_t mipLevel) const;

    // A holder that shares the record adds one; Release drops one and frees the record (and
    // its data) when the count reaches 0.
    void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    // The copy a holder makes before changing shared pixels: count 1, same label and fields.
    SharedTextureData* Clone() const;
    // A new record under `label` (freed under it by Release).
    static SharedTextureData* Create(MemLabelId label, int32_t width, int32_t height, int32_t format,
                                     int64_t bytesPerImage, int32_t imageCount, int32_t mipCount, bool fill = true,
                                     bool allocate = true);

    MemLabelId GetMemoryLabel() const { return m_Label; }
    uint8_t* GetData() { return m_Data.data(); }
    const uint8_t* GetData() const { return m_Data.data(); }
    size_t GetDataSize() const { return m_Data.size(); }
    int32_t GetWidth() const { return m_Width; }
    int32_t GetHeight() const { return m_Height; }
    int32_t GetFormat() const { return m_Format; }
    int64_t GetBytesPerImage() const { return m_BytesPerImage; }
    int32_t GetImageCount() const { return m_ImageCount; }
    int32_t GetMipCount() const { return m_MipCount; }

private:
    MemLabelId m_Label;
    std::atomic<int32_t> m_RefCount;
    dynamic_array<uint8_t> m_Data;
    int32_t m_Width;
    int32_t m_Height;
    int32_t m_Format;
    int64_t m_BytesPerImage;
    int32_t m_ImageCount;
    int32_t m_MipCount;
};

// The upload code's record of image data, as far as these views use it.
struct UploadImageRecord
{
    uint8_t* data = nullptr;
    int64_t bytesPerImage = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
};
// The view of one level of one image of an upload record (no data or format checks).
ImageReference GetUploadImageReference(const UploadImageRecord& record, int32_t imageIndex, int32_t mipLevel);

// The render-surface registry: surface address -> render texture (its instance id), one per
// process, created at device start-up and destroyed as the device's last shutdown step.
void CreateRenderSurfaceMap();
// Accepts a registry that was never created.
void DestroyRenderSurfaceMap();
bool HasRenderSurfaceMap();
// New entry, or the texture of an existing entry replaced. Nothing without a registry.
void RegisterRenderSurface(const RenderSurfaceBase* surface, int32_t renderTextureInstanceID);
void UnregisterRenderSurface(const RenderSurfaceBase* surface);
// 0 for a surface with no entry (the back buffer) or without a registry.
int32_t FindRenderTextureOfSurface(const RenderSurfaceBase* surface);

// "QuarnEngine.RenderTexture::SupportsStencil": a render texture's depth format (0 to 2)
// above 1; for null (a negative format) the graphics device's back buffer depth format
// (false without a device).
bool SupportsStencilForDepthFormat(int32_t renderTextureDepthFormat);

// One shared-exponent pixel (9 bits per channel, 5 bits of exponent) to 8-bit RGBA, alpha 255.
ColorRGBA32 DecodeRGB9E5(uint32_t packed);

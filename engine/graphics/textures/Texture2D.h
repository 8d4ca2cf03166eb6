#pragma once
// Two-dimensional textures: one or more equally sized images, each with its mip chain, in one
// texture format, kept on the CPU in a shared reference-counted record (TextureImageData),
// uploaded to the device (resampled or padded where the device cannot take the size, decoded
// in software where it cannot sample the format) and freed after the upload unless readable.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/textures/Texture.h"

struct ColorRGBA32;
struct ColorRGBAf;

// The device layer passes image data back by this name.
struct SharedTextureData
{
};

// CPU pixel data: all images one after another, each with its levels from level 0.
struct TextureImageData : SharedTextureData
{
    // Creation flags: the high byte allocates the pixels, the low byte then fills them with 0xCD.
    static const uint32_t kAllocatePixels = 0x100;
    static const uint32_t kFillPixels = 0x1;

    // Null when the pixel array cannot be allocated (or its size overflows).
    static TextureImageData* Create(MemLabelId label, int32_t width, int32_t height, int32_t format,
                                    int32_t imageSize, int32_t imageCount, int32_t mipCount, uint32_t flags);
    // A private copy with a reference count of 1.
    TextureImageData* Clone() const;
    void AddRef() { references.fetch_add(1, std::memory_order_relaxed); }
    // Frees the pixels and the record with the last reference.
    void Release();
    int32_t GetReferenceCount() const { return references.load(std::memory_order_acquire); }
    // Allocates the pixel array when it is empty (image size x image count plus the format's
    // extra bytes, 32-byte aligned, a zeroed tail); false when that fails.
    bool AllocatePixels(bool fill);

    bool HasPixels() const { return pixels != nullptr; }
    uint64_t GetDataSize() const { return uint64_t(imageSize) * uint64_t(imageCount); }
    // Start of image i's level m, or null when it lies outside the pixel array.
    uint8_t* GetLevelData(int32_t image, int32_t mip) const;
    // A view of one level; false when the pixel array is empty or the format is compressed.
    bool GetImageReference(class ImageReference& out, int32_t image, int32_t mip) const;

    MemLabelId label = kMemTexture;
    std::atomic<int32_t> references{1};
    uint8_t* pixels = nullptr;
    uint64_t pixelBytes = 0; // allocated, extra bytes included (not the tail)
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;
    int32_t imageSize = 0;
    int32_t imageCount = 0;
    int32_t mipCount = 1;

    // Made by Create and freed by Release only.
    TextureImageData() = default;
    ~TextureImageData();
    TextureImageData(const TextureImageData&) = delete;
    TextureImageData& operator=(const TextureImageData&) = delete;
};

// Gives a reference back through the device (which may hold it until its worker has read the
// data), or straight away without a device.
void ReleaseTextureImageDataThroughDevice(TextureImageData* data);

// Creation flags of Texture2D::InitTexture.
enum Texture2DCreationFlags : int32_t
{
    kTextureCreateMipMaps = 1,
    kTextureCreateNoFill = 4,
    kTextureCreateKeepDeviceTexture = 8,
    kTextureCreateExternalNative = 16,
};

// The largest side a texture may be created with.
const int32_t kMaxTextureSide = 16384;

class Texture2D : public Texture
{
public:
    explicit Texture2D(MemLabelId label);
    ~Texture2D() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void PostLoadThreaded() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    int64_t GetRuntimeMemorySize() const override { return int64_t(sizeof(Texture2D)); }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    void ApplySettings() override;
    TextureID GetUnscaledTextureID() const override;
    int32_t GetDeviceWidth() const override { return m_GLWidth; }
    int32_t GetDeviceHeight() const override { return m_GLHeight; }
    Vector2f GetUnscaledTexelSize() const override;
    bool CanUseNPOT() const override;
    bool CanReloadData() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return m_TextureDimension; }
    void FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t extra) override;
    bool CompleteAsyncUpload() override;
    bool IsReadable() const override { return m_IsReadable; }
    void UnloadFromDevice(bool force) override;
    void UploadToDevice() override;
    bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const override;

    virtual void UploadTexture();
    virtual int32_t GetTextureFormat() const { return m_Format; }
    virtual bool InitTexture(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount,
                             int32_t mipCount, intptr_t nativeTexture);
    virtual void UpdateImageData(bool rebuildMipMaps);
    virtual void UpdateImageDataDontTouchMipmap() { UploadTexture(); }
    virtual void RebuildMipMap();

    // The format used wherever one is needed: the image data's, else the field (-1 as 5).
    int32_t GetEffectiveFormat() const;
    int32_t CountDataMipmaps() const;
    void UnshareTextureData();
    bool GetWriteImageReference(ImageReference& out, int32_t imageIndex, int32_t mip);
    // Pixels of one level as RGBA32 into a buffer of `capacity` pixels.
    bool GetPixels32(int32_t mip, ColorRGBA32* destination, int32_t capacity);

    // Pixel access for scripts and engine code (Texture2DPixels.cpp). Failures are logged
    // against the texture; reads then give white or false, writes change nothing.
    bool CheckPixelAccess();
    void SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color);
    ColorRGBAf GetPixel(int32_t image, int32_t x, int32_t y);
    ColorRGBAf GetPixelBilinear(int32_t image, float u, float v);
    void SetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t colorCount,
                   const ColorRGBAf* colors, int32_t mip, int32_t image);
    bool GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip, ColorRGBAf* colors,
                   int32_t image);
    bool GetPixelBlock32(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                         ColorRGBA32* colors, int32_t image);
    void SetPixels32(int32_t mip, const ColorRGBA32* colors, int32_t colorCount);
    void SetPixelBlock32(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                         const ColorRGBA32* colors);
    // Copies a rectangle of the active render target into the CPU pixels (the device copy
    // changes with Apply). `flip` reverses the rows written.
    void ReadPixels(int32_t image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                    int32_t destinationX, int32_t destinationY, bool flip, bool recalculateMips);
    bool ResizeWithFormat(int32_t width, int32_t height, int32_t format, bool mipmap);
    void Compress(bool highQuality);
    void Apply(bool updateMipmaps, bool makeNoLongerReadable);
    bool LoadRawTextureData(const void* bytes, uint64_t count);

    TextureImageData* GetImageData() const { return m_ImageData; }
    // Replaces the image data (the texture takes the caller's reference).
    void SetImageData(TextureImageData* data);
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    bool IsUploaded() const { return m_Uploaded; }
    bool HasUnscaledTexture() const { return m_UnscaledTextureExists; }
    void SetPinned(bool pinned) { m_Pinned = pinned; }
    bool IsPinned() const { return m_Pinned; }
    int32_t GetCreationFlags() const { return m_CreationFlags; }
    int32_t GetImageCount() const { return m_ImageCount; }
    int32_t GetCompleteImageSize() const { return m_CompleteImageSize; }
    bool IsPowerOfTwo() const { return m_PowerOfTwo; }

    template <typename TransferFunction>
    void TransferTexture2D(TransferFunction& transfer);

protected:
    void ReleaseImageData();
    void SetupForCreation(int32_t width, int32_t height, int32_t format, int32_t imageSize, int32_t flags,
                          int32_t imageCount, int32_t mipCount);
    void UnloadDeviceTextures();
    // Sends one image (mips under the master texture limit and above the device maximum skipped).
    void SendImage(TextureID id, const TextureImageData& data, int32_t mipCount, uint32_t uploadFlags,
                   int32_t colorSpace);
    // Streamed data read synchronously while no asynchronous upload manager exists; false when
    // nothing could be read (logged).
    bool LoadStreamedData();
    // Creates the images that go to the device: main and unscaled, each with a reference.
    void PrepareUploadImages(TextureImageData*& main, TextureImageData*& unscaled);

    int32_t m_TextureDimension = 0;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Format = -1;
    int32_t m_CompleteImageSize = 0;
    int32_t m_ImageCount = 0;
    int32_t m_GLWidth = 0;
    int32_t m_GLHeight = 0;
    int32_t m_CreationFlags = 0;
    bool m_PowerOfTwo = true;
    bool m_Uploaded = false;
    bool m_UnscaledTextureExists = false;
    bool m_IsReadable = true;
    bool m_Pinned = false;
    TextureID m_UnscaledTexID = 0;
};

// Where a texture's stream file lies: a relative path next to the serialized file the texture
// came from, else through the engine's file system.
core::string ResolveTextureStreamPath(const Object& object, const core::string& path);

// Formats Texture2D::ReadPixels takes on a device of the given renderer type.
bool IsReadPixelsFormatSupported(int32_t format, int32_t renderer);

// Software decompression helpers over texture data records.
bool ExtractImageFromTextureData(const TextureImageData& data, ImageReference& destination, int32_t blitMode,
                                 bool pickMip, int32_t imageIndex);
void CopyTextureDataMip(const TextureImageData& source, TextureImageData& destination, int32_t imageIndex,
                        int32_t mipLevel, bool copyBlocks, bool scale);
void CopyCompressedMipBlocks(const TextureImageData& source, uint8_t* destination, int32_t width, int32_t height,
                             int32_t imageIndex);

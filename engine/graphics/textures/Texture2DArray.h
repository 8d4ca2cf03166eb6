#pragma once
// Two-dimensional texture arrays: `depth` slices of one size and format, each with its mip
// chain, in one CPU buffer (slice s at s x slice size), uploaded to the device in one call.
#include <cstdint>
#include "engine/graphics/textures/Texture.h"

class Texture2DArray : public Texture
{
public:
    explicit Texture2DArray(MemLabelId label);
    ~Texture2DArray() override;

    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void PostLoadThreaded() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    int64_t GetRuntimeMemorySize() const override { return int64_t(m_DataSize); }
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    bool CanReloadData() const override;
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDataDepth() const override { return m_Depth; }
    int32_t GetDimension() const override { return kTextureDimension2DArray; }
    void FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t extra) override;
    bool IsReadable() const override { return m_IsReadable; }
    void UnloadFromDevice(bool force) override;
    void UploadToDevice() override;
    bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const override;

    // Logged refusals answer false; the CPU buffer is filled with 0xFF.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipChain);
    void Apply(bool updateMipmaps);
    void RebuildMipMap();
    void UploadTexture();
    void ReleaseDeviceTexture();
    // Describes pixels kept only in a stream file (content tools): sizes, format, one level and
    // the slice size, without CPU data.
    void SetStoredLayout(int32_t width, int32_t height, int32_t depth, int32_t format, uint64_t sliceSize);

    int32_t GetFormat() const { return m_Format; }
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    uint64_t GetDataSize() const { return m_DataSize; }
    uint64_t GetSliceSize() const { return m_SliceSize; }
    bool IsUploaded() const { return m_Uploaded; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetPinned(bool pinned) { m_Pinned = pinned; }

    template <typename TransferFunction>
    void TransferTexture2DArray(TransferFunction& transfer);

private:
    void FreeData();

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Format = 5;
    uint8_t* m_Data = nullptr;
    uint64_t m_DataSize = 0;
    uint64_t m_SliceSize = 0;
    bool m_Uploaded = false;
    bool m_IsReadable = true;
    bool m_Pinned = false;
};

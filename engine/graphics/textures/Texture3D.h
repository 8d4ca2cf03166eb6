#pragma once
// Volume textures: width x height x depth texels of one uncompressed format, with an optional
// mip chain in which every level halves all three sides, in one CPU buffer uploaded in one call.
#include <cstdint>
#include "engine/graphics/textures/Texture.h"

// Bytes of a volume's mip chain: the sum over levels m < mipCount of bytes per pixel x
// max(1, width >> m) x max(1, height >> m) x max(1, depth >> m); 0 for a mip count below 1.
// Computed in 64 bits: sides of 2048 reach 2^37 bytes.
uint64_t ComputeTexture3DSize(int32_t mipCount, int32_t width, int32_t height, int32_t depth, int32_t format);

class Texture3D : public Texture
{
public:
    static constexpr int32_t kMaxSide = 2048;

    explicit Texture3D(MemLabelId label);
    ~Texture3D() override;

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
    int32_t GetDimension() const override { return kTextureDimension3D; }
    void FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t extra) override;
    bool IsReadable() const override { return m_IsReadable; }
    void UnloadFromDevice(bool force) override;
    void UploadToDevice() override;
    bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const override;

    // Logged refusals answer false; the buffer (one texel longer than the data) is filled with 0xCD.
    bool InitTexture(int32_t width, int32_t height, int32_t depth, int32_t format, bool mipmap);
    void Apply(bool updateMipmaps);
    void RebuildMipMap();
    void UploadTexture();
    void ReleaseDeviceTexture();

    int32_t GetFormat() const { return m_Format; }
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    uint64_t GetDataSize() const { return m_DataSize; }
    bool IsUploaded() const { return m_Uploaded; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }
    void SetPinned(bool pinned) { m_Pinned = pinned; }

    template <typename TransferFunction>
    void TransferTexture3D(TransferFunction& transfer);

private:
    void FreeData();

    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Format = 5;
    uint8_t* m_Data = nullptr;
    uint64_t m_DataSize = 0;
    bool m_Uploaded = false;
    bool m_IsReadable = true;
    bool m_Pinned = false;
};

#pragma once
// Arrays of cube maps sampled as one texture: one block holding, for every cube, six faces each
// with its mip chain (face k of the whole array at k x face size).
#include <cstdint>
#include "engine/graphics/textures/Texture.h"

class CubemapArray : public Texture
{
public:
    explicit CubemapArray(MemLabelId label);
    ~CubemapArray() override;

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
    int32_t GetDataHeight() const override { return m_Width; }
    int32_t GetDataDepth() const override { return m_CubemapCount * 6; }
    int32_t GetDimension() const override { return kTextureDimensionCubeArray; }
    void FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t extra) override;
    bool IsReadable() const override { return m_IsReadable; }
    // Removes the texture from the device (pinning does not apply to cube arrays).
    void UnloadFromDevice(bool force) override;
    // Reload: without a block and not readable, the object is read again from its file keeping
    // the current settings; otherwise the block is uploaded.
    void UploadToDevice() override;
    bool ExtractImage(ImageReference& destination, int32_t blitMode, bool pickMip, int32_t imageIndex) const override;

    // Logged refusals answer false; the block is filled with 0xFF.
    bool InitArray(int32_t edge, int32_t height, int32_t cubemapCount, int32_t format, bool mips);
    void Apply(bool updateMipmaps);
    void RebuildMipMap();
    // Sends the block to the device (nothing without support, block or face size).
    void UploadTexture();
    void RemoveFromDevice();

    int32_t GetCubemapCount() const { return m_CubemapCount; }
    int32_t GetFormat() const { return m_Format; }
    uint8_t* GetData() { return m_Data; }
    const uint8_t* GetData() const { return m_Data; }
    uint32_t GetDataSize() const { return m_DataSize; }
    uint32_t GetFaceSize() const { return m_FaceSize; }
    bool IsUploaded() const { return m_Uploaded; }
    void SetIsReadable(bool readable) { m_IsReadable = readable; }

    template <typename TransferFunction>
    void TransferCubemapArray(TransferFunction& transfer);

private:
    void FreeData();

    int32_t m_Width = 0;
    int32_t m_CubemapCount = 0;
    int32_t m_Format = 5;
    uint8_t* m_Data = nullptr;
    uint32_t m_DataSize = 0;
    uint32_t m_FaceSize = 0;
    bool m_Uploaded = false;
    bool m_IsReadable = true;
};

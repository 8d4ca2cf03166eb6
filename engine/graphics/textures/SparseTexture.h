#pragma once
// SparseTexture (class 171): a texture whose device storage would be a sparse (tiled) texture.
// Nothing creates that storage (scripts only ask whether the device supports it), so an
// object of the class is an empty 2D texture without device storage that loads and stores
// its record (name, sizes, mip count, format, colour space, sampler settings). Main thread.
#include <cstdint>
#include "engine/graphics/textures/Texture.h"

class SparseTexture : public Texture
{
public:
    explicit SparseTexture(MemLabelId label);
    ~SparseTexture() override;

    void CleanupBeforeDestroy() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    int32_t GetDataWidth() const override { return int32_t(m_Width); }
    int32_t GetDataHeight() const override { return int32_t(m_Height); }
    int32_t GetDimension() const override { return 2; }
    void UnloadFromDevice(bool) override { ReleaseDeviceStorage(); }
    void UploadToDevice() override {}
    // Sparse textures have no pixels to read.
    bool ExtractImage(ImageReference&, int32_t, bool, int32_t) const override { return false; }

    int32_t GetFormat() const { return m_Format; }
    bool HasDeviceStorage() const { return m_DeviceStorageCreated; }

    static void RegisterClass();

private:
    template <class TransferFunction>
    void TransferSparseTexture(TransferFunction& transfer);
    void ReleaseDeviceStorage();

    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    int32_t m_Format = 5;
    bool m_DeviceStorageCreated = false;
};

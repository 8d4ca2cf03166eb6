#pragma once
// Cube textures: six square faces kept as the six images of a Texture2D, uploaded to the
// device as one cube, with the mips rebuilt face by face. The textures a cube was made from
// are kept as references (serialized and remapped, never read here).
#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/Object.h"

class Cubemap : public Texture2D
{
public:
    explicit Cubemap(MemLabelId label);
    ~Cubemap() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;

    int32_t GetDataDepth() const override { return 6; }
    int32_t GetDimension() const override { return kTextureDimensionCube; }
    void FillAsyncUploadRequest(AsyncTextureUploadRequest& request, int32_t extra) override;
    void UploadTexture() override;
    void RebuildMipMap() override;
    // The image allocation of Texture2D for a cube: the image count is always 6 and the height
    // the width. Faces must be square, and a power of two unless the device allows otherwise.
    bool InitTexture(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount,
                     int32_t mipCount, intptr_t nativeTexture) override;
    bool InitFaces(int32_t width, int32_t height, int32_t format, int32_t flags, int32_t imageCount,
                   int32_t mipCount, intptr_t nativeTexture = 0)
    {
        return InitTexture(width, height, format, flags, imageCount, mipCount, nativeTexture);
    }

    dynamic_array<PPtr<Texture2D>>& GetSourceTextures() { return m_SourceTextures; }

    template <typename TransferFunction>
    void TransferCubemap(TransferFunction& transfer);

private:
    dynamic_array<PPtr<Texture2D>> m_SourceTextures;
};

// Rebuilds levels 1 and up of each of `count` chains laid out `stride` bytes apart, each
// holding `levels` levels of a width x height image (a scratch full chain where the stored
// chain is shorter). Shared by the cube and the array textures.
void RebuildMipChains(uint8_t* data, uint64_t stride, int32_t count, int32_t width, int32_t height, int32_t format,
                      int32_t levels);

#pragma once
// LowerResBlitTexture: a texture without pixels of its own whose texture id names the
// display's render surface, so the lower-resolution back buffer can be sampled like any
// texture when it is copied to the screen. SparseTextureRecord: the stored form of a sparse
// texture (the class is SparseTexture.h).
#include <cstdint>
#include "engine/graphics/textures/Texture.h"

class LowerResBlitTexture : public Texture
{
public:
    explicit LowerResBlitTexture(MemLabelId label) : Texture(label) {}

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void ApplySettings() override {}
    int32_t GetDataWidth() const override { return m_Width; }
    int32_t GetDataHeight() const override { return m_Height; }
    int32_t GetDimension() const override { return 2; }
    void UnloadFromDevice(bool) override {}
    void UploadToDevice() override {}
    bool ExtractImage(ImageReference&, int32_t, bool, int32_t) const override { return false; }

    // The display layer: the surface's size (negative texel height for a flipped surface) and
    // its colour buffer registered under this texture's id.
    void SetDisplaySurface(int32_t width, int32_t height, bool flipped, intptr_t nativeTexture);

    static void RegisterClass();

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

// The one display blit texture, made on first request and kept for the life of the program.
LowerResBlitTexture* EnsureLowerResBlitTexture();
// Destroys it (graphics shutdown and tests).
void DestroyLowerResBlitTexture();

// The record's fields after the name, shared by the record and the SparseTexture class: the
// format is read into a temporary and stored, the others in place.
template <typename TransferFunction>
void TransferSparseTextureFields(TransferFunction& transfer, int32_t& width, int32_t& height, int32_t& mipCount,
                                 int32_t& format, int32_t& colorSpace, GLTextureSettings& settings)
{
    transfer.Transfer(width, "m_Width");
    transfer.Transfer(height, "m_Height");
    transfer.Transfer(mipCount, "m_MipCount");
    int32_t storedFormat = format;
    transfer.Transfer(storedFormat, "m_Format");
    format = storedFormat;
    transfer.Transfer(colorSpace, "m_ColorSpace");
    transfer.Transfer(settings, "m_TextureSettings");
}

struct SparseTextureRecord
{
    core::string m_Name;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_MipCount = 1;
    int32_t m_Format = 0;
    int32_t m_ColorSpace = 0;
    GLTextureSettings m_TextureSettings;

    static const char* GetTypeString() { return "SparseTexture"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer);
};

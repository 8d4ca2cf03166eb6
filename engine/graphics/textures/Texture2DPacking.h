#pragma once
// Texture atlases of Texture2D objects: the packer's view of a Texture2D and the packing of a list
// of textures (null entries get the empty rectangle; a texture listed several times is packed
// once and every entry gets its rectangle).
#include "engine/core/geometry/TextureAtlas.h"

class Texture2D;

// What the atlas packer reads of and writes into a Texture2D.
class Texture2DPackAccess : public PackTextureAccess
{
public:
    explicit Texture2DPackAccess(Texture2D& texture) : m_Texture(texture) {}
    const char* GetName() const override;
    int GetDataWidth() const override;
    int GetDataHeight() const override;
    int GetFormat() const override;
    bool HasCPUData() const override;
    bool HasMipMap() const override;
    int GetMipCount() const override;
    bool GetLevelImage(int level, PackImage& out) override;
    bool ReadPixels(int level, PackImage& destination) override;
    bool InitTexture(int width, int height, int format, bool mipmaps) override;
    void UnshareAndClearData() override;
    void BlitImage(int level, int x, int y, int width, int height, const PackImage& src) override;
    void RebuildMipMap() override;
    void SetReadable(bool readable) override;
    void UploadAfterPacking() override;

private:
    Texture2D& m_Texture;
};

// Packs `count` textures into `atlas` at most `maximumSize` on a side (clamped to the device's
// maximum), one normalised rectangle per entry; with `upload` the atlas is uploaded afterwards.
bool PackTextures(Texture2D& atlas, int maximumSize, int count, Texture2D* const* textures, PackRect* outRects,
                  int padding, bool upload, bool makeNoLongerReadable);

#include "engine/graphics/textures/Texture2DPacking.h"
#include <algorithm>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"

const char* Texture2DPackAccess::GetName() const
{
    return m_Texture.GetName() != nullptr ? m_Texture.GetName() : "";
}
int Texture2DPackAccess::GetDataWidth() const
{
    return m_Texture.GetDataWidth();
}
int Texture2DPackAccess::GetDataHeight() const
{
    return m_Texture.GetDataHeight();
}
int Texture2DPackAccess::GetFormat() const
{
    return m_Texture.GetEffectiveFormat();
}
bool Texture2DPackAccess::HasCPUData() const
{
    return m_Texture.GetImageData() != nullptr && m_Texture.GetImageData()->HasPixels();
}
bool Texture2DPackAccess::HasMipMap() const
{
    return m_Texture.HasMipMap();
}
int Texture2DPackAccess::GetMipCount() const
{
    return m_Texture.CountDataMipmaps();
}

bool Texture2DPackAccess::GetLevelImage(int level, PackImage& out)
{
    const TextureImageData* data = m_Texture.GetImageData();
    if (data == nullptr || !data->HasPixels() || level < 0 || level >= m_Texture.CountDataMipmaps())
        return false;
    ImageReference view;
    if (data->GetImageReference(view, 0, level))
    {
        out = PackImage{view.GetImageData(), view.GetWidth(), view.GetHeight(), view.GetFormat(), view.GetRowBytes()};
        return true;
    }
    // Block-compressed levels: the packer walks their blocks itself.
    uint8_t* bytes = data->GetLevelData(0, level);
    if (bytes == nullptr)
        return false;
    out = PackImage{bytes, std::max(GetDataWidth() >> level, 1), std::max(GetDataHeight() >> level, 1), GetFormat(), 0};
    return true;
}

bool Texture2DPackAccess::ReadPixels(int level, PackImage& destination)
{
    if (destination.format != kTexFormatRGBA32 || destination.rowBytes != destination.width * 4)
        return false;
    return m_Texture.GetPixels32(level, reinterpret_cast<ColorRGBA32*>(destination.data),
                                 destination.width * destination.height);
}

bool Texture2DPackAccess::InitTexture(int width, int height, int format, bool mipmaps)
{
    return m_Texture.InitTexture(width, height, format, mipmaps ? kTextureCreateMipMaps : 0, 1, -1, 0);
}

void Texture2DPackAccess::UnshareAndClearData()
{
    m_Texture.UnshareTextureData();
    TextureImageData* data = m_Texture.GetImageData();
    if (data != nullptr && data->HasPixels())
        std::memset(data->pixels, 0, size_t(data->GetDataSize()));
}

void Texture2DPackAccess::BlitImage(int level, int x, int y, int width, int height, const PackImage& src)
{
    ImageReference destination;
    if (!m_Texture.GetWriteImageReference(destination, 0, level) || width <= 0 || height <= 0)
        return;
    const ImageReference source(src.width, src.height, src.rowBytes, src.format, src.data);
    if (src.width == width && src.height == height)
    {
        destination.BlitImage(x, y, source);
        return;
    }
    Image scaled;
    scaled.ResampleFrom(source, width, height, destination.GetFormat(), 2);
    destination.BlitImage(x, y, scaled);
}

void Texture2DPackAccess::RebuildMipMap()
{
    m_Texture.RebuildMipMap();
}
void Texture2DPackAccess::SetReadable(bool readable)
{
    m_Texture.SetIsReadable(readable);
}
void Texture2DPackAccess::UploadAfterPacking()
{
    m_Texture.PostLoad(0);
}

bool PackTextures(Texture2D& atlas, int maximumSize, int count, Texture2D* const* textures, PackRect* outRects,
                  int padding, bool upload, bool makeNoLongerReadable)
{
    // One access per distinct texture; repeated entries share theirs, null entries have none.
    dynamic_array<Texture2DPackAccess*> owned(kMemTempAlloc);
    dynamic_array<PackTextureAccess*> access(kMemTempAlloc);
    access.resize_initialized(size_t(count < 0 ? 0 : count), nullptr);
    for (int i = 0; i < count; ++i)
    {
        Texture2D* texture = textures[i];
        if (texture == nullptr)
            continue;
        for (int k = 0; k < i && access[size_t(i)] == nullptr; ++k)
            if (textures[k] == texture)
                access[size_t(i)] = access[size_t(k)];
        if (access[size_t(i)] == nullptr)
        {
            owned.push_back(QUARN_NEW(Texture2DPackAccess, kMemTempAlloc)(*texture));
            access[size_t(i)] = owned.back();
        }
    }
    Texture2DPackAccess atlasAccess(atlas);
    const bool ok =
        PackTextures(atlasAccess, maximumSize, count, access.data(), outRects, padding, upload, makeNoLongerReadable);
    for (Texture2DPackAccess* a : owned)
        QUARN_DELETE(a, kMemTempAlloc);
    return ok;
}

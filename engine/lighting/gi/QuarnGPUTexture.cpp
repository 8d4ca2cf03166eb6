#include "engine/lighting/gi/QuarnGPUTexture.h"

#include <new>
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/player/settings/PlayerSettings.h"

QuarnGPUTextureUpdater* QuarnGPUTextureUpdater::Create(int32_t formatCode, int32_t rowPitch, int32_t width, int32_t height,
                                                       void* texels, int32_t colourSpace, int32_t outputKind,
                                                       GIAtlasWriteLock* lock)
{
    QuarnGPUTextureUpdater* u = Geo::GeoNew<QuarnGPUTextureUpdater>("QuarnGPUTextureUpdater");
    if (u == nullptr)
        return nullptr;
    u->m_FormatCode = formatCode;
    u->m_RowPitch = rowPitch;
    u->m_Width = width;
    u->m_Height = height;
    u->m_Texels = texels;
    u->m_ColourSpace = colourSpace;
    u->m_OutputKind = outputKind;
    u->m_Lock = lock;
    return u;
}

void QuarnGPUTextureUpdater::Release()
{
    Geo::GeoDelete(this, "QuarnGPUTextureUpdater this");
}

void QuarnGPUTextureUpdater::BeginWrite()
{
    if (m_Lock != nullptr)
        m_Lock->mutex.Lock();
}

void QuarnGPUTextureUpdater::EndWrite()
{
    if (m_Lock != nullptr)
        m_Lock->mutex.Unlock();
}

void QuarnGPUTexture::Release()
{
    if (m_Updater != nullptr)
    {
        m_Updater->Release();
        m_Updater = nullptr;
    }
    Geo::GeoDelete(this, "QuarnGPUTexture this");
}

QuarnGPUTexture* CreateGPUTexture(QuarnGPUTextureUpdater* updater)
{
    if (updater == nullptr)
        return nullptr;
    QuarnGPUTexture* t = Geo::GeoNew<QuarnGPUTexture>("QuarnGPUTexture");
    if (t != nullptr)
        t->m_Updater = updater;
    return t;
}

int32_t GetGIOutputFormatCode(int32_t outputKind, int32_t irradianceTextureFormat)
{
    if (outputKind == QuarnGPUTextureUpdater::kIrradiance && irradianceTextureFormat == kTexFormatRGB9e5Float)
        return Enlighten::kTextureFormatRGB9E5;
    return Enlighten::kTextureFormatRGBM;
}

QuarnGPUTextureUpdater* CreateGIOutputUpdater(int32_t outputKind, int32_t irradianceTextureFormat, int32_t textureFormat,
                                              int32_t atlasWidth, uint8_t* imageBase, int32_t x, int32_t y, int32_t width,
                                              int32_t height, GIAtlasWriteLock* lock)
{
    int32_t rowPitch = GetRowBytesFromWidthAndFormat(atlasWidth, TextureFormat(textureFormat));
    int32_t texelBytes = GetBytesFromTextureFormat(TextureFormat(textureFormat));
    uint8_t* first = imageBase + int64_t(y) * rowPitch + int64_t(x) * texelBytes;
    return QuarnGPUTextureUpdater::Create(GetGIOutputFormatCode(outputKind, irradianceTextureFormat), rowPitch, width, height,
                                          first, GetActiveColorSpace(), outputKind, lock);
}

#include "engine/graphics/textures/TextureCopy.h"

#include <algorithm>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"

namespace texturecopy_detail
{
bool IsTexture2D(const Texture* t)
{
    return t->GetTypeRecord()->IsDerivedFrom(&TypeStorage::Texture2D);
}

bool IsRenderTexture(const Texture* t)
{
    return t->GetTypeRecord()->IsDerivedFrom(&TypeStorage::RenderTexture);
}

int32_t ElementCount(const Texture* t)
{
    if (IsTexture2D(t))
        return std::max(static_cast<const Texture2D*>(t)->GetImageCount(), 1);
    return std::max(t->GetDataDepth(), 1);
}

bool IsDepthTexture(const Texture* t)
{
    return IsRenderTexture(t) && t->IsDepthFormat();
}

// The readable bytes of one element and their format; null without readable data.
uint8_t* ElementData(Texture* t, int32_t element, int32_t& format)
{
    if (!IsTexture2D(t))
        return nullptr;
    Texture2D* t2 = static_cast<Texture2D*>(t);
    if (t2->GetImageData() == nullptr || !t2->GetImageData()->HasPixels())
        return nullptr;
    t2->UnshareTextureData();
    TextureImageData* data = t2->GetImageData();
    if (data == nullptr || data->pixels == nullptr || element < 0 || element >= data->imageCount)
        return nullptr;
    format = data->format;
    return data->pixels + uint64_t(element) * uint64_t(data->imageSize);
}

uint64_t LevelOffset(int32_t width, int32_t height, int32_t format, int32_t level)
{
    uint64_t offset = 0;
    for (int32_t i = 0; i < level; ++i)
        offset += ComputeMipLevelSize(width, height, format, i);
    return offset;
}

bool ValidateTextures(const Texture* source, const Texture* destination)
{
    if (source == nullptr)
    {
        WriteLogEntry("Graphics.CopyTexture called with null source texture", 0, __FILE__, __LINE__, kLogModeError, 0);
        return false;
    }
    if (destination == nullptr)
    {
        WriteLogEntry("Graphics.CopyTexture called with null destination texture", 0, __FILE__, __LINE__,
                      kLogModeError, 0);
        return false;
    }
    return true;
}

bool ValidateElements(const Texture* source, int32_t se, int32_t sm, const Texture* destination, int32_t de,
                      int32_t dm)
{
    if (!ValidateTextures(source, destination))
        return false;
    const int32_t sid = source->GetInstanceID();
    const int32_t did = destination->GetInstanceID();
    const int32_t smc = source->CountMipmaps();
    const int32_t dmc = destination->CountMipmaps();
    if (sm < 0 || sm >= smc)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with invalid source mip level (got %i, have %i mips)", sm, smc);
        return false;
    }
    if (dm < 0 || dm >= dmc)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, did,
                            "Graphics.CopyTexture called with invalid destination mip level (got %i, have %i mips)",
                            dm, dmc);
        return false;
    }
    const int32_t sec = ElementCount(source);
    const int32_t dec = ElementCount(destination);
    if (se < 0 || se >= sec)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with invalid source element index (got %i, have %i "
                            "elements/layers)",
                            se, sec);
        return false;
    }
    if (de < 0 || de >= dec)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, did,
                            "Graphics.CopyTexture called with invalid destination element index (got %i, have %i "
                            "elements/layers)",
                            de, dec);
        return false;
    }
    if (sm == dm && se == de && source->GetTextureID() == destination->GetTextureID())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with identical source and destination element (srcElement "
                            "%i, srcMip %i, dstElement %i, dstMip %i).",
                            se, sm, se, sm);
        return false;
    }
    return true;
}

int32_t LevelSize(int32_t size, int32_t mip)
{
    return std::max(1, size >> mip);
}
} // namespace texturecopy_detail

bool CopyTexture(Texture* source, Texture* destination)
{
    namespace d = texturecopy_detail;
    if (!d::ValidateTextures(source, destination))
        return false;
    const int32_t sid = source->GetInstanceID();
    if (source->GetDimension() != destination->GetDimension())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with mismatching texture types (src=%i dst=%i)",
                            source->GetDimension(), destination->GetDimension());
        return false;
    }
    const int32_t sw = source->GetDeviceWidth(), sh = source->GetDeviceHeight(), se = d::ElementCount(source);
    const int32_t dw = destination->GetDeviceWidth(), dh = destination->GetDeviceHeight(),
                  de = d::ElementCount(destination);
    if (sw != dw || sh != dh || se != de)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with mismatching texture sizes (src %ix%ix%i dst %ix%ix%i)",
                            sw, sh, se, dw, dh, de);
        return false;
    }
    if (source->CountMipmaps() != destination->CountMipmaps())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)",
                            source->CountMipmaps(), destination->CountMipmaps());
        return false;
    }
    if (source->GetTextureID() == destination->GetTextureID())
    {
        WriteLogEntry("Graphics.CopyTexture(Texture, Texture) called with identical source and destination texture.",
                      0, __FILE__, __LINE__, kLogModeError, sid);
        return false;
    }
    if (d::IsTexture2D(source) && d::IsTexture2D(destination))
    {
        int32_t sf = 0, df = 0;
        uint8_t* sp = d::ElementData(source, 0, sf);
        uint8_t* dp = d::ElementData(destination, 0, df);
        if (sp != nullptr && dp != nullptr)
        {
            const int32_t ss = static_cast<Texture2D*>(source)->GetImageData()->imageSize;
            const int32_t ds = static_cast<Texture2D*>(destination)->GetImageData()->imageSize;
            if (ss != ds)
            {
                WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                                    "Graphics.CopyTexture called with mismatching texture data sizes, perhaps formats "
                                    "are incompatible? (srcsize=%i dstsize=%i)",
                                    ss, ds);
                return false;
            }
            std::memcpy(dp, sp, size_t(ss));
        }
    }
    if (GfxDevice* device = GetGfxDevice())
        device->CopyTexture(source->GetTextureID(), destination->GetTextureID());
    return true;
}

bool CopyTextureElement(Texture* source, int32_t sourceElement, Texture* destination, int32_t destinationElement)
{
    namespace d = texturecopy_detail;
    if (!d::ValidateElements(source, sourceElement, 0, destination, destinationElement, 0))
        return false;
    const int32_t mips = source->CountMipmaps();
    if (mips != destination->CountMipmaps())
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, source->GetInstanceID(),
                            "Graphics.CopyTexture called with mismatching mip counts (src %i dst %i)", mips,
                            destination->CountMipmaps());
        return false;
    }
    for (int32_t m = 0; m < mips; ++m)
        if (!CopyTextureElementMip(source, sourceElement, m, destination, destinationElement, m))
            return false;
    return true;
}

bool CopyTextureElementMip(Texture* source, int32_t se, int32_t sm, Texture* destination, int32_t de, int32_t dm)
{
    namespace d = texturecopy_detail;
    if (!d::ValidateElements(source, se, sm, destination, de, dm))
        return false;
    const int32_t sid = source->GetInstanceID();
    const int32_t sw = d::LevelSize(source->GetDeviceWidth(), sm), sh = d::LevelSize(source->GetDeviceHeight(), sm);
    const int32_t dw = d::LevelSize(destination->GetDeviceWidth(), dm),
                  dh = d::LevelSize(destination->GetDeviceHeight(), dm);
    if (sw != dw || sh != dh)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with mismatching sizes (src %ix%i dst %ix%i)", sw, sh, dw, dh);
        return false;
    }
    int32_t sf = 0, df = 0;
    uint8_t* sp = d::ElementData(source, se, sf);
    uint8_t* dp = d::ElementData(destination, de, df);
    if (sp != nullptr && dp != nullptr)
    {
        const uint64_t ss = ComputeMipLevelSize(source->GetDataWidth(), source->GetDataHeight(), sf, sm);
        const uint64_t ds = ComputeMipLevelSize(destination->GetDataWidth(), destination->GetDataHeight(), df, dm);
        if (ss != ds)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                                "Graphics.CopyTexture called with mismatching mip data sizes, perhaps formats are "
                                "incompatible? (srcsize=%i dstsize=%i)",
                                int32_t(ss), int32_t(ds));
            return false;
        }
        const uint64_t so = d::LevelOffset(source->GetDataWidth(), source->GetDataHeight(), sf, sm);
        const uint64_t dof = d::LevelOffset(destination->GetDataWidth(), destination->GetDataHeight(), df, dm);
        const TextureImageData* sdata = static_cast<Texture2D*>(source)->GetImageData();
        const TextureImageData* ddata = static_cast<Texture2D*>(destination)->GetImageData();
        // Both levels must lie inside their element's bytes.
        if (so + ss <= uint64_t(sdata->imageSize) && dof + ds <= uint64_t(ddata->imageSize))
            std::memcpy(dp + dof, sp + so, size_t(ss));
    }
    if (GfxDevice* device = GetGfxDevice())
        device->CopyTextureElement(source->GetTextureID(), se, sm, destination->GetTextureID(), de, dm);
    return true;
}

bool CopyTextureRegion(Texture* source, int32_t se, int32_t sm, int32_t x, int32_t y, int32_t w, int32_t h,
                       Texture* destination, int32_t de, int32_t dm, int32_t dx, int32_t dy)
{
    namespace d = texturecopy_detail;
    if (!d::ValidateElements(source, se, sm, destination, de, dm))
        return false;
    const int32_t sid = source->GetInstanceID();
    if (x < 0 || y < 0 || w < 0 || h < 0 || dx < 0 || dy < 0)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with negative region coordinate or size (srcX %i, srcY %i, "
                            "srcWidth %i, srcHeight %i, dstX %i, dstY %i)",
                            x, y, w, h, dx, dy);
        return false;
    }
    const int32_t sw = d::LevelSize(source->GetDeviceWidth(), sm), sh = d::LevelSize(source->GetDeviceHeight(), sm);
    // 64-bit sums: large positive values must not wrap into range.
    if (int64_t(y) + h > sh || int64_t(x) + w > sw || x > sw || y > sh)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with region not fitting in source element (srcX %i, srcY "
                            "%i, srcWidth %i, srcHeight %i, srcMip %i)",
                            x, y, w, h, sm);
        return false;
    }
    const int32_t dw = d::LevelSize(destination->GetDeviceWidth(), dm),
                  dh = d::LevelSize(destination->GetDeviceHeight(), dm);
    if (int64_t(dy) + h > dh || int64_t(dx) + w > dw || dx > dw || dy > dh)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, sid,
                            "Graphics.CopyTexture called with region not fitting in destination element (dstX %i, "
                            "dstY %i, srcWidth %i, srcHeight %i, dstMip %i)",
                            dx, dy, w, h, dm);
        return false;
    }
    const bool depth = d::IsDepthTexture(source);
    if (depth && !(w == sw && h == sh && dx == 0 && dy == 0))
    {
        WriteLogEntry("Graphics.CopyTexture called with depth resource with region not fitting whole subresource", 0,
                      __FILE__, __LINE__, kLogModeError, sid);
        return false;
    }
    int32_t sf = 0, df = 0;
    uint8_t* sp = d::ElementData(source, se, sf);
    uint8_t* dp = d::ElementData(destination, de, df);
    if (sp != nullptr && dp != nullptr)
    {
        if (IsCompressedFormat(sf))
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, sid,
                                "Graphics.CopyTexture with a region will not copy readable texture data for "
                                "compressed formats (source texture format %i)",
                                sf);
        else if (IsCompressedFormat(df))
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, destination->GetInstanceID(),
                                "Graphics.CopyTexture with a region will not copy readable texture data for "
                                "compressed formats (destination texture format %i)",
                                df);
        else
        {
            // The readable images can be smaller than the device's: the copy is clipped to both.
            const int32_t slw = d::LevelSize(source->GetDataWidth(), sm), slh = d::LevelSize(source->GetDataHeight(), sm);
            const int32_t dlw = d::LevelSize(destination->GetDataWidth(), dm),
                          dlh = d::LevelSize(destination->GetDataHeight(), dm);
            const int32_t cw = std::min({w, slw - x, dlw - dx});
            const int32_t ch = std::min({h, slh - y, dlh - dy});
            const TextureImageData* sdata = static_cast<Texture2D*>(source)->GetImageData();
            const TextureImageData* ddata = static_cast<Texture2D*>(destination)->GetImageData();
            const uint64_t so = d::LevelOffset(source->GetDataWidth(), source->GetDataHeight(), sf, sm);
            const uint64_t dof = d::LevelOffset(destination->GetDataWidth(), destination->GetDataHeight(), df, dm);
            const bool inside = so + ComputeMipLevelSize(source->GetDataWidth(), source->GetDataHeight(), sf, sm) <=
                                    uint64_t(sdata->imageSize) &&
                                dof + ComputeMipLevelSize(destination->GetDataWidth(), destination->GetDataHeight(),
                                                          df, dm) <= uint64_t(ddata->imageSize);
            if (cw > 0 && ch > 0 && inside)
            {
                ImageReference sv(slw, slh, GetRowBytesFromWidthAndFormat(slw, sf), sf, sp + so);
                ImageReference dv(dlw, dlh, GetRowBytesFromWidthAndFormat(dlw, df), df, dp + dof);
                ImageReference dsub = dv.ClipImage(dx, dy, cw, ch);
                dsub.BlitImage(sv.ClipImage(x, y, cw, ch), 0);
            }
        }
    }
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return true;
    if (depth)
        device->CopyTextureElement(source->GetTextureID(), se, sm, destination->GetTextureID(), de, dm);
    else
        device->CopyTextureRegion(source->GetTextureID(), se, sm, x, y, w, h, destination->GetTextureID(), de, dm, dx,
                                  dy);
    return true;
}

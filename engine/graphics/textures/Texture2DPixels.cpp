// Texture2D's CPU pixel access: texel and block reads and writes, read-back of the active
// render target, resizing and applying. Coordinates and rectangles come from scripts: every
// access goes through the level's bounds (TexelAccess.h, Image.h) before touching memory.
#include <cstring>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"

namespace texture2dpixels_detail
{
const char* const kNotReadable = "Texture '%s' is not readable, the texture memory can not be accessed from scripts. "
                                 "You can make the texture readable in the Texture Import Settings.";
const char* const kUnsupportedWrite =
    "Unsupported texture format - needs to be ARGB32, RGBA32, RGB24, Alpha8 or one of float formats";

ColorRGBAf White()
{
    return ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
}

int32_t MipSide(int32_t side, int32_t mip)
{
    const int32_t s = mip >= 31 ? 0 : side >> mip;
    return s < 1 ? 1 : s;
}

// 32-bit colours into a level the blitter has no route to (RGB9e5): the texel codec writes them,
// so the 32-bit calls store what SetPixels stores.
void WriteColors32ThroughCodec(const ImageReference& view, int32_t x, int32_t y, int32_t w, int32_t h,
                               const ColorRGBA32* colors)
{
    std::vector<ColorRGBAf> floats(size_t(w) * size_t(h));
    for (size_t i = 0; i < floats.size(); ++i)
        floats[i] = ColorRGBAf(colors[i].r / 255.0f, colors[i].g / 255.0f, colors[i].b / 255.0f, colors[i].a / 255.0f);
    SetPixelsToImage(view.GetImageData(), view.GetWidth(), view.GetHeight(), view.GetFormat(), x, y, w, h,
                     int64_t(floats.size()), floats.data());
}
} // namespace texture2dpixels_detail

bool IsReadPixelsFormatSupported(int32_t format, int32_t renderer)
{
    switch (format)
    {
    case kTexFormatRGB24:
    case kTexFormatRGBA32:
    case kTexFormatARGB32:
    case kTexFormatARGBFloat:
    case kTexFormatRGBAHalf:
    case kTexFormatRGBAFloat:
        return true;
    case kTexFormatAlpha8:
        return renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3 || renderer == kGfxRendererMetal;
    default:
        return false;
    }
}

bool Texture2D::CheckPixelAccess()
{
    char message[512];
    if (m_ImageData != nullptr)
    {
        if (m_ImageData->width != 0 && m_ImageData->height != 0)
            return true;
        std::snprintf(message, sizeof(message), "Texture '%s' is degenerate (dimensions %dx%d)", GetName(),
                      m_ImageData->width, m_ImageData->height);
    }
    else if (m_IsReadable)
        std::snprintf(message, sizeof(message), "Texture '%s' has no data", GetName());
    else
        std::snprintf(message, sizeof(message), texture2dpixels_detail::kNotReadable, GetName());
    LogOnce(message, kLogModeError, GetInstanceID());
    return false;
}

void Texture2D::SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color)
{
    if (!CheckPixelAccess())
        return;
    if (image < 0 || image >= m_ImageData->imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "SetPixel called on an undefined image (valid values are 0 - %d",
                            m_ImageData->imageCount - 1);
        return;
    }
    ImageReference view;
    if (!GetWriteImageReference(view, image, 0))
    {
        WriteLogEntry(IsCompressedFormat(m_ImageData->format) ? texture2dpixels_detail::kUnsupportedWrite
                                                                : "Unable to retrieve image reference",
                      0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    const int32_t f = view.GetFormat();
    if (f == kTexFormatR16 || f == kTexFormatYUY2 || f == kTexFormatRG16 || f == kTexFormatR8)
    {
        WriteLogEntry(texture2dpixels_detail::kUnsupportedWrite, 0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    view.SetPixel(x, y, GetWrapModeU() != 0, GetWrapModeV() != 0, color);
}

ColorRGBAf Texture2D::GetPixel(int32_t image, int32_t x, int32_t y)
{
    if (!CheckPixelAccess())
        return texture2dpixels_detail::White();
    if (image < 0 || image >= m_ImageData->imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "GetPixel called on an undefined image (valid values are 0 - %d",
                            m_ImageData->imageCount - 1);
        return texture2dpixels_detail::White();
    }
    const TextureImageData& d = *m_ImageData;
    return GetPixelFromImage(d.GetLevelData(image, 0), d.width, d.height, d.format, GetWrapModeU(), GetWrapModeV(),
                             x, y);
}

ColorRGBAf Texture2D::GetPixelBilinear(int32_t image, float u, float v)
{
    if (!CheckPixelAccess())
        return texture2dpixels_detail::White();
    if (image < 0 || image >= m_ImageData->imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "GetPixelBilinear called on an undefined image (valid values are 0 - %d",
                            m_ImageData->imageCount - 1);
        return texture2dpixels_detail::White();
    }
    const TextureImageData& d = *m_ImageData;
    return GetPixelBilinearFromImage(d.GetLevelData(image, 0), d.width, d.height, d.format, GetWrapModeU(),
                                     GetWrapModeV(), u, v);
}

void Texture2D::SetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t colorCount,
                          const ColorRGBAf* colors, int32_t mip, int32_t image)
{
    if (blockWidth == 0 || blockHeight == 0)
        return;
    if (!CheckPixelAccess())
        return;
    if (mip < 0 || mip >= m_ImageData->mipCount)
    {
        WriteLogEntry("Invalid mip level", 0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    if (image < 0 || image >= m_ImageData->imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "SetPixels called on an undefined image (valid values are 0 - %d",
                            m_ImageData->imageCount - 1);
        return;
    }
    UnshareTextureData();
    const TextureImageData& d = *m_ImageData;
    uint8_t* level = d.GetLevelData(image, mip);
    if (level == nullptr)
        return;
    SetPixelsToImage(level, texture2dpixels_detail::MipSide(d.width, mip), texture2dpixels_detail::MipSide(d.height, mip),
                     d.format, x, y, blockWidth, blockHeight, colorCount, colors);
}

bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                          ColorRGBAf* colors, int32_t image)
{
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    if (!CheckPixelAccess())
        return false;
    if (mip < 0 || mip >= m_ImageData->mipCount)
    {
        WriteLogEntry("Invalid mip level", 0, "", 0, kLogModeError, GetInstanceID());
        return false;
    }
    if (image < 0 || image >= m_ImageData->imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "GetPixels called on an undefined image (valid values are 0 - %d",
                            m_ImageData->imageCount - 1);
        return false;
    }
    const TextureImageData& d = *m_ImageData;
    const uint8_t* level = d.GetLevelData(image, mip);
    if (level == nullptr)
        return false;
    return GetPixelsFromImage(level, texture2dpixels_detail::MipSide(d.width, mip),
                              texture2dpixels_detail::MipSide(d.height, mip), d.format, x, y, blockWidth, blockHeight,
                              colors);
}

bool Texture2D::GetPixelBlock32(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                                ColorRGBA32* colors, int32_t image)
{
    if (blockWidth == 0 || blockHeight == 0)
        return true;
    if (!CheckPixelAccess())
        return false;
    if (mip < 0 || mip >= m_ImageData->mipCount)
    {
        WriteLogEntry("Invalid mip level", 0, "", 0, kLogModeError, GetInstanceID());
        return false;
    }
    if (image < 0 || image >= m_ImageData->imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "GetPixels called on an undefined image (valid values are 0 - %d",
                            m_ImageData->imageCount - 1);
        return false;
    }
    const TextureImageData& d = *m_ImageData;
    const uint8_t* level = d.GetLevelData(image, mip);
    if (level == nullptr)
        return false;
    return GetPixels32FromImage(level, texture2dpixels_detail::MipSide(d.width, mip),
                                texture2dpixels_detail::MipSide(d.height, mip), d.format, x, y, blockWidth, blockHeight,
                                colors);
}

void Texture2D::SetPixels32(int32_t mip, const ColorRGBA32* colors, int32_t colorCount)
{
    ImageReference view;
    if (!GetWriteImageReference(view, 0, mip))
        return;
    if (colors == nullptr || int64_t(colorCount) != int64_t(view.GetWidth()) * view.GetHeight())
    {
        WriteLogEntry("SetPixels32 called with invalid number of pixels in the array", 0, "", 0, kLogModeError,
                      GetInstanceID());
        return;
    }
    if (!CanRemapFormats(kTexFormatRGBA32, view.GetFormat()))
    {
        texture2dpixels_detail::WriteColors32ThroughCodec(view, 0, 0, view.GetWidth(), view.GetHeight(), colors);
        return;
    }
    const ImageReference source(view.GetWidth(), view.GetHeight(), view.GetWidth() * 4, kTexFormatRGBA32,
                                const_cast<ColorRGBA32*>(colors));
    view.BlitImage(source, 0);
}

void Texture2D::SetPixelBlock32(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                                const ColorRGBA32* colors)
{
    if (blockWidth <= 0 || blockHeight <= 0)
        return;
    ImageReference view;
    if (!GetWriteImageReference(view, 0, mip))
        return;
    if (colors == nullptr || x < 0 || y < 0 || int64_t(x) + blockWidth > view.GetWidth() ||
        int64_t(y) + blockHeight > view.GetHeight())
    {
        WriteLogEntry("SetPixels32 called with invalid number of pixels in the array", 0, "", 0, kLogModeError,
                      GetInstanceID());
        return;
    }
    if (!CanRemapFormats(kTexFormatRGBA32, view.GetFormat()))
    {
        texture2dpixels_detail::WriteColors32ThroughCodec(view, x, y, blockWidth, blockHeight, colors);
        return;
    }
    const ImageReference source(blockWidth, blockHeight, blockWidth * 4, kTexFormatRGBA32,
                                const_cast<ColorRGBA32*>(colors));
    view.BlitImage(x, y, source);
}

void Texture2D::ReadPixels(int32_t image, int32_t sourceX, int32_t sourceY, int32_t width, int32_t height,
                           int32_t destinationX, int32_t destinationY, bool flip, bool recalculateMips)
{
    const int32_t textureWidth = GetDataWidth(), textureHeight = GetDataHeight();
    if (destinationX < 0 || destinationY < 0 || destinationX >= textureWidth || destinationY >= textureHeight)
    {
        WriteLogEntry("Trying to read pixels out of bounds", 0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    if (width < 0 || height < 0)
    {
        WriteLogEntry("Negative read pixels rectangle width|height", 0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && !device->GetState().insideFrame && device->IsActiveRenderTargetBackBuffer())
        WriteLogEntry("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.",
                      0, "", 0, kLogModeError, GetInstanceID());
    const int32_t imageCount = m_ImageData != nullptr ? m_ImageData->imageCount : m_ImageCount;
    if (image < 0 || image >= imageCount)
    {
        WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                            "ReadPixels called on undefined image %d (valid values are 0 - %d", image,
                            imageCount - 1);
        return;
    }
    if (!IsReadPixelsFormatSupported(GetEffectiveFormat(), device != nullptr ? device->GetRenderer() : 0))
    {
        WriteLogEntry("Unsupported texture format for ReadPixels - needs to be RGBA32, ARGB32, RGB24, RGBAFloat or "
                      "RGBAHalf",
                      0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    ImageReference view;
    if (!GetWriteImageReference(view, image, 0))
    {
        WriteLogEntry("Unable to retrieve image reference", 0, "", 0, kLogModeError, GetInstanceID());
        return;
    }
    if (sourceX < 0)
    {
        width += sourceX;
        sourceX = 0;
    }
    if (sourceY < 0)
    {
        height += sourceY;
        sourceY = 0;
    }
    if (int64_t(destinationX) + width > textureWidth)
        width = textureWidth - destinationX;
    if (int64_t(destinationY) + height > textureHeight)
        height = textureHeight - destinationY;
    if (width <= 0 || height <= 0 || device == nullptr)
        return;
    device->ReadbackImage(view, sourceX, sourceY, width, height, destinationX, destinationY);
    if (flip)
    {
        ImageReference written = view.ClipImage(destinationX, destinationY, width, height);
        written.FlipImageY();
    }
    if (recalculateMips)
        RebuildMipMap();
}

bool Texture2D::ResizeWithFormat(int32_t width, int32_t height, int32_t format, bool mipmap)
{
    if (!m_IsReadable)
    {
        WriteLogEntry("Texture is not readable.", 0, "", 0, kLogModeError, GetInstanceID());
        return false;
    }
    if (IsCompressedFormat(format))
    {
        WriteLogEntry("Can't resize to a compressed texture format", 0, "", 0, kLogModeError, GetInstanceID());
        return false;
    }
    return InitTexture(width, height, format, mipmap ? kTextureCreateMipMaps : 0, 1, -1, 0);
}

void Texture2D::Compress(bool)
{
    // No run-time compressor: a readable texture keeps its format.
    if (m_IsReadable)
        return;
    WriteLogEntryFormat(0, "", 0, kLogModeError, GetInstanceID(),
                        "Texture '%s' is not readable, Compress will not work. You can make the texture readable in "
                        "the Texture Import Settings.",
                        GetName());
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    if (makeNoLongerReadable)
    {
        m_IsReadable = false;
        m_Pinned = true;
    }
    if (IsCompressedFormat(GetEffectiveFormat()))
        UploadTexture();
    else
        UpdateImageData(updateMipmaps);
}

bool Texture2D::LoadRawTextureData(const void* bytes, uint64_t count)
{
    if (m_ImageData == nullptr)
        return true;
    const uint64_t imageBytes = uint64_t(m_ImageData->imageSize);
    if (count < imageBytes || (bytes == nullptr && imageBytes != 0))
        return false;
    UnshareTextureData();
    if (m_ImageData->pixels == nullptr || m_ImageData->pixelBytes < imageBytes)
        return false;
    if (imageBytes != 0)
        std::memcpy(m_ImageData->pixels, bytes, size_t(imageBytes));
    return true;
}

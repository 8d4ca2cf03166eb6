#pragma once
// Texture format numbers (stored in serialized textures) and their pure properties: classes,
// bytes per pixel, sizes on the device, filtering limits and the device format. Format
// numbers come from asset data: every query answers numbers outside its tables as "no
// format" (false, 0 bytes, device format 0) instead of reading past a table.
#include <cstdint>

struct GLTextureSettings;

typedef int32_t TextureFormat;
typedef int32_t RenderTextureFormat;

enum TextureFormatId : int32_t
{
    kTexFormatNone = 0,
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatR16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatRGBA4444 = 13,
    kTexFormatBGRA32 = 14,
    kTexFormatRHalf = 15,
    kTexFormatRGHalf = 16,
    kTexFormatRGBAHalf = 17,
    kTexFormatRFloat = 18,
    kTexFormatRGFloat = 19,
    kTexFormatRGBAFloat = 20,
    kTexFormatYUY2 = 21,
    kTexFormatRGB9e5Float = 22,
    kTexFormatRGBFloat = 23,
    kTexFormatRG16 = 62,
    kTexFormatR8 = 63,
    kTexFormatABGR32 = 1000,
    kTexFormatLuminance8 = 1001,
    kTexFormatARGB1555 = 1002,
};

// What the texture format functions need to know of the device. The back ends fill it with
// the graphics capabilities; the defaults describe a device without limits.
struct TextureFormatDeviceCaps
{
    int32_t npotSupport = 2;                 // 0 none, 1 restricted, 2 full
    bool compressedTexturesRequirePOT = false;
    bool hasHalfFloatFiltering = true;
    bool hasFloatFiltering = true;
    bool hasDepthFiltering = true;
};
TextureFormatDeviceCaps& GetTextureFormatDeviceCaps();

bool IsValidTextureFormat(TextureFormat format);
bool IsCompressedFormat(TextureFormat format);
bool IsBlock4x4Format(TextureFormat format);
bool IsHalfFormat(TextureFormat format);
bool IsFloatFormat(TextureFormat format);
// Formats that need the device's per-format support to be created (15-22).
bool IsDeviceSupportRequiredFormat(TextureFormat format);

int32_t GetBytesFromTextureFormat(TextureFormat format);
// Saturated to the int range for widths whose rows do not fit it.
int32_t GetRowBytesFromWidthAndFormat(int32_t width, TextureFormat format);
int32_t GetTextureFormatExtraBytes(TextureFormat format);
int32_t GetTextureSizeAlignment(TextureFormat format);
// The decompression minimum size: the smallest width and height a decompressed level is given.
int32_t GetTextureFormatBlockSize(TextureFormat format);

bool IsNPOTSupported(bool hasMips);
int32_t GetDeviceTextureSize(int32_t size, bool hasMips, TextureFormat format);
int32_t GetMipLevelDistance(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);
void ForceFilteringForFormat(GLTextureSettings& settings, TextureFormat format);
void ForceFilteringForRenderTextureFormat(GLTextureSettings& settings, RenderTextureFormat format);
// The graphics device format; colour space 1 (sRGB) takes the sRGB entry when there is one.
uint32_t GetDeviceFormat(TextureFormat format, int32_t colorSpace);

// Predicates of the image, render-texture and camera code.
bool TextureFormatHasAlpha(TextureFormat format);
inline bool HasAlphaTextureFormat(TextureFormat format)
{
    return TextureFormatHasAlpha(format);
}
bool IsHDRTextureFormat(TextureFormat format);
bool IsDepthRTFormat(RenderTextureFormat format);
bool IsHalfRTFormat(RenderTextureFormat format);
bool IsFloatRTFormat(RenderTextureFormat format);
bool IsHDRRTFormat(RenderTextureFormat format);
// Spare zeroed bytes after the pixels of every CPU image buffer.
int32_t GetImageBufferTailBytes();

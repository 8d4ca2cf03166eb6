// Graphics-format conversion, the decompression warnings and the dispatch to the software
// decoders.
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureFormat.h"

int32_t GetCompressedBlockEdge(int32_t format)
{
    if (format >= 48 && format <= 59)
    {
        static const int32_t kEdges[6] = {4, 5, 6, 8, 10, 12};
        return kEdges[(format - 48) % 6];
    }
    if (format == 30 || format == 31)
        return 8;
    if ((format >= 10 && format <= 12) || (format >= 24 && format <= 29) || (format >= 32 && format <= 36) ||
        (format >= 41 && format <= 47))
        return 4;
    return 0;
}

int32_t GetCompressedBlockBytes(int32_t format)
{
    if (GetCompressedBlockEdge(format) == 0)
        return 0;
    switch (format)
    {
    case 10: case 26: case 30: case 31: case 32: case 33: case 34: case 35: case 41: case 42: case 45: case 46:
        return 8;
    default:
        return 16;
    }
}

bool DecompressNativeTextureFormat(int32_t format, int32_t /*dstFormat*/, int32_t width, int32_t height,
                                   const uint8_t* src, int32_t dstWidth, int32_t dstHeight, uint8_t* dst,
                                   size_t srcBytes)
{
    switch (format)
    {
    case 30: case 31: case 32: case 33:
        DecodePVRTCImage(dst, src, width, height, dstWidth, dstHeight, format <= 31, srcBytes);
        return true;
    case 34: case 45:
        DecodeETC2RGBImage(dst, src, width, height, dstWidth, dstHeight, srcBytes);
        return true;
    case 46:
        DecodeETC2PunchthroughImage(dst, src, width, height, dstWidth, dstHeight, srcBytes);
        return true;
    case 47:
        DecodeETC2RGBA8Image(dst, src, width, height, dstWidth, dstHeight, srcBytes);
        return true;
    default:
        if (format >= 48 && format <= 59)
        {
            DecodeASTCImage(dst, src, width, height, dstWidth, dstHeight, GetCompressedBlockEdge(format), srcBytes);
            return true;
        }
        return false;
    }
}

bool NeedsSoftwareDecompression(int32_t format)
{
    if (!IsCompressedFormat(format) || format < 0 || format >= kTextureFormatCount)
        return false;
    return !GetGraphicsCaps().supportsTextureFormat[format];
}

void WarnSoftwareDecompression(int32_t format)
{
    // The whole texts, so each family's warning reads as printed.
    const char* text = nullptr;
    if (format >= 10 && format <= 12)
        text = "WARNING: DXT texture format is not supported, decompressing texture\n";
    else if (format >= 30 && format <= 33)
        text = "WARNING: PVRTC texture format is not supported, decompressing texture\n";
    else if (format == 34)
        text = "WARNING: ETC texture format is not supported, decompressing texture\n";
    else if (format == 35 || format == 36)
        text = "WARNING: ATC texture format is not supported, decompressing texture\n";
    else if (format >= 41 && format <= 44)
        text = "WARNING: EAC texture format is not supported, decompressing texture\n";
    else if (format >= 45 && format <= 47)
        text = "WARNING: ETC2 texture format is not supported, decompressing texture\n";
    else if (format >= 48 && format <= 59)
        text = "WARNING: ASTC texture format is not supported, decompressing texture\n";
    else if (format == 24 || format == 25)
        text = "WARNING: BC6H/BC7 texture format is not supported, decompressing texture\n";
    else if (format == 26 || format == 27)
        text = "WARNING: BC4/BC5 texture format is not supported, decompressing texture\n";
    else if (format == 28 || format == 29)
        text = "WARNING: Crunch texture format is not supported, decompressing texture\n";
    if (text != nullptr)
        ConsolePrintf("%s", text);
    else
        ConsolePrintf("WARNING: Compressed texture format (%d) is not supported, decompressing texture\n", format);
}

void WarnDecompressingGfxFormat(GfxFormat format)
{
    ConsolePrintf("WARNING: %s format is not supported, decompressing texture\n",
                  GetGfxFormatDescription(format).c_str());
}

void ConvertGfxFormatImage(GfxFormat srcFormat, const void* src, GfxFormat dstFormat, void* dst, int32_t width,
                           int32_t height, int32_t depth, size_t sourceBytes)
{
    const GfxFormatDesc& d = GetGfxFormatDesc(dstFormat);
    const int64_t rowBytes = d.blockWidth == 0 ? 0 : int64_t(width) * d.blockSize / d.blockWidth;
    if (rowBytes > INT32_MAX || rowBytes < 0)
        return;
    ConvertGfxFormatImageWithPitch(srcFormat, src, dstFormat, dst, int32_t(rowBytes), width, height, depth,
                                   sourceBytes);
}

void ConvertGfxFormatImageWithPitch(GfxFormat srcFormat, const void* src, GfxFormat dstFormat, void* dst,
                                    int32_t dstRowBytes, int32_t width, int32_t height, int32_t depth,
                                    size_t sourceBytes)
{
    const int32_t srcTex = int32_t(GfxFormatToTextureFormat(srcFormat));
    const int32_t dstTex = int32_t(GfxFormatToTextureFormat(dstFormat));
    if (IsCompressedGfxFormat(srcFormat))
    {
        // One slice, into RGBA8 rows of `width` texels.
        DecompressNativeTextureFormat(srcTex, dstTex, width, height, static_cast<const uint8_t*>(src), width, height,
                                      static_cast<uint8_t*>(dst), sourceBytes);
        return;
    }
    const uint64_t srcSlice = ComputeGfxFormatImageSize(width, height, srcFormat);
    const uint64_t dstSlice = ComputeGfxFormatImageSize(width, height, dstFormat);
    if (depth < 1 || src == nullptr || dst == nullptr)
        return;
    const GfxFormatDesc& s = GetGfxFormatDesc(srcFormat);
    const int64_t srcRowBytes = s.blockWidth == 0 ? 0 : int64_t(width) * s.blockSize / s.blockWidth;
    if (srcRowBytes > INT32_MAX || srcRowBytes < 0)
        return;
    const uint8_t* sp = static_cast<const uint8_t*>(src);
    uint8_t* dp = static_cast<uint8_t*>(dst);
    for (int32_t slice = 0; slice < depth; ++slice)
    {
        const ImageReference srcView(width, height, int32_t(srcRowBytes), srcTex, const_cast<uint8_t*>(sp));
        const ImageReference dstView(width, height, dstRowBytes, dstTex, dp);
        if (srcView.GetImageData() != nullptr && dstView.GetImageData() != nullptr)
            RemapImage(srcView, dstView, 0);
        sp += srcSlice;
        dp += dstSlice;
    }
}

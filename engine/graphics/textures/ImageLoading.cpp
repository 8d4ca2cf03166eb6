#include "engine/graphics/textures/ImageLoading.h"

#include <algorithm>
#include <cstring>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/PictureBounds.h"
#include "engine/files/FileSystem.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/MipMap.h"
#include "engine/graphics/textures/TexelAccess.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/Type.h"

namespace imageloading_detail
{
struct ErrorImage
{
    uint8_t pixels[8 * 8 * 3];
};

// Red columns per stored row (bottom first): a red question mark on white.
constexpr ErrorImage MakeErrorImage()
{
    ErrorImage image{};
    const uint8_t redMask[8] = {0x18, 0x18, 0x00, 0x18, 0x30, 0x66, 0x66, 0x3C};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const bool red = (redMask[y] >> x & 1) != 0;
            uint8_t* p = image.pixels + (y * 8 + x) * 3;
            p[0] = 0xFF;
            p[1] = red ? 0x00 : 0xFF;
            p[2] = red ? 0x00 : 0xFF;
        }
    return image;
}
constexpr ErrorImage kErrorImage = MakeErrorImage();

bool IsLoadCompressedFormat(int32_t format)
{
    return format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5;
}

template <typename Decoder>
bool LoadWithDecoder(Texture2D& texture, const void* data, uint64_t size, bool decodeToBuffer, int32_t format,
                     dynamic_array<uint8_t>& buffer)
{
    Decoder decoder;
    decoder.OpenMemory(data, size);
    // Bounded from the header, before the texture is sized: the texture's own bound (16384 a
    // side) lets a 32 KB file state gigabytes of pixels. Every load decodes into 32-bit pixels.
    if (!decoder.IsFailed() && !PictureFitsDecodedBound(decoder.GetWidth(), decoder.GetHeight()))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeWarning, texture.GetInstanceID(),
                            "A picture of %d x %d would decode into %.0f MB, past the %.0f MB a picture may take; "
                            "it is not loaded",
                            int(decoder.GetWidth()), int(decoder.GetHeight()),
                            double(uint64_t(decoder.GetWidth()) * uint64_t(decoder.GetHeight()) * 4) / 1048576.0,
                            double(kMaxDecodedPictureBytes) / 1048576.0);
        return false;
    }
    ImageReference view;
    if (!PrepareTextureForDecode(texture, decodeToBuffer ? kTexFormatDXT5 : format, decoder.GetWidth(),
                                 decoder.GetHeight(), decodeToBuffer, view, buffer))
        return false;
    decoder.Decode(view.GetImageData(), view.GetRowBytes(), 1, view.GetFormat());
    if (decoder.IsFailed())
    {
        buffer.clear_dealloc();
        return false;
    }
    return true;
}
} // namespace imageloading_detail

const uint8_t* GetErrorImagePixels()
{
    return imageloading_detail::kErrorImage.pixels;
}

bool PrepareTextureForDecode(Texture2D& texture, int32_t format, int32_t width, int32_t height, bool decodeToBuffer,
                             ImageReference& view, dynamic_array<uint8_t>& buffer)
{
    const bool mips = (texture.GetCreationFlags() & kTextureCreateMipMaps) != 0 || texture.HasMipMap();
    const TextureImageData* data = texture.GetImageData();
    const bool reuse = data != nullptr && data->HasPixels() && texture.GetDataWidth() == width &&
                       texture.GetDataHeight() == height && texture.GetEffectiveFormat() == format;
    if (!reuse)
    {
        const int32_t flags = (mips ? kTextureCreateMipMaps : 0) | kTextureCreateNoFill;
        if (!texture.InitTexture(width, height, format, flags, 1, -1, 0))
            return false;
    }
    if (!decodeToBuffer)
        return texture.GetWriteImageReference(view, 0, 0);

    if (width < 0 || height < 0 || uint64_t(uint32_t(width)) * uint64_t(uint32_t(height)) > UINT32_MAX)
        return false;
    uint64_t bytes;
    if (mips)
    {
        const int32_t levels = int32_t(ComputeMipLevelCount(uint32_t(width), uint32_t(height), 1));
        uint64_t total = 0;
        for (int32_t i = 0; i < levels; ++i)
        {
            total += ComputeMipmapSize(std::max(width >> i, 1), std::max(height >> i, 1), kTexFormatRGBA32);
            if (total > UINT32_MAX)
                return false;
        }
        bytes = ComputeMipChainSize(width, height, kTexFormatRGBA32, levels);
    }
    else
        bytes = ComputeMipmapSize(width, height, kTexFormatRGBA32);
    if (bytes > UINT32_MAX || int64_t(width) * 4 > INT32_MAX)
        return false;
    buffer.reserve(size_t(bytes));
    buffer.resize_uninitialized(size_t(bytes));
    view = ImageReference(width, height, width * 4, kTexFormatRGBA32, buffer.data());
    return true;
}

bool LoadJpegIntoTexture(Texture2D& texture, const void* data, uint64_t size, bool decodeToBuffer, int32_t format,
                         dynamic_array<uint8_t>& buffer)
{
    return imageloading_detail::LoadWithDecoder<JpegDecoder>(texture, data, size, decodeToBuffer, format, buffer);
}

bool LoadPngIntoTexture(Texture2D& texture, const void* data, uint64_t size, bool decodeToBuffer, int32_t format,
                        dynamic_array<uint8_t>& buffer)
{
    return imageloading_detail::LoadWithDecoder<PngDecoder>(texture, data, size, decodeToBuffer, format, buffer);
}

bool LoadImageIntoTexture(Texture2D& texture, const void* data, uint64_t size, int32_t compressRequest,
                          bool markNonReadable)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    const bool decodeToBuffer = compressRequest != 0 && GetGraphicsCaps().supportsTextureFormat[kTexFormatDXT5];
    texture.UnshareTextureData();
    bool decoded = false;
    if (data != nullptr && size != 0)
    {
        const uint8_t first = *static_cast<const uint8_t*>(data);
        if (first == 0xFF)
            decoded = LoadJpegIntoTexture(texture, data, size, decodeToBuffer, kTexFormatRGB24, buffer);
        else if (first == 0x89)
            decoded = LoadPngIntoTexture(texture, data, size, decodeToBuffer, kTexFormatARGB32, buffer);
    }
    if (!decoded)
    {
        if (!texture.InitTexture(8, 8, kTexFormatRGB24, 0, 1, -1, 0))
            return false;
        texture.UnshareTextureData();
        TextureImageData* image = texture.GetImageData();
        if (image == nullptr || !image->HasPixels() || image->GetDataSize() < sizeof(imageloading_detail::kErrorImage))
            return false;
        std::memcpy(image->pixels, GetErrorImagePixels(), sizeof(imageloading_detail::kErrorImage.pixels));
    }
    if (imageloading_detail::IsLoadCompressedFormat(texture.GetEffectiveFormat()))
        return false;
    buffer.clear_dealloc();
    if (markNonReadable)
    {
        texture.SetIsReadable(false);
        texture.SetPinned(true);
    }
    return true;
}

bool LoadImageAndApply(Texture2D& texture, const void* data, uint64_t size, int32_t compressRequest,
                       bool markNonReadable)
{
    if (!LoadImageIntoTexture(texture, data, size, compressRequest, markNonReadable))
        return false;
    if (imageloading_detail::IsLoadCompressedFormat(texture.GetEffectiveFormat()))
        texture.UpdateImageDataDontTouchMipmap();
    else
        texture.UpdateImageData(true);
    return true;
}

Texture2D* CreateTextureFromImageData(const void* data, uint64_t size, bool markNonReadable)
{
    Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    Texture2D* texture = static_cast<Texture2D*>(object);
    texture->Reset();
    texture->SetStoredColorSpaceNoApply(1);
    const int32_t request = imageloading_detail::IsLoadCompressedFormat(texture->GetEffectiveFormat()) ? 2 : 0;
    if (!LoadImageIntoTexture(*texture, data, size, request, markNonReadable))
    {
        DeleteObject(texture);
        return nullptr;
    }
    return texture;
}

bool EncodeImageToPNG(const ImageReference& image, dynamic_array<uint8_t>& output)
{
    const int32_t target = HasAlphaTextureFormat(image.GetFormat()) ? kTexFormatRGBA32 : kTexFormatRGB24;
    Image converted;
    const ImageReference* source = &image;
    if (image.GetFormat() != target)
    {
        converted.ReformatImage(image.GetWidth(), image.GetHeight(), target, true);
        // The checked blit: a format nothing converts fails here instead of exporting a
        // picture of the converted image's own fill.
        if (converted.GetImageData() == nullptr || !BlitLevelInto(converted, image, 0))
            return false;
        source = &converted;
    }
    if (source->GetImageData() == nullptr)
        return false;
    output.reserve(4096);
    const int32_t channels = target == kTexFormatRGBA32 ? 4 : 3;
    // A stream cut short by a library error is not a PNG file, whatever was written.
    const int32_t encoded = EncodePNG(source->GetImageData(), source->GetWidth(), source->GetHeight(),
                                      source->GetRowBytes(), channels, &output, AppendToByteArray);
    return encoded != 0 && output.size() != 0;
}

bool WritePNGFile(const ImageReference& image, const char* path)
{
    if (path == nullptr)
        return false;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (!EncodeImageToPNG(image, bytes))
        return false;
    return WriteBytesToFile(bytes.data(), bytes.size(), core::string(path));
}

bool StoreScreenShotPNG(const ImageReference& image, const char* path)
{
    // The earlier picture of the name stays until this one is written whole.
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    if (path != nullptr && EncodeImageToPNG(image, bytes) &&
        ReplaceFileWithBytes(bytes.data(), bytes.size(), core::string(path)))
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "Failed to store screen shot (%s)",
                        path != nullptr ? path : "");
    return false;
}

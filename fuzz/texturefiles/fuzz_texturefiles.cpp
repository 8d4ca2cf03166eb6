// Input: one selector byte, then the image bytes. Selector bit 0 marks the texture non-readable,
// bit 1 asks for the compressed path (with the device said to support it), bits 2-4 pick the
// layout the decoders are asked for on their own, bit 5 flips the rows.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/imagefile/ImageDecoders.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/Object.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/Type.h"
#include "engine/object/TypeRegistry.h"

namespace fuzztexturefiles_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
}

const int32_t kLayouts[8] = {kTexFormatRGBA32, kTexFormatARGB32, kTexFormatBGRA32, kTexFormatRGB24,
                             kTexFormatBGR24,  kTexFormatRGB565, kTexFormatRGBA32, kTexFormatARGB32};

// The harness bounds what it allocates itself; the engine path bounds its own sides.
const int64_t kMaxHarnessPixels = int64_t(2048) * 2048;

template <typename Decoder>
void DecodeAlone(const uint8_t* data, size_t size, int32_t format, int32_t flip)
{
    Decoder decoder;
    decoder.OpenMemory(data, size);
    if (decoder.IsFailed())
        return;
    const int64_t pixels = int64_t(decoder.GetWidth()) * decoder.GetHeight();
    if (decoder.GetWidth() <= 0 || decoder.GetHeight() <= 0 || pixels > kMaxHarnessPixels)
        return;
    const int32_t rowBytes = decoder.GetWidth() * 4;
    std::vector<uint8_t> buffer(size_t(pixels) * 4);
    decoder.Decode(buffer.data(), rowBytes, flip, format);
}
} // namespace fuzztexturefiles_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace d = fuzztexturefiles_detail;
    if (size < 1)
        return 0;
    d::InitializeOnce();
    const uint8_t selector = data[0];
    const uint8_t* bytes = data + 1;
    const size_t count = size - 1;

    GetGraphicsCaps().supportsTextureFormat[kTexFormatDXT5] = (selector & 2) != 0;
    Object* object = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    Texture2D* texture = static_cast<Texture2D*>(object);
    texture->Reset();
    LoadImageIntoTexture(*texture, bytes, count, (selector & 2) != 0 ? 2 : 0, (selector & 1) != 0);
    const TextureImageData* image = texture->GetImageData();
    if (image != nullptr && image->HasPixels() &&
        (image->format == kTexFormatARGB32 || image->format == kTexFormatRGB24))
    {
        const int32_t channels = image->format == kTexFormatRGB24 ? 3 : 4;
        dynamic_array<uint8_t> encoded(kMemTempAlloc);
        if (EncodePNG(image->pixels, image->width, image->height, image->width * channels, channels, &encoded,
                      AppendToByteArray) != 0)
        {
            PngDecoder back;
            back.OpenMemory(encoded.data(), encoded.size());
            if (back.GetWidth() != image->width || back.GetHeight() != image->height)
                __builtin_trap();
        }
    }
    DeleteObject(texture);

    const int32_t format = d::kLayouts[(selector >> 2) & 7];
    const int32_t flip = (selector >> 5) & 1;
    if (count != 0 && bytes[0] == 0xFF)
        d::DecodeAlone<JpegDecoder>(bytes, count, format, flip);
    else
        d::DecodeAlone<PngDecoder>(bytes, count, format, flip);
    return 0;
}

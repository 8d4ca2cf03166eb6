#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"

#include "engine/graphics/textures/ImageLoading.h"
#include "engine/graphics/textures/ScreenCaptureRequest.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/bindings/TextureBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace texturescriptingcalls_detail
{
ImageConversionLoadFunction g_LoadImage = nullptr;
}

void SetImageConversionLoadFunction(ImageConversionLoadFunction function)
{
    texturescriptingcalls_detail::g_LoadImage = function;
}

bool ImageConversionLoadImage(managed::Object* texture, managed::Array* data, bool markNonReadable)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(texture));
    if (native == nullptr || !native->Is<Texture2D>())
        ScriptingRaiseNullReferenceForMissingObject();
    Texture2D& target = *static_cast<Texture2D*>(native);
    const int32_t format = target.GetEffectiveFormat();
    const int32_t compress = format == kTexFormatDXT1 || format == kTexFormatDXT3 || format == kTexFormatDXT5 ? 2 : 0;
    const void* bytes = data != nullptr ? data->GetData() : nullptr;
    const uint64_t size = data != nullptr ? data->GetLength() : 0;
    if (texturescriptingcalls_detail::g_LoadImage != nullptr)
        return texturescriptingcalls_detail::g_LoadImage(target, bytes, size, compress, markNonReadable);
    return LoadImageAndApply(target, bytes, size, compress, markNonReadable);
}

void ScreenCaptureCaptureScreenshot(managed::String* fileName, int32_t superSize)
{
    RequestScreenCapture(ScriptingStringToCoreString(fileName), superSize);
}

void RegisterTextureScriptingCalls()
{
    managed::RegisterTypedInternalCall("QuarnEngine.ImageConversion::LoadImage", &ImageConversionLoadImage);
    managed::RegisterTypedInternalCall("QuarnEngine.ScreenCapture::CaptureScreenshot",
                                       &ScreenCaptureCaptureScreenshot);
    RegisterTextureBindings();
}

#pragma once
// Registers the internal calls "QuarnEngine.ImageConversion::LoadImage" and
// "QuarnEngine.ScreenCapture::CaptureScreenshot" and the texture classes' calls (TextureBindings.h)
// (run by RegisterTextureClasses; registering
// again replaces the same entries).
#include <cstdint>

namespace managed
{
class Object;
class Array;
class String;
} // namespace managed

class Texture2D;

void RegisterTextureScriptingCalls();

// What "LoadImage" hands the texture module (texture, bytes, length, compress argument,
// mark-non-readable); null (the default) is LoadImageAndApply. Tests see the arguments.
typedef bool (*ImageConversionLoadFunction)(Texture2D& texture, const void* data, uint64_t size, int32_t compress,
                                             bool markNonReadable);
void SetImageConversionLoadFunction(ImageConversionLoadFunction function);

// The calls' bodies, for tests.
bool ImageConversionLoadImage(managed::Object* texture, managed::Array* data, bool markNonReadable);
void ScreenCaptureCaptureScreenshot(managed::String* fileName, int32_t superSize);

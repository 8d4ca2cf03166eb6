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

void RegisterTextureScriptingCalls();

// The calls' bodies, for tests.
bool ImageConversionLoadImage(managed::Object* texture, managed::Array* data, bool markNonReadable);
void ScreenCaptureCaptureScreenshot(managed::String* fileName, int32_t superSize);

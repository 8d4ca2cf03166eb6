#pragma once
// The world components' test world with the OpenGL ES device of a surfaceless EGL display (once
// per process, never torn down), the sample generator's shaders loaded from a file it writes,
// render textures to draw into and read back, and a camera whose image-effect chain is the one
// the camera's render path runs. Shared by the world's GLES tests and the post-effect benchmark.
#include <cstdint>
#include <string>
#include <vector>

class Camera;
class GameObject;
class Material;
class RenderTexture;
class Shader;
struct GlobalShaderState;

namespace worldglessupport
{
struct Pixel
{
    int r, g, b;
};

// The device and the shaders (after the world has started); false when the machine has no EGL
// display, with the reason.
bool Start(std::string& why);
// A sample shader from the shaders file the generator wrote (loaded once, listed by name).
::Shader* SampleShader(long long localID);
// A created colour render texture (ARGB32, no depth) of that size.
::RenderTexture* MakeTarget(int32_t width, int32_t height);
void Destroy(::RenderTexture* texture);
// The rectangle of the target cleared to the colour.
void Fill(::RenderTexture* target, int32_t x, int32_t y, int32_t w, int32_t h, float r, float g, float b);
Pixel PixelOf(::RenderTexture* target, int32_t x, int32_t y);
GlobalShaderState& State();
// Sets the built-in camera position the world shaders read (the camera's render sets it).
void SetCameraPosition(float x, float y, float z);
// A material blit of pass 0 with the material's shader.
void Blit(::RenderTexture* source, ::RenderTexture* destination, ::Material& material);
// Runs the camera's final image effects (its scripts' render-image callbacks, in component order)
// from source into destination, as the camera's render does at its end.
void RenderCameraEffects(::Camera& camera, ::RenderTexture* source, ::RenderTexture* destination);
// The effects the camera has attached.
size_t CameraEffectCount(::Camera& camera);
// Waits until the device has done every command issued so far.
void Finish();
} // namespace worldglessupport

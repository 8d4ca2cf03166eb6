#pragma once
// Grab passes: the bound target copied into a pooled temporary render texture ("GrabPass
// Temp") and published as a texture property. The pool, render textures and cameras are
// reached through GrabPassServices; with the null table every request fails and a grab pass
// does nothing.
#include <cstdint>
#include "engine/graphics/device/GfxDeviceTypes.h"

class RenderTexture;
class ShaderPropertySheet;
struct ShaderPassContext;

struct GrabPassServices
{
    void* (*getCurrentCamera)() = nullptr;
    // The active render texture (null: the camera's target).
    RenderTexture* (*getActiveRenderTexture)() = nullptr;
    RectInt (*getCameraPixelRect)(void* camera) = nullptr;
    int32_t (*getCameraColorFormat)(void* camera) = nullptr;
    int32_t (*getWidth)(RenderTexture* texture) = nullptr;
    int32_t (*getHeight)(RenderTexture* texture) = nullptr;
    RenderTexture* (*getTempBuffer)(int32_t width, int32_t height, int32_t depthFormat, int32_t colorFormat,
                                    uint32_t flags, int32_t colorSpace, int32_t antiAliasing) = nullptr;
    void (*releaseTempBuffer)(RenderTexture* texture) = nullptr;
    void (*setName)(RenderTexture* texture, const char* name) = nullptr;
    bool (*create)(RenderTexture* texture) = nullptr;
    void (*setTexelFlip)(RenderTexture* texture, bool flip) = nullptr;
    // Copies the rectangle of the bound target into the texture (clipped to it).
    void (*grabInto)(RenderTexture* texture, const RectInt& rect) = nullptr;
    void (*setFilterMode)(RenderTexture* texture, int32_t mode) = nullptr;
    // Sets the texture into the sheet under the name with scale (1, 1) and offset (0, 0).
    void (*setShaderProperty)(RenderTexture* texture, ShaderPropertySheet* sheet, int32_t nameId) = nullptr;
};
void SetGrabPassServices(const GrabPassServices& services);
const GrabPassServices& GetGrabPassServices();

namespace GrabPass
{
// The id of "_GrabTexture" (the default name).
int32_t GetDefaultGrabNameId();
RenderTexture* GetGrabTexture(void* camera, int32_t name, bool defaultName, bool grabNow, bool& reused);
void ApplyImmediate(int32_t name, const ShaderPassContext& context);
// The render loop's prepared grabs. The render loop's grab map is not there yet: without
// entries nothing happens.
void ApplyPrepared(int32_t name, const ShaderPassContext& context, void* grabMap);
// End of a camera's rendering: every grab texture goes back to the pool.
void ReleaseTextures();
// Forgets the textures without releasing them (graphics shutdown: the pool destroys them).
void ForgetTextures();
} // namespace GrabPass

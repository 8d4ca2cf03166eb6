#pragma once
// Grab passes: the bound target copied into a pooled temporary render texture ("GrabPass
// Temp") and published as a texture property. The pool, render textures and cameras are
// reached through GrabPassServices; with the null table every request fails and a grab pass
// does nothing.
#include <cstdint>
#include <map>
#include "engine/core/memory/STLAllocator.h"
#include "engine/graphics/device/GfxDeviceTypes.h"

class RenderTexture;
class ShaderPropertySheet;
struct ShaderPassContext;
namespace ShaderKit
{
class Pass;
}

// One prepared grab of a render loop's pass list: a sheet holding the grab texture under its
// name, the texture's colour surface, the rectangle to copy and the flags below.
struct GrabPassEntry
{
    ShaderPropertySheet* properties = nullptr;
    RenderSurfaceHandle colorSurface = nullptr;
    RectInt rect = {0, 0, 0, 0};
    uint32_t flags = 0;
};
enum GrabPassEntryFlags : uint32_t
{
    kGrabEntryDefaultName = 1, // "_GrabTexture": copied again at every pass
    kGrabEntryGrabbed = 2,     // a named texture already holds this frame's copy
};
// The render loop's grab map for one camera pass: the loop owns it, fills it with
// GrabPass::Prepare while it collects draws, hands it to ShaderKit::Pass::ApplyPass (or
// Material::SetPassWithShader / SharedMaterialData::ApplyPass) and empties it with
// GrabPass::DestroyMap.
struct GrabPassMap
{
    typedef std::map<int32_t, GrabPassEntry, std::less<int32_t>,
                     stl_allocator<std::pair<const int32_t, GrabPassEntry>, kMemShader, 16>>
        Entries;
    Entries entries;
};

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
    // The surface a grab copies into: the resolved one when multisampled, else the colour one.
    RenderSurfaceHandle (*getGrabSurface)(RenderTexture* texture) = nullptr;
    // The camera's grab rectangle: its target's full size when it renders single-pass stereo
    // into a target texture, else its screen rectangle.
    RectInt (*getCameraGrabRect)(void* camera) = nullptr;
    void (*clipRect)(RenderTexture* texture, RectInt& rect) = nullptr;
    // Copies the rectangle of the bound target into the surface, unclipped, no depth.
    void (*grabIntoSurface)(RenderSurfaceHandle color, const RectInt& rect) = nullptr;
};
void SetGrabPassServices(const GrabPassServices& services);
const GrabPassServices& GetGrabPassServices();

namespace GrabPass
{
// The id of "_GrabTexture" (the default name).
int32_t GetDefaultGrabNameId();
RenderTexture* GetGrabTexture(void* camera, int32_t name, bool defaultName, bool grabNow, bool& reused);
void ApplyImmediate(int32_t name, const ShaderPassContext& context);
// Adds the pass's grab (its name, or "_GrabTexture") to the map, taking its texture from the
// pool without copying yet; false when no texture or surface comes back. A name already in
// the map answers true at once.
bool Prepare(GrabPassMap& map, const ShaderKit::Pass& pass, void* camera);
// The grab of a prepared entry: copies the bound target into it (a named texture once per map,
// the default one every time) and sets the texture into the context's sheet. Nothing without
// an entry.
void ApplyPrepared(int32_t name, const ShaderPassContext& context, GrabPassMap* grabMap);
// Frees every entry's sheet and empties the map (its textures stay with the grab list until
// ReleaseTextures).
void DestroyMap(GrabPassMap& map);
// End of a camera's rendering: every grab texture goes back to the pool.
void ReleaseTextures();
// Forgets the textures without releasing them (graphics shutdown: the pool destroys them).
void ForgetTextures();
} // namespace GrabPass

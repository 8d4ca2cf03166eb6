#include "engine/graphics/shaders/GrabPass.h"

#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace
{
GrabPassServices gGrabPassServicesTable;
// Resolved at static set-up (queued until the property-name registry starts).
FastPropertyName gGrabTextureName("_GrabTexture");

struct NamedGrab
{
    int32_t name;
    RenderTexture* texture;
};
RenderTexture* gDefaultGrabTexture = nullptr;
dynamic_array<NamedGrab>& NamedGrabs()
{
    static dynamic_array<NamedGrab> list(kMemShader);
    return list;
}

// A new temporary texture of the rectangle's size named "GrabPass Temp"; null when the pool
// cannot give one.
RenderTexture* RequestTemp(const RectInt& rect, int32_t colorFormat)
{
    const GrabPassServices& s = gGrabPassServicesTable;
    if (s.getTempBuffer == nullptr)
        return nullptr;
    RenderTexture* texture = s.getTempBuffer(rect.width, rect.height, 0, colorFormat, 0, 0, 1);
    if (texture != nullptr && s.setName != nullptr)
        s.setName(texture, "GrabPass Temp");
    return texture;
}
} // namespace

void SetGrabPassServices(const GrabPassServices& services)
{
    gGrabPassServicesTable = services;
}
const GrabPassServices& GetGrabPassServices()
{
    return gGrabPassServicesTable;
}

namespace GrabPass
{
int32_t GetDefaultGrabNameId()
{
    return gGrabTextureName.index != -1 ? gGrabTextureName.index : FastPropertyName::FromName("_GrabTexture");
}

RenderTexture* GetGrabTexture(void* camera, int32_t name, bool defaultName, bool grabNow, bool& reused)
{
    const GrabPassServices& s = gGrabPassServicesTable;
    reused = false;
    RectInt rect = {0, 0, 0, 0};
    RenderTexture* active = s.getActiveRenderTexture != nullptr ? s.getActiveRenderTexture() : nullptr;
    if (active != nullptr && s.getWidth != nullptr && s.getHeight != nullptr)
        rect = RectInt{0, 0, s.getWidth(active), s.getHeight(active)};
    else if (s.getCameraPixelRect != nullptr)
        rect = s.getCameraPixelRect(camera);
    const int32_t format = s.getCameraColorFormat != nullptr ? s.getCameraColorFormat(camera) : 0;

    RenderTexture* texture = nullptr;
    if (defaultName)
    {
        if (gDefaultGrabTexture != nullptr && s.releaseTempBuffer != nullptr)
            s.releaseTempBuffer(gDefaultGrabTexture);
        gDefaultGrabTexture = nullptr;
        texture = RequestTemp(rect, format);
        gDefaultGrabTexture = texture;
    }
    else
    {
        for (const NamedGrab& g : NamedGrabs())
            if (g.name == name && g.texture != nullptr)
            {
                reused = true;
                return g.texture;
            }
        texture = RequestTemp(rect, format);
        if (texture != nullptr)
            NamedGrabs().push_back(NamedGrab{name, texture});
    }
    if (texture == nullptr)
        return nullptr;
    if (s.create != nullptr)
        s.create(texture);
    if (s.setTexelFlip != nullptr)
        s.setTexelFlip(texture, false);
    if (grabNow && s.grabInto != nullptr)
        s.grabInto(texture, rect);
    if (s.setFilterMode != nullptr)
        s.setFilterMode(texture, 1);
    return texture;
}

void ApplyImmediate(int32_t name, const ShaderPassContext& context)
{
    const GrabPassServices& s = gGrabPassServicesTable;
    void* camera = s.getCurrentCamera != nullptr ? s.getCurrentCamera() : nullptr;
    if (camera == nullptr)
        return;
    const bool defaultName = name == -1;
    const int32_t id = defaultName ? GetDefaultGrabNameId() : name;
    bool reused = false;
    RenderTexture* texture = GetGrabTexture(camera, id, defaultName, true, reused);
    if (texture != nullptr && s.setShaderProperty != nullptr)
        s.setShaderProperty(texture, context.properties, id);
}

bool Prepare(GrabPassMap& map, const ShaderKit::Pass& pass, void* camera)
{
    const GrabPassServices& s = gGrabPassServicesTable;
    const bool defaultName = pass.m_GrabName == -1;
    const int32_t name = defaultName ? GetDefaultGrabNameId() : pass.m_GrabName;
    if (map.entries.find(name) != map.entries.end())
        return true;
    bool reused = false;
    RenderTexture* texture = GetGrabTexture(camera, name, defaultName, false, reused);
    if (texture == nullptr)
        return false;
    RenderSurfaceHandle surface = s.getGrabSurface != nullptr ? s.getGrabSurface(texture) : nullptr;
    if (surface == nullptr)
        return false;
    GrabPassEntry entry;
    entry.colorSurface = surface;
    entry.rect = s.getCameraGrabRect != nullptr ? s.getCameraGrabRect(camera) : RectInt{0, 0, 0, 0};
    if (s.clipRect != nullptr)
        s.clipRect(texture, entry.rect);
    entry.properties = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    if (s.setShaderProperty != nullptr)
        s.setShaderProperty(texture, entry.properties, name);
    entry.flags = (defaultName ? uint32_t(kGrabEntryDefaultName) : 0u) | (reused ? uint32_t(kGrabEntryGrabbed) : 0u);
    map.entries[name] = entry;
    return true;
}

void ApplyPrepared(int32_t name, const ShaderPassContext& context, GrabPassMap* grabMap)
{
    if (grabMap == nullptr)
        return;
    const int32_t id = name == -1 ? GetDefaultGrabNameId() : name;
    GrabPassMap::Entries::iterator found = grabMap->entries.find(id);
    if (found == grabMap->entries.end() || found->second.properties == nullptr)
        return;
    GrabPassEntry& entry = found->second;
    const bool namedAndGrabbed =
        (entry.flags & kGrabEntryDefaultName) == 0 && (entry.flags & kGrabEntryGrabbed) != 0;
    if (!namedAndGrabbed)
    {
        const GrabPassServices& s = gGrabPassServicesTable;
        if (s.grabIntoSurface != nullptr)
            s.grabIntoSurface(entry.colorSurface, entry.rect);
        entry.flags |= kGrabEntryGrabbed;
    }
    if (context.properties != nullptr)
        context.properties->CopyTexturePropertyFrom(TexturePropertyNameSet(id), *entry.properties);
}

void DestroyMap(GrabPassMap& map)
{
    for (GrabPassMap::Entries::value_type& e : map.entries)
        if (e.second.properties != nullptr)
            e.second.properties->Release();
    map.entries.clear();
}

void ReleaseTextures()
{
    const GrabPassServices& s = gGrabPassServicesTable;
    if (s.releaseTempBuffer != nullptr)
    {
        if (gDefaultGrabTexture != nullptr)
            s.releaseTempBuffer(gDefaultGrabTexture);
        for (const NamedGrab& g : NamedGrabs())
            if (g.texture != nullptr)
                s.releaseTempBuffer(g.texture);
    }
    gDefaultGrabTexture = nullptr;
    NamedGrabs().clear();
}

void ForgetTextures()
{
    gDefaultGrabTexture = nullptr;
    NamedGrabs().clear();
}
} // namespace GrabPass

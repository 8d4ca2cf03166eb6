#include "engine/graphics/shaders/GrabPass.h"

#include "engine/core/containers/DynamicArray.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace
{
GrabPassServices gGrabPassServicesTable;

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
    return FastPropertyName::FromName("_GrabTexture");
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

void ApplyPrepared(int32_t name, const ShaderPassContext& context, void* grabMap)
{
    (void)name;
    (void)context;
    (void)grabMap;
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

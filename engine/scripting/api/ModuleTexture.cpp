// The managed members of QuarnEngine.Texture2D and RenderTexture: the texture module's internal
// calls, resolved by name so this layer does not link the graphics module.
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RenderBuffer.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
managed::Ref<Texture2D> Texture2D::Construct(int32_t width, int32_t height, int32_t format, bool mipmap, bool linear)
{
    managed::Ref<Texture2D> texture = managed::New<Texture2D>();
    if (!texture)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, int32_t, bool, bool, intptr_t)> call(
        "QuarnEngine.Texture2D::Internal_Create");
    call(texture.Get(), width, height, format, mipmap, linear, 0);
    return texture;
}

void Texture2D::SetPixels32(managed::Array* colors, int32_t mipLevel)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Array*, int32_t)> call(
        "QuarnEngine.Texture2D::SetAllPixels32");
    call(this, colors, mipLevel);
}

managed::Ref<managed::Array> Texture2D::GetPixels32(int32_t mipLevel)
{
    static managed::InternalCall<managed::Array* (*)(managed::Object*, int32_t)> call(
        "QuarnEngine.Texture2D::GetPixels32");
    return managed::Ref<managed::Array>(call(this, mipLevel));
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable)
{
    static managed::InternalCall<void (*)(managed::Object*, bool, bool)> call("QuarnEngine.Texture2D::Apply");
    call(this, updateMipmaps, makeNoLongerReadable);
}

void Texture2D::SetPixel(int32_t x, int32_t y, const Color& color)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, const Color*)> call(
        "QuarnEngine.Texture2D::INTERNAL_CALL_SetPixel");
    call(this, x, y, &color);
}

Color Texture2D::GetPixel(int32_t x, int32_t y)
{
    static managed::InternalCall<void (*)(managed::Object*, int32_t, int32_t, Color*)> call(
        "QuarnEngine.Texture2D::INTERNAL_CALL_GetPixel");
    Color out(0, 0, 0, 0);
    call(this, x, y, &out);
    return out;
}

Color Texture2D::GetPixelBilinear(float u, float v)
{
    static managed::InternalCall<void (*)(managed::Object*, float, float, Color*)> call(
        "QuarnEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear");
    Color out(0, 0, 0, 0);
    call(this, u, v, &out);
    return out;
}

void Texture2D::ReadPixels(const Rect& source, int32_t destX, int32_t destY, bool recalculateMipMaps)
{
    static managed::InternalCall<void (*)(managed::Object*, const Rect*, int32_t, int32_t, bool)> call(
        "QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels");
    call(this, &source, destX, destY, recalculateMipMaps);
}

RenderBuffer RenderTexture::get_colorBuffer()
{
    static managed::InternalCall<void (*)(managed::Object*, RenderBuffer*)> call(
        "QuarnEngine.RenderTexture::GetColorBuffer");
    RenderBuffer out{};
    call(this, &out);
    return out;
}

RenderBuffer RenderTexture::get_depthBuffer()
{
    static managed::InternalCall<void (*)(managed::Object*, RenderBuffer*)> call(
        "QuarnEngine.RenderTexture::GetDepthBuffer");
    RenderBuffer out{};
    call(this, &out);
    return out;
}
} // namespace QuarnEngine

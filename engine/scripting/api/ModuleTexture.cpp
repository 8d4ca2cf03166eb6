// The managed members of QuarnEngine.Texture2D: the texture module's internal calls, resolved
// by name so this layer does not link the graphics module.
#include "engine/scripting/api/ModuleClasses.h"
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
} // namespace QuarnEngine

#include "engine/scripting/api/RenderBuffer.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
int32_t RenderBuffer::GetLoadAction(const RenderBuffer& buffer)
{
    static managed::InternalCall<int32_t (*)(const RenderBuffer*)> call("QuarnEngine.RenderBufferHelper::GetLoadAction");
    return call(&buffer);
}

int32_t RenderBuffer::GetStoreAction(const RenderBuffer& buffer)
{
    static managed::InternalCall<int32_t (*)(const RenderBuffer*)> call("QuarnEngine.RenderBufferHelper::GetStoreAction");
    return call(&buffer);
}

intptr_t RenderBuffer::GetNativeRenderBufferPtr(const RenderBuffer& buffer)
{
    static managed::InternalCall<void (*)(const RenderBuffer*, intptr_t*)> call(
        "QuarnEngine.RenderBufferHelper::INTERNAL_CALL_GetNativeRenderBufferPtr");
    intptr_t out = 0;
    call(&buffer, &out);
    return out;
}

void RegisterRenderBuffer(managed::Image& image)
{
    managed::ClassBuilder<RenderBuffer>(image, "QuarnEngine", "RenderBuffer")
        .Field("m_RenderTextureInstanceID", &RenderBuffer::renderTextureInstanceID, managed::kFieldPrivate)
        .Field("m_BufferPtr", &RenderBuffer::surface, managed::Corlib().intPtr, managed::kFieldPrivate)
        .SelfMethod(
            "get_loadAction", +[](const RenderBuffer* s) { return s->get_loadAction(); })
        .SelfMethod(
            "get_storeAction", +[](const RenderBuffer* s) { return s->get_storeAction(); });
}
} // namespace QuarnEngine

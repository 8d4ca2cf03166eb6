#include "engine/graphics/commandbuffers/CameraCommandBuffers.h"

#include <algorithm>

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/commandbuffers/bindings/CommandBufferBindings.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/player/ModuleCallbacks.h"

namespace cameracommandbuffers_detail
{
// Points every non-empty event slot at the context; frees a context left empty.
void Publish(Camera& camera, RenderEventsContext* context)
{
    dynamic_array<void*>& slots = camera.GetRenderEvents();
    if (context != nullptr && context->GetTotalCount() == 0)
    {
        QUARN_DELETE(context, kMemRenderer);
    }
    for (size_t e = 0; e < slots.size(); ++e)
        slots[e] = context != nullptr && !context->Get(int32_t(e)).empty() ? context : nullptr;
}

void ExecuteHook(Camera& camera, int32_t event)
{
    ExecuteCameraCommandBuffers(camera, event);
}
void RemoveHook(Camera& camera, int32_t event)
{
    RemoveCameraCommandBuffers(camera, event);
}
int32_t CountHook(Camera& camera, int32_t event)
{
    return GetCameraCommandBufferCount(camera, event);
}
void RemoveAllHook(Camera& camera)
{
    RemoveAllCameraCommandBuffers(camera);
}
} // namespace cameracommandbuffers_detail

RenderEventsContext* GetCameraRenderEventsContext(Camera& camera)
{
    for (void* slot : camera.GetRenderEvents())
        if (slot != nullptr)
            return static_cast<RenderEventsContext*>(slot);
    return nullptr;
}

void AddCameraCommandBuffer(Camera& camera, int32_t event, RenderingCommandBuffer* buffer)
{
    if (buffer == nullptr || !Camera::IsValidCameraEvent(event))
        return;
    RenderEventsContext* context = GetCameraRenderEventsContext(camera);
    if (context == nullptr)
        context = QUARN_NEW(RenderEventsContext, kMemRenderer)(kCameraEventCount);
    context->Add(event, buffer, -1);
    cameracommandbuffers_detail::Publish(camera, context);
}

void RemoveCameraCommandBuffer(Camera& camera, int32_t event, RenderingCommandBuffer* buffer)
{
    RenderEventsContext* context = GetCameraRenderEventsContext(camera);
    if (context == nullptr)
        return;
    context->Remove(event, buffer);
    cameracommandbuffers_detail::Publish(camera, context);
}

void RemoveCameraCommandBuffers(Camera& camera, int32_t event)
{
    RenderEventsContext* context = GetCameraRenderEventsContext(camera);
    if (context == nullptr)
        return;
    context->RemoveEvent(event);
    cameracommandbuffers_detail::Publish(camera, context);
}

void RemoveAllCameraCommandBuffers(Camera& camera)
{
    RenderEventsContext* context = GetCameraRenderEventsContext(camera);
    if (context == nullptr)
        return;
    context->RemoveAll();
    cameracommandbuffers_detail::Publish(camera, context);
}

const RenderEventsContext::BufferList& GetCameraCommandBuffers(Camera& camera, int32_t event)
{
    static const RenderEventsContext::BufferList s_None;
    RenderEventsContext* context = GetCameraRenderEventsContext(camera);
    return context != nullptr ? context->Get(event) : s_None;
}

int32_t GetCameraCommandBufferCount(Camera& camera, int32_t event)
{
    return int32_t(GetCameraCommandBuffers(camera, event).size());
}

void ExecuteCameraCommandBuffers(Camera& camera, int32_t event)
{
    RenderEventsContext* context = GetCameraRenderEventsContext(camera);
    GlobalShaderState* state = GlobalShaderState::Get();
    if (context == nullptr || state == nullptr)
        return;
    // A buffer's callbacks (plug-in events) may remove or add buffers, or free the context with
    // the last removal: the event runs the list it began with, each buffer held for the pass,
    // skipping those removed before their turn; one added meanwhile runs from the next pass.
    dynamic_array<RenderingCommandBuffer*> began(kMemTempAlloc);
    const RenderEventsContext::BufferList& listed = context->Get(event);
    began.assign(listed.begin(), listed.end());
    for (RenderingCommandBuffer* buffer : began)
        buffer->AddRef();
    dynamic_array<RenderingCommandBuffer*> ran(kMemTempAlloc);
    for (RenderingCommandBuffer* buffer : began)
    {
        RenderEventsContext* live = GetCameraRenderEventsContext(camera);
        if (live == nullptr)
            break;
        const RenderEventsContext::BufferList& now = live->Get(event);
        if (std::find(now.begin(), now.end(), buffer) == now.end())
            continue;
        buffer->Execute(*state, nullptr, 0, nullptr);
        ran.push_back(buffer);
    }
    // The camera has no clean-up step of its own yet: each event's buffers return their
    // temporaries right after the event, removed ones included.
    for (RenderingCommandBuffer* buffer : ran)
        buffer->CleanupAfterExecution();
    for (RenderingCommandBuffer* buffer : began)
        buffer->Release();
}

void EndCameraScriptableRenderLoop(Camera& camera)
{
    if (RenderEventsContext* context = GetCameraRenderEventsContext(camera))
        context->CleanupAll();
}

void RetainCommandBuffer(void* buffer)
{
    if (buffer != nullptr)
        static_cast<RenderingCommandBuffer*>(buffer)->AddRef();
}

void ReleaseCommandBuffer(void* buffer)
{
    if (buffer != nullptr)
        static_cast<RenderingCommandBuffer*>(buffer)->Release();
}

void ExecuteCommandBuffer(void* buffer, GlobalShaderState& state)
{
    if (buffer == nullptr)
        return;
    RenderingCommandBuffer* b = static_cast<RenderingCommandBuffer*>(buffer);
    b->Execute(state, nullptr, 0, nullptr);
    b->CleanupAfterExecution();
}

void ExecuteCommandBufferList(void* const* buffers, const uint32_t* masks, size_t count, uint32_t passMask)
{
    GlobalShaderState* state = GlobalShaderState::Get();
    if (state == nullptr)
        return;
    for (size_t i = 0; i < count; ++i)
    {
        if (buffers[i] == nullptr || (masks[i] & passMask) == 0)
            continue;
        RenderingCommandBuffer* buffer = static_cast<RenderingCommandBuffer*>(buffers[i]);
        buffer->Execute(*state, nullptr, 0, nullptr);
        buffer->CleanupAfterExecution();
    }
}

void RegisterCommandBufferModule(ModuleCallbacks&)
{
    namespace d = cameracommandbuffers_detail;
    RegisterComputeShaderClass();
    CameraRenderingHooks& rendering = GetCameraRenderingHooks();
    rendering.executeCameraEvent = &d::ExecuteHook;
    rendering.removeCommandBuffers = &d::RemoveHook;
    rendering.commandBufferCount = &d::CountHook;
    GetCameraModuleHooks().removeAllCommandBuffers = &d::RemoveAllHook;
    RegisterCommandBufferScriptingCalls();
}

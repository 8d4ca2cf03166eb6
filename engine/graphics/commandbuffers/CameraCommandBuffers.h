#pragma once
// The command buffers of a camera's 25 events. A camera's RenderEventsContext lives while any
// event holds a buffer; every event slot of Camera::GetRenderEvents that holds buffers points
// at it (empty events hold null, which is what the camera stack asks). Main thread.
#include <cstdint>
#include "engine/graphics/commandbuffers/RenderEventsContext.h"

class Camera;
class RenderingCommandBuffer;
struct ModuleCallbacks;

// Null when no event of the camera holds a buffer.
RenderEventsContext* GetCameraRenderEventsContext(Camera& camera);
void AddCameraCommandBuffer(Camera& camera, int32_t event, RenderingCommandBuffer* buffer);
void RemoveCameraCommandBuffer(Camera& camera, int32_t event, RenderingCommandBuffer* buffer);
void RemoveCameraCommandBuffers(Camera& camera, int32_t event);
void RemoveAllCameraCommandBuffers(Camera& camera);
const RenderEventsContext::BufferList& GetCameraCommandBuffers(Camera& camera, int32_t event);
int32_t GetCameraCommandBufferCount(Camera& camera, int32_t event);
// Runs an event's buffers (pass mask -1) against the global shader state.
void ExecuteCameraCommandBuffers(Camera& camera, int32_t event);
// The end of a camera's rendering by a managed pipeline: every buffer of its events is
// cleaned up after execution.
void EndCameraScriptableRenderLoop(Camera& camera);

// Light events keep their buffers as counted opaque pointers: the lighting module's retain,
// release and execution go through these.
void RetainCommandBuffer(void* buffer);
void ReleaseCommandBuffer(void* buffer);
// Runs one buffer against the given shader state and cleans it up (the light events of shadow
// rendering, which pass their own state).
void ExecuteCommandBuffer(void* buffer, GlobalShaderState& state);
// Runs each buffer whose mask shares a bit with passMask, then cleans it up.
void ExecuteCommandBufferList(void* const* buffers, const uint32_t* masks, size_t count, uint32_t passMask);

// Fills the camera's hooks for command buffers, registers the compute shader class and the
// scripting calls (the client's module list).
void RegisterCommandBufferModule(ModuleCallbacks& callbacks);

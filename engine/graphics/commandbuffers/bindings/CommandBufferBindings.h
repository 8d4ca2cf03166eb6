#pragma once
// The scripting side of command buffers and compute: QuarnEngine.Rendering.CommandBuffer (the
// handle of a native buffer: first field the native pointer, zero once released),
// QuarnEngine.ComputeShader, the native side of QuarnEngine.ComputeBuffer, and the cameras'
// command-buffer calls.
#include "platform/managed/Object.h"

class RenderingCommandBuffer;

namespace QuarnEngine
{
namespace Rendering
{
class CommandBuffer : public managed::Object
{
    MANAGED_OBJECT(CommandBuffer)
public:
    CommandBuffer() { SetFlags(kFlagReleaseOnMainThread); }
    void* m_Ptr = nullptr;

protected:
    // A wrapper that dies unreleased (a script's dropped buffer, each one `GetCommandBuffers`
    // handed out) gives up its reference, as ReleaseBuffer would.
    void Finalize() override;
};
} // namespace Rendering
} // namespace QuarnEngine

// The native buffer of a wrapper (null for none or a released one).
RenderingCommandBuffer* CommandBufferOfWrapper(managed::Object* wrapper);
// A new wrapper holding its own reference to the buffer (null for none).
managed::Object* WrapCommandBuffer(void* buffer);

// Registers the internal calls and queues the classes for the engine assembly.
void RegisterCommandBufferScriptingCalls();

#pragma once
// The current command buffer and encoders of the Metal device.
namespace mtl
{
class CommandBuffer;
class RenderCommandEncoder;
class ComputeCommandEncoder;
class RenderPassDescriptor;
class CommandQueue;
} // namespace mtl

struct MetalCommandState
{
    mtl::CommandBuffer* commandBuffer = nullptr;         // strong; null between commit and begin
    mtl::RenderCommandEncoder* renderEncoder = nullptr;   // strong; set while a pass is open
    mtl::ComputeCommandEncoder* blitComputeEncoder = nullptr; // strong
    mtl::RenderPassDescriptor* passDescriptor = nullptr; // strong
};

class MetalScratchBuffer;
// A new command buffer from the queue, enqueued at once so buffers run in creation order.
void BeginCommandBuffer(MetalCommandState& state, mtl::CommandQueue* queue);
// Ends the blit/compute encoder, closes the frame's constant memory (marks the scratch
// buffer's allocations committed), commits (and waits when asked) and drops the buffer.
void CommitCommandBuffer(MetalCommandState& state, MetalScratchBuffer* scratch, bool wait);
void EndBlitOrComputeEncoder(MetalCommandState& state);
void BeginRenderEncoder(MetalCommandState& state, mtl::RenderPassDescriptor* descriptor);
void EndRenderEncoder(MetalCommandState& state);
mtl::ComputeCommandEncoder* CurrentBlitOrComputeEncoder(MetalCommandState& state);
// Releases every reference of the state.
void ReleaseCommandState(MetalCommandState& state);

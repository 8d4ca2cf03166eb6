#include "engine/graphics/device/metal/MetalCommandState.h"
#include "engine/graphics/device/metal/MetalScratchBuffer.h"
#include "platform/metal/MtlCommands.h"

void BeginCommandBuffer(MetalCommandState& state, mtl::CommandQueue* queue)
{
    mtl::CommandBuffer* cb = queue != nullptr ? queue->commandBuffer() : nullptr;
    mtl::Assign(state.commandBuffer, cb);
    if (cb != nullptr)
        cb->enqueue();
}

void CommitCommandBuffer(MetalCommandState& state, MetalScratchBuffer* scratch, bool wait)
{
    EndBlitOrComputeEncoder(state);
    // Closing the frame's constant memory: the allocations made so far are committed.
    if (scratch != nullptr)
        scratch->MarkCommitted();
    if (state.commandBuffer != nullptr)
    {
        state.commandBuffer->commit();
        if (wait)
            state.commandBuffer->waitUntilCompleted();
    }
    mtl::Release(state.commandBuffer);
    state.commandBuffer = nullptr;
}

void EndBlitOrComputeEncoder(MetalCommandState& state)
{
    if (state.blitComputeEncoder == nullptr)
        return;
    state.blitComputeEncoder->endEncoding();
    mtl::Release(state.blitComputeEncoder);
    state.blitComputeEncoder = nullptr;
}

void BeginRenderEncoder(MetalCommandState& state, mtl::RenderPassDescriptor* descriptor)
{
    mtl::Assign(state.passDescriptor, descriptor);
    mtl::RenderCommandEncoder* encoder =
        state.commandBuffer != nullptr ? state.commandBuffer->renderCommandEncoderWithDescriptor(descriptor) : nullptr;
    mtl::Assign(state.renderEncoder, encoder);
}

void EndRenderEncoder(MetalCommandState& state)
{
    mtl::Release(state.passDescriptor);
    state.passDescriptor = nullptr;
    if (state.renderEncoder == nullptr)
        return;
    state.renderEncoder->endEncoding();
    mtl::Release(state.renderEncoder);
    state.renderEncoder = nullptr;
}

mtl::ComputeCommandEncoder* CurrentBlitOrComputeEncoder(MetalCommandState& state)
{
    return state.blitComputeEncoder;
}

void ReleaseCommandState(MetalCommandState& state)
{
    mtl::Release(state.blitComputeEncoder);
    mtl::Release(state.renderEncoder);
    mtl::Release(state.passDescriptor);
    mtl::Release(state.commandBuffer);
    state = MetalCommandState();
}

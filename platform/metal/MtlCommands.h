#pragma once
// Command queues, command buffers and encoders of the Metal stand-in.
//
// One process-wide stand-in GPU thread runs committed command buffers, each queue's in enqueue
// order.
// Encoders record every call (tests read them from the command buffer); when a command buffer
// runs, Clear load actions fill their attachments, multisample store actions resolve, blits
// copy memory and mipmaps are generated. Draws and dispatches are recorded, never rasterised.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlStates.h"

namespace mtl
{
class CommandBuffer;
class Texture;
class Buffer;

class RenderPassAttachmentDescriptor : public Object
{
public:
    ~RenderPassAttachmentDescriptor() override;
    Texture* texture() const { return m_Texture; }
    void setTexture(Texture* texture) { Assign(m_Texture, texture); }
    Texture* resolveTexture() const { return m_ResolveTexture; }
    void setResolveTexture(Texture* texture) { Assign(m_ResolveTexture, texture); }
    uint64_t level = 0, slice = 0, depthPlane = 0;
    uint64_t resolveLevel = 0, resolveSlice = 0, resolveDepthPlane = 0;
    LoadAction loadAction = LoadActionDontCare;
    StoreAction storeAction = StoreActionDontCare;

private:
    Texture* m_Texture = nullptr;
    Texture* m_ResolveTexture = nullptr;
};

class RenderPassColorAttachmentDescriptor : public RenderPassAttachmentDescriptor
{
public:
    ClearColor clearColor = {0.0, 0.0, 0.0, 1.0};
};
class RenderPassDepthAttachmentDescriptor : public RenderPassAttachmentDescriptor
{
public:
    double clearDepth = 1.0;
};
class RenderPassStencilAttachmentDescriptor : public RenderPassAttachmentDescriptor
{
public:
    uint32_t clearStencil = 0;
};

class RenderPassDescriptor : public Object
{
public:
    enum
    {
        kMaxColorAttachments = 8
    };
    RenderPassDescriptor();
    ~RenderPassDescriptor() override;
    // Autoreleased instance (renderPassDescriptor).
    static RenderPassDescriptor* renderPassDescriptor();
    RenderPassColorAttachmentDescriptor* colorAttachment(uint32_t index) const
    {
        return index < kMaxColorAttachments ? m_Colors[index] : nullptr;
    }
    RenderPassDepthAttachmentDescriptor* depthAttachment() const { return m_Depth; }
    RenderPassStencilAttachmentDescriptor* stencilAttachment() const { return m_Stencil; }
    RenderPassDescriptor* copy() const;

private:
    RenderPassColorAttachmentDescriptor* m_Colors[kMaxColorAttachments];
    RenderPassDepthAttachmentDescriptor* m_Depth;
    RenderPassStencilAttachmentDescriptor* m_Stencil;
};

// One recorded encoder call: its selector-like name, its numbers and the objects it named
// (retained by the encoder).
struct RecordedCall
{
    std::string name;
    std::vector<double> numbers;
    std::vector<const Object*> objects;
};

class CommandEncoder : public Object
{
public:
    enum Kind
    {
        kRender,
        kBlit,
        kCompute
    };
    ~CommandEncoder() override;
    Kind kind() const { return m_Kind; }
    void endEncoding();
    bool isEnded() const { return m_Ended; }
    const std::vector<RecordedCall>& calls() const { return m_Calls; }
    // Calls whose name equals `name`.
    size_t countCalls(const std::string& name) const;
    CommandBuffer* commandBuffer() const { return m_CommandBuffer; }

protected:
    friend class CommandBuffer;
    CommandEncoder(Kind kind, CommandBuffer* owner) : m_Kind(kind), m_CommandBuffer(owner) {}
    void Record(const char* name, std::initializer_list<double> numbers, std::initializer_list<const Object*> objects);
    virtual void Execute() {}

    Kind m_Kind;
    CommandBuffer* m_CommandBuffer; // not retained: the command buffer owns the encoder
    bool m_Ended = false;
    std::vector<RecordedCall> m_Calls;
};

class RenderCommandEncoder : public CommandEncoder
{
public:
    ~RenderCommandEncoder() override;
    const RenderPassDescriptor* descriptor() const { return m_Descriptor; }

    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setVertexTexture(const Texture* texture, uint64_t index);
    void setFragmentTexture(const Texture* texture, uint64_t index);
    void setVertexSamplerState(const SamplerState* sampler, uint64_t index);
    void setFragmentSamplerState(const SamplerState* sampler, uint64_t index);
    void setVertexBuffer(const Buffer* buffer, uint64_t offset, uint64_t index);
    void setFragmentBuffer(const Buffer* buffer, uint64_t offset, uint64_t index);
    void setVertexBufferOffset(uint64_t offset, uint64_t index);
    void setFragmentBufferOffset(uint64_t offset, uint64_t index);
    // Checks the pipeline against the pass (see validationErrors).
    void setRenderPipelineState(const RenderPipelineState* state);
    void setDepthStencilState(const DepthStencilState* state);
    void setStencilReferenceValue(uint32_t value);
    void setCullMode(uint32_t mode);
    void setFrontFacingWinding(uint32_t winding);
    void setTriangleFillMode(uint32_t mode);
    void setDepthBias(float bias, float slopeScale, float clamp);
    void setBlendColor(float r, float g, float b, float a);
    void drawPrimitives(uint32_t primitiveType, uint64_t vertexStart, uint64_t vertexCount, uint64_t instanceCount);
    void drawIndexedPrimitives(uint32_t primitiveType, uint64_t indexCount, uint32_t indexType,
                               const Buffer* indexBuffer, uint64_t indexBufferOffset, uint64_t instanceCount);
    void drawPrimitivesIndirect(uint32_t primitiveType, const Buffer* indirectBuffer, uint64_t indirectBufferOffset);
    void drawIndexedPrimitivesIndirect(uint32_t primitiveType, uint32_t indexType, const Buffer* indexBuffer,
                                       uint64_t indexBufferOffset, const Buffer* indirectBuffer,
                                       uint64_t indirectBufferOffset);

    // What the platform's validation layer would report for this encoder.
    const std::vector<std::string>& validationErrors() const { return m_ValidationErrors; }

private:
    friend class CommandBuffer;
    RenderCommandEncoder(CommandBuffer* owner, const RenderPassDescriptor* descriptor);
    void Execute() override;
    RenderPassDescriptor* m_Descriptor;
    std::vector<std::string> m_ValidationErrors;
};

class BlitCommandEncoder : public CommandEncoder
{
public:
    void copyFromTexture(Texture* source, uint64_t sourceSlice, uint64_t sourceLevel, Origin sourceOrigin,
                         Size sourceSize, Texture* destination, uint64_t destinationSlice, uint64_t destinationLevel,
                         Origin destinationOrigin);
    void copyFromBuffer(Buffer* source, uint64_t sourceOffset, Buffer* destination, uint64_t destinationOffset,
                        uint64_t size);
    void generateMipmapsForTexture(Texture* texture);
    void fillBuffer(Buffer* buffer, Range range, uint8_t value);

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer* owner) : CommandEncoder(kBlit, owner) {}
    void Execute() override;
    struct Op
    {
        int kind; // 0 texture copy, 1 buffer copy, 2 mipmaps, 3 fill
        Texture* srcTexture;
        Texture* dstTexture;
        Buffer* srcBuffer;
        Buffer* dstBuffer;
        uint64_t a[13];
    };
    std::vector<Op> m_Ops; // objects retained through the recorded calls
};

class ComputeCommandEncoder : public CommandEncoder
{
public:
    void setComputePipelineState(const ComputePipelineState* state);
    void setBuffer(const Buffer* buffer, uint64_t offset, uint64_t index);
    void setBufferOffset(uint64_t offset, uint64_t index);
    void setBytes(const void* bytes, uint64_t length, uint64_t index);
    void setTexture(const Texture* texture, uint64_t index);
    void setSamplerState(const SamplerState* sampler, uint64_t index);
    void dispatchThreadgroups(Size groups, Size threadsPerGroup);
    void dispatchThreadgroupsWithIndirectBuffer(const Buffer* buffer, uint64_t offset, Size threadsPerGroup);

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(CommandBuffer* owner) : CommandEncoder(kCompute, owner) {}
};

class CommandQueue : public Object
{
public:
    ~CommandQueue() override;
    Device* device() const { return m_Device; }
    // Autoreleased (commandBuffer).
    CommandBuffer* commandBuffer();

private:
    friend class Device;
    explicit CommandQueue(Device* device);
    Device* m_Device;
};

class CommandBuffer : public Object
{
public:
    typedef std::function<void(CommandBuffer*)> Handler;
    ~CommandBuffer() override;

    CommandQueue* commandQueue() const { return m_Queue; }
    CommandBufferStatus status() const;
    // Reserves the buffer's place in the queue's execution order.
    void enqueue();
    // Hands the buffer to the GPU thread (enqueueing it first when needed).
    void commit();
    void addCompletedHandler(Handler handler);
    void addScheduledHandler(Handler handler);
    void waitUntilCompleted();
    void waitUntilScheduled();

    // Autoreleased encoders; null while another encoder of this buffer is open, after a
    // commit, or (render) without a descriptor.
    RenderCommandEncoder* renderCommandEncoderWithDescriptor(const RenderPassDescriptor* descriptor);
    BlitCommandEncoder* blitCommandEncoder();
    ComputeCommandEncoder* computeCommandEncoder();

    // Tests: the encoders in creation order.
    const std::vector<CommandEncoder*>& encoders() const { return m_Encoders; }
    // Index of this buffer in the global execution order (0 until enqueued).
    uint64_t executionIndex() const { return m_ExecutionIndex; }

private:
    friend class CommandQueue;
    friend class CommandEncoder;
    friend struct GpuThreadAccess;
    explicit CommandBuffer(CommandQueue* queue);
    bool CanOpenEncoder() const;
    void Run();

    CommandQueue* m_Queue;
    std::vector<CommandEncoder*> m_Encoders;
    std::vector<Handler> m_CompletedHandlers;
    std::vector<Handler> m_ScheduledHandlers;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    CommandBufferStatus m_Status = CommandBufferStatusNotEnqueued;
    uint64_t m_ExecutionIndex = 0;
    bool m_Done = false;
};

// The stand-in GPU thread, for tests.
namespace gpu
{
// While held, the GPU thread starts no further command buffer (one already running ends).
void Hold();
void Resume();
bool IsHeld();
// Blocks until every committed command buffer has completed (do not call while held).
void WaitIdle();
// Command buffers completed since the process started.
uint64_t CompletedCount();
} // namespace gpu
} // namespace mtl

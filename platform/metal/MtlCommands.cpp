#include "platform/metal/MtlCommands.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <thread>
#include "platform/metal/MtlPixelFormat.h"

namespace mtl
{
// --- The stand-in GPU thread ---------------------------------------------------------------

struct GpuThreadAccess
{
    static void Run(CommandBuffer* cb) { cb->Run(); }
    static CommandBufferStatus Status(const CommandBuffer* cb) { return cb->status(); }
    static bool MarkCommitted(CommandBuffer* cb)
    {
        std::lock_guard<std::mutex> lock(cb->m_Mutex);
        if (cb->m_Status != CommandBufferStatusEnqueued)
            return false;
        cb->m_Status = CommandBufferStatusCommitted;
        return true;
    }
};

namespace mtlcommands_detail
{
class GpuThread
{
public:
    ~GpuThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
        for (CommandBuffer* cb : m_Order)
            if (GpuThreadAccess::Status(cb) >= CommandBufferStatusCommitted)
                cb->release();
    }

    // Enqueued buffers keep their place without a reference: a buffer released before its
    // commit leaves the order (Remove), so it cannot stall the buffers behind it.
    uint64_t Enqueue(CommandBuffer* cb)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Thread.joinable())
            m_Thread = std::thread([this] { Loop(); });
        m_Order.push_back(cb);
        return m_NextIndex++;
    }
    // The status changes under the thread's lock, so the buffer is retained before the loop
    // can see it committed.
    void Commit(CommandBuffer* cb)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!GpuThreadAccess::MarkCommitted(cb))
                return;
            cb->retain();
        }
        m_Wake.notify_all();
    }
    void Remove(CommandBuffer* cb)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            auto it = std::find(m_Order.begin(), m_Order.end(), cb);
            if (it != m_Order.end())
                m_Order.erase(it);
        }
        m_Wake.notify_all();
        m_Idle.notify_all();
    }
    void SetHeld(bool held)
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Held = held;
        }
        m_Wake.notify_all();
    }
    bool IsHeld()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Held;
    }
    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Idle.wait(lock, [this] {
            if (m_Running)
                return false;
            for (CommandBuffer* cb : m_Order)
                if (GpuThreadAccess::Status(cb) >= CommandBufferStatusCommitted)
                    return false;
            return true;
        });
    }
    uint64_t Completed()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Completed;
    }

private:
    // The first committed buffer whose queue has no earlier buffer still uncommitted: each
    // queue runs in enqueue order, queues do not wait for one another.
    std::deque<CommandBuffer*>::iterator NextRunnable()
    {
        std::vector<const CommandQueue*> blocked;
        for (auto it = m_Order.begin(); it != m_Order.end(); ++it)
        {
            const CommandQueue* q = (*it)->commandQueue();
            if (std::find(blocked.begin(), blocked.end(), q) != blocked.end())
                continue;
            if (GpuThreadAccess::Status(*it) >= CommandBufferStatusCommitted)
                return it;
            blocked.push_back(q);
        }
        return m_Order.end();
    }

    void Loop()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_Wake.wait(lock, [this] { return m_Stop || (!m_Held && NextRunnable() != m_Order.end()); });
            if (m_Stop)
                return;
            auto it = NextRunnable();
            CommandBuffer* cb = *it;
            m_Order.erase(it);
            m_Running = true;
            lock.unlock();
            GpuThreadAccess::Run(cb);
            cb->release();
            lock.lock();
            m_Running = false;
            ++m_Completed;
            m_Idle.notify_all();
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::condition_variable m_Idle;
    std::deque<CommandBuffer*> m_Order;
    std::thread m_Thread;
    uint64_t m_NextIndex = 1;
    uint64_t m_Completed = 0;
    bool m_Held = false;
    bool m_Stop = false;
    bool m_Running = false;
};

GpuThread& Gpu()
{
    static GpuThread gpu;
    return gpu;
}

// Fills one image (all samples) of a texture with a colour.
void FillImage(Texture* t, uint64_t level, uint64_t slice, uint64_t plane, const double rgba[4])
{
    if (t == nullptr || !PixelFormatHasCodec(t->pixelFormat()))
        return;
    uint8_t* image = t->imagePointer(level, slice, plane);
    if (image == nullptr)
        return;
    const uint32_t bpp = GetPixelFormatInfo(t->pixelFormat()).blockBytes;
    uint8_t texel[16];
    EncodePixel(t->pixelFormat(), rgba, texel);
    const uint64_t texels = t->levelWidth(level) * t->levelHeight(level) * t->sampleCount();
    for (uint64_t i = 0; i < texels; ++i)
        std::memcpy(image + i * bpp, texel, bpp);
}

// Averages the samples of a multisampled image into a single-sample one (same size).
void ResolveImage(Texture* src, uint64_t srcLevel, uint64_t srcSlice, uint64_t srcPlane, Texture* dst,
                  uint64_t dstLevel, uint64_t dstSlice, uint64_t dstPlane)
{
    if (src == nullptr || dst == nullptr)
        return;
    uint8_t* s = src->imagePointer(srcLevel, srcSlice, srcPlane);
    uint8_t* d = dst->imagePointer(dstLevel, dstSlice, dstPlane);
    if (s == nullptr || d == nullptr)
        return;
    const uint64_t w = std::min(src->levelWidth(srcLevel), dst->levelWidth(dstLevel));
    const uint64_t h = std::min(src->levelHeight(srcLevel), dst->levelHeight(dstLevel));
    const uint32_t sbpp = GetPixelFormatInfo(src->pixelFormat()).blockBytes;
    const uint32_t dbpp = GetPixelFormatInfo(dst->pixelFormat()).blockBytes;
    const uint64_t n = src->sampleCount();
    const bool codec = PixelFormatHasCodec(src->pixelFormat()) && PixelFormatHasCodec(dst->pixelFormat());
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
        {
            const uint8_t* texel = s + y * src->rowBytes(srcLevel) + x * sbpp * n;
            uint8_t* out = d + y * dst->rowBytes(dstLevel) + x * dbpp;
            if (!codec)
            {
                if (sbpp == dbpp)
                    std::memcpy(out, texel, dbpp);
                continue;
            }
            double sum[4] = {0, 0, 0, 0};
            for (uint64_t k = 0; k < n; ++k)
            {
                double c[4];
                DecodePixel(src->pixelFormat(), texel + k * sbpp, c);
                for (int i = 0; i < 4; ++i)
                    sum[i] += c[i];
            }
            for (double& v : sum)
                v /= double(n);
            EncodePixel(dst->pixelFormat(), sum, out);
        }
}

void GenerateMipmaps(Texture* t)
{
    if (t == nullptr || !t->hasStorage() || t->sampleCount() != 1 || IsCompressedPixelFormat(t->pixelFormat()))
        return;
    const PixelFormat f = t->pixelFormat();
    const uint32_t bpp = GetPixelFormatInfo(f).blockBytes;
    const bool codec = PixelFormatHasCodec(f);
    for (uint64_t s = 0; s < t->storedSliceCount(); ++s)
        for (uint64_t l = 1; l < t->mipmapLevelCount(); ++l)
        {
            const uint64_t sw = t->levelWidth(l - 1), sh = t->levelHeight(l - 1), sd = t->levelDepth(l - 1);
            for (uint64_t z = 0; z < t->levelDepth(l); ++z)
            {
                uint8_t* dst = t->imagePointer(l, s, z);
                const uint8_t* src = t->imagePointer(l - 1, s, std::min(2 * z, sd - 1));
                for (uint64_t y = 0; y < t->levelHeight(l); ++y)
                    for (uint64_t x = 0; x < t->levelWidth(l); ++x)
                    {
                        uint8_t* out = dst + y * t->rowBytes(l) + x * bpp;
                        if (!codec)
                        {
                            std::memcpy(out, src + std::min(2 * y, sh - 1) * t->rowBytes(l - 1) +
                                                 std::min(2 * x, sw - 1) * bpp,
                                        bpp);
                            continue;
                        }
                        double sum[4] = {0, 0, 0, 0};
                        for (uint64_t dy = 0; dy < 2; ++dy)
                            for (uint64_t dx = 0; dx < 2; ++dx)
                            {
                                const uint64_t sx = std::min(2 * x + dx, sw - 1), sy = std::min(2 * y + dy, sh - 1);
                                double c[4];
                                DecodePixel(f, src + sy * t->rowBytes(l - 1) + sx * bpp, c);
                                for (int i = 0; i < 4; ++i)
                                    sum[i] += c[i] * 0.25;
                            }
                        EncodePixel(f, sum, out);
                    }
            }
        }
}

void CopyTextureRegion(Texture* src, uint64_t srcSlice, uint64_t srcLevel, Origin so, Size size, Texture* dst,
                       uint64_t dstSlice, uint64_t dstLevel, Origin dOrigin)
{
    if (src == nullptr || dst == nullptr || src->sampleCount() != dst->sampleCount())
        return;
    const PixelFormatInfo si = GetPixelFormatInfo(src->pixelFormat());
    const PixelFormatInfo di = GetPixelFormatInfo(dst->pixelFormat());
    if (si.blockBytes != di.blockBytes || si.blockWidth != di.blockWidth || si.blockHeight != di.blockHeight ||
        si.pvrtc)
        return;
    if (srcLevel >= src->mipmapLevelCount() || dstLevel >= dst->mipmapLevelCount())
        return;
    // Regions outside either level are not copied (the platform would reject the call).
    if (so.x + size.width > src->levelWidth(srcLevel) || so.y + size.height > src->levelHeight(srcLevel) ||
        so.z + size.depth > src->levelDepth(srcLevel) || dOrigin.x + size.width > dst->levelWidth(dstLevel) ||
        dOrigin.y + size.height > dst->levelHeight(dstLevel) || dOrigin.z + size.depth > dst->levelDepth(dstLevel))
        return;
    const uint64_t bw = (size.width + si.blockWidth - 1) / si.blockWidth;
    const uint64_t bh = (size.height + si.blockHeight - 1) / si.blockHeight;
    const uint64_t n = src->sampleCount();
    for (uint64_t z = 0; z < size.depth; ++z)
    {
        const uint8_t* s = src->imagePointer(srcLevel, srcSlice, so.z + z);
        uint8_t* d = dst->imagePointer(dstLevel, dstSlice, dOrigin.z + z);
        if (s == nullptr || d == nullptr)
            return;
        for (uint64_t row = 0; row < bh; ++row)
            std::memmove(d + (dOrigin.y / di.blockHeight + row) * dst->rowBytes(dstLevel) +
                             dOrigin.x / di.blockWidth * di.blockBytes * n,
                         s + (so.y / si.blockHeight + row) * src->rowBytes(srcLevel) +
                             so.x / si.blockWidth * si.blockBytes * n,
                         bw * si.blockBytes * n);
    }
}
} // namespace mtlcommands_detail

namespace gpu
{
void Hold()
{
    mtlcommands_detail::Gpu().SetHeld(true);
}
void Resume()
{
    mtlcommands_detail::Gpu().SetHeld(false);
}
bool IsHeld()
{
    return mtlcommands_detail::Gpu().IsHeld();
}
void WaitIdle()
{
    mtlcommands_detail::Gpu().WaitIdle();
}
uint64_t CompletedCount()
{
    return mtlcommands_detail::Gpu().Completed();
}
} // namespace gpu

// --- Render pass descriptors ---------------------------------------------------------------

RenderPassAttachmentDescriptor::~RenderPassAttachmentDescriptor()
{
    Release(m_Texture);
    Release(m_ResolveTexture);
}

RenderPassDescriptor::RenderPassDescriptor()
{
    for (auto& c : m_Colors)
        c = new RenderPassColorAttachmentDescriptor();
    m_Depth = new RenderPassDepthAttachmentDescriptor();
    m_Stencil = new RenderPassStencilAttachmentDescriptor();
}

RenderPassDescriptor::~RenderPassDescriptor()
{
    for (auto* c : m_Colors)
        c->release();
    m_Depth->release();
    m_Stencil->release();
}

RenderPassDescriptor* RenderPassDescriptor::renderPassDescriptor()
{
    return Autorelease(new RenderPassDescriptor());
}

namespace mtlcommands_detail
{
void CopyAttachment(const RenderPassAttachmentDescriptor& from, RenderPassAttachmentDescriptor& to)
{
    to.setTexture(from.texture());
    to.setResolveTexture(from.resolveTexture());
    to.level = from.level;
    to.slice = from.slice;
    to.depthPlane = from.depthPlane;
    to.resolveLevel = from.resolveLevel;
    to.resolveSlice = from.resolveSlice;
    to.resolveDepthPlane = from.resolveDepthPlane;
    to.loadAction = from.loadAction;
    to.storeAction = from.storeAction;
}
} // namespace mtlcommands_detail

RenderPassDescriptor* RenderPassDescriptor::copy() const
{
    RenderPassDescriptor* d = new RenderPassDescriptor();
    for (uint32_t i = 0; i < kMaxColorAttachments; ++i)
    {
        mtlcommands_detail::CopyAttachment(*m_Colors[i], *d->m_Colors[i]);
        d->m_Colors[i]->clearColor = m_Colors[i]->clearColor;
    }
    mtlcommands_detail::CopyAttachment(*m_Depth, *d->m_Depth);
    d->m_Depth->clearDepth = m_Depth->clearDepth;
    mtlcommands_detail::CopyAttachment(*m_Stencil, *d->m_Stencil);
    d->m_Stencil->clearStencil = m_Stencil->clearStencil;
    return d;
}

// --- Encoders -------------------------------------------------------------------------------

CommandEncoder::~CommandEncoder()
{
    for (RecordedCall& call : m_Calls)
        for (const Object* o : call.objects)
            Release(const_cast<Object*>(o));
}

void CommandEncoder::endEncoding()
{
    if (m_Ended)
        return;
    Record("endEncoding", {}, {});
    m_Ended = true;
}

size_t CommandEncoder::countCalls(const std::string& name) const
{
    size_t n = 0;
    for (const RecordedCall& c : m_Calls)
        n += c.name == name ? 1 : 0;
    return n;
}

void CommandEncoder::Record(const char* name, std::initializer_list<double> numbers,
                            std::initializer_list<const Object*> objects)
{
    RecordedCall call;
    call.name = name;
    call.numbers.assign(numbers.begin(), numbers.end());
    for (const Object* o : objects)
    {
        Retain(const_cast<Object*>(o));
        call.objects.push_back(o);
    }
    m_Calls.push_back(std::move(call));
}

RenderCommandEncoder::RenderCommandEncoder(CommandBuffer* owner, const RenderPassDescriptor* descriptor)
    : CommandEncoder(kRender, owner), m_Descriptor(descriptor->copy())
{
}

RenderCommandEncoder::~RenderCommandEncoder()
{
    Release(m_Descriptor);
}

void RenderCommandEncoder::setViewport(const Viewport& v)
{
    Record("setViewport:", {v.originX, v.originY, v.width, v.height, v.znear, v.zfar}, {});
}
void RenderCommandEncoder::setScissorRect(const ScissorRect& r)
{
    Record("setScissorRect:", {double(r.x), double(r.y), double(r.width), double(r.height)}, {});
}
void RenderCommandEncoder::setVertexTexture(const Texture* t, uint64_t i)
{
    Record("setVertexTexture:atIndex:", {double(i)}, {t});
}
void RenderCommandEncoder::setFragmentTexture(const Texture* t, uint64_t i)
{
    Record("setFragmentTexture:atIndex:", {double(i)}, {t});
}
void RenderCommandEncoder::setVertexSamplerState(const SamplerState* s, uint64_t i)
{
    Record("setVertexSamplerState:atIndex:", {double(i)}, {s});
}
void RenderCommandEncoder::setFragmentSamplerState(const SamplerState* s, uint64_t i)
{
    Record("setFragmentSamplerState:atIndex:", {double(i)}, {s});
}
void RenderCommandEncoder::setVertexBuffer(const Buffer* b, uint64_t offset, uint64_t i)
{
    Record("setVertexBuffer:offset:atIndex:", {double(offset), double(i)}, {b});
}
void RenderCommandEncoder::setFragmentBuffer(const Buffer* b, uint64_t offset, uint64_t i)
{
    Record("setFragmentBuffer:offset:atIndex:", {double(offset), double(i)}, {b});
}
void RenderCommandEncoder::setVertexBufferOffset(uint64_t offset, uint64_t i)
{
    Record("setVertexBufferOffset:atIndex:", {double(offset), double(i)}, {});
}
void RenderCommandEncoder::setFragmentBufferOffset(uint64_t offset, uint64_t i)
{
    Record("setFragmentBufferOffset:atIndex:", {double(offset), double(i)}, {});
}
void RenderCommandEncoder::setStencilReferenceValue(uint32_t v)
{
    Record("setStencilReferenceValue:", {double(v)}, {});
}
void RenderCommandEncoder::setCullMode(uint32_t m)
{
    Record("setCullMode:", {double(m)}, {});
}
void RenderCommandEncoder::setFrontFacingWinding(uint32_t w)
{
    Record("setFrontFacingWinding:", {double(w)}, {});
}
void RenderCommandEncoder::setTriangleFillMode(uint32_t m)
{
    Record("setTriangleFillMode:", {double(m)}, {});
}
void RenderCommandEncoder::setDepthBias(float bias, float slope, float clamp)
{
    Record("setDepthBias:slopeScale:clamp:", {bias, slope, clamp}, {});
}
void RenderCommandEncoder::setBlendColor(float r, float g, float b, float a)
{
    Record("setBlendColorRed:green:blue:alpha:", {r, g, b, a}, {});
}
void RenderCommandEncoder::drawPrimitives(uint32_t type, uint64_t start, uint64_t count, uint64_t instances)
{
    Record("drawPrimitives:vertexStart:vertexCount:instanceCount:",
           {double(type), double(start), double(count), double(instances)}, {});
}
void RenderCommandEncoder::drawIndexedPrimitives(uint32_t type, uint64_t indexCount, uint32_t indexType,
                                                 const Buffer* indexBuffer, uint64_t offset, uint64_t instances)
{
    Record("drawIndexedPrimitives:indexCount:indexType:indexBuffer:indexBufferOffset:instanceCount:",
           {double(type), double(indexCount), double(indexType), double(offset), double(instances)}, {indexBuffer});
}

void RenderCommandEncoder::drawPrimitivesIndirect(uint32_t type, const Buffer* indirectBuffer, uint64_t offset)
{
    Record("drawPrimitives:indirectBuffer:indirectBufferOffset:", {double(type), double(offset)}, {indirectBuffer});
}

void RenderCommandEncoder::drawIndexedPrimitivesIndirect(uint32_t type, uint32_t indexType, const Buffer* indexBuffer,
                                                         uint64_t indexOffset, const Buffer* indirectBuffer,
                                                         uint64_t offset)
{
    Record("drawIndexedPrimitives:indexType:indexBuffer:indexBufferOffset:indirectBuffer:indirectBufferOffset:",
           {double(type), double(indexType), double(indexOffset), double(offset)}, {indexBuffer, indirectBuffer});
}

void RenderCommandEncoder::Execute()
{
    // Load actions at the start of the pass, then (draws are not rasterised) the store actions.
    const RenderPassDescriptor& d = *m_Descriptor;
    for (uint32_t i = 0; i < RenderPassDescriptor::kMaxColorAttachments; ++i)
    {
        const RenderPassColorAttachmentDescriptor* a = d.colorAttachment(i);
        if (a->texture() != nullptr && a->loadAction == LoadActionClear)
        {
            const double c[4] = {a->clearColor.red, a->clearColor.green, a->clearColor.blue, a->clearColor.alpha};
            mtlcommands_detail::FillImage(a->texture(), a->level, a->slice, a->depthPlane, c);
        }
    }
    if (d.depthAttachment()->texture() != nullptr && d.depthAttachment()->loadAction == LoadActionClear)
    {
        const double c[4] = {d.depthAttachment()->clearDepth, 0, 0, 0};
        mtlcommands_detail::FillImage(d.depthAttachment()->texture(), d.depthAttachment()->level,
                                      d.depthAttachment()->slice, d.depthAttachment()->depthPlane, c);
    }
    if (d.stencilAttachment()->texture() != nullptr && d.stencilAttachment()->loadAction == LoadActionClear)
    {
        const double c[4] = {double(d.stencilAttachment()->clearStencil), 0, 0, 0};
        mtlcommands_detail::FillImage(d.stencilAttachment()->texture(), d.stencilAttachment()->level,
                                      d.stencilAttachment()->slice, d.stencilAttachment()->depthPlane, c);
    }
    const RenderPassAttachmentDescriptor* all[RenderPassDescriptor::kMaxColorAttachments + 2];
    for (uint32_t i = 0; i < RenderPassDescriptor::kMaxColorAttachments; ++i)
        all[i] = d.colorAttachment(i);
    all[RenderPassDescriptor::kMaxColorAttachments] = d.depthAttachment();
    all[RenderPassDescriptor::kMaxColorAttachments + 1] = d.stencilAttachment();
    for (const RenderPassAttachmentDescriptor* a : all)
    {
        const bool resolve =
            a->storeAction == StoreActionMultisampleResolve || a->storeAction == StoreActionStoreAndMultisampleResolve;
        if (resolve && a->texture() != nullptr && a->resolveTexture() != nullptr)
            mtlcommands_detail::ResolveImage(a->texture(), a->level, a->slice, a->depthPlane, a->resolveTexture(),
                                             a->resolveLevel, a->resolveSlice, a->resolveDepthPlane);
    }
}

void BlitCommandEncoder::copyFromTexture(Texture* source, uint64_t sourceSlice, uint64_t sourceLevel,
                                         Origin so, Size size, Texture* destination, uint64_t destinationSlice,
                                         uint64_t destinationLevel, Origin dOrigin)
{
    Record("copyFromTexture:sourceSlice:sourceLevel:sourceOrigin:sourceSize:toTexture:destinationSlice:"
           "destinationLevel:destinationOrigin:",
           {double(sourceSlice), double(sourceLevel), double(so.x), double(so.y), double(so.z), double(size.width),
            double(size.height), double(size.depth), double(destinationSlice), double(destinationLevel),
            double(dOrigin.x), double(dOrigin.y), double(dOrigin.z)},
           {source, destination});
    m_Ops.push_back(Op{0, source, destination, nullptr, nullptr,
                       {sourceSlice, sourceLevel, so.x, so.y, so.z, size.width, size.height, size.depth,
                        destinationSlice, destinationLevel, dOrigin.x, dOrigin.y, dOrigin.z}});
}

void BlitCommandEncoder::copyFromBuffer(Buffer* source, uint64_t sourceOffset, Buffer* destination,
                                        uint64_t destinationOffset, uint64_t size)
{
    Record("copyFromBuffer:sourceOffset:toBuffer:destinationOffset:size:",
           {double(sourceOffset), double(destinationOffset), double(size)}, {source, destination});
    m_Ops.push_back(Op{1, nullptr, nullptr, source, destination, {sourceOffset, destinationOffset, size}});
}

void BlitCommandEncoder::generateMipmapsForTexture(Texture* texture)
{
    Record("generateMipmapsForTexture:", {}, {texture});
    m_Ops.push_back(Op{2, texture, nullptr, nullptr, nullptr, {}});
}

void BlitCommandEncoder::fillBuffer(Buffer* buffer, Range range, uint8_t value)
{
    Record("fillBuffer:range:value:", {double(range.location), double(range.length), double(value)}, {buffer});
    m_Ops.push_back(Op{3, nullptr, nullptr, nullptr, buffer, {range.location, range.length, value}});
}

void BlitCommandEncoder::Execute()
{
    for (const Op& op : m_Ops)
    {
        switch (op.kind)
        {
        case 0:
            mtlcommands_detail::CopyTextureRegion(op.srcTexture, op.a[0], op.a[1], Origin{op.a[2], op.a[3], op.a[4]},
                                                  Size{op.a[5], op.a[6], op.a[7]}, op.dstTexture, op.a[8], op.a[9],
                                                  Origin{op.a[10], op.a[11], op.a[12]});
            break;
        case 1:
            if (op.srcBuffer != nullptr && op.dstBuffer != nullptr && op.a[0] <= op.srcBuffer->length() &&
                op.a[2] <= op.srcBuffer->length() - op.a[0] && op.a[1] <= op.dstBuffer->length() &&
                op.a[2] <= op.dstBuffer->length() - op.a[1])
                std::memmove(static_cast<uint8_t*>(op.dstBuffer->contents()) + op.a[1],
                             static_cast<uint8_t*>(op.srcBuffer->contents()) + op.a[0], op.a[2]);
            break;
        case 2:
            mtlcommands_detail::GenerateMipmaps(op.srcTexture);
            break;
        case 3:
            if (op.dstBuffer != nullptr && op.a[0] <= op.dstBuffer->length() &&
                op.a[1] <= op.dstBuffer->length() - op.a[0])
                std::memset(static_cast<uint8_t*>(op.dstBuffer->contents()) + op.a[0], int(op.a[2]), op.a[1]);
            break;
        default:
            break;
        }
    }
}

void ComputeCommandEncoder::setBuffer(const Buffer* b, uint64_t offset, uint64_t i)
{
    Record("setBuffer:offset:atIndex:", {double(offset), double(i)}, {b});
}
void ComputeCommandEncoder::setBufferOffset(uint64_t offset, uint64_t i)
{
    Record("setBufferOffset:atIndex:", {double(offset), double(i)}, {});
}
void ComputeCommandEncoder::setBytes(const void*, uint64_t length, uint64_t i)
{
    Record("setBytes:length:atIndex:", {double(length), double(i)}, {});
}
void ComputeCommandEncoder::setTexture(const Texture* t, uint64_t i)
{
    Record("setTexture:atIndex:", {double(i)}, {t});
}
void ComputeCommandEncoder::setSamplerState(const SamplerState* s, uint64_t i)
{
    Record("setSamplerState:atIndex:", {double(i)}, {s});
}
void ComputeCommandEncoder::dispatchThreadgroups(Size g, Size t)
{
    Record("dispatchThreadgroups:threadsPerThreadgroup:",
           {double(g.width), double(g.height), double(g.depth), double(t.width), double(t.height), double(t.depth)},
           {});
}
void ComputeCommandEncoder::dispatchThreadgroupsWithIndirectBuffer(const Buffer* b, uint64_t offset, Size t)
{
    Record("dispatchThreadgroupsWithIndirectBuffer:indirectBufferOffset:threadsPerThreadgroup:",
           {double(offset), double(t.width), double(t.height), double(t.depth)}, {b});
}

// --- Queue and command buffers ------------------------------------------------------------

CommandQueue::CommandQueue(Device* device) : m_Device(Retain(device)) {}

CommandQueue::~CommandQueue()
{
    Release(m_Device);
}

CommandBuffer* CommandQueue::commandBuffer()
{
    return Autorelease(new CommandBuffer(this));
}

CommandBuffer::CommandBuffer(CommandQueue* queue) : m_Queue(Retain(queue)) {}

CommandBuffer::~CommandBuffer()
{
    if (m_Status == CommandBufferStatusEnqueued)
        mtlcommands_detail::Gpu().Remove(this);
    for (CommandEncoder* e : m_Encoders)
        e->release();
    Release(m_Queue);
}

CommandBufferStatus CommandBuffer::status() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Status;
}

void CommandBuffer::enqueue()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_Status != CommandBufferStatusNotEnqueued)
            return;
        m_Status = CommandBufferStatusEnqueued;
    }
    const uint64_t index = mtlcommands_detail::Gpu().Enqueue(this);
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ExecutionIndex = index;
}

void CommandBuffer::commit()
{
    enqueue();
    mtlcommands_detail::Gpu().Commit(this);
}

void CommandBuffer::addCompletedHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Status < CommandBufferStatusCommitted)
        m_CompletedHandlers.push_back(std::move(handler));
}

void CommandBuffer::addScheduledHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Status < CommandBufferStatusCommitted)
        m_ScheduledHandlers.push_back(std::move(handler));
}

void CommandBuffer::waitUntilCompleted()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // A buffer never committed would never complete.
    if (m_Status < CommandBufferStatusCommitted)
        return;
    m_Changed.wait(lock, [this] { return m_Done; });
}

void CommandBuffer::waitUntilScheduled()
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    if (m_Status < CommandBufferStatusCommitted)
        return;
    m_Changed.wait(lock, [this] { return m_Status >= CommandBufferStatusScheduled; });
}

bool CommandBuffer::CanOpenEncoder() const
{
    if (status() >= CommandBufferStatusCommitted)
        return false;
    for (const CommandEncoder* e : m_Encoders)
        if (!e->isEnded())
            return false;
    return true;
}

RenderCommandEncoder* CommandBuffer::renderCommandEncoderWithDescriptor(const RenderPassDescriptor* descriptor)
{
    if (descriptor == nullptr || !CanOpenEncoder())
        return nullptr;
    RenderCommandEncoder* e = new RenderCommandEncoder(this, descriptor);
    m_Encoders.push_back(e);
    return Autorelease(Retain(e));
}

BlitCommandEncoder* CommandBuffer::blitCommandEncoder()
{
    if (!CanOpenEncoder())
        return nullptr;
    BlitCommandEncoder* e = new BlitCommandEncoder(this);
    m_Encoders.push_back(e);
    return Autorelease(Retain(e));
}

ComputeCommandEncoder* CommandBuffer::computeCommandEncoder()
{
    if (!CanOpenEncoder())
        return nullptr;
    ComputeCommandEncoder* e = new ComputeCommandEncoder(this);
    m_Encoders.push_back(e);
    return Autorelease(Retain(e));
}

void CommandBuffer::Run()
{
    std::vector<Handler> scheduled, completed;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Status = CommandBufferStatusScheduled;
        scheduled.swap(m_ScheduledHandlers);
    }
    m_Changed.notify_all();
    for (Handler& h : scheduled)
        h(this);
    for (CommandEncoder* e : m_Encoders)
        e->Execute();
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Status = CommandBufferStatusCompleted;
        completed.swap(m_CompletedHandlers);
    }
    // Waiters return after the handlers ran, so what a handler records is seen by them.
    for (Handler& h : completed)
        h(this);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Done = true;
    }
    m_Changed.notify_all();
}
} // namespace mtl

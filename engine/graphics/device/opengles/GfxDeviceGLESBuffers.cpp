// GfxDeviceGLES: device buffers (creation, whole uploads, mapped and shadow-copy writes) and
// their upload statistics.
#include <algorithm>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/opengles/BufferGLES.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace gfxdeviceglesbuffers_detail
{
void CountUpload(GfxDeviceStats& stats, const GfxBufferDesc& desc, size_t bytes)
{
    if (desc.target & kGfxBufferTargetVertex)
    {
        ++stats.vertexUploads;
        stats.vertexUploadBytes += bytes;
    }
    if (desc.target & kGfxBufferTargetIndex)
    {
        ++stats.indexUploads;
        stats.indexUploadBytes += bytes;
    }
}
} // namespace gfxdeviceglesbuffers_detail

GfxBuffer* GfxDeviceGLES::CreateBuffer(const GfxBufferDesc& desc, const void* initialData, uint32_t)
{
    const bool compute = (m_Api.GetCaps().shaderCaps & kShaderCapsCompute) != 0;
    BufferGLES* buffer = QUARN_NEW(BufferGLES, kMemGfxDevice)(desc, initialData, compute);
    if (initialData != nullptr)
        gfxdeviceglesbuffers_detail::CountUpload(GetFrameStats(), desc, size_t(desc.size));
    RegisterComputeBuffer(buffer);
    LinkBuffer(buffer);
    return buffer;
}

void GfxDeviceGLES::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    if (buffer == nullptr || data == nullptr)
        return;
    BufferGLES* b = static_cast<BufferGLES*>(buffer);
    const size_t size = size_t(b->GetDesc().size);
    b->EnsureDataBuffer(size);
    b->GetData()->Upload(0, size, data);
    gfxdeviceglesbuffers_detail::CountUpload(GetFrameStats(), b->GetDesc(), size);
}

void* GfxDeviceGLES::BeginBufferWrite(GfxBuffer* buffer, size_t offset, size_t size)
{
    if (buffer == nullptr)
        return nullptr;
    BufferGLES* b = static_cast<BufferGLES*>(buffer);
    const size_t total = size_t(b->GetDesc().size);
    // A write outside the buffer would run past the shadow copy or the mapping.
    if (offset > total || size > total - offset)
    {
        ErrorStringMsg("Illegal offset/size in BeginBufferWrite()");
        return nullptr;
    }
    if (size == 0)
        size = total - offset;
    if (m_Api.GetGLESCaps().hasMapBufferRange)
    {
        void* p = nullptr;
        if (b->GetMode() == kGfxBufferModeDynamic)
        {
            b->EnsureDataBuffer(offset + size);
            p = b->GetData()->Map(offset, size,
                                  GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT | GL_MAP_FLUSH_EXPLICIT_BIT |
                                      GL_MAP_UNSYNCHRONIZED_BIT);
        }
        else if (b->GetMode() == kGfxBufferModeStream)
        {
            if (offset == 0 || b->GetData() == nullptr)
                b->EnsureDataBuffer(total);
            p = b->GetData()->Map(offset, size, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        }
        else
            return nullptr;
        b->mapped = p != nullptr;
        b->mappedLength = size;
        b->writeOffset = offset;
        return p;
    }
    b->shadow.resize_uninitialized(total);
    b->writeOffset = offset;
    return b->shadow.data() + offset;
}

void GfxDeviceGLES::EndBufferWrite(GfxBuffer* buffer, size_t bytesWritten)
{
    if (buffer == nullptr)
        return;
    BufferGLES* b = static_cast<BufferGLES*>(buffer);
    if (b->mapped)
    {
        const size_t w = std::min(bytesWritten, b->mappedLength);
        DataBufferGLES* data = b->GetData();
        // The range was mapped for explicit flushing: flush what was written before unmapping.
        m_Api.FlushBuffer(data->GetName(), data->UploadTarget(), 0, w);
        data->Unmap();
        b->mapped = false;
    }
    else
    {
        const size_t total = size_t(b->GetDesc().size);
        if (b->writeOffset > total || b->shadow.size() < total)
            return;
        const size_t w = std::min(bytesWritten, total - b->writeOffset);
        b->EnsureDataBuffer(b->writeOffset + w);
        if (w != 0)
            b->GetData()->Upload(b->writeOffset, w, b->shadow.data() + b->writeOffset);
        if (b->GetMode() == kGfxBufferModeImmutable)
        {
            b->shadow.clear_dealloc();
        }
    }
    gfxdeviceglesbuffers_detail::CountUpload(GetFrameStats(), b->GetDesc(), bytesWritten);
}

void GfxDeviceGLES::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    CompleteGeometryJobsWritingTo(buffer);
    UnlinkBuffer(buffer);
    UnregisterComputeBuffer(static_cast<BufferGLES*>(buffer));
    QUARN_DELETE(buffer, kMemGfxDevice);
}

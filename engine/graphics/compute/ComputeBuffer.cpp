#include "engine/graphics/compute/ComputeBuffer.h"

#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"

namespace computebuffer_detail
{
ComputeBuffer* g_First = nullptr;

// The device's buffer kind bits for a compute buffer's type bits.
uint32_t TargetOf(uint32_t type)
{
    uint32_t target = 0;
    if (type & kComputeBufferRaw)
        target |= 0x8;
    if (type & kComputeBufferAppend)
        target |= 0x10;
    if (type & kComputeBufferCounter)
        target |= 0x20;
    if (type & kComputeBufferIndirectArgs)
        target |= 0x40;
    return target != 0 ? target : 0x4;
}
} // namespace computebuffer_detail

ComputeBuffer::ComputeBuffer(uint32_t count, uint32_t stride, uint32_t type) : m_Count(count), m_Stride(stride), m_Type(type)
{
    namespace d = computebuffer_detail;
    m_Next = d::g_First;
    if (m_Next != nullptr)
        m_Next->m_Prev = this;
    d::g_First = this;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || count == 0 || stride == 0)
        return;
    m_BufferID = ComputeBufferID(device->CreateGpuProgramID());
    GfxBufferDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.size = uint64_t(count) * stride;
    desc.target = d::TargetOf(type);
    desc.stride = stride;
    desc.computeBufferID = m_BufferID;
    m_Buffer = device->CreateBuffer(desc, nullptr, 0);
    if (m_Buffer == nullptr)
    {
        device->FreeGpuProgramID(int32_t(m_BufferID));
        m_BufferID = 0;
    }
}

ComputeBuffer::~ComputeBuffer()
{
    Release();
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else if (computebuffer_detail::g_First == this)
        computebuffer_detail::g_First = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
}

void ComputeBuffer::Release()
{
    if (m_Buffer == nullptr)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr)
    {
        device->DeleteBuffer(m_Buffer);
        if (GfxDevice* real = GetRealGfxDevice())
            real->FreeGpuProgramID(int32_t(m_BufferID));
    }
    m_Buffer = nullptr;
    m_BufferID = 0;
}

void ComputeBuffer::CopyCount(ComputeBuffer* src, ComputeBuffer* dst, uint32_t dstOffsetBytes)
{
    if (src == nullptr || dst == nullptr || src->m_Buffer == nullptr || dst->m_Buffer == nullptr)
        return;
    if ((dstOffsetBytes & 3) != 0)
        WarningString("dstOffsetBytes must be a multiple of 4");
    if ((src->m_Type & (kComputeBufferAppend | kComputeBufferCounter)) == 0)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->CopyComputeBufferCount(src->m_BufferID, dst->m_BufferID, dstOffsetBytes);
}

void ComputeBuffer::SetData(const void* data, size_t size, size_t offset)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_Buffer == nullptr || data == nullptr)
        return;
    const uint64_t total = uint64_t(m_Count) * m_Stride;
    if (offset > total || size > total - offset)
        return;
    device->SetComputeBufferData(m_BufferID, data, size, offset);
}

void ComputeBuffer::GetData(void* data, size_t size, size_t offset) const
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || m_Buffer == nullptr || data == nullptr)
        return;
    const uint64_t total = uint64_t(m_Count) * m_Stride;
    if (offset > total || size > total - offset)
        return;
    device->GetComputeBufferData(m_BufferID, data, size, offset);
}

ComputeBuffer* ComputeBuffer::GetFirst()
{
    return computebuffer_detail::g_First;
}

void ComputeBuffer::ResetList()
{
    computebuffer_detail::g_First = nullptr;
}

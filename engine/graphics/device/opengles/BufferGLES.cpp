#include "engine/graphics/device/opengles/BufferGLES.h"

#include "engine/graphics/device/opengles/DataBufferGLES.h"

BufferGLES::BufferGLES(const GfxBufferDesc& desc, const void* initialData, bool computeSupported,
                       DataBufferPoolGLES* pool)
    : GfxBuffer(desc), shadow(kMemDynamicArray), m_Pool(pool), m_Data(nullptr), m_Counter(nullptr),
      m_DataUsage(ChooseDataUsage(desc))
{
    computeRecord.buffer = this;
    if (HasComputeKind() && !computeSupported)
        return;
    const size_t size = size_t(desc.size);
    EnsureDataBuffer(size);
    if (desc.target & kGfxBufferTargetCounterMask)
        m_Counter = Pool().Acquire(4, kDataBufferUsageCompute, true);
    if (initialData != nullptr && size != 0)
    {
        EnsureDataBuffer(size);
        m_Data->Upload(0, size, initialData);
    }
}

BufferGLES::~BufferGLES()
{
    if (m_Data != nullptr)
        Pool().Release(m_Data);
    if (m_Counter != nullptr)
        Pool().Release(m_Counter);
}

DataBufferPoolGLES& BufferGLES::Pool() const
{
    return m_Pool ? *m_Pool : DataBufferPoolGLES::GetPool();
}

uint32_t BufferGLES::ChooseDataUsage(const GfxBufferDesc& desc)
{
    const uint32_t mode = desc.usage;
    if (desc.target & kGfxBufferTargetComputeMask)
        return kDataBufferUsageCompute;
    if (desc.target & kGfxBufferTargetIndex)
        return mode <= 2 ? mode + 4 : 5;
    if (desc.target & kGfxBufferTargetVertex)
        return mode <= 3 ? mode : 1;
    return 0;
}

void BufferGLES::EnsureDataBuffer(size_t size)
{
    if (m_Data != nullptr && m_Data->GetSize() >= size && !m_Data->IsInFlight())
        return;
    if (m_Data != nullptr)
        Pool().Release(m_Data);
    m_Data = Pool().Acquire(size, m_DataUsage, HasComputeKind());
    if (m_DataUsage == 3)
        m_Data->EnsureStorage(size);
}

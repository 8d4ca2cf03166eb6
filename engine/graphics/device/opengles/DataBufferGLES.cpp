#include "engine/graphics/device/opengles/DataBufferGLES.h"

#include <algorithm>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"

namespace databuffer_detail
{
DataBufferPoolGLES* g_Pool = nullptr;

const uint32_t kGLUsage[kDataBufferUsageCount] = {GL_STATIC_DRAW,  GL_DYNAMIC_DRAW, GL_STREAM_DRAW, GL_STATIC_COPY,
                                                  GL_STATIC_DRAW,  GL_DYNAMIC_DRAW, GL_STREAM_DRAW, GL_STATIC_DRAW,
                                                  GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW, GL_DYNAMIC_DRAW};
} // namespace databuffer_detail

DataBufferGLES::DataBufferGLES(DataBufferPoolGLES& pool, size_t size, uint32_t usage, bool clear)
    : m_Pool(&pool), m_Name(0), m_Size(size), m_Usage(usage), m_GLUsage(GL_DYNAMIC_DRAW), m_HasStorage(false),
      m_MappedForRead(false), m_AllocFrame(0), m_WriteFrame(0), m_UseFrame(0)
{
    if (usage < kDataBufferUsageCount)
        m_GLUsage = databuffer_detail::kGLUsage[usage];
    else
        ConsolePrintf("ERROR: Invalid DataBufferGLES usage: %d", int(usage));
    if (clear)
    {
        AllocateStorage(size, nullptr);
        pool.Api().ClearBuffer(m_Name, UploadTarget(), 0, size);
    }
}

DataBufferGLES::~DataBufferGLES()
{
    if (m_Name != 0)
        m_Pool->Api().DeleteBuffer(m_Name);
}

uint32_t DataBufferGLES::UploadTarget() const
{
    const GLESCapsData& g = m_Pool->Api().GetGLESCaps();
    const uint32_t copy = g.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferVertex;
    if (m_Usage <= 2)
        return g.isMaliQuirks ? kGLBufferVertex : copy;
    if (m_Usage >= 4 && m_Usage <= 6)
        return g.isMaliQuirks ? kGLBufferIndex : (g.hasCopyBuffer ? kGLBufferCopyWrite : kGLBufferIndex);
    if (m_Usage < kDataBufferUsageCount)
        return copy;
    return 0xDEADDEAD;
}

void DataBufferGLES::AllocateStorage(size_t size, const void* data)
{
    GLApiGLES& api = m_Pool->Api();
    if (m_Name != 0)
        api.BufferData(m_Name, UploadTarget(), size, data, m_GLUsage);
    else
        m_Name = api.CreateBuffer(UploadTarget(), size, data, m_GLUsage);
    m_Size = size;
    m_AllocFrame = m_Pool->CurrentFrame();
    m_HasStorage = true;
}

void DataBufferGLES::EnsureStorage(size_t size)
{
    if (!m_HasStorage || m_Size < size)
        AllocateStorage(size, nullptr);
}

void DataBufferGLES::Upload(size_t offset, size_t size, const void* data)
{
    if (!m_HasStorage)
    {
        if (offset == 0 && size == m_Size)
        {
            AllocateStorage(size, data);
            m_WriteFrame = m_Pool->CurrentFrame();
            return;
        }
        AllocateStorage(m_Size, nullptr);
    }
    if (data)
        m_Pool->Api().BufferSubData(m_Name, UploadTarget(), offset, size, data);
    m_WriteFrame = m_Pool->CurrentFrame();
}

void DataBufferGLES::MarkWritten()
{
    m_WriteFrame = m_Pool->CurrentFrame();
}

void DataBufferGLES::MarkUsed()
{
    m_UseFrame = m_Pool->CurrentFrame();
}

void* DataBufferGLES::Map(size_t offset, size_t length, uint32_t access)
{
    if (!m_HasStorage)
        AllocateStorage(m_Size, nullptr);
    void* p = m_Pool->Api().MapBuffer(m_Name, UploadTarget(), offset, length, access);
    m_MappedForRead = (access & GL_MAP_READ_BIT) && !(access & GL_MAP_WRITE_BIT);
    return p;
}

void DataBufferGLES::FlushMapped(size_t offset, size_t length)
{
    if (m_Pool->Api().GetGLESCaps().hasMapBufferRangeFlush)
        m_Pool->Api().FlushBuffer(m_Name, UploadTarget(), offset, length);
}

void DataBufferGLES::Unmap()
{
    m_Pool->Api().UnmapBuffer(m_Name, UploadTarget());
    if (!m_MappedForRead)
        m_WriteFrame = m_Pool->CurrentFrame();
}

void DataBufferGLES::CopyFrom(const DataBufferGLES& source, size_t sourceOffset, size_t destinationOffset, size_t size)
{
    if (!m_HasStorage)
        AllocateStorage(m_Size, nullptr);
    m_Pool->Api().CopyBufferSubData(source.m_Name, m_Name, sourceOffset, destinationOffset, size);
    m_WriteFrame = m_Pool->CurrentFrame();
}

bool DataBufferGLES::IsInFlight() const
{
    return m_UseFrame != 0 && m_Pool->CurrentFrame() >= m_UseFrame && m_Pool->CompletedFrame() < m_UseFrame;
}

DataBufferPoolGLES& DataBufferPoolGLES::GetPool()
{
    if (!databuffer_detail::g_Pool)
        databuffer_detail::g_Pool = QUARN_NEW(DataBufferPoolGLES, kMemGfxDevice)();
    return *databuffer_detail::g_Pool;
}

void DataBufferPoolGLES::DestroyPool()
{
    QUARN_DELETE(databuffer_detail::g_Pool, kMemGfxDevice);
}

DataBufferPoolGLES::DataBufferPoolGLES(GLApiGLES* api) : m_Api(api), m_CurrentFrame(4), m_CompletedFrame(0)
{
}

DataBufferPoolGLES::~DataBufferPoolGLES()
{
    for (DataBufferGLES* buffer : m_InFlight)
        QUARN_DELETE(buffer, kMemGfxDevice);
    for (auto& set : m_Free)
        for (auto& entry : set)
            QUARN_DELETE(entry.second, kMemGfxDevice);
    if (!m_Fences.empty() && Api().gl.glDeleteSync)
        for (Fence& fence : m_Fences)
            Api().gl.glDeleteSync(static_cast<GLsync>(fence.sync));
}

GLApiGLES& DataBufferPoolGLES::Api() const
{
    return m_Api ? *m_Api : *GetCurrentGLApi();
}

bool DataBufferPoolGLES::UsesFences() const
{
    const GLApiGLES& api = Api();
    return api.GetGLESCaps().hasFenceSync && api.gl.glFenceSync && api.gl.glClientWaitSync;
}

size_t DataBufferPoolGLES::PooledCount(uint32_t usage) const
{
    return usage < kDataBufferUsageCount ? m_Free[usage].size() : 0;
}

DataBufferGLES* DataBufferPoolGLES::Acquire(size_t size, uint32_t usage, bool clear)
{
    const bool exact = usage == kDataBufferUsageCompute;
    if (usage < kDataBufferUsageCount)
    {
        std::multimap<uint64_t, DataBufferGLES*>& set = m_Free[usage];
        auto it = set.lower_bound(size);
        if (it != set.end())
        {
            const uint64_t limit = exact ? size : std::max<uint64_t>(uint64_t(size) * 3 / 2, 64);
            if (it->first <= limit)
            {
                DataBufferGLES* buffer = it->second;
                set.erase(it);
                if (clear && size > 0)
                    Api().ClearBuffer(buffer->m_Name, buffer->UploadTarget(), 0, size);
                return buffer;
            }
        }
    }
    const size_t newSize = exact ? size : std::max<size_t>(size, 64);
    return QUARN_NEW(DataBufferGLES, kMemGfxDevice)(*this, newSize, usage, clear);
}

void DataBufferPoolGLES::AddToFreeSet(DataBufferGLES* buffer)
{
    uint32_t usage = buffer->m_Usage;
    if (usage >= kDataBufferUsageCount)
    {
        // No free set exists for it (construction reported it): keep it as a dynamic vertex buffer.
        usage = 1;
        buffer->m_Usage = 1;
        buffer->m_GLUsage = GL_DYNAMIC_DRAW;
    }
    m_Free[usage].emplace(uint64_t(buffer->m_Size), buffer);
}

void DataBufferPoolGLES::Release(DataBufferGLES* buffer)
{
    if (!buffer)
        return;
    if (buffer->IsInFlight())
        m_InFlight.push_back(buffer);
    else
        AddToFreeSet(buffer);
}

void DataBufferPoolGLES::AdvanceFrame()
{
    if (UsesFences())
    {
        GLApiGLES& api = Api();
        size_t done = 0;
        for (; done < m_Fences.size(); ++done)
        {
            GLsync sync = static_cast<GLsync>(m_Fences[done].sync);
            if (api.gl.glClientWaitSync(sync, 0, 0) != GL_ALREADY_SIGNALED)
                break;
            m_CompletedFrame = m_Fences[done].frame;
            api.gl.glDeleteSync(sync);
        }
        m_Fences.erase(m_Fences.begin(), m_Fences.begin() + ptrdiff_t(done));
        m_Fences.push_back({api.gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), m_CurrentFrame});
    }
    else
        ++m_CompletedFrame;
    ++m_CurrentFrame;
    for (size_t i = 0; i < m_InFlight.size();)
    {
        DataBufferGLES* buffer = m_InFlight[i];
        if (buffer->IsInFlight())
        {
            ++i;
            continue;
        }
        m_InFlight[i] = m_InFlight.back();
        m_InFlight.pop_back();
        AddToFreeSet(buffer);
    }
    if (m_CurrentFrame % 10 == 0)
        Trim();
}

void DataBufferPoolGLES::Trim()
{
    for (auto& set : m_Free)
        for (auto it = set.begin(); it != set.end();)
        {
            DataBufferGLES* buffer = it->second;
            const float age = float(uint32_t(m_CurrentFrame - buffer->m_UseFrame));
            const float sizeTerm = std::min(float(buffer->m_Size) * 0.00016666666f, 50.0f);
            if (age + sizeTerm >= 59.0f && !buffer->IsInFlight())
            {
                it = set.erase(it);
                QUARN_DELETE(buffer, kMemGfxDevice);
            }
            else
                ++it;
        }
}

void DataBufferPoolGLES::ForgetAll()
{
    for (DataBufferGLES* buffer : m_InFlight)
    {
        buffer->ForgetName();
        QUARN_DELETE(buffer, kMemGfxDevice);
    }
    m_InFlight.clear();
    for (auto& set : m_Free)
    {
        for (auto& entry : set)
        {
            entry.second->ForgetName();
            QUARN_DELETE(entry.second, kMemGfxDevice);
        }
        set.clear();
    }
    m_Fences.clear();
}

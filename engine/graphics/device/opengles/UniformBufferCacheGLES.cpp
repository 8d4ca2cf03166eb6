#include "engine/graphics/device/opengles/UniformBufferCacheGLES.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"

namespace uniformbuffercache_detail
{
const uint32_t kUniformUsage = 8;
}

UniformBufferCacheGLES::UniformBufferCacheGLES(DataBufferPoolGLES* pool, GLApiGLES* api)
    : m_Pool(pool), m_Api(api), m_Keys(kMemGfxDevice), m_Entries(kMemGfxDevice)
{
}

UniformBufferCacheGLES::~UniformBufferCacheGLES()
{
    ReleaseAll();
}

DataBufferPoolGLES& UniformBufferCacheGLES::Pool() const
{
    return m_Pool ? *m_Pool : DataBufferPoolGLES::GetPool();
}

int32_t UniformBufferCacheGLES::Find(int32_t nameId, uint32_t size) const
{
    for (size_t i = 0; i < m_Keys.size(); ++i)
        if (m_Keys[i].nameId == nameId && m_Keys[i].size == size)
            return int32_t(i);
    return -1;
}

int32_t UniformBufferCacheGLES::FindOrCreate(int32_t nameId, uint32_t size, const void* data)
{
    const int32_t found = Find(nameId, size);
    if (found >= 0)
    {
        Entry& e = m_Entries[size_t(found)];
        if (data != nullptr && size != 0)
            std::memcpy(e.cpuCopy, data, size);
        e.dirty = true;
        return found;
    }
    Entry e;
    e.cpuCopy = static_cast<uint8_t*>(QUARN_MALLOC(kMemGfxDevice, size ? size : 1));
    if (data != nullptr && size != 0)
        std::memcpy(e.cpuCopy, data, size);
    else
        std::memset(e.cpuCopy, 0, size ? size : 1);
    e.size = size;
    e.buffer = Pool().Acquire(size, uniformbuffercache_detail::kUniformUsage, false);
    e.binding = -1;
    e.dirty = true;
    m_Entries.push_back(e);
    m_Keys.push_back(Key{nameId, size});
    return int32_t(m_Entries.size() - 1);
}

int32_t UniformBufferCacheGLES::SetBinding(int32_t nameId, int32_t binding, uint32_t size)
{
    const int32_t index = Find(nameId, size);
    if (index >= 0 && binding >= 0)
        m_Entries[size_t(index)].binding = binding;
    return index;
}

void UniformBufferCacheGLES::ClearBindings()
{
    for (Entry& e : m_Entries)
        e.binding = -1;
}

void UniformBufferCacheGLES::Write(int32_t index, uint32_t offset, const void* data, uint32_t size)
{
    if (index < 0 || size_t(index) >= m_Entries.size() || data == nullptr)
        return;
    Entry& e = m_Entries[size_t(index)];
    if (offset > e.size || size > e.size - offset)
        return;
    uint8_t* at = e.cpuCopy + offset;
    if (std::memcmp(at, data, size) == 0)
        return;
    std::memcpy(at, data, size);
    e.dirty = true;
}

void UniformBufferCacheGLES::Flush()
{
    for (Entry& e : m_Entries)
    {
        if (e.dirty)
        {
            // The GPU may still read the old contents: write into a fresh buffer instead.
            if (e.buffer == nullptr || e.buffer->IsInFlight())
            {
                if (e.buffer != nullptr)
                    Pool().Release(e.buffer);
                e.buffer = Pool().Acquire(e.size, uniformbuffercache_detail::kUniformUsage, false);
            }
            e.buffer->Upload(0, e.size, e.cpuCopy);
            e.dirty = false;
        }
        if (e.binding >= 0)
        {
            GLApiGLES* api = m_Api ? m_Api : GetCurrentGLApi();
            if (api != nullptr)
                api->BindUniformBuffer(uint32_t(e.binding), e.buffer->GetName());
        }
    }
}

void UniformBufferCacheGLES::MarkUsed()
{
    for (Entry& e : m_Entries)
        if (e.buffer != nullptr && e.binding >= 0)
            e.buffer->MarkUsed();
}

void UniformBufferCacheGLES::ReleaseAll()
{
    for (Entry& e : m_Entries)
    {
        QUARN_FREE(kMemGfxDevice, e.cpuCopy);
        if (e.buffer != nullptr)
            Pool().Release(e.buffer);
    }
    m_Entries.clear();
    m_Keys.clear();
}

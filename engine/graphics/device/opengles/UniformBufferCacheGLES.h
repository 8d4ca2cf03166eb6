#pragma once
// UniformBufferCacheGLES: the device's uniform buffers for shader constant buffers. Each
// (name, size) pair has a CPU copy that parameter uploads write into and a GL buffer that
// receives the copy, when it changed, just before a draw or dispatch. GL-context thread only.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class DataBufferGLES;
class DataBufferPoolGLES;
class GLApiGLES;

class UniformBufferCacheGLES
{
public:
    // The pool and layer default to the process-wide pool and the current layer.
    explicit UniformBufferCacheGLES(DataBufferPoolGLES* pool = nullptr, GLApiGLES* api = nullptr);
    ~UniformBufferCacheGLES();
    UniformBufferCacheGLES(const UniformBufferCacheGLES&) = delete;
    UniformBufferCacheGLES& operator=(const UniformBufferCacheGLES&) = delete;

    int32_t FindOrCreate(int32_t nameId, uint32_t size, const void* data);
    int32_t Find(int32_t nameId, uint32_t size) const;
    // Stores the binding when it is >= 0; returns the entry index or -1.
    int32_t SetBinding(int32_t nameId, int32_t binding, uint32_t size);
    void ClearBindings();
    // Writes outside the entry (or to a missing entry) are ignored.
    void Write(int32_t index, uint32_t offset, const void* data, uint32_t size);
    void Flush();
    void MarkUsed();
    void ReleaseAll();

    size_t GetEntryCount() const { return m_Entries.size(); }
    bool IsDirty(int32_t index) const { return m_Entries[size_t(index)].dirty; }
    int32_t GetBinding(int32_t index) const { return m_Entries[size_t(index)].binding; }
    const uint8_t* GetCPUCopy(int32_t index) const { return m_Entries[size_t(index)].cpuCopy; }
    DataBufferGLES* GetDataBuffer(int32_t index) const { return m_Entries[size_t(index)].buffer; }

private:
    struct Key
    {
        int32_t nameId;
        uint32_t size;
    };
    struct Entry
    {
        uint8_t* cpuCopy;
        uint32_t size;
        DataBufferGLES* buffer;
        int32_t binding;
        bool dirty;
    };
    DataBufferPoolGLES& Pool() const;

    DataBufferPoolGLES* m_Pool;
    GLApiGLES* m_Api;
    // Keyed on the whole (name id, size) pair: packing both in one word lets ids or sizes of
    // 65536 and more collide.
    dynamic_array<Key> m_Keys;
    dynamic_array<Entry> m_Entries;
};

#pragma once
// GL buffer objects of the OpenGL ES back end and the process-wide pool they come from. A
// released buffer is handed out again only once the GPU can no longer read it (fence syncs
// where the driver has them, else frame counting); idle buffers are trimmed every tenth frame.
// Used only on the thread that owns the device's GL context.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class GLApiGLES;
class DataBufferPoolGLES;

enum
{
    kDataBufferUsageCount = 11,
    kDataBufferUsageCompute = 9,
};

class DataBufferGLES
{
public:
    DataBufferGLES(DataBufferPoolGLES& pool, size_t size, uint32_t usage, bool clear);
    ~DataBufferGLES();
    DataBufferGLES(const DataBufferGLES&) = delete;
    DataBufferGLES& operator=(const DataBufferGLES&) = delete;

    void AllocateStorage(size_t size, const void* data);
    void EnsureStorage(size_t size);
    void Upload(size_t offset, size_t size, const void* data);
    void MarkWritten();
    void MarkUsed();
    void* Map(size_t offset, size_t length, uint32_t access);
    void FlushMapped(size_t offset, size_t length);
    void Unmap();
    void CopyFrom(const DataBufferGLES& source, size_t sourceOffset, size_t destinationOffset, size_t size);
    bool IsInFlight() const;

    uint32_t GetName() const { return m_Name; }
    size_t GetSize() const { return m_Size; }
    uint32_t GetUsage() const { return m_Usage; }
    uint32_t GetGLUsage() const { return m_GLUsage; }
    bool HasStorage() const { return m_HasStorage; }
    uint32_t GetAllocFrame() const { return m_AllocFrame; }
    uint32_t GetWriteFrame() const { return m_WriteFrame; }
    uint32_t GetUseFrame() const { return m_UseFrame; }
    // Context loss: the name no longer exists, so destruction must not delete it.
    void ForgetName() { m_Name = 0; }
    // The buffer-target index uploads use; 0xDEADDEAD for an invalid usage.
    uint32_t UploadTarget() const;

private:
    friend class DataBufferPoolGLES;
    DataBufferPoolGLES* m_Pool;
    uint32_t m_Name;
    size_t m_Size;
    uint32_t m_Usage;
    uint32_t m_GLUsage;
    bool m_HasStorage;
    bool m_MappedForRead;
    uint32_t m_AllocFrame;
    uint32_t m_WriteFrame;
    uint32_t m_UseFrame;
};

class DataBufferPoolGLES
{
public:
    static DataBufferPoolGLES& GetPool();
    static void DestroyPool();

    // The layer and fence use; by default the current layer and the caps' fence-sync flag.
    explicit DataBufferPoolGLES(GLApiGLES* api = nullptr);
    ~DataBufferPoolGLES();
    DataBufferPoolGLES(const DataBufferPoolGLES&) = delete;
    DataBufferPoolGLES& operator=(const DataBufferPoolGLES&) = delete;

    DataBufferGLES* Acquire(size_t size, uint32_t usage, bool clear);
    void Release(DataBufferGLES* buffer);
    void AdvanceFrame();
    void ForgetAll();

    GLApiGLES& Api() const;
    uint32_t CurrentFrame() const { return m_CurrentFrame; }
    uint32_t CompletedFrame() const { return m_CompletedFrame; }
    size_t InFlightCount() const { return m_InFlight.size(); }
    size_t PooledCount(uint32_t usage) const;
    size_t FenceCount() const { return m_Fences.size(); }

private:
    void AddToFreeSet(DataBufferGLES* buffer);
    void Trim();
    bool UsesFences() const;

    GLApiGLES* m_Api;
    uint32_t m_CurrentFrame;
    std::vector<DataBufferGLES*> m_InFlight;
    std::multimap<uint64_t, DataBufferGLES*> m_Free[kDataBufferUsageCount];
    struct Fence
    {
        void* sync;
        uint32_t frame;
    };
    std::vector<Fence> m_Fences; // oldest first
    uint32_t m_CompletedFrame;
};

#pragma once
// Shared, reference-counted file contents: one block, fixed-size blocks, or a bounded ring of
// blocks between one writer thread and one reader thread.
#include <atomic>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryLabels.h"
#include "engine/core/threads/Mutex.h"
#include "engine/core/threads/Semaphore.h"

class MemoryFileData
{
public:
    explicit MemoryFileData(MemLabelId label) : m_Label(label), m_RefCount(1) {}
    MemoryFileData(const MemoryFileData&) = delete;
    MemoryFileData& operator=(const MemoryFileData&) = delete;
    virtual ~MemoryFileData() = default;

    virtual bool Map(void** pointer) = 0;
    virtual void Unmap(void* pointer) = 0;
    virtual uint64_t Read(uint64_t offset, uint64_t size, void* buffer) = 0;
    virtual uint64_t Write(uint64_t offset, uint64_t size, const void* data) = 0;
    virtual void SetLength(uint64_t length) = 0;
    virtual uint64_t Size() = 0;
    virtual MemoryFileData* Clone() = 0;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // The release that reaches 0 destroys the object with its own label.
    void Release();
    int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }
    MemLabelId GetLabel() const { return m_Label; }

protected:
    MemLabelId m_Label;

private:
    std::atomic<int32_t> m_RefCount;
};

class SingleBlockMemoryFileData : public MemoryFileData
{
public:
    // With bytes: used in place (borrowed, or owned when takeOwnership); without: size bytes allocated.
    SingleBlockMemoryFileData(MemLabelId label, void* bytes, uint64_t size, bool takeOwnership);
    ~SingleBlockMemoryFileData() override;

    bool Map(void** pointer) override;
    void Unmap(void* pointer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* data) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

private:
    void Reserve(uint64_t capacity);
    Mutex m_Mutex;
    uint8_t* m_Bytes;
    uint64_t m_Size;
    uint64_t m_Capacity;
    bool m_Owned;
};

class MultiBlocksMemoryFileData : public MemoryFileData
{
public:
    MultiBlocksMemoryFileData(MemLabelId label, uint64_t blockSize);
    ~MultiBlocksMemoryFileData() override;

    bool Map(void** pointer) override;
    void Unmap(void* pointer) override;
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    uint64_t Write(uint64_t offset, uint64_t size, const void* data) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

private:
    Mutex m_Mutex;
    uint64_t m_BlockSize;
    dynamic_array<uint8_t*> m_Blocks;
    uint64_t m_Size;
    void* m_MappedCopy;
};

class RingBufferMemoryFileData : public MemoryFileData
{
public:
    static const uint64_t kBlockSize = 32768;
    static const uint32_t kDefaultBlockLimit = 4;

    RingBufferMemoryFileData(MemLabelId label, bool unlimited);
    ~RingBufferMemoryFileData() override;

    bool Map(void** pointer) override;
    void Unmap(void* pointer) override;
    // Appends (the offset is not used); blocks while the ring is full.
    uint64_t Write(uint64_t offset, uint64_t size, const void* data) override;
    // Blocks until size bytes are there, the data is finished or waiting is stopped.
    uint64_t Read(uint64_t offset, uint64_t size, void* buffer) override;
    void SetLength(uint64_t length) override;
    uint64_t Size() override;
    MemoryFileData* Clone() override;

    void SetUnlimited(bool unlimited);
    void RaiseBlockLimit(uint32_t count);
    void Finish();
    void Discard(uint64_t position);
    void SetWaiting(bool enabled);

private:
    uint8_t* TakeFreeBlock();

    std::atomic<uint32_t> m_AllocatedBlocks;
    std::atomic<uint32_t> m_BlockLimit;
    std::atomic<bool> m_Unlimited;
    uint8_t* m_WriteBlock;     // writer thread only
    uint64_t m_WriteOffset;    // writer thread only
    uint64_t m_FirstPosition;  // under m_FilledMutex
    uint64_t m_FilledBytes;    // under m_FilledMutex
    dynamic_array<uint8_t*> m_Filled;
    Mutex m_FilledMutex;
    dynamic_array<uint8_t*> m_Free;
    Mutex m_FreeMutex;
    std::atomic<bool> m_Finished;
    Semaphore m_WriterSemaphore;
    Semaphore m_ReaderSemaphore;
    std::atomic<bool> m_WriterWaitStopped;
    std::atomic<bool> m_ReaderWaitStopped;
    std::atomic<bool> m_WriterShutDown;
    std::atomic<bool> m_ReaderShutDown;
};

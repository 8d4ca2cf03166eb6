#pragma once
// A stream of variable-length records from one writer thread to one reader thread without
// locks. Writer and reader agree on the layout by convention: every write of n bytes at an
// alignment is matched by a read of n bytes at the same alignment, in the same order, so
// both sides wrap at the same place.
#include <atomic>
#include <cstdint>
#include "engine/core/memory/MemoryLabels.h"

class Semaphore;

enum ThreadedStreamBufferMode : int32_t
{
    kModeThreaded = 0, // a ring shared by two threads
    kModeReadOnly = 1, // a view of caller-owned memory
    kModeGrowable = 2, // one thread; grows instead of wrapping
};

class alignas(64) ThreadedStreamBuffer
{
public:
    typedef uint32_t size_type;

    ThreadedStreamBuffer();
    ThreadedStreamBuffer(ThreadedStreamBufferMode mode, size_type size, MemLabelId label);
    virtual ~ThreadedStreamBuffer();
    ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
    ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

    virtual void ResetToDefaults();
    virtual void ReservedHook() {}

    void Create(ThreadedStreamBufferMode mode, size_type size, MemLabelId label);
    void CreateReadOnly(const void* data, size_type size);
    void ResetGrowable();
    void Destroy();

    size_type GetCurrentSize() const;
    char* GetReadBuffer() const { return m_Reader.buffer; }
    size_type GetStreamingThreshold() const { return m_LargePayloadSize / 2; }
    ThreadedStreamBufferMode GetMode() const { return m_Mode; }
    size_type GetBufferSize() const { return m_Writer.bufferSize; }

    // Writer side. A ring cannot hold a reservation larger than itself: that one is logged and
    // answered with null (positions unchanged) instead of waiting for room that never comes;
    // larger payloads go through WriteStreamingData.
    void* GetWriteDataPointer(size_type size, size_type alignment)
    {
        size_type position = m_Writer.position;
        if (alignment > 4)
            position = AlignUp(position, alignment);
        size_type end = position + size;
        if (end > m_Writer.end && !HandleWriteOverflow(position, end))
            return nullptr;
        m_Writer.position = end;
        return m_Writer.buffer + position;
    }
    template <typename T>
    void WriteValueType(const T& value, size_type alignment = alignof(T))
    {
        if (void* destination = GetWriteDataPointer(sizeof(T), alignment))
            *static_cast<T*>(destination) = value;
    }
    void PublishWritePosition();
    void WriteStreamingData(const void* data, size_type size, size_type alignment = 4, size_type chunkSize = 4096);

    // Reader side: the mirror; null for a read larger than the ring or past a read-only view.
    const void* GetReadDataPointer(size_type size, size_type alignment)
    {
        size_type position = m_Reader.position;
        if (alignment > 4)
            position = AlignUp(position, alignment);
        size_type end = position + size;
        if (end > m_Reader.end && !HandleReadOverflow(position, end))
            return nullptr;
        m_Reader.position = end;
        return m_Reader.buffer + position;
    }
    template <typename T>
    T ReadValueType(size_type alignment = alignof(T))
    {
        const void* source = GetReadDataPointer(sizeof(T), alignment);
        return source != nullptr ? *static_cast<const T*>(source) : T();
    }
    void PublishReadPosition();
    void ReadStreamingData(void* destination, size_type size, size_type alignment = 4, size_type chunkSize = 4096);

    void WakeReader();
    void WakeWriter();

    // Polls a waiting side makes before it sleeps on its semaphore (10000 by default).
    void SetSpinCount(int32_t spinCount) { m_SpinCount = spinCount; }

    // Total seconds each side has slept waiting for the other; the owner may reset them.
    double GetReaderWaitTime() const { return m_ReaderWaitTime; }
    void ResetReaderWaitTime() { m_ReaderWaitTime = 0.0; }
    double GetWriterWaitTime() const { return m_WriterWaitTime; }

    // Bytes consumed and committed since creation, modulo 2^32.
    size_type GetReaderPublishedPosition() const { return m_ReaderPublished.load(std::memory_order_acquire); }
    size_type GetWriterPublishedPosition() const { return m_WriterPublished.load(std::memory_order_acquire); }

    static size_type AlignUp(size_type value, size_type alignment) { return (value + alignment - 1) & ~(alignment - 1); }

private:
    struct SideState
    {
        size_type position;
        size_type end;
        size_type base;
        size_type bufferSize;
        char* buffer;
    };

    bool HandleWriteOverflow(size_type& position, size_type& end);
    bool HandleReadOverflow(size_type& position, size_type& end);
    size_type StreamingChunkSize(size_type chunkSize, size_type roundTo) const;
    void ClearState();
    size_type ComputeWriteEnd(size_type readerPublished) const;
    size_type ComputeReadEnd(size_type writerPublished) const;

    ThreadedStreamBufferMode m_Mode;
    char* m_Buffer;
    MemLabelId m_Label;
    size_type m_LargePayloadSize;
    int32_t m_GrowStep;
    int32_t m_SpinCount;
    Semaphore* m_WriterSemaphore;
    Semaphore* m_ReaderSemaphore;
    std::atomic<int32_t> m_WriterSleeping;
    std::atomic<int32_t> m_ReaderSleeping;
    double m_ReaderWaitTime;
    double m_WriterWaitTime;

    alignas(64) std::atomic<size_type> m_ReaderPublished;
    alignas(64) std::atomic<size_type> m_WriterPublished;
    alignas(64) SideState m_Reader;
    alignas(64) SideState m_Writer;
};

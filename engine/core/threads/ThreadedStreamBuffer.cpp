#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/log/Log.h"
#include "engine/core/threads/Semaphore.h"
#include <cstring>
#include <ctime>

namespace
{
const int32_t kDefaultGrowStep = 8192;
const int32_t kDefaultSpinCount = 10000;
const uint32_t kStreamingChunkMarker = 1234;

double CurrentSeconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec)) *
           1e-9;
}

// Signed limit to [0, bufferSize], as positions are compared across laps modulo 2^32.
inline uint32_t ClampEnd(uint32_t value, uint32_t bufferSize)
{
    int32_t signedValue = static_cast<int32_t>(value);
    if (signedValue < 0)
        return 0;
    if (signedValue > static_cast<int32_t>(bufferSize))
        return bufferSize;
    return static_cast<uint32_t>(signedValue);
}
} // namespace

ThreadedStreamBuffer::ThreadedStreamBuffer()
{
    ResetToDefaults();
}

ThreadedStreamBuffer::ThreadedStreamBuffer(ThreadedStreamBufferMode mode, size_type size, MemLabelId label)
{
    ResetToDefaults();
    Create(mode, size, label);
}

ThreadedStreamBuffer::~ThreadedStreamBuffer()
{
    Destroy();
}

void ThreadedStreamBuffer::ClearState()
{
    m_Reader = SideState{0, 0, 0, 0, nullptr};
    m_Writer = SideState{0, 0, 0, 0, nullptr};
    m_ReaderPublished.store(0, std::memory_order_relaxed);
    m_WriterPublished.store(0, std::memory_order_relaxed);
}

void ThreadedStreamBuffer::ResetToDefaults()
{
    m_Mode = kModeReadOnly;
    m_Buffer = nullptr;
    m_Label = kMemDefault;
    m_LargePayloadSize = 0;
    m_GrowStep = kDefaultGrowStep;
    m_SpinCount = kDefaultSpinCount;
    m_WriterSemaphore = nullptr;
    m_ReaderSemaphore = nullptr;
    m_WriterSleeping.store(0, std::memory_order_relaxed);
    m_ReaderSleeping.store(0, std::memory_order_relaxed);
    m_ReaderWaitTime = 0.0;
    m_WriterWaitTime = 0.0;
    ClearState();
}

void ThreadedStreamBuffer::Create(ThreadedStreamBufferMode mode, size_type size, MemLabelId label)
{
    m_Mode = mode;
    m_Label = label;
    if (size != 0)
        m_Buffer = static_cast<char*>(QUARN_MALLOC_ALIGNED(label, size, 64));
    ClearState();
    m_Reader.buffer = m_Buffer;
    m_Writer.buffer = m_Buffer;
    m_Reader.bufferSize = size;
    m_Writer.bufferSize = size;
    m_Writer.end = size;
    if (mode == kModeThreaded)
    {
        m_WriterSemaphore = QUARN_NEW(Semaphore, label)();
        m_ReaderSemaphore = QUARN_NEW(Semaphore, label)();
    }
}

void ThreadedStreamBuffer::CreateReadOnly(const void* data, size_type size)
{
    m_Mode = kModeReadOnly;
    ClearState();
    m_Reader.buffer = static_cast<char*>(const_cast<void*>(data));
    m_Reader.bufferSize = size;
    m_Reader.end = size;
    m_WriterPublished.store(size, std::memory_order_release);
}

void ThreadedStreamBuffer::ResetGrowable()
{
    m_Reader.position = 0;
    m_Reader.end = 0;
    m_Reader.base = 0;
    m_Writer.position = 0;
    m_Writer.base = 0;
    m_Writer.end = m_Writer.bufferSize;
    // A new recording must not let the reader see the previous one's committed length.
    m_ReaderPublished.store(0, std::memory_order_release);
    m_WriterPublished.store(0, std::memory_order_release);
}

void ThreadedStreamBuffer::Destroy()
{
    if (m_Reader.buffer == nullptr && m_WriterSemaphore == nullptr && m_ReaderSemaphore == nullptr)
        return;
    if (m_Reader.buffer != nullptr && m_Mode != kModeReadOnly)
        QUARN_FREE(m_Label, m_Reader.buffer);
    ClearState();
    // Semaphores go even when the ring never got a block (created with size 0).
    if (m_WriterSemaphore != nullptr)
        QUARN_DELETE(m_WriterSemaphore, m_Label);
    if (m_ReaderSemaphore != nullptr)
        QUARN_DELETE(m_ReaderSemaphore, m_Label);
    ResetToDefaults();
}

ThreadedStreamBuffer::size_type ThreadedStreamBuffer::GetCurrentSize() const
{
    if (m_Mode == kModeGrowable)
        return m_Writer.position;
    return m_LargePayloadSize;
}

ThreadedStreamBuffer::size_type ThreadedStreamBuffer::ComputeWriteEnd(size_type readerPublished) const
{
    return ClampEnd(m_Writer.bufferSize + readerPublished - m_Writer.base, m_Writer.bufferSize);
}

ThreadedStreamBuffer::size_type ThreadedStreamBuffer::ComputeReadEnd(size_type writerPublished) const
{
    return ClampEnd(writerPublished - m_Reader.base, m_Reader.bufferSize);
}

bool ThreadedStreamBuffer::HandleWriteOverflow(size_type& position, size_type& end)
{
    if (m_Mode == kModeGrowable)
    {
        size_type grown = m_Writer.bufferSize + static_cast<size_type>(m_GrowStep);
        size_type newSize = grown > end ? grown : end;
        char* buffer = static_cast<char*>(QUARN_REALLOC_ALIGNED(m_Label, m_Writer.buffer, newSize, 64));
        m_Buffer = buffer;
        m_Writer.buffer = buffer;
        m_Reader.buffer = buffer;
        m_Writer.bufferSize = newSize;
        m_Reader.bufferSize = newSize;
        m_Writer.end = newSize;
        return true;
    }

    // No amount of reading makes room for more than the whole ring: waiting would never end.
    if (m_Mode != kModeThreaded || end - position > m_Writer.bufferSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "ThreadedStreamBuffer: a write of %u bytes does not fit in a ring of %u bytes; "
                            "larger payloads must be sent as streaming data",
                            end - position, m_Writer.bufferSize);
        return false;
    }

    if (end > m_Writer.bufferSize)
    {
        // The bytes between the old position and the buffer end stay unused; the reader
        // wraps at the same place.
        end -= position;
        position = 0;
        m_Writer.position = 0;
        m_Writer.base += m_Writer.bufferSize;
    }

    size_type seen = m_ReaderPublished.load(std::memory_order_acquire);
    m_Writer.end = ComputeWriteEnd(seen);
    int32_t polls = 0;
    while (end > m_Writer.end)
    {
        if (polls < m_SpinCount)
        {
            ++polls;
        }
        else
        {
            // Sequentially consistent, as the reader's publication and its wake-up exchange:
            // one total order puts this before our look at its position, or its publication
            // before its look at this flag.
            m_WriterSleeping.fetch_add(1, std::memory_order_seq_cst);
            // The reader may have published after our last look but before it could see the
            // flag: then it did not signal, so cancel our own sleep.
            if (m_ReaderPublished.load(std::memory_order_seq_cst) != seen)
                WakeWriter();
            WakeReader();
            double start = CurrentSeconds();
            m_WriterSemaphore->WaitForSignal();
            m_WriterWaitTime += CurrentSeconds() - start;
        }
        seen = m_ReaderPublished.load(std::memory_order_acquire);
        m_Writer.end = ComputeWriteEnd(seen);
    }
    return true;
}

bool ThreadedStreamBuffer::HandleReadOverflow(size_type& position, size_type& end)
{
    // A read-only view has no writer to wait for, and a ring never holds more than itself.
    if (m_Mode == kModeReadOnly || end - position > m_Reader.bufferSize)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0,
                            "ThreadedStreamBuffer: a read of %u bytes goes past the %u bytes the buffer can hold",
                            end - position, m_Reader.bufferSize);
        return false;
    }

    if (end > m_Reader.bufferSize)
    {
        end -= position;
        position = 0;
        m_Reader.position = 0;
        m_Reader.base += m_Reader.bufferSize;
    }

    size_type seen = m_WriterPublished.load(std::memory_order_acquire);
    m_Reader.end = ComputeReadEnd(seen);
    int32_t polls = 0;
    while (end > m_Reader.end)
    {
        if (polls < m_SpinCount)
        {
            ++polls;
        }
        else
        {
            m_ReaderSleeping.fetch_add(1, std::memory_order_seq_cst);
            if (m_WriterPublished.load(std::memory_order_seq_cst) != seen)
                WakeReader();
            WakeWriter();
            double start = CurrentSeconds();
            m_ReaderSemaphore->WaitForSignal();
            m_ReaderWaitTime += CurrentSeconds() - start;
        }
        seen = m_WriterPublished.load(std::memory_order_acquire);
        m_Reader.end = ComputeReadEnd(seen);
    }
    return true;
}

// The store releases the data written before it, and as a sequentially consistent store it is
// ordered before the wake-up's exchange.
void ThreadedStreamBuffer::PublishWritePosition()
{
    m_WriterPublished.store(m_Writer.position + m_Writer.base, std::memory_order_seq_cst);
    WakeReader();
}

void ThreadedStreamBuffer::PublishReadPosition()
{
    m_ReaderPublished.store(m_Reader.position + m_Reader.base, std::memory_order_seq_cst);
    WakeWriter();
}

void ThreadedStreamBuffer::WakeReader()
{
    int32_t expected = 1;
    if (m_ReaderSleeping.compare_exchange_strong(expected, 0, std::memory_order_seq_cst))
        m_ReaderSemaphore->Signal();
}

void ThreadedStreamBuffer::WakeWriter()
{
    int32_t expected = 1;
    if (m_WriterSleeping.compare_exchange_strong(expected, 0, std::memory_order_seq_cst))
        m_WriterSemaphore->Signal();
}

// A ring too small for the chunks carries the payload in smaller pieces; writer and reader
// compute the same piece size from the same ring. The writer publishes only after a piece's
// marker, so the unpublished header, alignment padding, piece and marker must fit in half
// the ring: then a wrap always finds the reader able to free the room it needs.
ThreadedStreamBuffer::size_type ThreadedStreamBuffer::StreamingChunkSize(size_type chunkSize, size_type roundTo) const
{
    if (m_Mode != kModeThreaded)
        return chunkSize;
    const size_type half = m_Writer.bufferSize / 2;
    const size_type overhead = 8 + roundTo;
    size_type fits = half > overhead ? half - overhead : 0;
    fits -= fits % roundTo;
    if (fits == 0)
        return chunkSize; // the reservation itself reports the ring as too small
    return chunkSize < fits ? chunkSize : fits;
}

void ThreadedStreamBuffer::WriteStreamingData(const void* data, size_type size, size_type alignment,
                                              size_type chunkSize)
{
    WriteValueType<uint32_t>(size, 4);
    const char* source = static_cast<const char*>(data);
    size_type roundTo = alignment > 4 ? alignment : 4;
    chunkSize = StreamingChunkSize(chunkSize, roundTo);
    for (size_type offset = 0; offset < size; offset += chunkSize)
    {
        size_type remaining = size - offset;
        size_type length = remaining < chunkSize ? remaining : chunkSize;
        size_type reserved = AlignUp(length, roundTo);
        void* destination = GetWriteDataPointer(reserved, alignment);
        if (destination == nullptr)
            return;
        std::memcpy(destination, source + offset, length);
        WriteValueType<uint32_t>(kStreamingChunkMarker, 4);
        PublishWritePosition();
    }
    PublishWritePosition();
}

void ThreadedStreamBuffer::ReadStreamingData(void* destination, size_type size, size_type alignment,
                                             size_type chunkSize)
{
    GetReadDataPointer(4, 4);
    char* target = static_cast<char*>(destination);
    size_type roundTo = alignment > 4 ? alignment : 4;
    chunkSize = StreamingChunkSize(chunkSize, roundTo);
    for (size_type offset = 0; offset < size; offset += chunkSize)
    {
        size_type remaining = size - offset;
        size_type length = remaining < chunkSize ? remaining : chunkSize;
        size_type reserved = AlignUp(length, roundTo);
        const void* source = GetReadDataPointer(reserved, alignment);
        if (source == nullptr)
            return;
        if (target != nullptr)
            std::memcpy(target + offset, source, length);
        GetReadDataPointer(4, 4);
        PublishReadPosition();
    }
}

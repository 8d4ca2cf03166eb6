#include "engine/core/threads/Semaphore.h"
#include "engine/core/threads/ThreadedStreamBuffer.h"
#include "tests/engine/core/log/LogTestSupport.h"
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
const char* WriteBytes(ThreadedStreamBuffer& buffer, uint32_t size, uint32_t alignment = 4)
{
    return static_cast<const char*>(buffer.GetWriteDataPointer(size, alignment));
}
} // namespace

TEST(ThreadedStreamBuffer, ConstructedEmptyAndDestroyReturnsToDefaults)
{
    ThreadedStreamBuffer buffer;
    EXPECT_EQ(buffer.GetMode(), kModeReadOnly);
    EXPECT_EQ(buffer.GetReadBuffer(), nullptr);
    EXPECT_EQ(buffer.GetStreamingThreshold(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&buffer) % 64, 0u);

    buffer.Create(kModeThreaded, 256, kMemGfxThread);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetReadBuffer()) % 64, 0u);
    buffer.Destroy();
    EXPECT_EQ(buffer.GetMode(), kModeReadOnly);
    EXPECT_EQ(buffer.GetReadBuffer(), nullptr);
    buffer.Create(kModeThreaded, 128, kMemGfxThread); // can be created again
    EXPECT_EQ(buffer.GetBufferSize(), 128u);
}

TEST(ThreadedStreamBuffer, ReadOnlyViewFreesNothing)
{
    uint32_t data[4] = {11, 22, 33, 44};
    {
        ThreadedStreamBuffer buffer;
        buffer.CreateReadOnly(data, sizeof(data));
        EXPECT_EQ(buffer.ReadValueType<uint32_t>(), 11u);
        EXPECT_EQ(buffer.ReadValueType<uint32_t>(), 22u);
        EXPECT_EQ(buffer.GetWriterPublishedPosition(), sizeof(data));
        buffer.Destroy(); // would free caller memory if it owned it: ASan would report that
        EXPECT_EQ(buffer.GetReadBuffer(), nullptr);
    }
    EXPECT_EQ(data[3], 44u);
}

TEST(ThreadedStreamBuffer, RingFillsExactlyAndWrapsOnlyPastTheEnd)
{
    ThreadedStreamBuffer buffer(kModeThreaded, 64, kMemGfxThread);
    const char* base = buffer.GetReadBuffer();
    // A fresh ring accepts exactly its size before the writer would wait.
    EXPECT_EQ(WriteBytes(buffer, 32), base);
    EXPECT_EQ(WriteBytes(buffer, 32), base + 32); // end == size: no wrap
    buffer.PublishWritePosition();
    EXPECT_EQ(buffer.GetWriterPublishedPosition(), 64u);

    EXPECT_EQ(buffer.GetReadDataPointer(40, 4), base);
    buffer.PublishReadPosition();
    // 24 more bytes do not fit before the end: wrap to 0, counted in a new lap.
    EXPECT_EQ(WriteBytes(buffer, 24), base);
    buffer.PublishWritePosition();
    EXPECT_EQ(buffer.GetWriterPublishedPosition(), 64u + 24u);
    // The reader wraps at the same place: its 24 bytes at 40 would end at 64, the next 24 not.
    EXPECT_EQ(buffer.GetReadDataPointer(24, 4), base + 40);
    EXPECT_EQ(buffer.GetReadDataPointer(24, 4), base);
    buffer.PublishReadPosition();
    EXPECT_EQ(buffer.GetReaderPublishedPosition(), 64u + 24u);
}

TEST(ThreadedStreamBuffer, AlignmentAboveFourRoundsThePosition)
{
    ThreadedStreamBuffer buffer(kModeGrowable, 64, kMemGfxThread);
    buffer.WriteValueType<uint32_t>(7, 4);
    buffer.WriteValueType<uint64_t>(0x1122334455667788ull, 8);
    EXPECT_EQ(buffer.GetCurrentSize(), 16u);
    buffer.PublishWritePosition();
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(4), 7u);
    EXPECT_EQ(buffer.ReadValueType<uint64_t>(8), 0x1122334455667788ull);
}

TEST(ThreadedStreamBuffer, GrowableStartsEmptyAndGrowsByStepOrNeed)
{
    ThreadedStreamBuffer buffer(kModeGrowable, 0, kMemGfxThread);
    EXPECT_EQ(buffer.GetReadBuffer(), nullptr);
    WriteBytes(buffer, 100);
    EXPECT_EQ(buffer.GetBufferSize(), 8192u);
    EXPECT_EQ(buffer.GetCurrentSize(), 100u);
    WriteBytes(buffer, 20000); // needs more than one step: grows to the end needed
    EXPECT_EQ(buffer.GetBufferSize(), 20100u);
    WriteBytes(buffer, 4);
    EXPECT_EQ(buffer.GetBufferSize(), 20100u + 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetReadBuffer()) % 64, 0u);

    buffer.ResetGrowable();
    EXPECT_EQ(buffer.GetCurrentSize(), 0u);
    EXPECT_EQ(WriteBytes(buffer, 8), buffer.GetReadBuffer()); // reused from the start, no growth
    EXPECT_EQ(buffer.GetBufferSize(), 20100u + 8192u);
}

TEST(ThreadedStreamBuffer, StreamingLayoutHeaderChunksAndMarkers)
{
    std::vector<uint8_t> payload(10000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7 + 1);
    ThreadedStreamBuffer buffer(kModeGrowable, 0, kMemGfxThread);
    buffer.WriteStreamingData(payload.data(), uint32_t(payload.size()), 4, 4096);

    const char* bytes = buffer.GetReadBuffer();
    auto u32At = [&](size_t offset) {
        uint32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(u32At(0), 10000u);
    size_t offset = 4;
    size_t source = 0;
    for (size_t chunk : {4096u, 4096u, 1808u})
    {
        EXPECT_EQ(std::memcmp(bytes + offset, payload.data() + source, chunk), 0);
        offset += chunk;
        source += chunk;
        EXPECT_EQ(u32At(offset), 1234u);
        offset += 4;
    }
    EXPECT_EQ(buffer.GetCurrentSize(), offset);
    EXPECT_EQ(buffer.GetWriterPublishedPosition(), offset);

    // A null destination consumes the same bytes without copying.
    buffer.ReadStreamingData(nullptr, 10000, 4, 4096);
    EXPECT_EQ(buffer.GetReaderPublishedPosition(), offset);
}

namespace
{
// A writer and a reader thread exchange records of varying sizes and alignments through a
// small ring, so it wraps often and both sides wait for each other.
void RunRingExchange(uint32_t ringSize, int records, bool slowReader, ThreadedStreamBuffer& buffer,
                     int32_t spinCount = 10000)
{
    buffer.Create(kModeThreaded, ringSize, kMemGfxThread);
    buffer.SetSpinCount(spinCount);
    std::thread writer([&] {
        for (int i = 0; i < records; ++i)
        {
            uint32_t count = uint32_t(i % 13);
            buffer.WriteValueType<uint32_t>(count, 4);
            buffer.WriteValueType<uint64_t>(uint64_t(i) * 3, 8);
            uint32_t* values = static_cast<uint32_t*>(buffer.GetWriteDataPointer(count * 4, 4));
            for (uint32_t k = 0; k < count; ++k)
                values[k] = uint32_t(i) + k;
            if (i % 5 == 0)
            {
                std::vector<uint8_t> big(300 + i % 700, uint8_t(i));
                buffer.WriteValueType<uint32_t>(uint32_t(big.size()), 4);
                buffer.WriteStreamingData(big.data(), uint32_t(big.size()), 4, 64);
            }
            buffer.PublishWritePosition();
        }
    });
    int errors = 0;
    for (int i = 0; i < records; ++i)
    {
        uint32_t count = buffer.ReadValueType<uint32_t>(4);
        uint64_t value = buffer.ReadValueType<uint64_t>(8);
        if (count != uint32_t(i % 13) || value != uint64_t(i) * 3)
            ++errors;
        const uint32_t* values = static_cast<const uint32_t*>(buffer.GetReadDataPointer(count * 4, 4));
        for (uint32_t k = 0; k < count; ++k)
            if (values[k] != uint32_t(i) + k)
                ++errors;
        if (i % 5 == 0)
        {
            uint32_t size = buffer.ReadValueType<uint32_t>(4);
            std::vector<uint8_t> big(size);
            buffer.ReadStreamingData(big.data(), size, 4, 64);
            if (size != uint32_t(300 + i % 700))
                ++errors;
            for (uint8_t b : big)
                if (b != uint8_t(i))
                {
                    ++errors;
                    break;
                }
        }
        buffer.PublishReadPosition();
        if (slowReader && i % 500 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    writer.join();
    EXPECT_EQ(errors, 0);
}
} // namespace

TEST(ThreadedStreamBuffer, WriterAndReaderThreadsThroughASmallRing)
{
    ThreadedStreamBuffer buffer;
    RunRingExchange(256, 8000, false, buffer);
}

TEST(ThreadedStreamBuffer, WriterResumesAfterSleepingOnAFullRing)
{
    // The reader pauses now and then, so the writer exhausts its polls and sleeps; it must be
    // woken by the reader's publication (no lost wake-up), and the reader likewise.
    ThreadedStreamBuffer buffer;
    RunRingExchange(512, 3000, true, buffer);
    EXPECT_GT(buffer.GetWriterWaitTime(), 0.0);
}

TEST(ThreadedStreamBuffer, SidesThatSleepAtOnceNeverMissAWakeUp)
{
    // Without polling every shortage goes through the announce, re-check and sleep steps; a
    // lost wake-up would leave both sides asleep and the test would hang.
    for (int32_t spinCount : {0, 1})
    {
        ThreadedStreamBuffer buffer;
        RunRingExchange(192, 3000, false, buffer, spinCount);
        EXPECT_GT(buffer.GetWriterWaitTime() + buffer.GetReaderWaitTime(), 0.0);
    }
}

TEST(ThreadedStreamBuffer, WriterWokenByThePublicationOfAnIdleReader)
{
    // Each record takes more than half the ring, so the writer sleeps until the reader
    // publishes the previous one; after publishing, the reader waits elsewhere until the
    // writer has placed the next record, so only that publication can wake the writer.
    const int kRounds = 20000;
    ThreadedStreamBuffer buffer(kModeThreaded, 256, kMemGfxThread);
    buffer.SetSpinCount(0);
    Semaphore recordReady;
    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i)
        {
            uint32_t* record = static_cast<uint32_t*>(buffer.GetWriteDataPointer(160, 4));
            record[0] = uint32_t(i);
            buffer.PublishWritePosition();
            recordReady.Signal();
        }
    });
    int errors = 0;
    for (int i = 0; i < kRounds; ++i)
    {
        recordReady.WaitForSignal();
        const uint32_t* record = static_cast<const uint32_t*>(buffer.GetReadDataPointer(160, 4));
        if (record[0] != uint32_t(i))
            ++errors;
        buffer.PublishReadPosition();
    }
    writer.join();
    EXPECT_EQ(errors, 0);
}

TEST(ThreadedStreamBuffer, ReaderWaitTimeGrowsWhileItSleepsAndCanBeReset)
{
    ThreadedStreamBuffer buffer(kModeThreaded, 256, kMemGfxThread);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        buffer.WriteValueType<uint32_t>(42, 4);
        buffer.PublishWritePosition();
    });
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(4), 42u);
    writer.join();
    EXPECT_GT(buffer.GetReaderWaitTime(), 0.02);
    buffer.ResetReaderWaitTime();
    EXPECT_EQ(buffer.GetReaderWaitTime(), 0.0);
}

TEST(ThreadedStreamBuffer, ReservationLargerThanTheRingFailsAtOnceWithALog)
{
    // 128 bytes can never fit a 64-byte ring: the writer must not wait for room.
    ConsoleCapture console;
    ThreadedStreamBuffer buffer(kModeThreaded, 64, kMemGfxThread);
    buffer.WriteValueType<uint32_t>(5, 4);
    EXPECT_EQ(buffer.GetWriteDataPointer(128, 4), nullptr);
    EXPECT_NE(console.Text().find("a write of 128 bytes does not fit in a ring of 64 bytes"), std::string::npos);
    // Nothing moved: the ring goes on with the next record.
    buffer.WriteValueType<uint32_t>(6, 4);
    buffer.PublishWritePosition();
    EXPECT_EQ(buffer.GetWriterPublishedPosition(), 8u);
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(4), 5u);
    EXPECT_EQ(buffer.GetReadDataPointer(128, 4), nullptr);
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(4), 6u);

    // A read-only view has no writer to wait for: reading past it fails the same way.
    uint32_t data[2] = {1, 2};
    ThreadedStreamBuffer view;
    view.CreateReadOnly(data, sizeof(data));
    EXPECT_EQ(view.GetReadDataPointer(12, 4), nullptr);
    EXPECT_EQ(view.ReadValueType<uint32_t>(4), 1u);
}

TEST(ThreadedStreamBuffer, StreamingChunksLargerThanTheRingAreSplit)
{
    // Chunks of 4096 bytes through a 64-byte ring: both sides cut the payload into pieces
    // that fit, and the payload arrives whole.
    ThreadedStreamBuffer buffer(kModeThreaded, 64, kMemGfxThread);
    std::vector<uint8_t> payload(1000);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 13 + 5);
    std::thread writer([&] {
        buffer.WriteValueType<uint32_t>(77, 4);
        buffer.WriteStreamingData(payload.data(), uint32_t(payload.size()), 4, 4096);
        buffer.WriteValueType<uint32_t>(78, 4);
        buffer.PublishWritePosition();
    });
    std::vector<uint8_t> received(payload.size());
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(4), 77u);
    buffer.ReadStreamingData(received.data(), uint32_t(received.size()), 4, 4096);
    EXPECT_EQ(buffer.ReadValueType<uint32_t>(4), 78u);
    buffer.PublishReadPosition();
    writer.join();
    EXPECT_EQ(received, payload);
}

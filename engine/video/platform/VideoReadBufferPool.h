#pragma once
// The process-wide pool of large read buffers that file-region bytes are handed to the platform
// player in: eight size classes of 2^(17+k) bytes (128 KiB to 16 MiB), each a queue reused last
// in first out under its own spin lock. While buffers are pooled a timer on the shared
// low-priority background queue ages them once a second and frees the ones idle too long.
#include <cstddef>
#include <cstdint>

constexpr int kVideoReadBufferClassCount = 8;
constexpr size_t kVideoReadBufferSmallest = size_t(1) << 17;

// k = max(0, ceil(log2 n) - 17), at most 7; a byte count of 0 is class 0.
int VideoReadBufferSizeClass(size_t byteCount);
// A buffer of at least byteCount bytes (byteCount at most 16 MiB): the class's most recently
// returned one, else a new one of the class's size (alignment 16, memory label of video).
void* TakeVideoReadBuffer(size_t byteCount);
// Files the buffer under the class of byteCount (the bytes it holds, which may be fewer than its
// size: a smaller class, whose users it always fits). The first buffer pooled starts the timer.
void GiveBackVideoReadBuffer(void* buffer, size_t byteCount);
// One timer tick.
void PurgeVideoReadBuffers();

// Made and released with the engine's runtime statics; buffers still pooled at clean-up are not
// freed one by one.
void InitializeVideoReadBufferPool();
void CleanupVideoReadBufferPool();

// For tests: pooled buffers in all classes and in one, the idle count of a class's entry (from
// the front), whether the timer runs.
int32_t GetPooledVideoReadBufferCount();
size_t GetPooledVideoReadBufferCountInClass(int sizeClass);
int32_t GetVideoReadBufferIdleCount(int sizeClass, size_t entry);
bool HasVideoReadBufferTimer();

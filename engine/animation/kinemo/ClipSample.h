#pragma once
// Sampling a muscle clip into one float per curve: streamed curves first, then dense, then
// constant. The streamed curves are read through a per-user cache that remembers the last time
// and the read position, so forward playback reads each key once.
#include <cstdint>

namespace kinemo
{
struct ClipMuscleConstant;
struct Clip;
namespace memory
{
class Allocator;
}

struct ClipSampleMemory
{
    float* segments = nullptr; // segmentCount entries of 5 floats: key time, c0, c1, c2, c3
    uint32_t segmentCount = 0;
    float cacheTime = 0.0f;    // -infinity when nothing has been read
    uint32_t readOffset = 0;   // bytes into the key stream of the first key not yet read
    uint32_t constantCount = 0;
};

struct ClipSampleOutput
{
    float* values = nullptr;
};

const uint32_t kClipSegmentFloats = 5;

ClipSampleOutput* CreateClipSampleOutput(const Clip& clip, memory::Allocator& allocator);
ClipSampleOutput* CreateClipSampleOutputOfCount(uint32_t count, memory::Allocator& allocator);
void DestroyClipSampleOutput(ClipSampleOutput* output, memory::Allocator& allocator);

ClipSampleMemory* CreateClipSampleMemory(const Clip& clip, memory::Allocator& allocator);
// constantCount = valueCount minus the clip's streamed and dense curves (0 when fewer).
ClipSampleMemory* CreateClipSampleMemoryForCount(const Clip& clip, uint32_t valueCount, memory::Allocator& allocator);
ClipSampleMemory* CloneClipSampleMemory(const ClipSampleMemory& memory, memory::Allocator& allocator);
void DestroyClipSampleMemory(ClipSampleMemory* memory, memory::Allocator& allocator);

// Writes the clip's values at `time` into output.values; allocates nothing.
void SampleClip(const Clip& clip, float time, ClipSampleMemory& memory, ClipSampleOutput& output);

// pair = (accumulated weight, accumulated value); merges value in with weight and leaves the
// accumulated weight unchanged.
void MergeWeightedFloat(float pair[2], float value, float weight);

} // namespace kinemo

#include "engine/animation/kinemo/ClipSample.h"
#include <emmintrin.h>
#include <cmath>
#include <cstring>
#include <new>
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/KinemoMemory.h"

namespace kinemo
{
namespace
{
const uint32_t kSampleKeyHeaderBytes = 8;
const uint32_t kSampleEntryBytes = 20;

void ResetSampleCache(ClipSampleMemory& memory, uint32_t segmentCount, memory::Allocator& allocator)
{
    memory.segmentCount = segmentCount;
    memory.segments = nullptr;
    if (segmentCount > 0)
    {
        const size_t bytes = size_t(segmentCount) * kClipSegmentFloats * sizeof(float);
        memory.segments = static_cast<float*>(allocator.Allocate(bytes, 16));
        if (memory.segments == nullptr)
            memory.segmentCount = 0;
        else
            std::memset(memory.segments, 0, bytes);
    }
    memory.cacheTime = -INFINITY;
    memory.readOffset = 0;
}

ClipSampleMemory* NewSampleMemory(uint32_t segmentCount, uint32_t constantCount, memory::Allocator& allocator)
{
    void* block = allocator.Allocate(sizeof(ClipSampleMemory), alignof(ClipSampleMemory));
    if (block == nullptr)
        return nullptr;
    ClipSampleMemory* memory = new (block) ClipSampleMemory();
    memory->constantCount = constantCount;
    ResetSampleCache(*memory, segmentCount, allocator);
    return memory;
}

// Brings the cache to time x. The scan stops at the data's end as well as at the first key
// later than x, so a stream without a closing key is never read past.
void SeekStreamed(const StreamedClip& streamed, float x, ClipSampleMemory& memory)
{
    if (x == memory.cacheTime)
        return;
    uint64_t position = memory.readOffset;
    if (x < memory.cacheTime)
        position = 0;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(streamed.data.Get());
    const uint64_t end = data == nullptr ? 0 : uint64_t(streamed.dataSize) * 4;
    while (position <= end && end - position >= kSampleKeyHeaderBytes)
    {
        float keyTime;
        uint32_t count;
        std::memcpy(&keyTime, data + position, 4);
        std::memcpy(&count, data + position + 4, 4);
        if (!(keyTime <= x))
            break;
        const uint64_t entryBytes = uint64_t(count) * kSampleEntryBytes;
        if (entryBytes > end - position - kSampleKeyHeaderBytes)
        {
            position = end;
            break;
        }
        const uint8_t* entry = data + position + kSampleKeyHeaderBytes;
        for (uint32_t k = 0; k < count; ++k, entry += kSampleEntryBytes)
        {
            uint32_t curve;
            std::memcpy(&curve, entry, 4);
            if (curve >= memory.segmentCount)
                continue;
            float* slot = memory.segments + size_t(curve) * kClipSegmentFloats;
            slot[0] = keyTime;
            std::memcpy(slot + 1, entry + 4, 16);
        }
        position += kSampleKeyHeaderBytes + entryBytes;
    }
    memory.cacheTime = x;
    memory.readOffset = uint32_t(position);
}

void EvaluateStreamed(const ClipSampleMemory& memory, float x, float* out)
{
    const uint32_t n = memory.segmentCount;
    const float* s = memory.segments;
    uint32_t i = 0;
    const __m128 vx = _mm_set1_ps(x);
    for (; i + 4 <= n; i += 4, s += 4 * kClipSegmentFloats)
    {
        const __m128 t = _mm_setr_ps(s[0], s[5], s[10], s[15]);
        const __m128 c0 = _mm_setr_ps(s[1], s[6], s[11], s[16]);
        const __m128 c1 = _mm_setr_ps(s[2], s[7], s[12], s[17]);
        const __m128 c2 = _mm_setr_ps(s[3], s[8], s[13], s[18]);
        const __m128 c3 = _mm_setr_ps(s[4], s[9], s[14], s[19]);
        const __m128 d = _mm_sub_ps(vx, t);
        __m128 v = _mm_add_ps(_mm_mul_ps(c0, d), c1);
        v = _mm_add_ps(_mm_mul_ps(v, d), c2);
        v = _mm_add_ps(_mm_mul_ps(v, d), c3);
        _mm_storeu_ps(out + i, v);
    }
    for (; i < n; ++i, s += kClipSegmentFloats)
    {
        const float d = x - s[0];
        out[i] = ((s[1] * d + s[2]) * d + s[3]) * d + s[4];
    }
}

void EvaluateDense(const DenseClip& dense, float x, float* out)
{
    const uint32_t curves = dense.m_CurveCount;
    const float* samples = dense.m_SampleArray.Get();
    if (dense.m_FrameCount <= 0 || samples == nullptr)
    {
        // Curves without frames are not valid data: they read as 0.
        std::memset(out, 0, size_t(curves) * sizeof(float));
        return;
    }
    const int32_t last = dense.m_FrameCount - 1;
    float position = (x - dense.m_BeginTime) * dense.m_SampleRate;
    // Far outside the frames both ends clamp anyway; bounding keeps the conversion defined.
    if (!(position > -2.0f))
        position = -2.0f;
    if (position > float(last) + 2.0f)
        position = float(last) + 2.0f;
    const int32_t i = int32_t(position); // toward zero, as the split needs
    const float fraction = position - float(i);
    int32_t a = i < 0 ? 0 : (i > last ? last : i);
    int32_t b = i + 1 < 0 ? 0 : i + 1;
    if (b > last)
        b = last;
    const float* __restrict frameA = samples + size_t(a) * curves;
    const float* __restrict frameB = samples + size_t(b) * curves;
    float* __restrict target = out;
    for (uint32_t c = 0; c < curves; ++c)
        target[c] = frameA[c] + fraction * (frameB[c] - frameA[c]);
}
} // namespace

ClipSampleOutput* CreateClipSampleOutputOfCount(uint32_t count, memory::Allocator& allocator)
{
    void* block = allocator.Allocate(sizeof(ClipSampleOutput), alignof(ClipSampleOutput));
    if (block == nullptr)
        return nullptr;
    ClipSampleOutput* output = new (block) ClipSampleOutput();
    if (count > 0)
    {
        output->values = static_cast<float*>(allocator.Allocate(size_t(count) * sizeof(float), 16));
        if (output->values != nullptr)
            std::memset(output->values, 0, size_t(count) * sizeof(float));
    }
    return output;
}

ClipSampleOutput* CreateClipSampleOutput(const Clip& clip, memory::Allocator& allocator)
{
    const uint32_t count =
        clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount + clip.m_ConstantClip.dataSize;
    return CreateClipSampleOutputOfCount(count, allocator);
}

void DestroyClipSampleOutput(ClipSampleOutput* output, memory::Allocator& allocator)
{
    if (output == nullptr)
        return;
    if (output->values != nullptr)
        allocator.Deallocate(output->values);
    allocator.Deallocate(output);
}

ClipSampleMemory* CreateClipSampleMemory(const Clip& clip, memory::Allocator& allocator)
{
    return NewSampleMemory(clip.m_StreamedClip.curveCount, clip.m_ConstantClip.dataSize, allocator);
}

ClipSampleMemory* CreateClipSampleMemoryForCount(const Clip& clip, uint32_t valueCount, memory::Allocator& allocator)
{
    const uint64_t curves = uint64_t(clip.m_StreamedClip.curveCount) + clip.m_DenseClip.m_CurveCount;
    uint64_t constants = valueCount > curves ? valueCount - curves : 0;
    // Never more constants than the clip holds: the copy reads the constant data.
    if (constants > clip.m_ConstantClip.dataSize)
        constants = clip.m_ConstantClip.dataSize;
    return NewSampleMemory(clip.m_StreamedClip.curveCount, uint32_t(constants), allocator);
}

ClipSampleMemory* CloneClipSampleMemory(const ClipSampleMemory& memory, memory::Allocator& allocator)
{
    return NewSampleMemory(memory.segmentCount, memory.constantCount, allocator);
}

void DestroyClipSampleMemory(ClipSampleMemory* memory, memory::Allocator& allocator)
{
    if (memory == nullptr)
        return;
    if (memory->segments != nullptr)
        allocator.Deallocate(memory->segments);
    allocator.Deallocate(memory);
}

void SampleClip(const Clip& clip, float time, ClipSampleMemory& memory, ClipSampleOutput& output)
{
    float* d = output.values;
    if (d == nullptr)
        return;
    if (clip.m_StreamedClip.curveCount != 0)
    {
        SeekStreamed(clip.m_StreamedClip, time, memory);
        EvaluateStreamed(memory, time, d);
        d += clip.m_StreamedClip.curveCount;
    }
    if (clip.m_DenseClip.m_CurveCount != 0)
    {
        EvaluateDense(clip.m_DenseClip, time, d);
        d += clip.m_DenseClip.m_CurveCount;
    }
    if (memory.constantCount != 0 && clip.m_ConstantClip.data.Get() != nullptr)
        std::memcpy(d, clip.m_ConstantClip.data.Get(), size_t(memory.constantCount) * sizeof(float));
}

void MergeWeightedFloat(float pair[2], float value, float weight)
{
    const float a = pair[0];
    const float w = std::fabs(weight);
    pair[1] = a > 0.0f ? pair[1] + w * (value - pair[1]) / (w + a) : value;
}

} // namespace kinemo

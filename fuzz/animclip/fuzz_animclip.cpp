// Input: one selector byte (bit 0: byte-swapped reader, bit 1: type-tree reader, bit 2: the
// option that leaves out compressed rotation curves, bit 3: the type tree describes a
// compressed clip, bits 4-5: stored version 6, 5, 4 or 3 for the type-tree reader), then a
// serialized AnimationClip. Whatever is read, a muscle clip that the clip kept passed its check
// and is sampled here trusting only what the check covers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"

namespace fuzzanimclip
{
const uint32_t kOmitCompressed = 0x2000000;

template <typename Reader>
void Read(dynamic_array<uint8_t>& bytes, AnimationClip& clip, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    clip.Transfer(transfer);
    transfer.GetCachedReader().End();
}

void ReadTypeTree(dynamic_array<uint8_t>& bytes, AnimationClip& clip, uint32_t options, bool compressedLayout,
                  int version)
{
    TypeTree tree;
    {
        AnimationClip* layout = QUARN_NEW(AnimationClip, kMemAnimation)(kMemAnimation);
        layout->SetCompressed(compressedLayout);
        GenerateTypeTree(*layout, tree, options);
        QUARN_DELETE(layout, kMemAnimation);
    }
    tree.GetMutableNode(0).m_Version = uint16_t(version);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", "AnimationClip", nullptr, 0);
    clip.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}

// Samples the muscle clip at `time` into one float per curve: streamed keys up to the time,
// then dense frames, then constants; then gathers the bound, human and delta values.
float SampleMuscleClip(const kinemo::ClipMuscleConstant& constant, float time)
{
    const kinemo::Clip* clip = constant.m_Clip.Get();
    const uint32_t total = kinemo::ClipValueCount(constant);
    dynamic_array<float> values(kMemTempAlloc);
    values.resize_initialized(total, 0.0f);
    float sum = 0.0f;
    if (clip != nullptr)
    {
        const kinemo::StreamedClip& streamed = clip->m_StreamedClip;
        dynamic_array<float> segments(kMemTempAlloc);
        segments.resize_initialized(size_t(streamed.curveCount) * 5, 0.0f);
        uint64_t position = 0;
        while (position < streamed.dataSize)
        {
            float keyTime;
            std::memcpy(&keyTime, streamed.data.Get() + position, 4);
            if (keyTime > time)
                break;
            const uint32_t count = streamed.data[position + 1];
            for (uint32_t k = 0; k < count; ++k)
            {
                const uint32_t* entry = streamed.data.Get() + position + 2 + 5 * uint64_t(k);
                float* segment = segments.data() + size_t(entry[0]) * 5;
                segment[0] = keyTime;
                std::memcpy(segment + 1, entry + 1, 16);
            }
            position += 2 + 5 * uint64_t(count);
        }
        for (uint32_t c = 0; c < streamed.curveCount; ++c)
        {
            const float* s = segments.data() + size_t(c) * 5;
            const float d = time - s[0];
            values[c] = ((s[1] * d + s[2]) * d + s[3]) * d + s[4];
        }
        const kinemo::DenseClip& dense = clip->m_DenseClip;
        if (dense.m_CurveCount != 0)
        {
            const float frame = (time - dense.m_BeginTime) * dense.m_SampleRate;
            int64_t a = std::isfinite(frame) ? int64_t(std::fmax(std::fmin(frame, 1e9f), -1e9f)) : 0;
            a = a < 0 ? 0 : (a >= dense.m_FrameCount ? dense.m_FrameCount - 1 : a);
            for (uint32_t c = 0; c < dense.m_CurveCount; ++c)
                values[streamed.curveCount + c] = dense.m_SampleArray[size_t(a) * dense.m_CurveCount + c];
        }
        for (uint32_t c = 0; c < clip->m_ConstantClip.dataSize; ++c)
            values[streamed.curveCount + dense.m_CurveCount + c] = clip->m_ConstantClip.data[c];
        if (const kinemo::ValueArrayConstant* binding = clip->m_Binding.Get())
            for (uint32_t i = 0; i < binding->m_Count; ++i)
                sum += values[binding->m_ValueArray[i].m_Index];
    }
    for (int32_t index : constant.m_IndexArray)
        if (index >= 0)
            sum += values[size_t(index)];
    for (uint32_t i = 0; i < constant.m_ValueArrayDeltaCount; ++i)
        sum += values[i] + constant.m_ValueArrayDelta[i].m_Start;
    for (uint32_t i = 0; i < constant.m_ValueArrayReferencePoseCount; ++i)
        sum += constant.m_ValueArrayReferencePose[i];
    return sum;
}

void Exercise(AnimationClip& clip)
{
    const AnimationClip::Range range = clip.GetRange();
    volatile float sink = range.first + clip.GetLength() + clip.GetApparentSpeed();
    (void)clip.IsHumanMotion();
    (void)clip.IsEmpty();
    (void)clip.IsLooping();
    const float times[3] = {-1.0f, 0.5f, range.second};
    for (float t : times)
    {
        for (const QuaternionCurve& c : clip.GetRotationCurves())
            sink = sink + c.curve.Evaluate(t).w;
        for (const Vector3Curve& c : clip.GetPositionCurves())
            sink = sink + c.curve.EvaluateClamped(t).x;
        for (const FloatCurve& c : clip.GetFloatCurves())
            sink = sink + c.curve.Evaluate(t);
        if (const kinemo::ClipMuscleConstant* muscle = clip.GetMuscleClipPointer())
            sink = sink + SampleMuscleClip(*muscle, t);
    }
    clip.EnsureQuaternionContinuity();
    dynamic_array<CompressedAnimationCurve> compressed(kMemTempAlloc);
    clip.CompressRotationCurves(compressed);
    clip.DecompressRotationCurves(compressed);
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter cacher(written);
    BinaryWriteTransfer writer;
    writer.GetCachedWriter().InitWrite(cacher);
    clip.Transfer(writer);
    writer.GetCachedWriter().CompleteWriting();
}
} // namespace fuzzanimclip

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static bool installed = false;
    if (!installed)
    {
        InstallNamedObjectTransfers();
        installed = true;
    }
    dynamic_array<uint8_t> bytes;
    bytes.assign(data + 1, data + size);
    const uint8_t selector = data[0];
    const uint32_t options = (selector & 4) != 0 ? fuzzanimclip::kOmitCompressed : 0u;
    AnimationClip* clip = QUARN_NEW(AnimationClip, kMemAnimation)(kMemAnimation);
    if (selector & 2)
        fuzzanimclip::ReadTypeTree(bytes, *clip, options | ((selector & 1) ? kSwapEndianess : 0u), (selector & 8) != 0,
                                   6 - ((selector >> 4) & 3));
    else if (selector & 1)
        fuzzanimclip::Read<SwappedBinaryReadTransfer>(bytes, *clip, options | kSwapEndianess);
    else
        fuzzanimclip::Read<BinaryReadTransfer>(bytes, *clip, options);
    fuzzanimclip::Exercise(*clip);
    QUARN_DELETE(clip, kMemAnimation);
    return 0;
}

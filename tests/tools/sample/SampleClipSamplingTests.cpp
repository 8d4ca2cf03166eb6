#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "engine/animation/AnimationClip.h"
#include "engine/animation/ClipMuscle.h"
#include "engine/animation/kinemo/ClipSample.h"
#include "engine/animation/kinemo/KinemoMemory.h"
#include "engine/animation/kinemo/ValueArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "tools/sample/SampleAnimation.h"

namespace sampleclipsamplingtests
{

// The spin clip sampled through a sample memory at 200 times forward, then backward: the
// streamed rotation equals the authored curve, the dense position the authored curve at the two
// surrounding frames, interpolated.
TEST(SampleClipSampling, SpinClipFollowsItsAuthoredCurvesBothWays)
{
    AnimationClip* clip = QUARN_NEW(AnimationClip, kMemTempAlloc)(kMemTempAlloc);
    samplecontent::FillSampleClipCurves(*clip, 2);
    ASSERT_TRUE(samplecontent::BuildSampleMuscleClip(*clip));
    ASSERT_STREQ(clip->GetName(), "SampleSpin");
    const kinemo::ClipMuscleConstant& muscle = *clip->GetRuntimeMuscleClip();
    const kinemo::Clip& curves = *muscle.m_Clip;
    ASSERT_EQ(curves.m_StreamedClip.curveCount, 4u);
    ASSERT_EQ(curves.m_DenseClip.m_CurveCount, 3u);
    uint32_t rotationAt = 0, positionAt = 0;
    for (uint32_t v = 0; v < curves.m_Binding->m_Count; ++v)
    {
        const kinemo::ValueConstant& value = curves.m_Binding->m_ValueArray[v];
        (value.m_Type == kinemo::kQuaternionType ? rotationAt : positionAt) = value.m_Index;
    }
    const kinemo::DenseClip& dense = curves.m_DenseClip;
    auto authoredPosition = [&](float t) {
        const float frames = (t - dense.m_BeginTime) * dense.m_SampleRate;
        const int last = dense.m_FrameCount - 1;
        const int i = int(std::trunc(frames));
        const float f = frames - float(i);
        const int a = std::min(std::max(i, 0), last), b = std::min(std::max(i + 1, 0), last);
        const float ta = dense.m_BeginTime + float(a) / dense.m_SampleRate;
        const float tb = dense.m_BeginTime + float(b) / dense.m_SampleRate;
        const Vector3f pa = clip->GetPositionCurves()[0].curve.Evaluate(ta);
        const Vector3f pb = clip->GetPositionCurves()[0].curve.Evaluate(tb);
        return std::vector<float>{pa.x + f * (pb.x - pa.x), pa.y + f * (pb.y - pa.y), pa.z + f * (pb.z - pa.z)};
    };

    kinemo::memory::KinemoAllocator allocator(kMemAnimation);
    kinemo::ClipSampleMemory* memory = kinemo::CreateClipSampleMemory(curves, allocator);
    kinemo::ClipSampleOutput* output = kinemo::CreateClipSampleOutput(curves, allocator);
    std::vector<float> times;
    for (int i = 0; i < 200; ++i)
        times.push_back(float(i) / 199.0f);
    for (int i = 199; i >= 0; --i)
        times.push_back(float(i) / 199.0f * 0.999f);
    int mismatches = 0;
    for (float t : times)
    {
        kinemo::SampleClip(curves, t, *memory, *output);
        const Quaternionf q = clip->GetRotationCurves()[0].curve.Evaluate(t);
        const float rotation[4] = {q.x, q.y, q.z, q.w};
        for (int c = 0; c < 4; ++c)
            if (std::fabs(output->values[rotationAt + c] - rotation[c]) > 1e-5f)
                ++mismatches;
        const std::vector<float> position = authoredPosition(t);
        for (int c = 0; c < 3; ++c)
            if (std::fabs(output->values[positionAt + c] - position[c]) > 1e-5f)
                ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    kinemo::DestroyClipSampleMemory(memory, allocator);
    kinemo::DestroyClipSampleOutput(output, allocator);
    QUARN_DELETE(clip, kMemTempAlloc);
}

} // namespace sampleclipsamplingtests

#pragma once
// Whole-curve operations used when building and cutting clips: splitting segments, cutting
// ranges, merging float channels into vector and rotation curves, loop closing and slopes.
#include "engine/core/math/AnimationCurve.h"

// The key at time t lying on the segment from a to b, with equal in and out slopes.
template <class T>
KeyframeT<T> SplitKeyAt(const KeyframeT<T>& a, const KeyframeT<T>& b, float t);

// Copies [start, end] of src into dst with start moved to time 0. False, and dst untouched,
// when src is not valid or the clamped range is shorter than 0.001.
template <class T>
bool ExtractCurveRange(const AnimationCurveT<T>& src, AnimationCurveT<T>& dst, float start, float end);

// Writes src into component `component` of dst, adding keys where src has times dst lacks.
template <class T>
void MergeChannelIntoCurve(const AnimationCurve& src, int component, AnimationCurveT<T>& dst, const T& defaultValue);

template <class T>
void AppendLoopKey(AnimationCurveT<T>& curve, float time);

template <class T>
void SmoothLoopSlopes(AnimationCurveT<T>& curve, int keyIndex, float bias);

void SmoothSlopes(AnimationCurveQuat& curve, int keyIndex, float bias);
void AlignQuaternionKeySigns(AnimationCurveQuat& curve);
void AlignLastQuaternionKey(AnimationCurveQuat& curve);
void SetLinearSlopes(AnimationCurve& curve);
void SetLinearSegmentSlopes(AnimationCurve& curve, int segmentIndex);

// Each d[i] / dt when |dt| > 1e-5, else all zero.
void GuardedSlope(float d0, float d1, float d2, float d3, float dt, float out[4]);

// The names the clip code uses for the operations above.
template <class T>
inline bool CopyRange(const AnimationCurveT<T>& src, AnimationCurveT<T>& dst, float start, float stop)
{
    return ExtractCurveRange(src, dst, start, stop);
}
inline void EnsureQuaternionContinuity(AnimationCurveQuat& curve)
{
    AlignQuaternionKeySigns(curve);
}
template <class T>
inline void AddLoopFrame(AnimationCurveT<T>& curve, float time)
{
    AppendLoopKey(curve, time);
}
// The added key takes the sign that continues the key before it.
inline void AddLoopFrame(AnimationCurveQuat& curve, float time)
{
    AppendLoopKey(curve, time);
    AlignLastQuaternionKey(curve);
}
inline void SetQuaternionCurveComponent(const AnimationCurve& src, int component, AnimationCurveQuat& dst,
                                        const Quaternionf& defaultValue)
{
    MergeChannelIntoCurve(src, component, dst, defaultValue);
}
inline void SetVector3CurveComponent(const AnimationCurve& src, int component, AnimationCurveVec3& dst,
                                     const Vector3f& defaultValue)
{
    MergeChannelIntoCurve(src, component, dst, defaultValue);
}

#pragma once
// Range copies of a clip's curve lists, used to make a new clip from part of another: every
// curve's part [start, stop] moved to time 0, optionally closed by a loop frame.
#include "engine/animation/AnimationClip.h"

void CopyRotationCurveRange(const AnimationClip::QuaternionCurves& source, bool addLoopFrame,
                            AnimationClip::QuaternionCurves& destination, float start, float stop, float sampleRate);
void CopyVector3CurveRange(const AnimationClip::Vector3Curves& source, bool addLoopFrame,
                           AnimationClip::Vector3Curves& destination, float start, float stop, float sampleRate);
void CopyFloatCurveRange(const AnimationClip::FloatCurves& source, bool addLoopFrame,
                         AnimationClip::FloatCurves& destination, float start, float stop, float sampleRate);

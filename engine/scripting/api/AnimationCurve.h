#pragma once
// QuarnEngine.AnimationCurve and QuarnEngine.Keyframe: the managed curve owns a native curve,
// whose pointer is its first field; construction calls the "Init" binding, the main-thread
// finaliser "Cleanup".
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class Array;
} // namespace managed

namespace QuarnEngine
{
struct Keyframe
{
    float m_Time;
    float m_Value;
    float m_InTangent;
    float m_OutTangent;
};
static_assert(sizeof(Keyframe) == 16, "a managed keyframe is 16 bytes");

class AnimationCurve : public managed::Object
{
    MANAGED_OBJECT(AnimationCurve)
public:
    AnimationCurve();
    // Keys copied in and sorted by time (null: an empty curve).
    explicit AnimationCurve(managed::Array* keys);
    // Two keys on the straight line between them: slope (v1 - v0) / (t1 - t0) as the first key's
    // out-tangent and the second key's in-tangent, the outer tangents 0 (equal times are not
    // checked: the slope is then infinite or not a number).
    static managed::Ref<AnimationCurve> Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
    // Two keys with every tangent 0: an ease out of the first key and into the second.
    static managed::Ref<AnimationCurve> FlatEnds(float timeStart, float valueStart, float timeEnd, float valueEnd);
    void* m_Ptr = nullptr;

protected:
    void Finalize() override;
};

void RegisterAnimationCurve(managed::Image& image);
void RegisterAnimationCurveBindings();
} // namespace QuarnEngine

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
    void* m_Ptr = nullptr;

protected:
    void Finalize() override;
};

void RegisterAnimationCurve(managed::Image& image);
void RegisterAnimationCurveBindings();
} // namespace QuarnEngine

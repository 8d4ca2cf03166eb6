#pragma once
// The record of "OnAnimatorMoveBuiltin": the root motion an animator hands its game object once
// per update. A receiver that applies the motion sets `consumed`, so the animator leaves the
// transform alone.
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"

struct RootMotionData
{
    Vector3f deltaPosition{0.0f, 0.0f, 0.0f};
    Quaternionf targetRotation{0.0f, 0.0f, 0.0f, 1.0f};
    float gravityWeight = 0.0f;
    bool consumed = false;
};

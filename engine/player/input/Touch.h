#pragma once
// The touch record as the scripting API copies it out (68 bytes; offsets are an interface).
#include <cstddef>
#include <cstdint>
#include "engine/core/math/Vector2f.h"

enum TouchPhase
{
    kTouchBegan = 0,
    kTouchMoved = 1,
    kTouchStationary = 2,
    kTouchEnded = 3,
    kTouchCanceled = 4
};

enum TouchType
{
    kTouchDirect = 0,
    kTouchIndirect = 1,
    kTouchStylus = 2
};

struct Touch
{
    int32_t touchId;
    Vector2f position;     // screen pixels, origin bottom-left
    Vector2f viewPosition; // points in the reference view, origin top-left
    Vector2f positionDelta;
    float timeDelta;
    int32_t tapCount;
    int32_t phase;
    int32_t type;
    float force;
    float maximumPossibleForce;
    float majorRadius;
    float majorRadiusTolerance;
    float altitudeAngle;
    float azimuth;
};
static_assert(sizeof(Touch) == 68, "touch record size");
static_assert(offsetof(Touch, positionDelta) == 20 && offsetof(Touch, tapCount) == 32 &&
                  offsetof(Touch, type) == 40 && offsetof(Touch, azimuth) == 64,
              "touch record offsets");

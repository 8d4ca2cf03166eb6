#pragma once
// Camera geometry used across the camera, culling and screen-space drawing code: the six
// planes of a view-projection matrix and the rounding of float rectangles to pixels.
#include "engine/core/math/Rectf.h"

class Matrix4x4f;
struct Plane;
struct RectInt;

// Plane order in the output of ExtractProjectionPlanes.
enum ProjectionPlane
{
    kPlaneFrustumLeft = 0,
    kPlaneFrustumRight = 1,
    kPlaneFrustumBottom = 2,
    kPlaneFrustumTop = 3,
    kPlaneFrustumNear = 4,
    kPlaneFrustumFar = 5,
    kPlaneFrustumCount = 6,
};

// For rows R0..R3 of the matrix: left R3 + R0, right R3 - R0, bottom R3 + R1, top R3 - R1,
// near R3 + R2, far R3 - R2, each divided by the length of its normal (a plane whose normal
// has length 0 stays as it is). Points inside the frustum are in front of all six.
void ExtractProjectionPlanes(const Matrix4x4f& matrix, Plane planes[kPlaneFrustumCount]);

// x' = floor(x + 0.5), y' = floor(y + 0.5); width' = trunc(x + width + 0.5) - x' and
// height' = trunc(y + height + 0.5) - y', where trunc converts to an unsigned integer
// (negative values become 0). Values beyond the 32-bit range are clamped to it.
RectInt RectfToRectInt(const Rectf& rect);

#pragma once
// Camera geometry used across the camera, culling and screen-space drawing code: the six
// planes of a view-projection matrix and the rounding of float rectangles to pixels.
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector3f.h"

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
// The same, with the far plane normalized robustly (components at most 1e-6 count as 0, the
// vector is divided by its largest component before the square root), so that a far plane at
// a great distance keeps a unit normal. Answers the far plane's distance.
float ExtractProjectionPlanesSafeFar(const Matrix4x4f& matrix, Plane planes[kPlaneFrustumCount]);
// Components whose magnitude is at most epsilon count as 0; writes the reciprocal length; a
// vector with no component above epsilon gives (0, 1, 0) and an inverse length of 0.
Vector3f NormalizeRobust(const Vector3f& v, float epsilon, float& outInverseLength);

// x' = floor(x + 0.5), y' = floor(y + 0.5); width' = trunc(x + width + 0.5) - x' and
// height' = trunc(y + height + 0.5) - y', where trunc converts to an unsigned integer
// (negative values become 0). Values beyond the 32-bit range are clamped to it.
RectInt RectfToRectInt(const Rectf& rect);

#pragma once
// Convex polygon clipping against planes (Sutherland-Hodgman), the clip-space rectangle of
// clipped polygons, and bounding of frustum slices for shadow cascades.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/math/Vector3f.h"

struct Plane;
struct MinMaxAABB;
class Matrix4x4f;

// Points on the plane are kept. New points lying on the plane are also appended to the cap
// points (capCount goes up), so a caller clipping a closed solid can close the cut.
// outPoints needs room for 2 * n points.
bool ClipPolygonAgainstPlane(uint8_t n, const Vector3f* points, const Plane& plane, uint8_t& outCount,
                             Vector3f* outPoints, uint8_t& capCount, Vector3f* capPoints);
// Grows inOutBounds by the projected points of the polygons clipped against the plane;
// x and y end up inside [-1, 1].
void CalculateClipSpaceBoundsOfPolygons(const Vector3f* points, const uint8_t* counts, int polygonCount,
                                        const Plane& plane, const Matrix4x4f& projection, MinMaxAABB& inOutBounds);
// Appends every point of the frustum clipped to the box, each followed by the point where the
// ray toward the light leaves the box.
void GetClippedFrustumLightPoints(const Vector3f corners[8], const Vector3f& lightDirection, const MinMaxAABB& box,
                                  dynamic_array<Vector3f>& outPoints);
void CalculateFrustumBoundingSphere(const Vector3f corners[8], Vector3f& outCenter, float& outRadius);
// Not finite for four coplanar points.
void CalculateCircumsphere(const Vector3f points[4], Vector3f& outCenter, float& outRadius);

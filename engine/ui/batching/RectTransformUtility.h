#pragma once
// Geometric questions the engine UI asks of rect transforms: whether a screen point lies in a
// rect transform's rectangle, and where a point or rectangle lands once snapped to the pixel
// grid of the canvas that draws it. Main thread only.
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector3f.h"

class Camera;
class Transform;
namespace UI
{
class Canvas;
class RectTransform;
} // namespace UI

namespace UI
{
// Distance from p to the segment a-b (3D).
float PointDistanceToSegment(const Vector3f& p, const Vector3f& a, const Vector3f& b);
// In the xy plane: 0 inside the quad (even-odd test) or on an edge, else the smallest distance
// to its edges.
float PointDistanceToQuad(const Vector3f corners[4], const Vector2f& point);

// The pixel-perfect setting that applies to a canvas: that of the first canvas up from it with
// override pixel perfect, else the root's.
bool GetEffectivePixelPerfect(Canvas* canvas);

namespace RectTransformUtility
{
bool RectangleContainsScreenPoint(RectTransform* rect, const Vector2f& point, Camera* camera);
Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, Canvas* canvas);
Rectf PixelAdjustRect(RectTransform* rect, Canvas* canvas);
} // namespace RectTransformUtility
} // namespace UI

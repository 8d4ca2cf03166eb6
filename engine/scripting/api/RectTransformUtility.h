#pragma once
// QuarnEngine.RectTransformUtility: conversions between screen, world and rectangle-local
// coordinates through cameras, pixel snapping, relative bounds and layout mirroring.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Image;
} // namespace managed

namespace QuarnEngine
{
class Camera;
class Canvas;
class RectTransform;
class Transform;
struct Bounds;
struct Ray;
struct Rect;
struct Vector2;
struct Vector3;

struct RectTransformUtility
{
    static bool RectangleContainsScreenPoint(RectTransform* rect, const Vector2& screenPoint, Camera* camera = nullptr);
    static Vector2 PixelAdjustPoint(const Vector2& point, Transform* elementTransform, Canvas* canvas);
    static Rect PixelAdjustRect(RectTransform* rectTransform, Canvas* canvas);
    // Without a live camera: origin (x, y, -100), direction +z.
    static Ray ScreenRay(Camera* camera, const Vector2& screenPos);
    static bool ScreenPointToWorldPointOnPlane(RectTransform* rect, const Vector2& screenPoint, Camera* camera,
                                               Vector3& worldPoint);
    static bool ScreenPointToLocalPointInRectangle(RectTransform* rect, const Vector2& screenPoint, Camera* camera,
                                                   Vector2& localPoint);
    static Vector2 WorldToScreen(Camera* camera, const Vector3& worldPoint);
    static Bounds CalculateRelativeBounds(Transform* trans);
    static Bounds CalculateRelativeBounds(Transform* root, Transform* child);
    // A null or destroyed transform returns quietly.
    static void FlipOnAxis(RectTransform* rect, int32_t axis, bool keepPositioning, bool recursive);
    static void SwapAxes(RectTransform* rect, bool keepPositioning, bool recursive);
    static Vector2 Transposed(const Vector2& input);
    // The class initialiser's four-corner buffer, reused by CalculateRelativeBounds.
    static managed::Array* CornerBuffer();
};

void RegisterRectTransformUtility(managed::Image& image);
} // namespace QuarnEngine

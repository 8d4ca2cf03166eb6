#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Plane.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
namespace recttransformutility_detail
{
managed::Ref<managed::Array> g_CornerBuffer;

float& Axis(Vector2& v, int32_t axis)
{
    return axis == 1 ? v.y : v.x;
}
} // namespace recttransformutility_detail

managed::Array* RectTransformUtility::CornerBuffer()
{
    namespace d = recttransformutility_detail;
    if (!d::g_CornerBuffer)
        d::g_CornerBuffer = managed::Array::New(managed::ClassOf<Vector3>(), 4);
    return d::g_CornerBuffer.Get();
}

bool RectTransformUtility::RectangleContainsScreenPoint(RectTransform* rect, const Vector2& screenPoint, Camera* camera)
{
    static managed::InternalCall<bool (*)(managed::Object*, const Vector2*, managed::Object*)> call(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint(QuarnEngine.RectTransform,"
        "QuarnEngine.Vector2&,QuarnEngine.Camera)");
    Vector2 point = screenPoint;
    return call(rect, &point, camera);
}

Vector2 RectTransformUtility::PixelAdjustPoint(const Vector2& point, Transform* elementTransform, Canvas* canvas)
{
    static managed::InternalCall<void (*)(const Vector2*, managed::Object*, managed::Object*, Vector2*)> call(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint(QuarnEngine.Vector2&,QuarnEngine.Transform,"
        "QuarnEngine.Canvas,QuarnEngine.Vector2&)");
    Vector2 in = point, out(0, 0);
    call(&in, elementTransform, canvas, &out);
    return out;
}

Rect RectTransformUtility::PixelAdjustRect(RectTransform* rectTransform, Canvas* canvas)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, Rect*)> call(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect(QuarnEngine.RectTransform,QuarnEngine.Canvas,"
        "QuarnEngine.Rect&)");
    Rect out(0, 0, 0, 0);
    call(rectTransform, canvas, &out);
    return out;
}

Ray RectTransformUtility::ScreenRay(Camera* camera, const Vector2& screenPos)
{
    if (ObjectIdentity::IsAlive(camera))
        return camera->ScreenPointToRay(Vector3(screenPos.x, screenPos.y, 0.0f));
    return Ray(Vector3(screenPos.x, screenPos.y, -100.0f), Vector3::Forward());
}

bool RectTransformUtility::ScreenPointToWorldPointOnPlane(RectTransform* rect, const Vector2& screenPoint,
                                                          Camera* camera, Vector3& worldPoint)
{
    worldPoint = Vector3::Zero();
    Ray ray = ScreenRay(camera, screenPoint);
    if (rect == nullptr)
        managed::ThrowNullReference();
    Plane plane(Quaternion::MultiplyVector(rect->get_rotation(), Vector3::Back()), rect->get_position());
    float distance = 0.0f;
    if (!plane.Raycast(ray, distance))
        return false;
    worldPoint = ray.GetPoint(distance);
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(RectTransform* rect, const Vector2& screenPoint,
                                                              Camera* camera, Vector2& localPoint)
{
    localPoint = Vector2::Zero();
    Vector3 world;
    if (!ScreenPointToWorldPointOnPlane(rect, screenPoint, camera, world))
        return false;
    Vector3 local = rect->InverseTransformPoint(world);
    localPoint = Vector2(local.x, local.y);
    return true;
}

Vector2 RectTransformUtility::WorldToScreen(Camera* camera, const Vector3& worldPoint)
{
    if (!ObjectIdentity::IsAlive(camera))
        return Vector2(worldPoint.x, worldPoint.y);
    Vector3 screen = camera->WorldToScreenPoint(worldPoint);
    return Vector2(screen.x, screen.y);
}

Bounds RectTransformUtility::CalculateRelativeBounds(Transform* trans)
{
    return CalculateRelativeBounds(trans, trans);
}

Bounds RectTransformUtility::CalculateRelativeBounds(Transform* root, Transform* child)
{
    managed::Ref<managed::Array> rects = ComponentLookups::GetComponentsInChildren<RectTransform>(child, false);
    if (!rects || rects->GetLength() == 0)
        return Bounds(Vector3::Zero(), Vector3::Zero());
    const float big = 3.4028235e38f;
    Vector3 vMin(big, big, big);
    Vector3 vMax(-big, -big, -big);
    if (root == nullptr)
        managed::ThrowNullReference();
    Matrix4x4 m = root->get_worldToLocalMatrix();
    managed::Array* corners = CornerBuffer();
    for (uint64_t i = 0; i < rects->GetLength(); ++i)
    {
        RectTransform* rect = static_cast<RectTransform*>(rects->GetRef(int64_t(i)));
        if (rect == nullptr)
            managed::ThrowNullReference();
        rect->GetWorldCorners(corners);
        const Vector3* c = corners->Data<Vector3>();
        for (int j = 0; j < 4; ++j)
        {
            Vector3 v = m.MultiplyPoint3x4(c[j]);
            vMin = Vector3::Min(v, vMin);
            vMax = Vector3::Max(v, vMax);
        }
    }
    Bounds bounds(vMin, Vector3::Zero());
    bounds.Encapsulate(vMax);
    return bounds;
}

void RectTransformUtility::FlipOnAxis(RectTransform* rect, int32_t axis, bool keepPositioning, bool recursive)
{
    using recttransformutility_detail::Axis;
    if (!ObjectIdentity::IsAlive(rect))
        return;
    if (recursive)
    {
        int32_t count = rect->get_childCount();
        for (int32_t i = 0; i < count; ++i)
        {
            managed::Ref<RectTransform> child = WrapperAs<RectTransform>(rect->GetChild(i).Get());
            if (ObjectIdentity::IsAlive(child.Get()))
                FlipOnAxis(child.Get(), axis, false, true);
        }
    }
    Vector2 pivot = rect->get_pivot();
    Axis(pivot, axis) = 1.0f - Axis(pivot, axis);
    rect->set_pivot(pivot);
    if (keepPositioning)
        return;
    Vector2 position = rect->get_anchoredPosition();
    Axis(position, axis) = -Axis(position, axis);
    rect->set_anchoredPosition(position);
    Vector2 anchorMin = rect->get_anchorMin();
    Vector2 anchorMax = rect->get_anchorMax();
    float oldMin = Axis(anchorMin, axis);
    Axis(anchorMin, axis) = 1.0f - Axis(anchorMax, axis);
    Axis(anchorMax, axis) = 1.0f - oldMin;
    rect->set_anchorMin(anchorMin);
    rect->set_anchorMax(anchorMax);
}

void RectTransformUtility::SwapAxes(RectTransform* rect, bool keepPositioning, bool recursive)
{
    if (!ObjectIdentity::IsAlive(rect))
        return;
    if (recursive)
    {
        int32_t count = rect->get_childCount();
        for (int32_t i = 0; i < count; ++i)
        {
            managed::Ref<RectTransform> child = WrapperAs<RectTransform>(rect->GetChild(i).Get());
            if (ObjectIdentity::IsAlive(child.Get()))
                SwapAxes(child.Get(), false, true);
        }
    }
    rect->set_pivot(Transposed(rect->get_pivot()));
    rect->set_sizeDelta(Transposed(rect->get_sizeDelta()));
    if (keepPositioning)
        return;
    rect->set_anchoredPosition(Transposed(rect->get_anchoredPosition()));
    rect->set_anchorMin(Transposed(rect->get_anchorMin()));
    rect->set_anchorMax(Transposed(rect->get_anchorMax()));
}

Vector2 RectTransformUtility::Transposed(const Vector2& input)
{
    return Vector2(input.y, input.x);
}

namespace recttransformutility_detail
{
bool Contains2(RectTransform* r, Vector2 p)
{
    return RectTransformUtility::RectangleContainsScreenPoint(r, p);
}
bool Contains3(RectTransform* r, Vector2 p, Camera* c)
{
    return RectTransformUtility::RectangleContainsScreenPoint(r, p, c);
}
Vector2 AdjustPoint(Vector2 p, Transform* t, Canvas* c)
{
    return RectTransformUtility::PixelAdjustPoint(p, t, c);
}
Rect AdjustRect(RectTransform* r, Canvas* c)
{
    return RectTransformUtility::PixelAdjustRect(r, c);
}
Ray ScreenRayOf(Camera* c, Vector2 p)
{
    return RectTransformUtility::ScreenRay(c, p);
}
bool ToWorld(RectTransform* r, Vector2 p, Camera* c, Vector3& w)
{
    return RectTransformUtility::ScreenPointToWorldPointOnPlane(r, p, c, w);
}
bool ToLocal(RectTransform* r, Vector2 p, Camera* c, Vector2& l)
{
    return RectTransformUtility::ScreenPointToLocalPointInRectangle(r, p, c, l);
}
Vector2 ToScreen(Camera* c, Vector3 p)
{
    return RectTransformUtility::WorldToScreen(c, p);
}
Bounds Relative1(Transform* t)
{
    return RectTransformUtility::CalculateRelativeBounds(t);
}
Bounds Relative2(Transform* r, Transform* c)
{
    return RectTransformUtility::CalculateRelativeBounds(r, c);
}
void Flip(RectTransform* r, int32_t a, bool k, bool rec)
{
    RectTransformUtility::FlipOnAxis(r, a, k, rec);
}
void Swap(RectTransform* r, bool k, bool rec)
{
    RectTransformUtility::SwapAxes(r, k, rec);
}
Vector2 TransposedOf(Vector2 v)
{
    return RectTransformUtility::Transposed(v);
}
} // namespace recttransformutility_detail

void RegisterRectTransformUtility(managed::Image& image)
{
    namespace d = recttransformutility_detail;
    managed::Class* c = MakeStaticClass(image, "QuarnEngine", "RectTransformUtility");
    managed::AddMethod(c, "RectangleContainsScreenPoint", &d::Contains2);
    managed::AddMethod(c, "RectangleContainsScreenPoint", &d::Contains3);
    managed::AddMethod(c, "PixelAdjustPoint", &d::AdjustPoint);
    managed::AddMethod(c, "PixelAdjustRect", &d::AdjustRect);
    managed::AddMethod(c, "ScreenRay", &d::ScreenRayOf);
    managed::AddMethod(c, "ScreenPointToWorldPointOnPlane", &d::ToWorld);
    managed::AddMethod(c, "ScreenPointToLocalPointInRectangle", &d::ToLocal);
    managed::AddMethod(c, "WorldToScreen", &d::ToScreen);
    managed::AddMethod(c, "CalculateRelativeBounds", &d::Relative1);
    managed::AddMethod(c, "CalculateRelativeBounds", &d::Relative2);
    managed::AddMethod(c, "FlipOnAxis", &d::Flip);
    managed::AddMethod(c, "SwapAxes", &d::Swap);
    managed::AddMethod(c, "Transposed", &d::TransposedOf, managed::kMethodPrivate);
    // The class initialiser's buffer (made later, on first use, while Vector3 is not registered yet).
    if (managed::ClassOf<Vector3>() != nullptr)
    {
        AddStaticFieldOfClass(c, "s_Corners", managed::ClassOf<Vector3>()->GetArrayClass(), &d::g_CornerBuffer)
            ->flags |= managed::kFieldPrivate;
        RectTransformUtility::CornerBuffer();
    }
}
} // namespace QuarnEngine

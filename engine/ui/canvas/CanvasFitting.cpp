// Fitting a screen-space root canvas to its display or camera: size, placement and scale of its
// rect transform, the pixel rectangle and the overlay display size.
#include <cmath>
#include "engine/core/math/Matrix3x3f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformWorldPlacement.h"
#include "engine/ui/canvas/Canvas.h"

namespace UI
{
void GetTargetDisplaySize(int32_t displayIndex, float& width, float& height)
{
    if (displayIndex > 0)
    {
        if (const DisplayInfo* info = GetDisplayInfo(displayIndex))
        {
            width = float(info->renderingWidth);
            height = float(info->renderingHeight);
            return;
        }
    }
    ScreenManager* screen = GetScreenManagerPtr();
    width = screen != nullptr ? float(screen->GetWidth()) : 0.0f;
    height = screen != nullptr ? float(screen->GetHeight()) : 0.0f;
}

Rectf Canvas::GetPixelRect(Canvas* canvas)
{
    if (canvas->GetRenderMode() == kScreenSpaceCamera)
    {
        if (canvas->m_ParentCanvas != nullptr)
            return GetPixelRect(canvas->m_ParentCanvas);
        if (Camera* camera = canvas->GetWorldCamera())
            return camera->GetPixelRect();
    }
    float width = 0.0f, height = 0.0f;
    GetTargetDisplaySize(canvas->m_TargetDisplay, width, height);
    return Rectf(0.0f, 0.0f, width, height);
}

void Canvas::UpdateCanvasRectTransform(Canvas* canvas, bool placeCamera)
{
    RectTransform* rt = canvas->GetRectTransform();
    if (canvas->m_ParentCanvas != nullptr || rt == nullptr || canvas->m_RenderMode == kWorldSpace)
        return;
    rt->SetAnchorMin(Vector2f(0.0f, 0.0f));
    rt->SetAnchorMax(Vector2f(0.0f, 0.0f));
    rt->SetPivot(Vector2f(0.5f, 0.5f));
    const float s = canvas->m_ScaleFactor;
    uint32_t flags = 0;
    float width = 0.0f, height = 0.0f, scale = s;
    const int32_t mode = canvas->GetRenderMode();
    if (mode == kScreenSpaceCamera)
    {
        Camera* camera = canvas->GetWorldCamera();
        const Rectf r = camera->GetPixelRect();
        width = r.width;
        height = r.height;
        float k = 1.0f;
        if (height != 0.0f && !std::isnan(height))
        {
            if (camera->GetOrthographic())
                k = 2.0f * camera->GetOrthographicSize() / height;
            else
            {
                const float angle = camera->GetFov() * 0.5f / 360.0f * 2.0f * 3.1415927f;
                const double extent = 2.0 * double(canvas->m_PlaneDistance) * std::tan(double(angle));
                k = float(extent) / height;
            }
        }
        scale = k * s;
    }
    else
        GetTargetDisplaySize(canvas->m_TargetDisplay, width, height);

    const Vector2f size(width / s, height / s);
    const Vector2f current = rt->GetSizeDelta();
    if (!(size.x == current.x && size.y == current.y))
        rt->SetSizeDelta(size);

    const Vector3f scale3(scale, scale, scale);
    if (mode == kScreenSpaceCamera)
    {
        const Vector3f local = rt->GetLocalScale();
        if (!(local.x == scale && local.y == scale && local.z == scale))
        {
            rt->SetLocalScaleWithoutNotification(scale3);
            flags |= 8;
        }
        if (placeCamera)
            UpdateCameraPlacement(canvas, flags);
    }
    else
    {
        const Vector3f centre(width * 0.5f, height * 0.5f, 0.0f);
        Vector3f inParent = centre;
        if (Transform* parent = rt->GetParent())
            inParent = parent->InverseTransformPoint(centre);
        const Vector2f anchored = rt->GetAnchoredPosition();
        const float dx = anchored.x - inParent.x, dy = anchored.y - inParent.y;
        if (dx * dx + dy * dy > 9.999999e-9f)
            rt->SetAnchoredPosition(Vector2f(inParent.x, inParent.y));
        const Vector3f local = rt->GetLocalScale();
        if (!(local.x == scale && local.y == scale && local.z == scale))
            flags |= 8;
        const Quaternionf rotation = rt->GetRotation();
        if (!(rotation.x == 0.0f && rotation.y == 0.0f && rotation.z == 0.0f && rotation.w == 1.0f))
            flags |= 2;
        const Vector3f position = rt->GetPosition();
        if (!(position.x == centre.x && position.y == centre.y && position.z == centre.z))
            flags |= 1;
        Matrix3x3f diagonal;
        diagonal.SetIdentity();
        diagonal.Get(0, 0) = scale;
        diagonal.Get(1, 1) = scale;
        diagonal.Get(2, 2) = scale;
        SetWorldPositionRotationAndLocalScale(*rt, centre, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), diagonal);
    }
    if (flags != 0)
        rt->SendTransformChanged(flags);
    for (Canvas* nested : canvas->m_NestedCanvases)
        UpdateCanvasRectTransform(nested, true);
}

void Canvas::UpdateCameraPlacement(Canvas* canvas, uint32_t& flags)
{
    if (canvas->m_ParentCanvas != nullptr || canvas->GetRenderMode() != kScreenSpaceCamera)
        return;
    Camera* camera = canvas->GetWorldCamera();
    RectTransform* rt = canvas->GetRectTransform();
    if (camera == nullptr || rt == nullptr || camera->GetGameObjectPtr() == nullptr ||
        camera->GetGameObject().QueryTransform() == nullptr)
        return;
    Transform& cameraTransform = camera->GetGameObject().GetTransform();
    // A camera inside its own canvas is never followed.
    for (Transform* t = &cameraTransform; t != nullptr; t = t->GetParent())
        if (t == rt)
            return;
    Vector3f cameraPosition;
    Quaternionf cameraRotation;
    cameraTransform.GetPositionAndRotation(cameraPosition, cameraRotation);
    const Vector3f target =
        cameraPosition + RotateVectorByQuat(cameraRotation, Vector3f(0.0f, 0.0f, canvas->m_PlaneDistance));
    const Vector3f position = rt->GetPosition();
    if (!(position.x == target.x && position.y == target.y && position.z == target.z))
    {
        rt->SetPositionWithoutNotification(target);
        flags |= 1;
    }
    const Quaternionf rotation = rt->GetRotation();
    if (!(rotation.x == cameraRotation.x && rotation.y == cameraRotation.y && rotation.z == cameraRotation.z &&
          rotation.w == cameraRotation.w))
    {
        rt->SetRotationWithoutNotification(cameraRotation);
        flags |= 2;
    }
}

void Canvas::UpdateCameraCanvasTransform(Canvas* canvas)
{
    uint32_t flags = 0;
    UpdateCameraPlacement(canvas, flags);
    if (flags != 0)
        if (RectTransform* rt = canvas->GetRectTransform())
            rt->SendTransformChanged(flags);
}
} // namespace UI

#include "engine/ui/batching/RectTransformUtility.h"

#include <cmath>
#include "engine/core/geometry/Intersection.h"
#include "engine/core/geometry/Plane.h"
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/ui/canvas/Canvas.h"

namespace UI
{
namespace recttransformutility_detail
{
// p through m with the divide by w when it is not near 0 (else the origin).
Vector3f ProjectPoint(const Matrix4x4f& m, const Vector3f& p)
{
    const float x = m.Get(0, 0) * p.x + m.Get(0, 1) * p.y + m.Get(0, 2) * p.z + m.Get(0, 3);
    const float y = m.Get(1, 0) * p.x + m.Get(1, 1) * p.y + m.Get(1, 2) * p.z + m.Get(1, 3);
    const float z = m.Get(2, 0) * p.x + m.Get(2, 1) * p.y + m.Get(2, 2) * p.z + m.Get(2, 3);
    const float w = m.Get(3, 0) * p.x + m.Get(3, 1) * p.y + m.Get(3, 2) * p.z + m.Get(3, 3);
    if (std::fabs(w) <= 1e-7f)
        return Vector3f(0.0f, 0.0f, 0.0f);
    return Vector3f(x / w, y / w, z / w);
}

// What a snap needs: the snapping canvas's rect transform, the forward and back matrices and the
// scale. False when the point stays as it is.
struct Snap
{
    Matrix4x4f forward;
    Matrix4x4f back;
    float ox;
    float oy;
    float scale;
};

bool PrepareSnap(Transform* element, Canvas* canvas, Snap& snap)
{
    if (element == nullptr || canvas == nullptr)
        return false;
    Canvas* root = canvas->GetRootCanvas();
    if (root == nullptr || root->GetRenderMode() == kWorldSpace)
        return false;
    snap.scale = root->GetScaleFactor();
    if (snap.scale == 0.0f || !GetEffectivePixelPerfect(canvas))
        return false;
    Canvas* s = canvas;
    while (s->GetParentCanvas() != nullptr && GetEffectivePixelPerfect(s->GetParentCanvas()))
        s = s->GetParentCanvas();
    RectTransform* rt = s->GetRectTransform();
    if (rt == nullptr)
        return false;
    const RectT rect = rt->GetRect();
    snap.ox = rect.x;
    snap.oy = rect.y;
    const Matrix4x4f w2l = rt->GetWorldToLocalMatrix();
    const Matrix4x4f l2w = element->GetLocalToWorldMatrix();
    MultiplyMatrices4x4(w2l, l2w, snap.forward);
    InvertMatrix4x4Full(snap.forward, snap.back);
    return true;
}

Vector2f SnapPoint(const Snap& snap, const Vector2f& point)
{
    Vector3f p = ProjectPoint(snap.forward, Vector3f(point.x, point.y, 0.0f));
    p.x = snap.ox + std::floor(snap.scale * (p.x - snap.ox) + 0.5f) / snap.scale;
    p.y = snap.oy + std::floor(snap.scale * (p.y - snap.oy) + 0.5f) / snap.scale;
    const Vector3f r = ProjectPoint(snap.back, p);
    return Vector2f(r.x, r.y);
}
} // namespace recttransformutility_detail

float PointDistanceToSegment(const Vector3f& p, const Vector3f& a, const Vector3f& b)
{
    const Vector3f d = b - a;
    const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
    auto distance = [](const Vector3f& u, const Vector3f& v) {
        const Vector3f e = u - v;
        return std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z);
    };
    if (len2 == 0.0f)
        return distance(p, a);
    const Vector3f ap = p - a;
    const float t = (ap.x * d.x + ap.y * d.y + ap.z * d.z) / len2;
    if (t < 0.0f)
        return distance(p, a);
    if (t > 1.0f)
        return distance(p, b);
    return distance(p, a + d * t);
}

float PointDistanceToQuad(const Vector3f q[4], const Vector2f& p)
{
    bool inside = false;
    const int edges[4][2] = {{1, 0}, {2, 1}, {3, 2}, {0, 3}};
    for (const auto& e : edges)
    {
        const Vector3f& a = q[e[0]];
        const Vector3f& b = q[e[1]];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    if (inside)
        return 0.0f;
    const Vector3f point(p.x, p.y, 0.0f);
    float best = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const Vector3f a(q[i].x, q[i].y, 0.0f);
        const Vector3f b(q[(i + 1) % 4].x, q[(i + 1) % 4].y, 0.0f);
        const float d = PointDistanceToSegment(point, a, b);
        best = i == 0 || d < best ? d : best;
    }
    return best;
}

bool GetEffectivePixelPerfect(Canvas* canvas)
{
    for (Canvas* c = canvas; c != nullptr; c = c->GetParentCanvas())
        if (c->GetOverridePixelPerfect() || c->GetParentCanvas() == nullptr)
            return c->GetOwnPixelPerfect();
    return false;
}

namespace RectTransformUtility
{
bool RectangleContainsScreenPoint(RectTransform* rt, const Vector2f& point, Camera* camera)
{
    if (rt == nullptr)
        return false;
    const RectT r = rt->GetRect();
    const Matrix4x4f l2w = rt->GetLocalToWorldMatrix();
    const Vector3f local[4] = {Vector3f(r.x, r.y, 0.0f), Vector3f(r.x, r.y + r.height, 0.0f),
                               Vector3f(r.x + r.width, r.y + r.height, 0.0f), Vector3f(r.x + r.width, r.y, 0.0f)};
    Vector3f c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = l2w.MultiplyPoint3(local[i]);
    if (camera != nullptr)
    {
        const Ray ray = camera->ScreenPointToRay(Vector3f(point.x, point.y, 0.0f));
        return IntersectRayTriangle(ray, c[0], c[1], c[2]) || IntersectRayTriangle(ray, c[0], c[2], c[3]);
    }
    return PointDistanceToQuad(c, point) == 0.0f;
}

Vector2f PixelAdjustPoint(const Vector2f& point, Transform* element, Canvas* canvas)
{
    namespace d = recttransformutility_detail;
    d::Snap snap;
    if (!d::PrepareSnap(element, canvas, snap))
        return point;
    return d::SnapPoint(snap, point);
}

Rectf PixelAdjustRect(RectTransform* rt, Canvas* canvas)
{
    namespace d = recttransformutility_detail;
    if (rt == nullptr)
        return Rectf(0.0f, 0.0f, 0.0f, 0.0f);
    const RectT r = rt->GetRect();
    d::Snap snap;
    if (!d::PrepareSnap(rt, canvas, snap))
        return Rectf(r.x, r.y, r.width, r.height);
    const Vector2f left = d::SnapPoint(snap, Vector2f(r.x, r.y + r.height * 0.5f));
    const Vector2f bottom = d::SnapPoint(snap, Vector2f(r.x + r.width * 0.5f, r.y));
    const Vector2f right = d::SnapPoint(snap, Vector2f(r.x + r.width, r.y + r.height * 0.5f));
    const Vector2f top = d::SnapPoint(snap, Vector2f(r.x + r.width * 0.5f, r.y + r.height));
    return Rectf(left.x, bottom.y, right.x - left.x, top.y - bottom.y);
}
} // namespace RectTransformUtility
} // namespace UI

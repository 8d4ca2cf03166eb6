#include "engine/scripting/api/Ray.h"
#include <cstddef>
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(Ray) == 24 && offsetof(Ray, m_Direction) == 12, "Ray is the origin, then the direction");
static_assert(offsetof(RaycastHit, m_Point) == 0 && offsetof(RaycastHit, m_Normal) == 12 &&
                  offsetof(RaycastHit, m_FaceID) == 24 && offsetof(RaycastHit, m_Distance) == 28 &&
                  offsetof(RaycastHit, m_UV) == 32 && offsetof(RaycastHit, m_Collider) == 40 &&
                  sizeof(RaycastHit) == 48,
              "RaycastHit: point, normal, triangle index, distance, barycentric base, collider");
static_assert(offsetof(RaycastHit2D, m_Centroid) == 0 && offsetof(RaycastHit2D, m_Point) == 8 &&
                  offsetof(RaycastHit2D, m_Normal) == 16 && offsetof(RaycastHit2D, m_Distance) == 24 &&
                  offsetof(RaycastHit2D, m_Fraction) == 28 && offsetof(RaycastHit2D, m_Collider) == 32 &&
                  sizeof(RaycastHit2D) == 40,
              "RaycastHit2D: an unread pair, point, normal, distance, an unread float, collider");

const char* const kSecondTexCoordObsoleteMessage = "Use textureCoord2 instead";

Ray::Ray(Vector3 origin, Vector3 direction) : m_Origin(origin), m_Direction(Vector3::NormalizeValue(direction)) {}

Vector3 Ray::GetPoint(float distance) const
{
    return Vector3::Add(m_Origin, Vector3::Multiply(m_Direction, distance));
}

managed::Ref<managed::String> Ray::ToString() const
{
    managed::Ref<managed::String> origin = m_Origin.ToString();
    managed::Ref<managed::String> direction = m_Direction.ToString();
    managed::Object* args[2] = {origin.Get(), direction.Get()};
    return FormatHelper::Format(u"Origin: {0}, Dir: {1}", args, 2);
}

Vector3 RaycastHit::GetBarycentric() const
{
    return Vector3(1.0f - (m_UV.x + m_UV.y), m_UV.x, m_UV.y);
}

Vector2 RaycastHit::CalculateTexCoord(int32_t set) const
{
    static managed::InternalCall<void (*)(Vector2*, managed::Object*, const Vector2*, const Vector3*, int32_t, int32_t)>
        call("QuarnEngine.RaycastHit::INTERNAL_CALL_CalculateRaycastTexCoord(QuarnEngine.Vector2&,QuarnEngine."
             "Collider,QuarnEngine.Vector2&,QuarnEngine.Vector3&,System.Int32,System.Int32)");
    Vector2 out(0, 0);
    Vector2 uv = m_UV;
    Vector3 point = m_Point;
    call(&out, m_Collider, &uv, &point, m_FaceID, set);
    return out;
}

Vector2 RaycastHit::GetTextureCoord() const
{
    return CalculateTexCoord(0);
}
Vector2 RaycastHit::get_textureCoord2() const
{
    return CalculateTexCoord(1);
}

Vector2 RaycastHit::GetLightmapCoord() const
{
    Vector2 c = CalculateTexCoord(1);
    if (m_Collider == nullptr)
        managed::ThrowNullReference();
    managed::Ref<Renderer> renderer = ComponentLookups::GetComponent<Renderer>(m_Collider);
    if (ObjectIdentity::IsAlive(renderer.Get()))
    {
        Vector4 s = renderer->GetLightmapScaleOffset();
        c = Vector2(c.x * s.x + s.z, c.y * s.y + s.w);
    }
    return c;
}

managed::Ref<Rigidbody> RaycastHit::GetRigidbody() const
{
    if (!ObjectIdentity::IsAlive(m_Collider))
        return nullptr;
    return m_Collider->get_attachedRigidbody();
}

managed::Ref<Transform> RaycastHit::GetTransform() const
{
    managed::Ref<Rigidbody> body = GetRigidbody();
    if (ObjectIdentity::IsAlive(body.Get()))
        return ComponentAccess::GetTransform(body.Get());
    if (ObjectIdentity::IsAlive(m_Collider))
        return ComponentAccess::GetTransform(m_Collider);
    return nullptr;
}

namespace ray_detail
{
Vector3 OriginOf(const Ray* s)
{
    return s->get_origin();
}
void SetOriginOf(Ray* s, Vector3 v)
{
    s->set_origin(v);
}
Vector3 DirectionOf(const Ray* s)
{
    return s->get_direction();
}
void SetDirectionOf(Ray* s, Vector3 v)
{
    s->set_direction(v);
}
Vector3 PointOf(const Ray* s, float d)
{
    return s->GetPoint(d);
}
managed::Ref<managed::String> ToStringOf(const Ray* s)
{
    return s->ToString();
}

Vector3 HitPoint(const RaycastHit* s)
{
    return s->get_point();
}
Vector3 HitNormal(const RaycastHit* s)
{
    return s->get_normal();
}
float HitDistance(const RaycastHit* s)
{
    return s->get_distance();
}
int32_t HitTriangle(const RaycastHit* s)
{
    return s->get_triangleIndex();
}
managed::Ref<Collider> HitCollider(const RaycastHit* s)
{
    return managed::Ref<Collider>(s->get_collider());
}
Vector3 HitBarycentric(const RaycastHit* s)
{
    return s->GetBarycentric();
}
Vector2 HitTexCoord(const RaycastHit* s)
{
    return s->GetTextureCoord();
}
Vector2 HitTexCoord2(const RaycastHit* s)
{
    return s->get_textureCoord2();
}
Vector2 HitTexCoordAlias(const RaycastHit* s)
{
    return s->SecondTexCoordAlias();
}
Vector2 HitLightmapCoord(const RaycastHit* s)
{
    return s->GetLightmapCoord();
}
managed::Ref<Rigidbody> HitRigidbody(const RaycastHit* s)
{
    return s->GetRigidbody();
}
managed::Ref<Transform> HitTransform(const RaycastHit* s)
{
    return s->GetTransform();
}

Vector2 Hit2DPoint(const RaycastHit2D* s)
{
    return s->GetPoint();
}
Vector2 Hit2DNormal(const RaycastHit2D* s)
{
    return s->GetNormal();
}
float Hit2DDistance(const RaycastHit2D* s)
{
    return s->GetDistance();
}
managed::Ref<Collider2D> Hit2DCollider(const RaycastHit2D* s)
{
    return managed::Ref<Collider2D>(s->GetCollider());
}
} // namespace ray_detail

void RegisterRay(managed::Image& image)
{
    namespace d = ray_detail;
    managed::ClassBuilder<Ray>(image, "QuarnEngine", "Ray")
        .Field("m_Origin", &Ray::m_Origin, managed::kFieldPrivate)
        .Field("m_Direction", &Ray::m_Direction, managed::kFieldPrivate)
        .Constructor<Vector3, Vector3>()
        .SelfMethod("get_origin", &d::OriginOf)
        .SelfMethod("set_origin", &d::SetOriginOf)
        .SelfMethod("get_direction", &d::DirectionOf)
        .SelfMethod("set_direction", &d::SetDirectionOf)
        .SelfMethod("GetPoint", &d::PointOf)
        .SelfMethod("ToString", &d::ToStringOf);
}

void RegisterRaycastHits(managed::Image& image)
{
    namespace d = ray_detail;
    managed::ClassBuilder<RaycastHit>(image, "QuarnEngine", "RaycastHit")
        .Field("m_Point", &RaycastHit::m_Point, managed::kFieldPrivate)
        .Field("m_Normal", &RaycastHit::m_Normal, managed::kFieldPrivate)
        .Field("m_FaceID", &RaycastHit::m_FaceID, managed::kFieldPrivate)
        .Field("m_Distance", &RaycastHit::m_Distance, managed::kFieldPrivate)
        .Field("m_UV", &RaycastHit::m_UV, managed::kFieldPrivate)
        .Field("m_Collider", &RaycastHit::m_Collider, managed::kFieldPrivate)
        .SelfMethod("get_point", &d::HitPoint)
        .SelfMethod("get_normal", &d::HitNormal)
        .SelfMethod("get_distance", &d::HitDistance)
        .SelfMethod("get_triangleIndex", &d::HitTriangle)
        .SelfMethod("get_collider", &d::HitCollider)
        .SelfMethod("get_barycentricCoordinate", &d::HitBarycentric)
        .SelfMethod("get_textureCoord", &d::HitTexCoord)
        .SelfMethod("get_textureCoord2", &d::HitTexCoord2)
        .SelfMethod("get_textureCoord1", &d::HitTexCoordAlias)
        .SelfMethod("get_lightmapCoord", &d::HitLightmapCoord)
        .SelfMethod("get_rigidbody", &d::HitRigidbody)
        .SelfMethod("get_transform", &d::HitTransform);
    managed::ClassBuilder<RaycastHit2D>(image, "QuarnEngine", "RaycastHit2D")
        .Field("m_Centroid", &RaycastHit2D::m_Centroid, managed::kFieldPrivate)
        .Field("m_Point", &RaycastHit2D::m_Point, managed::kFieldPrivate)
        .Field("m_Normal", &RaycastHit2D::m_Normal, managed::kFieldPrivate)
        .Field("m_Distance", &RaycastHit2D::m_Distance, managed::kFieldPrivate)
        .Field("m_Fraction", &RaycastHit2D::m_Fraction, managed::kFieldPrivate)
        .Field("m_Collider", &RaycastHit2D::m_Collider, managed::kFieldPrivate)
        .SelfMethod("get_point", &d::Hit2DPoint)
        .SelfMethod("get_normal", &d::Hit2DNormal)
        .SelfMethod("get_distance", &d::Hit2DDistance)
        .SelfMethod("get_collider", &d::Hit2DCollider);
}
} // namespace QuarnEngine

#include "engine/scripting/api/ContactFilter2D.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(ContactFilter2D) == 28 && offsetof(ContactFilter2D, layerMask) == 8 &&
                  offsetof(ContactFilter2D, maxNormalAngle) == 24,
              "ContactFilter2D: six one-byte flags, the mask, four floats");
static_assert(sizeof(ContactFilter2DNative) == 44 && offsetof(ContactFilter2DNative, layerMask) == 24 &&
                  offsetof(ContactFilter2DNative, minDepth) == 28,
              "the native filter: six 32-bit flags, the mask, four floats");
static_assert(sizeof(CombineInstance) == 72 && offsetof(CombineInstance, m_Transform) == 8,
              "CombineInstance: mesh id, sub-mesh index, matrix");

const float ContactFilter2D::kNormalAngleUpperLimit = 359.9999f;

void ContactFilter2D::Sanitize()
{
    const float maxFloat = 3.40282347e38f;
    if (!std::isfinite(minDepth))
        minDepth = -maxFloat;
    if (!std::isfinite(maxDepth))
        maxDepth = maxFloat;
    if (maxDepth < minDepth)
        std::swap(minDepth, maxDepth);
    minNormalAngle = std::isnan(minNormalAngle) ? 0.0f : Mathf::Clamp(minNormalAngle, 0.0f, kNormalAngleUpperLimit);
    maxNormalAngle = std::isnan(maxNormalAngle) ? kNormalAngleUpperLimit
                                                : Mathf::Clamp(maxNormalAngle, 0.0f, kNormalAngleUpperLimit);
    if (minNormalAngle > maxNormalAngle)
        std::swap(minNormalAngle, maxNormalAngle);
}

void ContactFilter2D::SetLayerMask(int32_t mask)
{
    layerMask = mask;
    filterByLayer = true;
}

void ContactFilter2D::SetDepth(float min, float max)
{
    minDepth = min;
    maxDepth = max;
    filterByDepth = true;
    Sanitize();
}

ContactFilter2D ContactFilter2D::CreateLegacyFilter(int32_t mask, float min, float max)
{
    ContactFilter2D f{};
    f.includeTriggers = Physics2D::get_queriesHitTriggers();
    f.layerMask = mask;
    f.filterByLayer = true;
    f.minDepth = min;
    f.maxDepth = max;
    f.filterByDepth = true;
    f.Sanitize();
    return f;
}

ContactFilter2DNative ContactFilter2D::ToNative() const
{
    return ContactFilter2DNative{includeTriggers ? 1 : 0,
                                 filterByLayer ? 1 : 0,
                                 filterByDepth ? 1 : 0,
                                 outsideDepth ? 1 : 0,
                                 filterByNormalAngle ? 1 : 0,
                                 outsideNormalAngle ? 1 : 0,
                                 layerMask,
                                 minDepth,
                                 maxDepth,
                                 minNormalAngle,
                                 maxNormalAngle};
}

ContactFilter2D ContactFilter2D::FromNative(const ContactFilter2DNative& n)
{
    ContactFilter2D f;
    f.includeTriggers = n.includeTriggers != 0;
    f.filterByLayer = n.filterByLayer != 0;
    f.filterByDepth = n.filterByDepth != 0;
    f.outsideDepth = n.outsideDepth != 0;
    f.filterByNormalAngle = n.filterByNormalAngle != 0;
    f.outsideNormalAngle = n.outsideNormalAngle != 0;
    f.layerMask = n.layerMask;
    f.minDepth = n.minDepth;
    f.maxDepth = n.maxDepth;
    f.minNormalAngle = n.minNormalAngle;
    f.maxNormalAngle = n.maxNormalAngle;
    return f;
}

managed::Ref<CharacterController> ControllerColliderHit::get_controller() const
{
    return m_Controller;
}
managed::Ref<Collider> ControllerColliderHit::get_collider() const
{
    return m_Collider;
}

managed::Ref<Rigidbody> ControllerColliderHit::get_rigidbody() const
{
    if (!m_Collider)
        managed::ThrowNullReference();
    return m_Collider->get_attachedRigidbody();
}

managed::Ref<GameObject> ControllerColliderHit::get_gameObject() const
{
    return ComponentAccess::GetGameObject(m_Collider.Get());
}

managed::Ref<Transform> ControllerColliderHit::get_transform() const
{
    return ComponentAccess::GetTransform(m_Collider.Get());
}

managed::Ref<Transform> Collision::get_transform() const
{
    if (m_Rigidbody)
        return ComponentAccess::GetTransform(m_Rigidbody.Get());
    return m_Collider ? ComponentAccess::GetTransform(m_Collider.Get()) : managed::Ref<Transform>();
}

managed::Ref<GameObject> Collision::get_gameObject() const
{
    if (m_Rigidbody)
        return ComponentAccess::GetGameObject(m_Rigidbody.Get());
    return m_Collider ? ComponentAccess::GetGameObject(m_Collider.Get()) : managed::Ref<GameObject>();
}

managed::Ref<Mesh> CombineInstance::get_mesh() const
{
    static managed::InternalCall<managed::Object* (*)(int32_t)> call(
        "QuarnEngine.CombineInstanceHelper::GetMesh(System.Int32)");
    return WrapperAs<Mesh>(call(m_MeshInstanceID));
}

void CombineInstance::set_mesh(Mesh* mesh)
{
    m_MeshInstanceID = ObjectIdentity::NotEqual(mesh, nullptr) ? ObjectIdentity::GetInstanceID(mesh) : 0;
}

void CheckMarshalByValue(const managed::Class* klass)
{
    if (klass == nullptr)
        return;
    for (const managed::Field* f : klass->fields)
    {
        if (f->IsStatic() || f->type == nullptr || f->type->IsValueType())
            continue;
        RaiseReferenceFieldMarshalError(f->name, klass->name);
    }
}

namespace contactfilter2d_detail
{
void SanitizeOf(ContactFilter2D* s)
{
    s->Sanitize();
}
void SetLayerMaskOf(ContactFilter2D* s, int32_t m)
{
    s->SetLayerMask(m);
}
void SetDepthOf(ContactFilter2D* s, float a, float b)
{
    s->SetDepth(a, b);
}
ContactFilter2D Legacy(int32_t m, float a, float b)
{
    return ContactFilter2D::CreateLegacyFilter(m, a, b);
}

managed::Ref<Mesh> MeshOf(const CombineInstance* s)
{
    return s->get_mesh();
}
void SetMeshOf(CombineInstance* s, Mesh* m)
{
    s->set_mesh(m);
}
int32_t SubMeshOf(const CombineInstance* s)
{
    return s->get_subMeshIndex();
}
void SetSubMeshOf(CombineInstance* s, int32_t v)
{
    s->set_subMeshIndex(v);
}
Matrix4x4 TransformOf(const CombineInstance* s)
{
    return s->get_transform();
}
void SetTransformOf(CombineInstance* s, Matrix4x4 m)
{
    s->set_transform(m);
}
Vector3 ContactPointOf(const ContactPoint* s)
{
    return s->get_point();
}
Vector3 ContactNormalOf(const ContactPoint* s)
{
    return s->get_normal();
}
float ContactSeparationOf(const ContactPoint* s)
{
    return s->get_separation();
}
} // namespace contactfilter2d_detail

void RegisterContactRecords(managed::Image& image)
{
    namespace d = contactfilter2d_detail;
    // The runtime's marshalling error, which the core library's start-up does not list.
    managed::Image* corlib = managed::GetCorlib();
    if (corlib != nullptr &&
        corlib->FindClass("System.Runtime.InteropServices", "MarshalDirectiveException") == nullptr)
    {
        managed::Class* e = managed::CreateClass(corlib, "System.Runtime.InteropServices", "MarshalDirectiveException");
        e->parent = corlib->FindClass("System", "SystemException");
        e->instanceSize = managed::Corlib().exception->instanceSize;
        e->factory = managed::Corlib().exception->factory;
    }
    managed::ClassBuilder<ContactFilter2D>(image, "QuarnEngine", "ContactFilter2D")
        .Field("includeTriggers", &ContactFilter2D::includeTriggers)
        .Field("filterByLayer", &ContactFilter2D::filterByLayer)
        .Field("filterByDepth", &ContactFilter2D::filterByDepth)
        .Field("outsideDepth", &ContactFilter2D::outsideDepth)
        .Field("filterByNormalAngle", &ContactFilter2D::filterByNormalAngle)
        .Field("outsideNormalAngle", &ContactFilter2D::outsideNormalAngle)
        .Field("layerMask", &ContactFilter2D::layerMask)
        .Field("minDepth", &ContactFilter2D::minDepth)
        .Field("maxDepth", &ContactFilter2D::maxDepth)
        .Field("minNormalAngle", &ContactFilter2D::minNormalAngle)
        .Field("maxNormalAngle", &ContactFilter2D::maxNormalAngle)
        .SelfMethod("Sanitize", &d::SanitizeOf, managed::kMethodPrivate)
        .SelfMethod("SetLayerMask", &d::SetLayerMaskOf)
        .SelfMethod("SetDepth", &d::SetDepthOf)
        .Method("CreateLegacyFilter", &d::Legacy, managed::kMethodPrivate);
    managed::ClassBuilder<ControllerColliderHit>(image, "QuarnEngine", "ControllerColliderHit")
        .Field("m_Controller", &ControllerColliderHit::m_Controller, managed::kFieldPrivate)
        .Field("m_Collider", &ControllerColliderHit::m_Collider, managed::kFieldPrivate)
        .Field("m_Point", &ControllerColliderHit::m_Point, managed::kFieldPrivate)
        .Field("m_Normal", &ControllerColliderHit::m_Normal, managed::kFieldPrivate)
        .Field("m_MoveDirection", &ControllerColliderHit::m_MoveDirection, managed::kFieldPrivate)
        .Field("m_MoveLength", &ControllerColliderHit::m_MoveLength, managed::kFieldPrivate)
        .Field("m_Push", &ControllerColliderHit::m_Push, managed::kFieldPrivate)
        .Method("get_controller", &ControllerColliderHit::get_controller)
        .Method("get_collider", &ControllerColliderHit::get_collider)
        .Method("get_rigidbody", &ControllerColliderHit::get_rigidbody)
        .Method("get_gameObject", &ControllerColliderHit::get_gameObject)
        .Method("get_transform", &ControllerColliderHit::get_transform)
        .Method("get_point", &ControllerColliderHit::get_point)
        .Method("get_normal", &ControllerColliderHit::get_normal)
        .Method("get_moveDirection", &ControllerColliderHit::get_moveDirection)
        .Method("get_moveLength", &ControllerColliderHit::get_moveLength)
        .Method("get_push", &ControllerColliderHit::get_push)
        .Method("set_push", &ControllerColliderHit::set_push);
    managed::ClassBuilder<ContactPoint>(image, "QuarnEngine", "ContactPoint")
        .Field("m_Point", &ContactPoint::m_Point, managed::kFieldPrivate)
        .Field("m_Normal", &ContactPoint::m_Normal, managed::kFieldPrivate)
        .Field("m_ThisColliderInstanceID", &ContactPoint::m_ThisColliderInstanceID, managed::kFieldPrivate)
        .Field("m_OtherColliderInstanceID", &ContactPoint::m_OtherColliderInstanceID, managed::kFieldPrivate)
        .Field("m_Separation", &ContactPoint::m_Separation, managed::kFieldPrivate)
        .SelfMethod("get_point", &d::ContactPointOf)
        .SelfMethod("get_normal", &d::ContactNormalOf)
        .SelfMethod("get_separation", &d::ContactSeparationOf);
    managed::ClassBuilder<Collision>(image, "QuarnEngine", "Collision")
        .Field("m_Impulse", &Collision::m_Impulse, managed::kFieldPrivate)
        .Field("m_RelativeVelocity", &Collision::m_RelativeVelocity, managed::kFieldPrivate)
        .Field("m_Rigidbody", &Collision::m_Rigidbody, managed::kFieldPrivate)
        .Field("m_Collider", &Collision::m_Collider, managed::kFieldPrivate)
        .Field("m_Contacts", &Collision::m_Contacts, managed::kFieldPrivate)
        .Method("get_relativeVelocity", &Collision::get_relativeVelocity)
        .Method("get_impulse", &Collision::get_impulse)
        .Method("get_rigidbody", &Collision::get_rigidbody)
        .Method("get_collider", &Collision::get_collider)
        .Method("get_contacts", &Collision::get_contacts)
        .Method("get_transform", &Collision::get_transform)
        .Method("get_gameObject", &Collision::get_gameObject);
    managed::ClassBuilder<CombineInstance>(image, "QuarnEngine", "CombineInstance")
        .Field("m_MeshInstanceID", &CombineInstance::m_MeshInstanceID, managed::kFieldPrivate)
        .Field("m_SubMeshIndex", &CombineInstance::m_SubMeshIndex, managed::kFieldPrivate)
        .Field("m_Transform", &CombineInstance::m_Transform, managed::kFieldPrivate)
        .SelfMethod("get_mesh", &d::MeshOf)
        .SelfMethod("set_mesh", &d::SetMeshOf)
        .SelfMethod("get_subMeshIndex", &d::SubMeshOf)
        .SelfMethod("set_subMeshIndex", &d::SetSubMeshOf)
        .SelfMethod("get_transform", &d::TransformOf)
        .SelfMethod("set_transform", &d::SetTransformOf);
}
} // namespace QuarnEngine

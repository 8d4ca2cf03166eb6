// QuarnEngine.Collision2D and QuarnEngine.ContactPoint2D, and the object a collision message's
// receiver gets (IPhysics2D slot 4).
#include "engine/physics2d/bindings/Collision2DScripting.h"

#include <cstddef>
#include <cstring>
#include "engine/physics2d/Contacts2D.h"
#include "engine/physics2d/bindings/Physics2DBindings.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

// The managed points are the native ones copied byte for byte.
static_assert(sizeof(QuarnEngine::ContactPoint2D) == sizeof(ContactPoint2D), "2D contact point sizes differ");
static_assert(offsetof(QuarnEngine::ContactPoint2D, m_Separation) == offsetof(ContactPoint2D, separation) &&
                  offsetof(QuarnEngine::ContactPoint2D, m_OtherColliderInstanceID) ==
                      offsetof(ContactPoint2D, otherColliderID) &&
                  offsetof(QuarnEngine::ContactPoint2D, m_Enabled) == offsetof(ContactPoint2D, enabled),
              "2D contact point layouts differ");

namespace collision2dscripting_detail
{
typedef QuarnEngine::ContactPoint2D Point;

template <typename T>
managed::Ref<T> FromID(int32_t instanceID)
{
    return QuarnEngine::WrapperAs<T>(static_cast<managed::Object*>(Physics2DObjectForInstanceID(instanceID)));
}

// The met side's body when it has one, else its collider: the object "gameObject" and
// "transform" answer for.
managed::Ref<QuarnEngine::Component> MetComponent(int32_t colliderID, int32_t rigidbodyID)
{
    if (managed::Ref<QuarnEngine::Rigidbody2D> body = FromID<QuarnEngine::Rigidbody2D>(rigidbodyID))
        return body;
    return FromID<QuarnEngine::Collider2D>(colliderID);
}

QuarnEngine::Vector2 PointOf(const Point* p)
{
    return p->m_Point;
}
QuarnEngine::Vector2 NormalOf(const Point* p)
{
    return p->m_Normal;
}
QuarnEngine::Vector2 RelativeVelocityOf(const Point* p)
{
    return p->m_RelativeVelocity;
}
float SeparationOf(const Point* p)
{
    return p->m_Separation;
}
float NormalImpulseOf(const Point* p)
{
    return p->m_NormalImpulse;
}
float TangentImpulseOf(const Point* p)
{
    return p->m_TangentImpulse;
}
managed::Ref<QuarnEngine::Collider2D> ColliderOf(const Point* p)
{
    return FromID<QuarnEngine::Collider2D>(p->m_OtherColliderInstanceID);
}
managed::Ref<QuarnEngine::Collider2D> OtherColliderOf(const Point* p)
{
    return FromID<QuarnEngine::Collider2D>(p->m_ThisColliderInstanceID);
}
managed::Ref<QuarnEngine::Rigidbody2D> RigidbodyOf(const Point* p)
{
    return FromID<QuarnEngine::Rigidbody2D>(p->m_OtherRigidbodyInstanceID);
}
managed::Ref<QuarnEngine::Rigidbody2D> OtherRigidbodyOf(const Point* p)
{
    return FromID<QuarnEngine::Rigidbody2D>(p->m_ThisRigidbodyInstanceID);
}
bool EnabledOf(const Point* p)
{
    return p->m_Enabled != 0;
}
} // namespace collision2dscripting_detail

namespace QuarnEngine
{
managed::Ref<Collider2D> Collision2D::get_collider() const
{
    return collision2dscripting_detail::FromID<Collider2D>(m_OtherColliderInstanceID);
}
managed::Ref<Collider2D> Collision2D::get_otherCollider() const
{
    return collision2dscripting_detail::FromID<Collider2D>(m_ThisColliderInstanceID);
}
managed::Ref<Rigidbody2D> Collision2D::get_rigidbody() const
{
    return collision2dscripting_detail::FromID<Rigidbody2D>(m_OtherRigidbodyInstanceID);
}
managed::Ref<Rigidbody2D> Collision2D::get_otherRigidbody() const
{
    return collision2dscripting_detail::FromID<Rigidbody2D>(m_ThisRigidbodyInstanceID);
}
managed::Ref<GameObject> Collision2D::get_gameObject() const
{
    managed::Ref<Component> met =
        collision2dscripting_detail::MetComponent(m_OtherColliderInstanceID, m_OtherRigidbodyInstanceID);
    return met ? ComponentAccess::GetGameObject(met.Get()) : managed::Ref<GameObject>();
}
managed::Ref<Transform> Collision2D::get_transform() const
{
    managed::Ref<Component> met =
        collision2dscripting_detail::MetComponent(m_OtherColliderInstanceID, m_OtherRigidbodyInstanceID);
    return met ? ComponentAccess::GetTransform(met.Get()) : managed::Ref<Transform>();
}

void RegisterCollision2DScriptingClasses()
{
    namespace d = collision2dscripting_detail;
    managed::Image* image = managed::GetOrCreateImage("QuarnEngine.dll");
    if (image->FindClass("QuarnEngine", "Collision2D") != nullptr)
        return;
    managed::ClassBuilder<ContactPoint2D>(*image, "QuarnEngine", "ContactPoint2D")
        .Field("m_Point", &ContactPoint2D::m_Point, managed::kFieldPrivate)
        .Field("m_Normal", &ContactPoint2D::m_Normal, managed::kFieldPrivate)
        .Field("m_RelativeVelocity", &ContactPoint2D::m_RelativeVelocity, managed::kFieldPrivate)
        .Field("m_Separation", &ContactPoint2D::m_Separation, managed::kFieldPrivate)
        .Field("m_NormalImpulse", &ContactPoint2D::m_NormalImpulse, managed::kFieldPrivate)
        .Field("m_TangentImpulse", &ContactPoint2D::m_TangentImpulse, managed::kFieldPrivate)
        .Field("m_OtherColliderInstanceID", &ContactPoint2D::m_OtherColliderInstanceID, managed::kFieldPrivate)
        .Field("m_ThisColliderInstanceID", &ContactPoint2D::m_ThisColliderInstanceID, managed::kFieldPrivate)
        .Field("m_OtherRigidbodyInstanceID", &ContactPoint2D::m_OtherRigidbodyInstanceID, managed::kFieldPrivate)
        .Field("m_ThisRigidbodyInstanceID", &ContactPoint2D::m_ThisRigidbodyInstanceID, managed::kFieldPrivate)
        .Field("m_Enabled", &ContactPoint2D::m_Enabled, managed::kFieldPrivate)
        .SelfMethod("get_point", &d::PointOf)
        .SelfMethod("get_normal", &d::NormalOf)
        .SelfMethod("get_relativeVelocity", &d::RelativeVelocityOf)
        .SelfMethod("get_separation", &d::SeparationOf)
        .SelfMethod("get_normalImpulse", &d::NormalImpulseOf)
        .SelfMethod("get_tangentImpulse", &d::TangentImpulseOf)
        .SelfMethod("get_collider", &d::ColliderOf)
        .SelfMethod("get_otherCollider", &d::OtherColliderOf)
        .SelfMethod("get_rigidbody", &d::RigidbodyOf)
        .SelfMethod("get_otherRigidbody", &d::OtherRigidbodyOf)
        .SelfMethod("get_enabled", &d::EnabledOf);
    managed::ClassBuilder<Collision2D>(*image, "QuarnEngine", "Collision2D")
        .Field("m_OtherColliderInstanceID", &Collision2D::m_OtherColliderInstanceID, managed::kFieldPrivate)
        .Field("m_ThisColliderInstanceID", &Collision2D::m_ThisColliderInstanceID, managed::kFieldPrivate)
        .Field("m_OtherRigidbodyInstanceID", &Collision2D::m_OtherRigidbodyInstanceID, managed::kFieldPrivate)
        .Field("m_ThisRigidbodyInstanceID", &Collision2D::m_ThisRigidbodyInstanceID, managed::kFieldPrivate)
        .Field("m_Contacts", &Collision2D::m_Contacts, managed::kFieldPrivate)
        .Field("m_RelativeVelocity", &Collision2D::m_RelativeVelocity, managed::kFieldPrivate)
        .Field("m_Enabled", &Collision2D::m_Enabled, managed::kFieldPrivate)
        .Method("get_collider", &Collision2D::get_collider)
        .Method("get_otherCollider", &Collision2D::get_otherCollider)
        .Method("get_rigidbody", &Collision2D::get_rigidbody)
        .Method("get_otherRigidbody", &Collision2D::get_otherRigidbody)
        .Method("get_contacts", &Collision2D::get_contacts)
        .Method("get_relativeVelocity", &Collision2D::get_relativeVelocity)
        .Method("get_enabled", &Collision2D::get_enabled)
        .Method("get_gameObject", &Collision2D::get_gameObject)
        .Method("get_transform", &Collision2D::get_transform);
}
} // namespace QuarnEngine

void* MakeScriptingCollision2D(const ContactPair2D& event)
{
    const Physics2DScriptingClasses& classes = GetPhysics2DScriptingClasses();
    // Only this system's classes have the layout written below.
    if (classes.collision2D == nullptr || classes.contactPoint2D == nullptr ||
        classes.collision2D != QuarnEngine::Collision2D::StaticClass() ||
        classes.contactPoint2D != managed::ClassOf<QuarnEngine::ContactPoint2D>())
        return nullptr;
    Collision2DRecord record;
    BuildCollision2D(event, record);
    const int elementSize = int(sizeof(QuarnEngine::ContactPoint2D));
    ScriptingArrayPtr contacts = ScriptingArrayNew(classes.contactPoint2D, elementSize, uint64_t(record.contacts.size()));
    if (contacts == nullptr)
        return nullptr;
    for (size_t i = 0; i < record.contacts.size(); ++i)
        std::memcpy(ScriptingArrayElementAddress(contacts, int32_t(i), elementSize), &record.contacts[i], elementSize);
    auto* collision = static_cast<QuarnEngine::Collision2D*>(ScriptingObjectNew(classes.collision2D));
    if (collision == nullptr)
        return nullptr;
    collision->m_OtherColliderInstanceID = record.otherColliderID;
    collision->m_ThisColliderInstanceID = record.colliderID;
    collision->m_OtherRigidbodyInstanceID = record.otherRigidbodyID;
    collision->m_ThisRigidbodyInstanceID = record.rigidbodyID;
    collision->m_Contacts = managed::Ref<managed::Array>(contacts);
    collision->m_RelativeVelocity = QuarnEngine::Vector2(record.relativeVelocity.x, record.relativeVelocity.y);
    collision->m_Enabled = record.enabled;
    return collision;
}

#pragma once
// The scripting side of the 2D collision messages: QuarnEngine.Collision2D (a new object for
// every receiving script) and its QuarnEngine.ContactPoint2D values, both in the receiver's view
// ("collider" and "rigidbody" are the ones it met, "otherCollider" and "otherRigidbody" its own).
#include <cstdint>
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Object.h"

struct ContactPair2D;

namespace managed
{
class Array;
}

namespace QuarnEngine
{
class Collider2D;
class GameObject;
class Rigidbody2D;
class Transform;

// 56 bytes, the layout of the native ContactPoint2D (copied as it is).
struct ContactPoint2D
{
    Vector2 m_Point;
    Vector2 m_Normal;
    Vector2 m_RelativeVelocity;
    float m_Separation;
    float m_NormalImpulse;
    float m_TangentImpulse;
    int32_t m_OtherColliderInstanceID;
    int32_t m_ThisColliderInstanceID;
    int32_t m_OtherRigidbodyInstanceID;
    int32_t m_ThisRigidbodyInstanceID;
    int32_t m_Enabled;
};
static_assert(sizeof(ContactPoint2D) == 56, "a managed 2D contact point is 56 bytes");

class Collision2D : public managed::Object
{
    MANAGED_OBJECT(Collision2D)
public:
    int32_t m_OtherColliderInstanceID = 0;
    int32_t m_ThisColliderInstanceID = 0;
    int32_t m_OtherRigidbodyInstanceID = 0;
    int32_t m_ThisRigidbodyInstanceID = 0;
    managed::Ref<managed::Array> m_Contacts;
    Vector2 m_RelativeVelocity{0.0f, 0.0f};
    int32_t m_Enabled = 0;

    // The objects are looked up by instance id when asked: null once they are gone.
    managed::Ref<Collider2D> get_collider() const;
    managed::Ref<Collider2D> get_otherCollider() const;
    managed::Ref<Rigidbody2D> get_rigidbody() const;
    managed::Ref<Rigidbody2D> get_otherRigidbody() const;
    managed::Ref<managed::Array> get_contacts() const { return m_Contacts; }
    Vector2 get_relativeVelocity() const { return m_RelativeVelocity; }
    bool get_enabled() const { return m_Enabled != 0; }
    // The met side's body when it has one, else its collider's.
    managed::Ref<GameObject> get_gameObject() const;
    managed::Ref<Transform> get_transform() const;
};

// Registers both classes in "QuarnEngine.dll" (once).
void RegisterCollision2DScriptingClasses();
} // namespace QuarnEngine

// The scripting Collision2D of a queued collision event for its receiving collider; null when
// the classes are not loaded.
void* MakeScriptingCollision2D(const ContactPair2D& event);

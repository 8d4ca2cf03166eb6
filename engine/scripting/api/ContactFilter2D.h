#pragma once
// Records that native physics and mesh code read or fill: QuarnEngine.ContactFilter2D (the
// 2D query filter, with its 32-bit-flag native form), QuarnEngine.ControllerColliderHit (the
// character controller's hit report, a reference type never marshalled by value) and
// QuarnEngine.CombineInstance (one input of the native mesh combine), and the collision
// messages' QuarnEngine.Collision with its QuarnEngine.ContactPoint values (physics fills them).
#include <cstdint>
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"

namespace managed
{
class Class;
class Image;
} // namespace managed

namespace QuarnEngine
{
class CharacterController;
class Collider;
class GameObject;
class Mesh;
class Rigidbody;
class Transform;

struct ContactFilter2DNative;

struct ContactFilter2D
{
    bool includeTriggers;
    bool filterByLayer;
    bool filterByDepth;
    bool outsideDepth;
    bool filterByNormalAngle;
    bool outsideNormalAngle;
    int32_t layerMask;
    float minDepth;
    float maxDepth;
    float minNormalAngle;
    float maxNormalAngle;

    static const float kNormalAngleUpperLimit;

    // Non-finite depths become the float extremes, the angles are clamped, reversed ranges
    // swapped; the flags are untouched.
    void Sanitize();
    void SetLayerMask(int32_t mask);
    void SetDepth(float min, float max);
    static ContactFilter2D CreateLegacyFilter(int32_t layerMask, float minDepth, float maxDepth);

    ContactFilter2DNative ToNative() const;
    static ContactFilter2D FromNative(const ContactFilter2DNative& native);
};

// The form native code reads: each flag as a 32-bit 0 or 1, then the mask and the four floats.
struct ContactFilter2DNative
{
    int32_t includeTriggers;
    int32_t filterByLayer;
    int32_t filterByDepth;
    int32_t outsideDepth;
    int32_t filterByNormalAngle;
    int32_t outsideNormalAngle;
    int32_t layerMask;
    float minDepth;
    float maxDepth;
    float minNormalAngle;
    float maxNormalAngle;
};

class ControllerColliderHit : public managed::Object
{
    MANAGED_OBJECT(ControllerColliderHit)
public:
    managed::Ref<CharacterController> m_Controller;
    managed::Ref<Collider> m_Collider;
    Vector3 m_Point;
    Vector3 m_Normal;
    Vector3 m_MoveDirection;
    float m_MoveLength;
    int32_t m_Push;

    managed::Ref<CharacterController> get_controller() const;
    managed::Ref<Collider> get_collider() const;
    // These three raise NullReferenceException when the collider is null.
    managed::Ref<Rigidbody> get_rigidbody() const;
    managed::Ref<GameObject> get_gameObject() const;
    managed::Ref<Transform> get_transform() const;
    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
    Vector3 get_moveDirection() const { return m_MoveDirection; }
    float get_moveLength() const { return m_MoveLength; }
    bool get_push() const { return m_Push != 0; }
    void set_push(bool value) { m_Push = value ? 1 : 0; }
};

// One contact of a collision as the receiving script sees it.
struct ContactPoint
{
    Vector3 m_Point;
    Vector3 m_Normal;
    int32_t m_ThisColliderInstanceID;
    int32_t m_OtherColliderInstanceID;
    float m_Separation;

    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
    float get_separation() const { return m_Separation; }
};
static_assert(sizeof(ContactPoint) == 36, "a managed contact point is 36 bytes");

// A collision message's argument: built anew for every receiving script.
class Collision : public managed::Object
{
    MANAGED_OBJECT(Collision)
public:
    Vector3 m_Impulse;
    Vector3 m_RelativeVelocity;
    managed::Ref<Rigidbody> m_Rigidbody;
    managed::Ref<Collider> m_Collider;
    managed::Ref<managed::Array> m_Contacts;

    Vector3 get_relativeVelocity() const { return m_RelativeVelocity; }
    Vector3 get_impulse() const { return m_Impulse; }
    managed::Ref<Rigidbody> get_rigidbody() const { return m_Rigidbody; }
    managed::Ref<Collider> get_collider() const { return m_Collider; }
    managed::Ref<managed::Array> get_contacts() const { return m_Contacts; }
    // The other side's body when it has one, else its collider's.
    managed::Ref<Transform> get_transform() const;
    managed::Ref<GameObject> get_gameObject() const;
};

struct CombineInstance
{
    int32_t m_MeshInstanceID;
    int32_t m_SubMeshIndex;
    Matrix4x4 m_Transform;

    // "QuarnEngine.CombineInstanceHelper::GetMesh(System.Int32)": the mesh or null.
    managed::Ref<Mesh> get_mesh() const;
    // The mesh's instance id while it is alive, else 0.
    void set_mesh(Mesh* mesh);
    int32_t get_subMeshIndex() const { return m_SubMeshIndex; }
    void set_subMeshIndex(int32_t v) { m_SubMeshIndex = v; }
    Matrix4x4 get_transform() const { return m_Transform; }
    void set_transform(const Matrix4x4& m) { m_Transform = m; }
};

// The generic by-value marshalling refuses a class with an instance field of reference type:
// raises System.Runtime.InteropServices.MarshalDirectiveException, "Cannot marshal field '<f>'
// of type '<class>': Reference type field marshaling is not supported.", for the first such
// field in declaration order.
void CheckMarshalByValue(const managed::Class* klass);

void RegisterContactRecords(managed::Image& image);
} // namespace QuarnEngine

#pragma once
// QuarnEngine.Transform: the wrapper of a transform, with the orientation and movement
// operations written on top of its one-property-at-a-time internal calls.
#include <cstdint>
#include "engine/scripting/api/Component.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
struct Vector3;
struct Quaternion;
struct Matrix4x4;

// World = 0, Self = 1. Translate takes any value other than 0 as Self; Rotate and
// RotateAxisAngle take any value other than 1 as World.
enum TransformSpace : int32_t
{
    kTransformSpaceWorld = 0,
    kTransformSpaceSelf = 1,
};

class Transform : public Component
{
    MANAGED_OBJECT(Transform)
public:
    // ---- the internal calls
    Vector3 get_position();
    void set_position(const Vector3& value);
    Quaternion get_rotation();
    void set_rotation(const Quaternion& value);
    Quaternion get_localRotation();
    void set_localRotation(const Quaternion& value);
    Vector3 TransformDirection(const Vector3& direction);
    Vector3 TransformPoint(const Vector3& position);
    Vector3 InverseTransformPoint(const Vector3& position);
    Matrix4x4 get_worldToLocalMatrix();
    void RotateAroundInternal(const Vector3& axis, float radians);
    int32_t get_childCount();
    managed::Ref<Transform> GetChild(int32_t index);
    managed::Ref<Transform> get_parentInternal();

    // ---- the managed operations
    Vector3 GetRight();
    void SetRight(const Vector3& value);
    Vector3 GetUp();
    void SetUp(const Vector3& value);
    Vector3 GetForward();
    void Translate(const Vector3& translation, int32_t space = kTransformSpaceSelf);
    void Translate(float x, float y, float z, int32_t space = kTransformSpaceSelf);
    void TranslateRelativeTo(const Vector3& translation, Transform* relativeTo);
    void TranslateRelativeTo(float x, float y, float z, Transform* relativeTo);
    void Rotate(const Vector3& eulerAngles, int32_t space = kTransformSpaceSelf);
    void Rotate(float xAngle, float yAngle, float zAngle, int32_t space = kTransformSpaceSelf);
    void RotateAxisAngle(const Vector3& axis, float angle, int32_t space = kTransformSpaceSelf);
    void RotateAround(const Vector3& point, const Vector3& axis, float angle);
    // A dead or null target leaves the transform unchanged.
    void LookAt(Transform* target);
    void LookAt(Transform* target, const Vector3& worldUp);
};

// Transform.ChildEnumerator: the child enumerator's position (its advance and current child
// come with the transform's own bindings).
struct TransformChildEnumerator
{
    int32_t currentIndex = -1;
    void Reset() { currentIndex = -1; }
};

// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterTransformClass();
// Adds the operations above to the class record.
void RegisterTransformOperations(managed::Image& image);
} // namespace QuarnEngine

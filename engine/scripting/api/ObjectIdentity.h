#pragma once
// The managed logic of QuarnEngine.Object: equality and the null rule (a handle whose native
// object is gone equals null), the instance id read from native memory, the checks before
// the native clone and instantiate calls, and find by type. Registered on the Object class.
#include <atomic>
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class Class;
class Image;
class TypeObject;
} // namespace managed

namespace QuarnEngine
{
class Object;
struct Vector3;
struct Quaternion;

struct ObjectIdentity
{
    // -1 until the engine has been asked once.
    static std::atomic<int32_t> instanceIdOffset;

    static bool op_Equality(const Object* x, const Object* y);
    static bool NotEqual(const Object* x, const Object* y);
    static bool IsAlive(const Object* x);
    static bool CompareObjects(const Object* lhs, const Object* rhs);
    // A null reference raises NullReferenceException.
    static bool IsNativeObjectAlive(const Object* x);
    static void* GetCachedPtr(const Object* x);
    // `other` of any class: a non-engine object is never equal.
    static bool Equals(const Object* self, const managed::Object* other);
    static int32_t GetHashCode(const Object* self);
    static int32_t GetInstanceID(const Object* self);
    // Raises ArgumentException carrying the message for a null reference.
    static void CheckNullArgument(const managed::Object* argument, const char* message);

    static managed::Ref<Object> Instantiate(Object* source);
    static managed::Ref<Object> Instantiate(Object* source, Object* parent);
    static managed::Ref<Object> Instantiate(Object* source, Object* parent, bool worldPositionStays);
    static managed::Ref<Object> Instantiate(Object* source, const Vector3& position, const Quaternion& rotation);
    static managed::Ref<Object> Instantiate(Object* source, const Vector3& position, const Quaternion& rotation,
                                            Object* parent);
    // The array's element class is the requested type.
    static managed::Ref<managed::Array> FindObjectsOfType(managed::TypeObject* type);

    // "QuarnEngine.ScriptableObject", or null while nothing registered it.
    static managed::Class* ScriptableObjectClass();
};

extern const char* const kInstantiateNullMessage;
extern const char* const kInstantiateScriptableObjectMessage;

// Adds the members above to the "QuarnEngine.Object" class record.
void RegisterObjectIdentity(managed::Image& image);
} // namespace QuarnEngine

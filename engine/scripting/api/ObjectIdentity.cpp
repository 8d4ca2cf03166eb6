#include "engine/scripting/api/ObjectIdentity.h"
#include <cstring>
#include <string>
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
std::atomic<int32_t> ObjectIdentity::instanceIdOffset{-1};
const char* const kInstantiateNullMessage = "The Object you want to instantiate is null.";
const char* const kInstantiateScriptableObjectMessage =
    "Cannot instantiate a ScriptableObject with a position and rotation";

bool ObjectIdentity::CompareObjects(const Object* lhs, const Object* rhs)
{
    if (lhs == nullptr && rhs == nullptr)
        return true;
    if (rhs == nullptr)
        return !IsNativeObjectAlive(lhs);
    if (lhs == nullptr)
        return !IsNativeObjectAlive(rhs);
    return lhs == rhs;
}

bool ObjectIdentity::op_Equality(const Object* x, const Object* y) { return CompareObjects(x, y); }
bool ObjectIdentity::NotEqual(const Object* x, const Object* y) { return !CompareObjects(x, y); }
bool ObjectIdentity::IsAlive(const Object* x) { return !CompareObjects(x, nullptr); }

bool ObjectIdentity::IsNativeObjectAlive(const Object* x)
{
    if (x == nullptr)
        managed::ThrowNullReference();
    return x->m_CachedPtr != nullptr;
}

void* ObjectIdentity::GetCachedPtr(const Object* x)
{
    if (x == nullptr)
        managed::ThrowNullReference();
    return x->m_CachedPtr;
}

bool ObjectIdentity::Equals(const Object* self, const managed::Object* other)
{
    const Object* rhs = dynamic_cast<const Object*>(other);
    if (other != nullptr && rhs == nullptr)
        return false;
    return CompareObjects(self, rhs);
}

int32_t ObjectIdentity::GetHashCode(const Object* self)
{
    if (self == nullptr)
        managed::ThrowNullReference();
    // The handle's identity hash, which the base object gives.
    return self->managed::Object::GetHashCode();
}

int32_t ObjectIdentity::GetInstanceID(const Object* self)
{
    void* native = GetCachedPtr(self);
    if (native == nullptr)
        return 0;
    int32_t offset = instanceIdOffset.load(std::memory_order_relaxed);
    if (offset == -1)
    {
        static managed::InternalCall<int32_t (*)()> call(
            "QuarnEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()");
        offset = call();
        instanceIdOffset.store(offset, std::memory_order_relaxed);
    }
    int32_t id;
    std::memcpy(&id, static_cast<const char*>(native) + offset, sizeof(id));
    return id;
}

void ObjectIdentity::CheckNullArgument(const managed::Object* argument, const char* message)
{
    if (argument == nullptr)
        managed::RaiseException("System", "ArgumentException", message);
}

namespace objectidentity_detail
{
managed::Ref<Object> Adopt(managed::Object* made)
{
    return managed::Ref<Object>(static_cast<Object*>(made));
}

managed::Ref<Object> CloneSingle(Object* source)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call(
        "QuarnEngine.Object::Internal_CloneSingle(QuarnEngine.Object)");
    return Adopt(call(source));
}

managed::Ref<Object> InstantiateSingle(Object* source, const Vector3& position, const Quaternion& rotation)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*, const Vector3*, const Quaternion*)> call(
        "QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingle(QuarnEngine.Object,QuarnEngine.Vector3&,"
        "QuarnEngine.Quaternion&)");
    return Adopt(call(source, &position, &rotation));
}
} // namespace objectidentity_detail

managed::Ref<Object> ObjectIdentity::Instantiate(Object* source)
{
    CheckNullArgument(source, kInstantiateNullMessage);
    return objectidentity_detail::CloneSingle(source);
}

managed::Ref<Object> ObjectIdentity::Instantiate(Object* source, Object* parent)
{
    return Instantiate(source, parent, false);
}

managed::Ref<Object> ObjectIdentity::Instantiate(Object* source, Object* parent, bool worldPositionStays)
{
    // Every overload checks the source: with a null or dead parent the native clone would
    // otherwise receive a null source.
    CheckNullArgument(source, kInstantiateNullMessage);
    if (op_Equality(parent, nullptr))
        return objectidentity_detail::CloneSingle(source);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*, bool)> call(
        "QuarnEngine.Object::Internal_CloneSingleWithParent(QuarnEngine.Object,QuarnEngine.Transform,System.Boolean)");
    return objectidentity_detail::Adopt(call(source, parent, worldPositionStays));
}

managed::Class* ObjectIdentity::ScriptableObjectClass()
{
    static const char name[] = "QuarnEngine.ScriptableObject";
    return managed::FindClassByQualifiedName(name, sizeof(name) - 1);
}

managed::Ref<Object> ObjectIdentity::Instantiate(Object* source, const Vector3& position, const Quaternion& rotation)
{
    CheckNullArgument(source, kInstantiateNullMessage);
    managed::Class* scriptable = ScriptableObjectClass();
    if (scriptable != nullptr && source->GetClass() != nullptr && source->GetClass()->IsSubclassOf(scriptable, false))
        managed::RaiseException("System", "ArgumentException", kInstantiateScriptableObjectMessage);
    return objectidentity_detail::InstantiateSingle(source, position, rotation);
}

managed::Ref<Object> ObjectIdentity::Instantiate(Object* source, const Vector3& position, const Quaternion& rotation,
                                                 Object* parent)
{
    CheckNullArgument(source, kInstantiateNullMessage);
    // A null or dead parent: the plain instantiate call, without the scriptable-object refusal.
    if (op_Equality(parent, nullptr))
        return objectidentity_detail::InstantiateSingle(source, position, rotation);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::Object*, const Vector3*,
                                                      const Quaternion*)>
        call("QuarnEngine.Object::INTERNAL_CALL_Internal_InstantiateSingleWithParent(QuarnEngine.Object,"
             "QuarnEngine.Transform,QuarnEngine.Vector3&,QuarnEngine.Quaternion&)");
    return objectidentity_detail::Adopt(call(source, parent, &position, &rotation));
}

managed::Ref<managed::Array> ObjectIdentity::FindObjectsOfType(managed::TypeObject* type)
{
    static managed::InternalCall<managed::Array* (*)(managed::TypeObject*)> call(
        "QuarnEngine.Object::FindObjectsOfType(System.Type)");
    return managed::Ref<managed::Array>(call(type));
}

namespace objectidentity_detail
{
bool EqualsOf(Object* self, managed::Object* other) { return ObjectIdentity::Equals(self, other); }
int32_t HashOf(Object* self) { return ObjectIdentity::GetHashCode(self); }
int32_t InstanceIdOf(Object* self) { return ObjectIdentity::GetInstanceID(self); }
bool OpEquality(Object* x, Object* y) { return ObjectIdentity::op_Equality(x, y); }
bool OpInequality(Object* x, Object* y) { return ObjectIdentity::NotEqual(x, y); }
bool OpImplicit(Object* x) { return ObjectIdentity::IsAlive(x); }
bool Compare(Object* x, Object* y) { return ObjectIdentity::CompareObjects(x, y); }
bool NativeAlive(Object* x) { return ObjectIdentity::IsNativeObjectAlive(x); }
managed::Ref<Object> Instantiate1(Object* s) { return ObjectIdentity::Instantiate(s); }
managed::Ref<Object> Instantiate2(Object* s, Object* p) { return ObjectIdentity::Instantiate(s, p); }
managed::Ref<Object> Instantiate3(Object* s, Object* p, bool w) { return ObjectIdentity::Instantiate(s, p, w); }
managed::Ref<Object> InstantiateAt(Object* s, Vector3 v, Quaternion q) { return ObjectIdentity::Instantiate(s, v, q); }
managed::Ref<Object> InstantiateAtIn(Object* s, Vector3 v, Quaternion q, Object* p)
{
    return ObjectIdentity::Instantiate(s, v, q, p);
}
managed::Ref<managed::Array> FindOfType(managed::TypeObject* t) { return ObjectIdentity::FindObjectsOfType(t); }
void CheckNull(managed::Object* argument, managed::String* message)
{
    if (argument != nullptr)
        return;
    std::string text = message != nullptr ? managed::Utf8Of(managed::ViewOf(message)) : std::string();
    ObjectIdentity::CheckNullArgument(argument, text.c_str());
}
void* CachedPtrOf(Object* x) { return ObjectIdentity::GetCachedPtr(x); }
} // namespace objectidentity_detail

void RegisterObjectIdentity(managed::Image&)
{
    namespace d = objectidentity_detail;
    managed::Class* c = RegisterObjectClass();
    managed::AddSelfMethod(c, "Equals", &d::EqualsOf, managed::kMethodPublic | managed::kMethodVirtual);
    managed::AddSelfMethod(c, "GetHashCode", &d::HashOf, managed::kMethodPublic | managed::kMethodVirtual);
    managed::AddSelfMethod(c, "GetInstanceID", &d::InstanceIdOf);
    managed::AddMethod(c, "op_Equality", &d::OpEquality);
    managed::AddMethod(c, "op_Inequality", &d::OpInequality);
    managed::AddMethod(c, "op_Implicit", &d::OpImplicit);
    managed::AddMethod(c, "CompareObjects", &d::Compare, managed::kMethodPrivate);
    managed::AddMethod(c, "IsNativeObjectAlive", &d::NativeAlive, managed::kMethodPrivate);
    managed::AddMethod(c, "Instantiate", &d::Instantiate1);
    managed::AddMethod(c, "Instantiate", &d::Instantiate2);
    managed::AddMethod(c, "Instantiate", &d::Instantiate3);
    managed::AddMethod(c, "Instantiate", &d::InstantiateAt);
    managed::AddMethod(c, "Instantiate", &d::InstantiateAtIn);
    managed::AddMethod(c, "FindObjectsOfType", &d::FindOfType);
    managed::AddMethod(c, "CheckNullArgument", &d::CheckNull, managed::kMethodPrivate);
    managed::AddMethod(c, "GetCachedPtr", &d::CachedPtrOf, managed::kMethodPrivate);
}
} // namespace QuarnEngine

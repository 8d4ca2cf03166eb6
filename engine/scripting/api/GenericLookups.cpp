#include "engine/scripting/api/GenericLookups.h"
#include <string>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Vector3.h"

namespace QuarnEngine
{
namespace genericlookups_detail
{
managed::Ref<managed::TypeObject> TypeOf(managed::Class* klass)
{
    return managed::TypeObject::Of(klass);
}

std::string NameOf(const managed::Class* klass)
{
    char* name = managed::GetTypeName(klass);
    std::string text = name != nullptr ? name : "";
    managed::FreeRuntimeMemory(name);
    return text;
}

void CheckReceiver(const managed::Object* self)
{
    if (self == nullptr)
        managed::ThrowNullReference();
}
} // namespace genericlookups_detail

void GenericLookupCalls::RaiseInvalidCast(const managed::Class* from, const managed::Class* to)
{
    namespace d = genericlookups_detail;
    std::string message = "Unable to cast object of type '" + d::NameOf(from) + "' to type '" + d::NameOf(to) + "'.";
    managed::RaiseException("System", "InvalidCastException", message.c_str());
}

managed::Object* GenericLookupCalls::CheckCast(managed::Object* object, const managed::Class* klass)
{
    if (object == nullptr)
        return nullptr;
    if (klass == nullptr || !object->GetClass()->IsSubclassOf(klass))
        RaiseInvalidCast(object->GetClass(), klass);
    return object;
}

managed::Array* GenericLookupCalls::CheckArrayCast(managed::Array* array, const managed::Class* klass)
{
    if (array == nullptr)
        return nullptr;
    const managed::Class* element = array->GetElementClass();
    if (klass == nullptr || element == nullptr || !element->IsSubclassOf(klass))
        RaiseInvalidCast(array->GetClass(), klass != nullptr ? klass->GetArrayClass() : nullptr);
    return array;
}

managed::Ref<managed::Array> GenericLookupCalls::ConvertObjectArray(managed::Array* objects, managed::Class* klass)
{
    uint64_t count = objects != nullptr ? objects->GetLength() : 0;
    managed::Ref<managed::Array> typed = managed::Array::New(klass, count);
    if (!typed)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    for (uint64_t i = 0; i < count; ++i)
        typed->SetRef(int64_t(i), CheckCast(objects->GetRef(int64_t(i)), klass));
    return typed;
}

managed::Object* GenericLookupCalls::ComponentFastPath(Component* self, managed::Class* klass)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<void (*)(managed::Object*, managed::TypeObject*, void*)> call(
        "QuarnEngine.Component::GetComponentFastPath(System.Type,System.IntPtr)");
    // The native side writes the result into the word before the address it is given.
    struct CastHelper
    {
        managed::Object* t;
        void* onePointerFurtherThanT;
    } helper = {nullptr, nullptr};
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    call(self, type.Get(), &helper.onePointerFurtherThanT);
    return helper.t;
}

managed::Object* GenericLookupCalls::GameObjectFastPath(GameObject* self, managed::Class* klass)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<void (*)(managed::Object*, managed::TypeObject*, void*)> call(
        "QuarnEngine.GameObject::GetComponentFastPath(System.Type,System.IntPtr)");
    struct CastHelper
    {
        managed::Object* t;
        void* onePointerFurtherThanT;
    } helper = {nullptr, nullptr};
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    call(self, type.Get(), &helper.onePointerFurtherThanT);
    return helper.t;
}

managed::Object* GenericLookupCalls::GetComponentOfType(GameObject* self, managed::Object* type)
{
    genericlookups_detail::CheckReceiver(self);
    managed::TypeObject* typeObject = dynamic_cast<managed::TypeObject*>(type);
    if (typeObject == nullptr)
        return nullptr;
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::TypeObject*)> call(
        "QuarnEngine.GameObject::GetComponent(System.Type)");
    return call(self, typeObject);
}

managed::Object* GenericLookupCalls::GetComponentInChildren(GameObject* self, managed::Class* klass,
                                                            bool includeInactive)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::TypeObject*, bool)> call(
        "QuarnEngine.GameObject::GetComponentInChildren(System.Type,System.Boolean)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return call(self, type.Get(), includeInactive);
}

managed::Object* GenericLookupCalls::GetComponentInParent(GameObject* self, managed::Class* klass)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::TypeObject*)> call(
        "QuarnEngine.GameObject::GetComponentInParent(System.Type)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return call(self, type.Get());
}

managed::Object* GenericLookupCalls::AddComponent(GameObject* self, managed::Class* klass)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<managed::Object* (*)(managed::Object*, managed::TypeObject*)> call(
        "QuarnEngine.GameObject::Internal_AddComponentWithType(System.Type)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return call(self, type.Get());
}

void GenericLookupCalls::GetComponentsForList(Component* self, managed::Class* klass, managed::Object* results)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<void (*)(managed::Object*, managed::TypeObject*, managed::Object*)> call(
        "QuarnEngine.Component::GetComponentsForListInternal(System.Type,System.Object)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    call(self, type.Get(), results);
}

managed::Array* GenericLookupCalls::GetComponentsInternal(GameObject* self, managed::Class* klass,
                                                          bool useSearchTypeAsArrayReturnType, bool recursive,
                                                          bool includeInactive, bool reverse, managed::Object* results)
{
    genericlookups_detail::CheckReceiver(self);
    static managed::InternalCall<managed::Array* (*)(managed::Object*, managed::TypeObject*, bool, bool, bool, bool,
                                                     managed::Object*)>
        call("QuarnEngine.GameObject::GetComponentsInternal(System.Type,System.Boolean,System.Boolean,System.Boolean,"
             "System.Boolean,System.Object)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return call(self, type.Get(), useSearchTypeAsArrayReturnType, recursive, includeInactive, reverse, results);
}

managed::Ref<GameObject> GenericLookupCalls::OwnerOf(Component* self)
{
    managed::Ref<GameObject> go = ComponentAccess::GetGameObject(self);
    if (!go)
        managed::ThrowNullReference();
    return go;
}

managed::Object* GenericLookupCalls::GetBuiltinResource(managed::Class* klass, managed::String* path)
{
    static managed::InternalCall<managed::Object* (*)(managed::TypeObject*, managed::String*)> call(
        "QuarnEngine.Resources::GetBuiltinResource(System.Type,System.String)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return call(type.Get(), path);
}

managed::Object* GenericLookupCalls::CreateScriptableObject(managed::Class* klass)
{
    static managed::InternalCall<managed::Object* (*)(managed::TypeObject*)> call(
        "QuarnEngine.ScriptableObject::CreateInstanceFromType(System.Type)");
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return call(type.Get());
}

managed::Ref<Object> ObjectLookups::InstantiateUntyped(Object* source)
{
    return ObjectIdentity::Instantiate(source);
}

managed::Ref<Object> ObjectLookups::InstantiateUnderUntyped(Object* source, Object* parent, bool worldPositionStays)
{
    return ObjectIdentity::Instantiate(source, parent, worldPositionStays);
}

managed::Ref<Object> ObjectLookups::InstantiateAtUntyped(Object* source, const Vector3& position,
                                                         const Quaternion& rotation)
{
    return ObjectIdentity::Instantiate(source, position, rotation);
}

managed::Ref<Object> ObjectLookups::InstantiateAtUnderUntyped(Object* source, const Vector3& position,
                                                              const Quaternion& rotation, Object* parent)
{
    return ObjectIdentity::Instantiate(source, position, rotation, parent);
}

managed::Ref<managed::Array> ObjectLookups::FindObjectsOfTypeUntyped(managed::Class* klass)
{
    managed::Ref<managed::TypeObject> type = genericlookups_detail::TypeOf(klass);
    return ObjectIdentity::FindObjectsOfType(type.Get());
}
} // namespace QuarnEngine

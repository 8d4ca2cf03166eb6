#pragma once
// The typed lookups of the engine API as C++ templates over T (a registered managed class):
// each passes T's runtime type to one non-generic call and returns the result as T. A
// "tested cast" returns null for null and raises System.InvalidCastException naming both
// classes for a result that is not a T; a null receiver raises NullReferenceException.
#include <cstdint>
#include "engine/scripting/api/Component.h"
#include "engine/scripting/api/GameObject.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct Vector3;
struct Quaternion;

// The non-generic calls, each taking T's class.
struct GenericLookupCalls
{
    [[noreturn]] static void RaiseInvalidCast(const managed::Class* from, const managed::Class* to);
    // Null stays null; an object of another class raises InvalidCastException.
    static managed::Object* CheckCast(managed::Object* object, const managed::Class* klass);
    // An array whose element class is not T (or derived) raises InvalidCastException.
    static managed::Array* CheckArrayCast(managed::Array* array, const managed::Class* klass);
    // The objects of any object array as a new array of T, each cast-tested.
    static managed::Ref<managed::Array> ConvertObjectArray(managed::Array* objects, managed::Class* klass);

    static managed::Object* ComponentFastPath(Component* self, managed::Class* klass);
    static managed::Object* GameObjectFastPath(GameObject* self, managed::Class* klass);
    // "QuarnEngine.GameObject::GetComponent(System.Type)": the first component of the type
    // (null for a null type or none found).
    static managed::Object* GetComponentOfType(GameObject* self, managed::Object* type);
    static managed::Object* GetComponentInChildren(GameObject* self, managed::Class* klass, bool includeInactive);
    static managed::Object* GetComponentInParent(GameObject* self, managed::Class* klass);
    static managed::Object* AddComponent(GameObject* self, managed::Class* klass);
    static void GetComponentsForList(Component* self, managed::Class* klass, managed::Object* results);
    // The collection call, arguments in their order: type, typed array, recursive, include
    // inactive, reverse, results (null for a new array).
    static managed::Array* GetComponentsInternal(GameObject* self, managed::Class* klass,
                                                 bool useSearchTypeAsArrayReturnType, bool recursive,
                                                 bool includeInactive, bool reverse, managed::Object* results);
    static managed::Ref<GameObject> OwnerOf(Component* self);
    static managed::Object* GetBuiltinResource(managed::Class* klass, managed::String* path);
    static managed::Object* CreateScriptableObject(managed::Class* klass);
};

struct ComponentLookups
{
    // The fast path: the native side writes only a matching component or null.
    template <typename T> static managed::Ref<T> GetComponent(Component* self)
    {
        return managed::Ref<T>(static_cast<T*>(GenericLookupCalls::ComponentFastPath(self, T::StaticClass())));
    }
    template <typename T> static managed::Ref<T> GetComponentInChildren(Component* self, bool includeInactive = false)
    {
        managed::Ref<GameObject> go = GenericLookupCalls::OwnerOf(self);
        return Cast<T>(GenericLookupCalls::GetComponentInChildren(go.Get(), T::StaticClass(), includeInactive));
    }
    template <typename T> static managed::Ref<T> GetComponentInParent(Component* self)
    {
        managed::Ref<GameObject> go = GenericLookupCalls::OwnerOf(self);
        return Cast<T>(GenericLookupCalls::GetComponentInParent(go.Get(), T::StaticClass()));
    }
    template <typename T> static void GetComponents(Component* self, managed::Object* results)
    {
        GenericLookupCalls::GetComponentsForList(self, T::StaticClass(), results);
    }
    template <typename T>
    static void GetComponentsInChildren(Component* self, bool includeInactive, managed::Object* results);
    template <typename T>
    static managed::Ref<managed::Array> GetComponentsInChildren(Component* self, bool includeInactive = false);
    template <typename T>
    static void GetComponentsInParent(Component* self, bool includeInactive, managed::Object* results);
    template <typename T>
    static managed::Ref<managed::Array> GetComponentsInParent(Component* self, bool includeInactive = false);

    template <typename T> static managed::Ref<T> Cast(managed::Object* object)
    {
        return managed::Ref<T>(static_cast<T*>(GenericLookupCalls::CheckCast(object, T::StaticClass())));
    }
};

struct GameObjectLookups
{
    template <typename T> static managed::Ref<T> GetComponent(GameObject* self)
    {
        return managed::Ref<T>(static_cast<T*>(GenericLookupCalls::GameObjectFastPath(self, T::StaticClass())));
    }
    template <typename T> static managed::Ref<T> GetComponentInChildren(GameObject* self, bool includeInactive = false)
    {
        return ComponentLookups::Cast<T>(
            GenericLookupCalls::GetComponentInChildren(self, T::StaticClass(), includeInactive));
    }
    template <typename T> static managed::Ref<T> AddComponent(GameObject* self)
    {
        return ComponentLookups::Cast<T>(GenericLookupCalls::AddComponent(self, T::StaticClass()));
    }
    template <typename T> static void GetComponents(GameObject* self, managed::Object* results)
    {
        GenericLookupCalls::GetComponentsInternal(self, T::StaticClass(), false, false, true, false, results);
    }
    template <typename T> static managed::Ref<managed::Array> GetComponents(GameObject* self)
    {
        return TypedArray<T>(
            GenericLookupCalls::GetComponentsInternal(self, T::StaticClass(), true, false, true, false, nullptr));
    }
    template <typename T>
    static void GetComponentsInChildren(GameObject* self, bool includeInactive, managed::Object* results)
    {
        GenericLookupCalls::GetComponentsInternal(self, T::StaticClass(), true, true, includeInactive, false, results);
    }
    template <typename T>
    static managed::Ref<managed::Array> GetComponentsInChildren(GameObject* self, bool includeInactive = false)
    {
        return TypedArray<T>(GenericLookupCalls::GetComponentsInternal(self, T::StaticClass(), true, true,
                                                                       includeInactive, false, nullptr));
    }
    template <typename T>
    static void GetComponentsInParent(GameObject* self, bool includeInactive, managed::Object* results)
    {
        GenericLookupCalls::GetComponentsInternal(self, T::StaticClass(), true, true, includeInactive, true, results);
    }
    template <typename T>
    static managed::Ref<managed::Array> GetComponentsInParent(GameObject* self, bool includeInactive = false)
    {
        return TypedArray<T>(GenericLookupCalls::GetComponentsInternal(self, T::StaticClass(), true, true,
                                                                       includeInactive, true, nullptr));
    }

    template <typename T> static managed::Ref<managed::Array> TypedArray(managed::Array* array)
    {
        return managed::Ref<managed::Array>(GenericLookupCalls::CheckArrayCast(array, T::StaticClass()));
    }
};

template <typename T>
void ComponentLookups::GetComponentsInChildren(Component* self, bool includeInactive, managed::Object* results)
{
    managed::Ref<GameObject> go = GenericLookupCalls::OwnerOf(self);
    GameObjectLookups::GetComponentsInChildren<T>(go.Get(), includeInactive, results);
}
template <typename T>
managed::Ref<managed::Array> ComponentLookups::GetComponentsInChildren(Component* self, bool includeInactive)
{
    managed::Ref<GameObject> go = GenericLookupCalls::OwnerOf(self);
    return GameObjectLookups::GetComponentsInChildren<T>(go.Get(), includeInactive);
}
template <typename T>
void ComponentLookups::GetComponentsInParent(Component* self, bool includeInactive, managed::Object* results)
{
    managed::Ref<GameObject> go = GenericLookupCalls::OwnerOf(self);
    GameObjectLookups::GetComponentsInParent<T>(go.Get(), includeInactive, results);
}
template <typename T>
managed::Ref<managed::Array> ComponentLookups::GetComponentsInParent(Component* self, bool includeInactive)
{
    managed::Ref<GameObject> go = GenericLookupCalls::OwnerOf(self);
    return GameObjectLookups::GetComponentsInParent<T>(go.Get(), includeInactive);
}

struct ObjectLookups
{
    static managed::Ref<Object> InstantiateUntyped(Object* source);
    static managed::Ref<Object> InstantiateUnderUntyped(Object* source, Object* parent, bool worldPositionStays);
    static managed::Ref<Object> InstantiateAtUntyped(Object* source, const Vector3& position,
                                                     const Quaternion& rotation);
    static managed::Ref<Object> InstantiateAtUnderUntyped(Object* source, const Vector3& position,
                                                          const Quaternion& rotation, Object* parent);
    static managed::Ref<managed::Array> FindObjectsOfTypeUntyped(managed::Class* klass);

    template <typename T> static managed::Ref<T> Instantiate(T* source)
    {
        return ComponentLookups::Cast<T>(InstantiateUntyped(source).Get());
    }
    template <typename T>
    static managed::Ref<T> InstantiateUnder(T* source, Object* parent, bool worldPositionStays = false)
    {
        return ComponentLookups::Cast<T>(InstantiateUnderUntyped(source, parent, worldPositionStays).Get());
    }
    template <typename T>
    static managed::Ref<T> InstantiateAt(T* source, const Vector3& position, const Quaternion& rotation)
    {
        return ComponentLookups::Cast<T>(InstantiateAtUntyped(source, position, rotation).Get());
    }
    template <typename T>
    static managed::Ref<T> InstantiateAt(T* source, const Vector3& position, const Quaternion& rotation, Object* parent)
    {
        return ComponentLookups::Cast<T>(InstantiateAtUnderUntyped(source, position, rotation, parent).Get());
    }
    template <typename T> static managed::Ref<T> FindObjectOfType()
    {
        managed::Ref<managed::Array> all = FindObjectsOfTypeUntyped(T::StaticClass());
        if (!all || all->GetLength() == 0)
            return nullptr;
        return ComponentLookups::Cast<T>(all->GetRef(0));
    }
    template <typename T> static managed::Ref<managed::Array> FindObjectsOfType()
    {
        managed::Ref<managed::Array> all = FindObjectsOfTypeUntyped(T::StaticClass());
        return GenericLookupCalls::ConvertObjectArray(all.Get(), T::StaticClass());
    }
};

struct ResourcesLookups
{
    template <typename T> static managed::Ref<T> GetBuiltinResource(managed::String* path)
    {
        return ComponentLookups::Cast<T>(GenericLookupCalls::GetBuiltinResource(T::StaticClass(), path));
    }
};

struct ScriptableObjectLookups
{
    template <typename T> static managed::Ref<T> CreateInstance()
    {
        return ComponentLookups::Cast<T>(GenericLookupCalls::CreateScriptableObject(T::StaticClass()));
    }
};
} // namespace QuarnEngine

#pragma once
// The Lua reflection module: LuaReflector (the assemblies searched by name, the eight `vlua`
// functions, the preload opener that registers the handle classes), the four handle classes
// scripts receive for reflected members, LuaMethodCache (methods by type and name for the
// wrappers that call by name) and the two typed stack reads the handles use.
#include <cstdint>
#include "platform/managed/Runtime.h"

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace managed
{
class Assembly;
class Array;
class Class;
class String;
class MethodInfo;
class ConstructorInfo;
class FieldInfo;
class PropertyInfo;
class TypeObject;
} // namespace managed

namespace VelmoraLua
{
class LuaState;

// Services of modules built elsewhere; a null entry takes the absent path.
struct LuaReflectionHooks
{
    // An empty delegate of the type (the delegate factory's), or null; null leaves nil.
    managed::Ref<managed::Object> (*createEmptyDelegate)(managed::Class* delegateType) = nullptr;
};
LuaReflectionHooks& GetLuaReflectionHooks();

// ---- typed stack reads (the inverse of LuaStack::PushVariant) ---------------------------
struct LuaReflectionStack
{
    // A Lua value as an instance of `type` (boxed for value types) or null; argument errors
    // raise LuaBridgeException or the runtime's cast error.
    static managed::Ref<managed::Object> CheckVariant(lua_State* L, int32_t position, managed::Class* type);
    // nil: null; a table: object[] of its 1..n elements (ToVariant, unchecked); an object[]
    // userdata: that array; anything else the type error.
    static managed::Ref<managed::Array> CheckObjectArray(lua_State* L, int32_t position);
    // Type objects pass through; everything else through the general conversion.
    static managed::Ref<managed::Object> ChangeType(managed::Object* value, managed::Class* type);
    // The runtime's null-reference error with its usual text (a destroyed handle, no target).
    [[noreturn]] static void RaiseNullReference();
};

// ---- handles ------------------------------------------------------------------------------
class LuaMethodHandle : public managed::Object
{
    MANAGED_OBJECT(LuaMethodHandle)
public:
    // `argTypes`: Type[] or null (the list is then empty).
    LuaMethodHandle(managed::MethodInfo* method, managed::Class* declaringClass, const managed::Array* argTypes);
    int32_t Call(lua_State* L);
    void Destroy();
    managed::MethodInfo* GetMethod() const { return m_Method.Get(); }
    int32_t GetArgTypeCount() const { return int32_t(m_ArgTypes.size()); }

private:
    managed::Ref<managed::MethodInfo> m_Method;
    managed::Class* m_DeclaringClass;
    managed::Vector<managed::Class*> m_ArgTypes;
};

class LuaConstructorHandle : public managed::Object
{
    MANAGED_OBJECT(LuaConstructorHandle)
public:
    LuaConstructorHandle(managed::ConstructorInfo* constructor, const managed::Array* argTypes);
    int32_t Call(lua_State* L);
    void Destroy();

private:
    managed::Ref<managed::ConstructorInfo> m_Constructor;
    bool m_HasArgTypes = false;
    managed::Vector<managed::Class*> m_ArgTypes;
};

class LuaFieldHandle : public managed::Object
{
    MANAGED_OBJECT(LuaFieldHandle)
public:
    static const char kSetCountMessage[];
    LuaFieldHandle(managed::FieldInfo* field, managed::Class* declaringClass);
    int32_t Get(lua_State* L);
    int32_t Set(lua_State* L);

private:
    managed::Ref<managed::FieldInfo> m_Field;
    managed::Class* m_DeclaringClass;
};

class LuaPropertyHandle : public managed::Object
{
    MANAGED_OBJECT(LuaPropertyHandle)
public:
    static const char kGetCountMessage[];
    static const char kSetCountMessage[];
    LuaPropertyHandle(managed::PropertyInfo* property, managed::Class* declaringClass);
    int32_t Get(lua_State* L);
    int32_t Set(lua_State* L);

private:
    managed::Ref<managed::PropertyInfo> m_Property;
    managed::Class* m_DeclaringClass;
};

// Methods by type and name, filled lazily, never emptied.
struct LuaMethodCache
{
    // `argTypes`: Type[] or null.
    static managed::Ref<managed::MethodInfo> Find(managed::Class* type, const managed::String* name,
                                                  const managed::Array* argTypes);
    static managed::Ref<managed::Object> InvokeByName(const managed::String* name, managed::Object* target,
                                                      managed::Array* args);
    static managed::Ref<managed::Object> InvokeByArgs(const managed::String* name, managed::Object* target,
                                                      managed::Array* args);
};

// ---- the reflector ------------------------------------------------------------------------
class LuaReflector : public managed::Object
{
    MANAGED_OBJECT(LuaReflector)
public:
    // The two assemblies every reflector loads, by simple name; the second is the engine's.
    static const char kCoreAssemblyName[];
    static const char kEngineAssemblyName[];
    // The eight `vlua` function names, in registration order.
    static const char* const kFunctionNames[8];
    static const char kPreloadName[];
    static const char kModuleNamespace[];
    static const char kCallName[];
    static const char kDestroyName[];
    static const char kGetName[];
    static const char kSetName[];
    static const char kTypeMethodCountMessage[];
    static const char kPropertyCountMessage[];
    static const char kFieldCountMessage[];
    static const char kExpectedTypeText[];
    static const char kExpectedObjectArrayText[];

    LuaReflector();
    static LuaReflector* get_Instance();
    // True when listed by simple name or loaded now; an unknown name raises the runtime's
    // load error (System.IO.FileNotFoundException).
    bool LoadAssemblyByName(const managed::String* name);
    bool LoadAssemblyByName(const char* name);
    managed::Vector<managed::Assembly*> GetAssemblies() const { return m_Assemblies; }

    static void OpenLibrary(lua_State* L);
    // The preload opener: registers the four handle classes on the main state.
    static int OpenModule(lua_State* L);

    static void PushMethodHandle(lua_State* L, managed::MethodInfo* method, managed::Class* declaringClass,
                                 const managed::Array* argTypes);
    static void PushConstructorHandle(lua_State* L, managed::ConstructorInfo* constructor, const managed::Array* argTypes);
    static void PushFieldHandle(lua_State* L, managed::FieldInfo* field, managed::Class* declaringClass);
    static void PushPropertyHandle(lua_State* L, managed::PropertyInfo* property, managed::Class* declaringClass);

    // The first listed assembly's class of that full name, or null.
    managed::Class* FindClass(const char* fullName, size_t length) const;

    // The shared to-string function of the handle classes: the object's text, or nil.
    static int ObjectToStringFunction(lua_State* L);

    // Registers the handle classes in the managed registry (once).
    static void RegisterClasses();
    // Installs the state's reflection step: every new state then makes a reflector and opens
    // the library during its construction.
    static void Install();

private:
    bool LoadAssemblyByName(const char* name, size_t length);
    managed::Vector<managed::Assembly*> m_Assemblies;
};
} // namespace VelmoraLua

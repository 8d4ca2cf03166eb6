// LuaReflector: the assembly list, the eight `vlua` functions, the preload opener that
// registers the handle classes, and the handle pushes.
#include <cstring>
#include <string>
#include "lua/reflection/LuaReflector.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaWrapper.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Reflection.h"

namespace VelmoraLua
{
const char LuaReflector::kCoreAssemblyName[] = "mscorlib";
const char LuaReflector::kEngineAssemblyName[] = "QuarnEngine";
const char* const LuaReflector::kFunctionNames[8] = {"FindType",       "LoadAssembly",  "GetMethod",
                                                     "GetConstructor", "GetTypeMethod", "GetProperty",
                                                     "GetField",       "CreateInstance"};
const char LuaReflector::kPreloadName[] = "VelmoraLua.Reflection";
const char LuaReflector::kModuleNamespace[] = "VelmoraLua";
const char LuaReflector::kCallName[] = "Call";
const char LuaReflector::kDestroyName[] = "Destroy";
const char LuaReflector::kGetName[] = "Get";
const char LuaReflector::kSetName[] = "Set";
const char LuaReflector::kTypeMethodCountMessage[] = "vlua.GetTypeMethod: no overload takes these arguments";
const char LuaReflector::kPropertyCountMessage[] = "vlua.GetProperty: no overload takes these arguments";
const char LuaReflector::kFieldCountMessage[] = "vlua.GetField: no overload takes these arguments";
const char LuaReflector::kExpectedTypeText[] = "Type";
const char LuaReflector::kExpectedObjectArrayText[] = "object[]";

LuaReflectionHooks& GetLuaReflectionHooks()
{
    static LuaReflectionHooks hooks;
    return hooks;
}

namespace luareflector_detail
{
LuaReflector*& InstanceSlot()
{
    static LuaReflector* instance = nullptr;
    return instance;
}
managed::Ref<LuaReflector>& InstanceHolder()
{
    static managed::Ref<LuaReflector>* holder = new managed::Ref<LuaReflector>();
    return *holder;
}

managed::Ref<managed::String> Utf8(const char* text)
{
    return managed::String::NewUTF8(text);
}

// "QuarnEngine.dll" and "QuarnEngine, Version=..." both have the simple name "QuarnEngine".
std::string SimpleName(const char* fullName)
{
    std::string name = fullName != nullptr ? fullName : "";
    size_t comma = name.find(',');
    if (comma != std::string::npos)
        name.resize(comma);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return name;
}

enum ArgKind
{
    kArgType,
    kArgString,
    kArgNumber,
    kArgTypeArray,
    kArgModifiers,
    kArgBinder,
    kArgCallingConvention,
};

bool IsTypeObject(lua_State* L, int32_t i)
{
    managed::Object* o = LuaStack::ToObject(L, i);
    return o != nullptr && o->GetClass() == LuaStack::TypeObjectClass();
}

// The typed overload test: can the value be read as the kind.
bool Matches(lua_State* L, int32_t i, ArgKind kind)
{
    int t = lua_type(L, i);
    switch (kind)
    {
    case kArgType:
        return t == LUA_TNIL || (t == LUA_TUSERDATA && IsTypeObject(L, i));
    case kArgString:
        return t == LUA_TNIL || t == LUA_TSTRING;
    case kArgNumber:
        return t == LUA_TNUMBER;
    case kArgTypeArray:
        if (t == LUA_TNIL || t == LUA_TTABLE)
            return true;
        if (t == LUA_TUSERDATA)
        {
            managed::Object* o = LuaStack::ToObject(L, i);
            return o != nullptr && o->GetClass() == managed::Corlib().type->GetArrayClass();
        }
        return false;
    // Binders and parameter modifiers are not emulated: only their absence is accepted.
    case kArgModifiers:
    case kArgBinder:
        return t == LUA_TNIL;
    case kArgCallingConvention:
        return t == LUA_TNUMBER || t == LUA_TUSERDATA;
    }
    return false;
}

bool MatchesAll(lua_State* L, std::initializer_list<ArgKind> kinds)
{
    if (lua_gettop(L) != int32_t(kinds.size()))
        return false;
    int32_t i = 1;
    for (ArgKind k : kinds)
        if (!Matches(L, i++, k))
            return false;
    return true;
}

managed::TypeObject* ReadType(lua_State* L, int32_t i)
{
    return static_cast<managed::TypeObject*>(LuaStack::ToObject(L, i));
}

// Type[] from nil (null), a table of type objects or a Type[] userdata.
managed::Ref<managed::Array> ReadTypeArray(lua_State* L, int32_t i)
{
    int t = lua_type(L, i);
    if (t == LUA_TNIL)
        return nullptr;
    if (t == LUA_TUSERDATA)
        return managed::Ref<managed::Array>(static_cast<managed::Array*>(LuaStack::ToObject(L, i)));
    int32_t n = LuaStack::ArrayLengthOf(L, i);
    managed::Ref<managed::Array> types = managed::Array::New(managed::Corlib().type, uint64_t(n));
    for (int32_t k = 1; k <= n; ++k)
    {
        lua_rawgeti(L, i, k);
        managed::Object* o = LuaStack::CheckObject(L, lua_gettop(L), LuaStack::TypeObjectClass());
        lua_pop(L, 1);
        types->SetRef(k - 1, o);
    }
    return types;
}

// The argument types from `first` to the top; each must be a type object.
managed::Ref<managed::Array> ReadTrailingTypes(lua_State* L, int32_t first)
{
    int32_t top = lua_gettop(L);
    if (top < first)
        return nullptr;
    managed::Ref<managed::Array> types = managed::Array::New(managed::Corlib().type, uint64_t(top - first + 1));
    for (int32_t i = first; i <= top; ++i)
    {
        managed::Object* t = LuaStack::CheckType(L, i);
        if (t == nullptr)
            LuaNative::TypeError(L, i, Utf8(LuaReflector::kExpectedTypeText).Get());
        types->SetRef(i - first, t);
    }
    return types;
}

managed::Class* ClassOf(const managed::TypeObject* t)
{
    if (t == nullptr)
        LuaReflectionStack::RaiseNullReference();
    return t->GetTypeClass();
}

// Property look-up with the optional return and index types the runtime's form lacks.
managed::Ref<managed::PropertyInfo> FindProperty(const managed::TypeObject* type, const managed::String* name,
                                                 int32_t flags, const managed::TypeObject* returnType,
                                                 const managed::Array* indexTypes)
{
    managed::Ref<managed::PropertyInfo> p = managed::TypeGetProperty(type, name, flags);
    if (!p)
        return nullptr;
    if (returnType != nullptr)
    {
        managed::Ref<managed::TypeObject> actual = p->get_PropertyType();
        if (!actual || actual->GetTypeClass() != returnType->GetTypeClass())
            return nullptr;
    }
    if (indexTypes != nullptr)
    {
        managed::Ref<managed::Array> parameters = p->GetIndexParameters();
        uint64_t n = parameters ? parameters->GetLength() : 0;
        if (n != indexTypes->GetLength())
            return nullptr;
        for (uint64_t i = 0; i < n; ++i)
        {
            auto* param = static_cast<managed::ParameterInfo*>(parameters->GetRef(int64_t(i)));
            auto* want = static_cast<managed::TypeObject*>(indexTypes->GetRef(int64_t(i)));
            managed::Ref<managed::TypeObject> have = param->get_ParameterType();
            if (want == nullptr || !have || have->GetTypeClass() != want->GetTypeClass())
                return nullptr;
        }
    }
    return p;
}

// ---- the eight functions ----
int FindTypeWork(lua_State* L, std::string& error)
{
    LuaThreadAttach attach;
    try
    {
        managed::Ref<managed::String> name = LuaStack::CheckString(L, 1);
        LuaReflector* reflector = LuaReflector::get_Instance();
        managed::Class* found = nullptr;
        if (reflector != nullptr && name)
        {
            Utf8Arg text(name.Get());
            found = reflector->FindClass(text.c_str(), size_t(text.size()));
        }
        if (found == nullptr)
            lua_pushnil(L);
        else
            LuaStack::PushType(L, found->GetTypeObject());
        return 1;
    }
    catch (const managed::ManagedExceptionThrow& t)
    {
        managed::Ref<managed::String> message = managed::GetExceptionMessage(t.exception.Get());
        Utf8Arg text(message.Get());
        error.assign(text.c_str() != nullptr ? text.c_str() : "FindType failed", size_t(text.size()));
        return -1;
    }
}

// Plain C function: the managed frames are gone before the Lua error is raised.
int FindType(lua_State* L)
{
    std::string error;
    int n = FindTypeWork(L, error);
    if (n >= 0)
        return n;
    lua_pushlstring(L, error.data(), error.size());
    error = std::string();
    return lua_error(L);
}

int LoadAssemblyBody(lua_State* L)
{
    managed::Ref<managed::String> name = LuaStack::CheckString(L, 1);
    LuaReflector* reflector = LuaReflector::get_Instance();
    if (reflector == nullptr)
        LuaReflectionStack::RaiseNullReference();
    LuaNative::PushBoolean(L, reflector->LoadAssemblyByName(name.Get()));
    return 1;
}

int GetMethodBody(lua_State* L)
{
    managed::TypeObject* type = static_cast<managed::TypeObject*>(LuaStack::CheckType(L, 1));
    managed::Ref<managed::String> name = LuaStack::CheckString(L, 2);
    managed::Ref<managed::Array> types = lua_gettop(L) > 2 ? ReadTrailingTypes(L, 3) : nullptr;
    managed::Ref<managed::MethodInfo> m =
        managed::TypeGetMethod(type, name.Get(), managed::kBindingDefaultLookup, types.Get());
    LuaReflector::PushMethodHandle(L, m.Get(), m ? ClassOf(type) : nullptr, types.Get());
    return 1;
}

int GetConstructorBody(lua_State* L)
{
    managed::Object* o = LuaStack::CheckObject(L, 1, LuaStack::TypeObjectClass());
    auto* type = static_cast<managed::TypeObject*>(o);
    managed::Ref<managed::Array> types = ReadTrailingTypes(L, 2);
    managed::Ref<managed::ConstructorInfo> c = managed::TypeGetConstructor(type, types.Get());
    LuaReflector::PushConstructorHandle(L, c.Get(), types.Get());
    return 1;
}

int GetTypeMethodBody(lua_State* L)
{
    managed::Ref<managed::MethodInfo> m;
    managed::Ref<managed::Array> types;
    int32_t flags = managed::kBindingDefaultLookup;
    bool chosen = true;
    if (MatchesAll(L, {kArgType, kArgString}))
    {
    }
    else if (MatchesAll(L, {kArgType, kArgString, kArgTypeArray}))
        types = ReadTypeArray(L, 3);
    else if (MatchesAll(L, {kArgType, kArgString, kArgNumber}))
        flags = LuaStackOps::CheckInteger<int32_t>(L, 3);
    else if (MatchesAll(L, {kArgType, kArgString, kArgTypeArray, kArgModifiers}))
        types = ReadTypeArray(L, 3);
    else if (MatchesAll(L, {kArgType, kArgString, kArgNumber, kArgBinder, kArgTypeArray, kArgModifiers}))
    {
        flags = LuaStackOps::CheckInteger<int32_t>(L, 3);
        types = ReadTypeArray(L, 5);
    }
    else if (MatchesAll(L, {kArgType, kArgString, kArgNumber, kArgBinder, kArgCallingConvention, kArgTypeArray,
                            kArgModifiers}))
    {
        flags = LuaStackOps::CheckInteger<int32_t>(L, 3);
        types = ReadTypeArray(L, 6);
    }
    else
        chosen = false;
    if (!chosen)
        LuaNative::RaiseWithTraceback(L, Utf8(LuaReflector::kTypeMethodCountMessage).Get());
    managed::TypeObject* type = ReadType(L, 1);
    managed::Ref<managed::String> name = LuaStack::ToString(L, 2);
    m = managed::TypeGetMethod(type, name.Get(), flags, types.Get());
    LuaReflector::PushMethodHandle(L, m.Get(), m ? ClassOf(type) : nullptr, types.Get());
    return 1;
}

int GetPropertyBody(lua_State* L)
{
    managed::Ref<managed::Array> indexTypes;
    managed::TypeObject* returnType = nullptr;
    int32_t flags = managed::kBindingDefaultLookup;
    if (MatchesAll(L, {kArgType, kArgString}))
    {
    }
    else if (MatchesAll(L, {kArgType, kArgString, kArgTypeArray}) && lua_type(L, 3) != LUA_TNIL)
        indexTypes = ReadTypeArray(L, 3);
    else if (MatchesAll(L, {kArgType, kArgString, kArgType}))
        returnType = ReadType(L, 3);
    else if (MatchesAll(L, {kArgType, kArgString, kArgNumber}))
        flags = LuaStackOps::CheckInteger<int32_t>(L, 3);
    else if (MatchesAll(L, {kArgType, kArgString, kArgType, kArgTypeArray}))
    {
        returnType = ReadType(L, 3);
        indexTypes = ReadTypeArray(L, 4);
    }
    else if (MatchesAll(L, {kArgType, kArgString, kArgType, kArgTypeArray, kArgModifiers}))
    {
        returnType = ReadType(L, 3);
        indexTypes = ReadTypeArray(L, 4);
    }
    else if (MatchesAll(L, {kArgType, kArgString, kArgNumber, kArgBinder, kArgType, kArgTypeArray, kArgModifiers}))
    {
        flags = LuaStackOps::CheckInteger<int32_t>(L, 3);
        returnType = ReadType(L, 5);
        indexTypes = ReadTypeArray(L, 6);
    }
    else
        LuaNative::RaiseWithTraceback(L, Utf8(LuaReflector::kPropertyCountMessage).Get());
    managed::TypeObject* type = ReadType(L, 1);
    managed::Ref<managed::String> name = LuaStack::ToString(L, 2);
    managed::Ref<managed::PropertyInfo> p = FindProperty(type, name.Get(), flags, returnType, indexTypes.Get());
    LuaReflector::PushPropertyHandle(L, p.Get(), p ? ClassOf(type) : nullptr);
    return 1;
}

int GetFieldBody(lua_State* L)
{
    int32_t flags = managed::kBindingDefaultLookup;
    if (MatchesAll(L, {kArgType, kArgString, kArgNumber}))
        flags = LuaStackOps::CheckInteger<int32_t>(L, 3);
    else if (!MatchesAll(L, {kArgType, kArgString}))
        LuaNative::RaiseWithTraceback(L, Utf8(LuaReflector::kFieldCountMessage).Get());
    managed::TypeObject* type = ReadType(L, 1);
    managed::Ref<managed::String> name = LuaStack::ToString(L, 2);
    managed::Ref<managed::FieldInfo> f = managed::TypeGetField(type, name.Get(), flags);
    LuaReflector::PushFieldHandle(L, f.Get(), f ? ClassOf(type) : nullptr);
    return 1;
}

int CreateInstanceBody(lua_State* L)
{
    auto* type = static_cast<managed::TypeObject*>(LuaStack::CheckType(L, 1));
    if (type == nullptr)
        LuaNative::TypeError(L, 1, Utf8(LuaReflector::kExpectedTypeText).Get());
    int32_t top = lua_gettop(L);
    managed::Ref<managed::Array> args;
    if (top > 1)
    {
        args = managed::Array::New(managed::Corlib().object, uint64_t(top - 1));
        for (int32_t i = 2; i <= top; ++i)
            args->SetRef(i - 2, LuaStack::ToVariant(L, i).Get());
    }
    managed::Ref<managed::Object> made = managed::ActivatorCreateInstance(type, args.Get());
    LuaStack::PushVariant(L, made.Get());
    return 1;
}

// ---- handle class functions ----
template <typename H>
H* Self(lua_State* L)
{
    auto* self = static_cast<H*>(LuaStack::CheckObject(L, 1, H::StaticClass()));
    if (self == nullptr)
        LuaReflectionStack::RaiseNullReference();
    return self;
}
int MethodCall(lua_State* L) { return Self<LuaMethodHandle>(L)->Call(L); }
int MethodDestroy(lua_State* L)
{
    LuaStack::CheckArgumentCount(L, 1);
    Self<LuaMethodHandle>(L)->Destroy();
    return LuaStack::DestroyObjectAt(L);
}
int ConstructorCall(lua_State* L) { return Self<LuaConstructorHandle>(L)->Call(L); }
int ConstructorDestroy(lua_State* L)
{
    LuaStack::CheckArgumentCount(L, 1);
    Self<LuaConstructorHandle>(L)->Destroy();
    return LuaStack::DestroyObjectAt(L);
}
int FieldGet(lua_State* L) { return Self<LuaFieldHandle>(L)->Get(L); }
int FieldSet(lua_State* L) { return Self<LuaFieldHandle>(L)->Set(L); }
int PropertyGet(lua_State* L) { return Self<LuaPropertyHandle>(L)->Get(L); }
int PropertySet(lua_State* L) { return Self<LuaPropertyHandle>(L)->Set(L); }

void RegisterHandleClass(LuaState* state, managed::Class* type, const char* firstName, lua_CFunction first,
                         const char* secondName, lua_CFunction second)
{
    state->OpenClass(type, managed::Corlib().object, static_cast<const char*>(nullptr));
    state->AddFunction(firstName, first);
    state->AddFunction(secondName, second);
    state->AddFunction("__tostring", &LuaReflector::ObjectToStringFunction);
    state->CloseClass();
}

int OpenModuleBody(lua_State* L)
{
    LuaState* state = LuaState::get_MainState();
    if (state == nullptr)
        LuaReflectionStack::RaiseNullReference();
    (void)L;
    LuaReflector::RegisterClasses();
    int32_t top = lua_gettop(state->GetNative());
    state->OpenModule(static_cast<const char*>(nullptr));
    state->OpenModule(LuaReflector::kModuleNamespace);
    // Method and constructor: the same two names in opposite orders; field and property:
    // read then write.
    RegisterHandleClass(state, LuaMethodHandle::StaticClass(), LuaReflector::kCallName,
                        &LuaMethodEntry<MethodCall>, LuaReflector::kDestroyName, &LuaMethodEntry<MethodDestroy>);
    RegisterHandleClass(state, LuaPropertyHandle::StaticClass(), LuaReflector::kGetName,
                        &LuaMethodEntry<PropertyGet>, LuaReflector::kSetName, &LuaMethodEntry<PropertySet>);
    RegisterHandleClass(state, LuaFieldHandle::StaticClass(), LuaReflector::kGetName, &LuaMethodEntry<FieldGet>,
                        LuaReflector::kSetName, &LuaMethodEntry<FieldSet>);
    RegisterHandleClass(state, LuaConstructorHandle::StaticClass(), LuaReflector::kDestroyName,
                        &LuaMethodEntry<ConstructorDestroy>, LuaReflector::kCallName, &LuaMethodEntry<ConstructorCall>);
    state->CloseModule();
    state->CloseModule();
    lua_settop(state->GetNative(), top);
    return 0;
}

void OpenReflectorStep(LuaState* state)
{
    // The reflector belongs to the state's construction; it is made right before its library
    // opens (the state has no earlier step for it).
    InstanceHolder() = managed::New<LuaReflector>();
    LuaReflector::OpenLibrary(state->GetNative());
}

const lua_CFunction kFunctions[8] = {
    &FindType,
    &LuaMethodEntry<LoadAssemblyBody>,
    &LuaMethodEntry<GetMethodBody>,
    &LuaMethodEntry<GetConstructorBody>,
    &LuaMethodEntry<GetTypeMethodBody>,
    &LuaMethodEntry<GetPropertyBody>,
    &LuaMethodEntry<GetFieldBody>,
    &LuaMethodEntry<CreateInstanceBody>,
};
} // namespace luareflector_detail

// ---- LuaReflector ----
void LuaReflector::RegisterClasses()
{
    static bool done = [] {
        managed::Image* image = GetBridgeImage();
        managed::ClassBuilder<LuaReflector>(*image, "VelmoraLua", "LuaReflector");
        managed::ClassBuilder<LuaMethodHandle>(*image, "VelmoraLua", "LuaMethodHandle");
        managed::ClassBuilder<LuaConstructorHandle>(*image, "VelmoraLua", "LuaConstructorHandle");
        managed::ClassBuilder<LuaFieldHandle>(*image, "VelmoraLua", "LuaFieldHandle");
        managed::ClassBuilder<LuaPropertyHandle>(*image, "VelmoraLua", "LuaPropertyHandle");
        return true;
    }();
    (void)done;
}

void LuaReflector::Install()
{
    RegisterClasses();
    GetLuaStateHooks().openReflector = &luareflector_detail::OpenReflectorStep;
}

LuaReflector::LuaReflector()
{
    RegisterClasses();
    luareflector_detail::InstanceSlot() = this;
    LoadAssemblyByName(kCoreAssemblyName);
    LoadAssemblyByName(kEngineAssemblyName);
}

LuaReflector* LuaReflector::get_Instance()
{
    return luareflector_detail::InstanceSlot();
}

bool LuaReflector::LoadAssemblyByName(const managed::String* name)
{
    if (name == nullptr)
        managed::Raise(managed::NewArgumentNullException("assemblyString"));
    Utf8Arg text(name);
    return LoadAssemblyByName(text.c_str() != nullptr ? text.c_str() : "", text.c_str() != nullptr ? size_t(text.size()) : 0);
}

bool LuaReflector::LoadAssemblyByName(const char* name)
{
    return LoadAssemblyByName(name != nullptr ? name : "", name != nullptr ? std::strlen(name) : 0);
}

bool LuaReflector::LoadAssemblyByName(const char* name, size_t length)
{
    namespace d = luareflector_detail;
    std::string wanted(name, length);
    for (managed::Assembly* a : m_Assemblies)
        if (d::SimpleName(a->name) == wanted)
            return true;
    // Only registered assemblies exist: a name is never a path to load code from.
    managed::Assembly* loaded = nullptr;
    if (!wanted.empty() && wanted.find_first_of(std::string("/\\\0", 3)) == std::string::npos)
    {
        loaded = managed::OpenAssembly((wanted + ".dll").c_str());
        if (loaded == nullptr)
            loaded = managed::OpenAssembly(wanted.c_str());
    }
    if (loaded == nullptr)
    {
        std::string message = "Could not load file or assembly '" + wanted + "' or one of its dependencies.";
        managed::RaiseException("System.IO", "FileNotFoundException", message.c_str());
    }
    for (managed::Assembly* a : m_Assemblies)
        if (a == loaded)
            return true;
    m_Assemblies.push_back(loaded);
    return true;
}

managed::Class* LuaReflector::FindClass(const char* fullName, size_t length) const
{
    std::string name(fullName, length);
    // A name with an embedded NUL names nothing (the registry's look-ups stop at it).
    if (name.empty() || name.find('\0') != std::string::npos)
        return nullptr;
    size_t dot = name.rfind('.');
    std::string ns = dot == std::string::npos ? std::string() : name.substr(0, dot);
    std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
    for (managed::Assembly* a : m_Assemblies)
        if (managed::Class* c = a->image.FindClass(ns.c_str(), shortName.c_str()))
            return c;
    // Nested, array and generic forms: the registry's parser, kept to the listed assemblies.
    managed::Class* c = managed::FindClassByQualifiedName(name.data(), name.size());
    if (c == nullptr)
        return nullptr;
    const managed::Class* owner = c;
    while (owner->elementClass != nullptr && owner->kind == managed::kClassKindArray)
        owner = owner->elementClass;
    if (owner->genericDefinition != nullptr)
        owner = owner->genericDefinition;
    for (managed::Assembly* a : m_Assemblies)
        if (owner->image != nullptr && owner->image->assembly == a)
            return c;
    return nullptr;
}

void LuaReflector::OpenLibrary(lua_State* L)
{
    namespace d = luareflector_detail;
    lua_getglobal(L, "vlua");
    for (int i = 0; i < 8; ++i)
    {
        lua_pushstring(L, kFunctionNames[i]);
        if (i == 0)
            LuaNative::PushFunction(L, d::kFunctions[i]);
        else
            LuaNative::PushManagedFunction(L, d::kFunctions[i]);
        lua_rawset(L, -3);
    }
    LuaNative::Pop(L, 1);
    LuaState* main = LuaState::get_MainState();
    if (main == nullptr)
        return;
    main->OpenPreloadList();
    main->AddPreloadOpener(kPreloadName, &LuaMethodEntry<d::OpenModuleBody>, nullptr);
    main->ClosePreloadList();
}

int LuaReflector::OpenModule(lua_State* L)
{
    return LuaMethodEntry<luareflector_detail::OpenModuleBody>(L);
}

namespace luareflector_detail
{
void PushHandle(lua_State* L, managed::Object* handle)
{
    int32_t ref = LuaStack::GetTypeReference(handle->GetClass());
    if (ref <= 0)
        ref = LuaStack::FindTypeReference(L, handle->GetClass());
    LuaStack::PushUserData(L, handle, ref);
}
} // namespace luareflector_detail

void LuaReflector::PushMethodHandle(lua_State* L, managed::MethodInfo* method, managed::Class* declaringClass,
                                    const managed::Array* argTypes)
{
    if (method == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    managed::Ref<LuaMethodHandle> h = managed::New<LuaMethodHandle>(method, declaringClass, argTypes);
    luareflector_detail::PushHandle(L, h.Get());
}

void LuaReflector::PushConstructorHandle(lua_State* L, managed::ConstructorInfo* constructor,
                                         const managed::Array* argTypes)
{
    if (constructor == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    managed::Ref<LuaConstructorHandle> h = managed::New<LuaConstructorHandle>(constructor, argTypes);
    luareflector_detail::PushHandle(L, h.Get());
}

void LuaReflector::PushFieldHandle(lua_State* L, managed::FieldInfo* field, managed::Class* declaringClass)
{
    if (field == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    managed::Ref<LuaFieldHandle> h = managed::New<LuaFieldHandle>(field, declaringClass);
    luareflector_detail::PushHandle(L, h.Get());
}

void LuaReflector::PushPropertyHandle(lua_State* L, managed::PropertyInfo* property, managed::Class* declaringClass)
{
    if (property == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    managed::Ref<LuaPropertyHandle> h = managed::New<LuaPropertyHandle>(property, declaringClass);
    luareflector_detail::PushHandle(L, h.Get());
}

namespace luareflector_detail
{
int ObjectToStringWork(lua_State* L)
{
    LuaThreadAttach attach;
    managed::Object* o = LuaStack::ToObject(L, 1);
    if (o == nullptr)
        return 0;
    try
    {
        managed::Ref<managed::String> text = o->ToString();
        LuaNative::PushString(L, text.Get());
        return 1;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return 0;
    }
}
} // namespace luareflector_detail

int LuaReflector::ObjectToStringFunction(lua_State* L)
{
    if (luareflector_detail::ObjectToStringWork(L) == 0)
        lua_pushnil(L);
    return 1;
}
} // namespace VelmoraLua

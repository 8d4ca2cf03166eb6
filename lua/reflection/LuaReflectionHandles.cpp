// The four reflection handles and the method cache.
#include <string>
#include <unordered_map>
#include "engine/core/memory/STLAllocator.h"
#include "lua/reflection/LuaReflector.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaNative.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaStackOps.h"
#include "platform/managed/Reflection.h"

namespace VelmoraLua
{
namespace reflectionhandles_detail
{
void FillTypes(managed::Vector<managed::Class*>& out, const managed::Array* types)
{
    if (types == nullptr)
        return;
    for (uint64_t i = 0; i < types->GetLength(); ++i)
    {
        auto* t = static_cast<managed::TypeObject*>(types->GetRef(int64_t(i)));
        out.push_back(t != nullptr ? t->GetTypeClass() : nullptr);
    }
}

bool IsVoid(const managed::Class* type)
{
    return type == nullptr || type == managed::Corlib().voidType;
}

// Reads the call's arguments for `types` from `first` on; parameters the method passes by
// reference are read as their element class (the runtime records them so).
managed::Ref<managed::Array> ReadArguments(lua_State* L, int32_t first, const managed::Vector<managed::Class*>& types)
{
    if (types.empty())
        return nullptr;
    managed::Ref<managed::Array> args = managed::Array::New(managed::Corlib().object, types.size());
    for (size_t i = 0; i < types.size(); ++i)
    {
        managed::Ref<managed::Object> value = LuaReflectionStack::CheckVariant(L, first + int32_t(i), types[i]);
        args->SetRef(int64_t(i), value.Get());
    }
    return args;
}

// Pushes the final values of the by-reference parameters; answers how many.
int32_t PushByRefValues(lua_State* L, const managed::Method* method, const managed::Array* args, size_t count)
{
    int32_t pushed = 0;
    if (method == nullptr || args == nullptr)
        return 0;
    for (size_t i = 0; i < count && i < 32; ++i)
    {
        if (((method->byRefParameters >> i) & 1) == 0)
            continue;
        LuaStack::PushVariant(L, args->GetRef(int64_t(i)));
        ++pushed;
    }
    return pushed;
}

[[noreturn]] void RaiseCount(lua_State* L, const char* message)
{
    LuaNative::RaiseWithTraceback(L, managed::String::NewUTF8(message).Get());
}

managed::Class* BinderClass()
{
    managed::Class* c = managed::FindClassByQualifiedName("System.Reflection.Binder", 24);
    return c != nullptr ? c : managed::Corlib().object;
}
managed::Class* CultureClass()
{
    managed::Class* c = managed::FindClassByQualifiedName("System.Globalization.CultureInfo", 32);
    return c != nullptr ? c : managed::Corlib().object;
}
// Binders and cultures are not emulated: the forms taking them accept nil (or a culture,
// which the invariant-culture runtime ignores).
void CheckBinderAndCulture(lua_State* L, int32_t binderAt, int32_t cultureAt)
{
    if (LuaStack::CheckObject(L, binderAt, BinderClass()) != nullptr)
        managed::RaiseException("System", "NotSupportedException", "Binders are not supported.");
    LuaStack::CheckObject(L, cultureAt, CultureClass());
}

// A property's value converted to its type (null stays null).
managed::Ref<managed::Object> ConvertFor(managed::Object* value, const managed::PropertyInfo* property)
{
    if (value == nullptr)
        return nullptr;
    managed::Ref<managed::TypeObject> t = property->get_PropertyType();
    return LuaReflectionStack::ChangeType(value, t ? t->GetTypeClass() : nullptr);
}
} // namespace reflectionhandles_detail

// ---- LuaMethodHandle ----
LuaMethodHandle::LuaMethodHandle(managed::MethodInfo* method, managed::Class* declaringClass,
                                 const managed::Array* argTypes)
    : m_Method(method), m_DeclaringClass(declaringClass)
{
    LuaReflector::RegisterClasses();
    reflectionhandles_detail::FillTypes(m_ArgTypes, argTypes);
}

int32_t LuaMethodHandle::Call(lua_State* L)
{
    namespace d = reflectionhandles_detail;
    managed::MethodInfo* method = m_Method.Get();
    if (method == nullptr)
        LuaReflectionStack::RaiseNullReference();
    bool isStatic = method->get_IsStatic();
    int32_t first = 2;
    managed::Object* target = nullptr;
    if (!isStatic)
    {
        target = LuaStack::CheckObject(L, 2, m_DeclaringClass);
        first = 3;
    }
    int32_t n = int32_t(m_ArgTypes.size());
    LuaStack::CheckArgumentCount(L, (isStatic ? 1 : 2) + n);
    managed::Ref<managed::Array> args = d::ReadArguments(L, first, m_ArgTypes);
    managed::Ref<managed::Object> keepTarget(target);
    managed::Ref<managed::Object> result = method->Invoke(target, args.Get());
    int32_t pushed = 0;
    if (!d::IsVoid(method->GetMethod()->returnType))
    {
        LuaStack::PushVariant(L, result.Get());
        pushed = 1;
    }
    return pushed + d::PushByRefValues(L, method->GetMethod(), args.Get(), m_ArgTypes.size());
}

void LuaMethodHandle::Destroy()
{
    m_Method = nullptr;
    m_ArgTypes.clear();
}

// ---- LuaConstructorHandle ----
LuaConstructorHandle::LuaConstructorHandle(managed::ConstructorInfo* constructor, const managed::Array* argTypes)
    : m_Constructor(constructor), m_HasArgTypes(argTypes != nullptr)
{
    LuaReflector::RegisterClasses();
    reflectionhandles_detail::FillTypes(m_ArgTypes, argTypes);
}

int32_t LuaConstructorHandle::Call(lua_State* L)
{
    namespace d = reflectionhandles_detail;
    if (!m_HasArgTypes)
        LuaReflectionStack::RaiseNullReference();
    LuaStack::CheckArgumentCount(L, int32_t(m_ArgTypes.size()) + 1);
    managed::ConstructorInfo* constructor = m_Constructor.Get();
    if (constructor == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::Array> args = d::ReadArguments(L, 2, m_ArgTypes);
    managed::Ref<managed::Object> made = constructor->Invoke(args.Get());
    LuaStack::PushVariant(L, made.Get());
    return 1 + d::PushByRefValues(L, constructor->GetMethod(), args.Get(), m_ArgTypes.size());
}

void LuaConstructorHandle::Destroy()
{
    m_Constructor = nullptr;
    m_ArgTypes.clear();
}

// ---- LuaFieldHandle ----
const char LuaFieldHandle::kSetCountMessage[] = "LuaFieldHandle.Set: wrong number of arguments";

LuaFieldHandle::LuaFieldHandle(managed::FieldInfo* field, managed::Class* declaringClass)
    : m_Field(field), m_DeclaringClass(declaringClass)
{
    LuaReflector::RegisterClasses();
}

int32_t LuaFieldHandle::Get(lua_State* L)
{
    LuaStack::CheckArgumentCount(L, 2);
    managed::FieldInfo* field = m_Field.Get();
    if (field == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::Object> target(LuaStack::CheckObject(L, 2, m_DeclaringClass));
    managed::Ref<managed::Object> value = field->GetValue(target.Get());
    if (value)
    {
        LuaStack::PushVariant(L, value.Get());
        return 1;
    }
    managed::Class* type = field->GetField()->type;
    if (type != nullptr && type->IsSubclassOf(managed::Corlib().delegate) &&
        GetLuaReflectionHooks().createEmptyDelegate != nullptr)
    {
        managed::Ref<managed::Object> empty = GetLuaReflectionHooks().createEmptyDelegate(type);
        if (empty)
        {
            LuaStack::PushDelegateObject(L, empty.Get());
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int32_t LuaFieldHandle::Set(lua_State* L)
{
    namespace d = reflectionhandles_detail;
    int32_t count = lua_gettop(L);
    if (count != 3 && count != 6)
        d::RaiseCount(L, kSetCountMessage);
    managed::FieldInfo* field = m_Field.Get();
    if (field == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::Object> target = LuaReflectionStack::CheckVariant(L, 2, m_DeclaringClass);
    managed::Ref<managed::Object> value = LuaStack::ToVariant(L, 3);
    if (value)
        value = LuaReflectionStack::ChangeType(value.Get(), field->GetField()->type);
    if (count == 6)
    {
        (void)LuaStackOps::CheckInteger<int32_t>(L, 4);
        d::CheckBinderAndCulture(L, 5, 6);
    }
    field->SetValue(target.Get(), value.Get());
    return 0;
}

// ---- LuaPropertyHandle ----
const char LuaPropertyHandle::kGetCountMessage[] = "LuaPropertyHandle.Get: wrong number of arguments";
const char LuaPropertyHandle::kSetCountMessage[] = "LuaPropertyHandle.Set: wrong number of arguments";

LuaPropertyHandle::LuaPropertyHandle(managed::PropertyInfo* property, managed::Class* declaringClass)
    : m_Property(property), m_DeclaringClass(declaringClass)
{
    LuaReflector::RegisterClasses();
}

int32_t LuaPropertyHandle::Get(lua_State* L)
{
    namespace d = reflectionhandles_detail;
    int32_t count = lua_gettop(L);
    if (count != 3 && count != 6)
        d::RaiseCount(L, kGetCountMessage);
    managed::PropertyInfo* property = m_Property.Get();
    if (property == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::Object> target = LuaReflectionStack::CheckVariant(L, 2, m_DeclaringClass);
    managed::Ref<managed::Array> index;
    if (count == 3)
        index = LuaReflectionStack::CheckObjectArray(L, 3);
    else
    {
        (void)LuaStackOps::CheckInteger<int32_t>(L, 3);
        index = LuaReflectionStack::CheckObjectArray(L, 5);
        d::CheckBinderAndCulture(L, 4, 6);
    }
    managed::Ref<managed::Object> value = property->GetValue(target.Get(), index.Get());
    LuaStack::PushVariant(L, value.Get());
    return 1;
}

int32_t LuaPropertyHandle::Set(lua_State* L)
{
    namespace d = reflectionhandles_detail;
    int32_t count = lua_gettop(L);
    if (count != 4 && count != 7)
        d::RaiseCount(L, kSetCountMessage);
    managed::PropertyInfo* property = m_Property.Get();
    if (property == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::Object> target = LuaReflectionStack::CheckVariant(L, 2, m_DeclaringClass);
    managed::Ref<managed::Object> value = LuaStack::ToVariant(L, 3);
    value = d::ConvertFor(value.Get(), property);
    managed::Ref<managed::Array> index;
    if (count == 4)
        index = LuaReflectionStack::CheckObjectArray(L, 4);
    else
    {
        (void)LuaStackOps::CheckInteger<int32_t>(L, 4);
        index = LuaReflectionStack::CheckObjectArray(L, 6);
        d::CheckBinderAndCulture(L, 5, 7);
    }
    property->SetValue(target.Get(), value.Get(), index.Get());
    return 0;
}

// ---- LuaMethodCache ----
namespace reflectionhandles_detail
{
using MethodList = managed::Vector<managed::Ref<managed::MethodInfo>>;
using NameMap = std::unordered_map<std::string, MethodList, std::hash<std::string>, std::equal_to<std::string>,
                                   stl_allocator<std::pair<const std::string, MethodList>, kMemManaged>>;
using TypeMap = std::unordered_map<const managed::Class*, NameMap, std::hash<const managed::Class*>,
                                   std::equal_to<const managed::Class*>,
                                   stl_allocator<std::pair<const managed::Class* const, NameMap>, kMemManaged>>;
TypeMap& Cache()
{
    static TypeMap* cache = new TypeMap(); // lives for the process, as the cache's contract says
    return *cache;
}

managed::Ref<managed::Array> RuntimeTypes(const managed::Array* args)
{
    uint64_t n = args != nullptr ? args->GetLength() : 0;
    managed::Ref<managed::Array> types = managed::Array::New(managed::Corlib().type, n);
    for (uint64_t i = 0; i < n; ++i)
    {
        managed::Object* a = args->GetRef(int64_t(i));
        if (a == nullptr)
            LuaReflectionStack::RaiseNullReference();
        types->SetRef(int64_t(i), a->GetClass()->GetTypeObject());
    }
    return types;
}

managed::Ref<managed::Object> InvokeFound(managed::MethodInfo* method, managed::Object* target, managed::Array* args)
{
    if (method == nullptr)
        LuaReflectionStack::RaiseNullReference();
    return method->Invoke(target, args);
}
} // namespace reflectionhandles_detail

managed::Ref<managed::MethodInfo> LuaMethodCache::Find(managed::Class* type, const managed::String* name,
                                                       const managed::Array* argTypes)
{
    namespace d = reflectionhandles_detail;
    if (type == nullptr || name == nullptr)
        LuaReflectionStack::RaiseNullReference();
    Utf8Arg nameText(name);
    std::string key(nameText.c_str(), size_t(nameText.size()));
    d::NameMap& names = d::Cache()[type];
    auto it = names.find(key);
    if (it == names.end())
    {
        d::MethodList list;
        managed::Ref<managed::TypeObject> typeObject = managed::TypeObject::Of(type);
        managed::Ref<managed::Array> all = managed::TypeGetMethods(typeObject.Get());
        for (uint64_t i = 0; all && i < all->GetLength(); ++i)
        {
            auto* m = static_cast<managed::MethodInfo*>(all->GetRef(int64_t(i)));
            if (m != nullptr && key == m->GetMethod()->name)
                list.push_back(managed::Ref<managed::MethodInfo>(m));
        }
        it = names.emplace(key, std::move(list)).first;
    }
    const d::MethodList& list = it->second;
    if (list.size() == 1)
        return list[0];
    uint64_t wanted = argTypes != nullptr ? argTypes->GetLength() : 0;
    for (const auto& m : list)
    {
        const managed::Method* method = m->GetMethod();
        if (method->parameters.empty())
        {
            if (wanted == 0)
                return m;
            continue;
        }
        if (argTypes == nullptr || method->parameters.size() != wanted)
            continue;
        bool same = true;
        for (uint64_t i = 0; i < wanted && same; ++i)
        {
            auto* t = static_cast<managed::TypeObject*>(argTypes->GetRef(int64_t(i)));
            same = t != nullptr && t->GetTypeClass() == method->parameters[size_t(i)];
        }
        if (same)
            return m;
    }
    return nullptr;
}

managed::Ref<managed::Object> LuaMethodCache::InvokeByName(const managed::String* name, managed::Object* target,
                                                           managed::Array* args)
{
    if (target == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::MethodInfo> m = Find(target->GetClass(), name, nullptr);
    return reflectionhandles_detail::InvokeFound(m.Get(), target, args);
}

managed::Ref<managed::Object> LuaMethodCache::InvokeByArgs(const managed::String* name, managed::Object* target,
                                                           managed::Array* args)
{
    if (target == nullptr)
        LuaReflectionStack::RaiseNullReference();
    managed::Ref<managed::Array> types = reflectionhandles_detail::RuntimeTypes(args);
    managed::Ref<managed::MethodInfo> m = Find(target->GetClass(), name, types.Get());
    return reflectionhandles_detail::InvokeFound(m.Get(), target, args);
}
} // namespace VelmoraLua

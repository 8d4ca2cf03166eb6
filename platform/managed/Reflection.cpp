// Reflection over the registry: member objects, attribute instances, look-ups with binding
// flags, invocation through reflection's binder rules.
#include "platform/managed/Reflection.h"
#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace managed
{
namespace reflection_detail
{
std::string NameOf(const Class* c)
{
    char* n = GetTypeFullName(c);
    std::string s = n != nullptr ? n : "null";
    FreeRuntimeMemory(n);
    return s;
}

[[noreturn]] void RaiseIn(const char* ns, const char* name, const std::string& message)
{
    RaiseException(ns, name, message.c_str());
}

bool IsPrimitiveCode(TypeCode c)
{
    return (c >= kTypeBoolean && c <= kTypeR8) || c == kTypeI || c == kTypeU;
}

// The primitive class a value-type class stands for (an enum's underlying type).
const Class* PrimitiveOf(const Class* c)
{
    if (c == nullptr)
        return nullptr;
    if (c->IsEnum())
        return c->elementClass != nullptr ? c->elementClass : Corlib().int32;
    return IsPrimitiveCode(c->typeCode) ? c : nullptr;
}

bool IsSignedCode(TypeCode c)
{
    return c == kTypeI1 || c == kTypeI2 || c == kTypeI4 || c == kTypeI8 || c == kTypeI;
}
bool IsFloatCode(TypeCode c)
{
    return c == kTypeR4 || c == kTypeR8;
}

int64_t ReadSigned(TypeCode c, const void* p)
{
    switch (c)
    {
    case kTypeBoolean: case kTypeU1: return *static_cast<const uint8_t*>(p);
    case kTypeI1: return *static_cast<const int8_t*>(p);
    case kTypeI2: return *static_cast<const int16_t*>(p);
    case kTypeChar: case kTypeU2: return *static_cast<const uint16_t*>(p);
    case kTypeI4: return *static_cast<const int32_t*>(p);
    case kTypeU4: return *static_cast<const uint32_t*>(p);
    default: return *static_cast<const int64_t*>(p);
    }
}

double ReadDouble(TypeCode c, const void* p)
{
    if (c == kTypeR4)
        return *static_cast<const float*>(p);
    if (c == kTypeR8)
        return *static_cast<const double*>(p);
    if (c == kTypeU8 || c == kTypeU)
        return double(*static_cast<const uint64_t*>(p));
    return double(ReadSigned(c, p));
}

void WriteInteger(TypeCode c, uint64_t bits, void* p)
{
    switch (c)
    {
    case kTypeBoolean: *static_cast<uint8_t*>(p) = bits != 0; break;
    case kTypeI1: case kTypeU1: *static_cast<uint8_t*>(p) = uint8_t(bits); break;
    case kTypeI2: case kTypeU2: case kTypeChar: *static_cast<uint16_t*>(p) = uint16_t(bits); break;
    case kTypeI4: case kTypeU4: *static_cast<uint32_t*>(p) = uint32_t(bits); break;
    default: *static_cast<uint64_t*>(p) = bits; break;
    }
}

void WriteValue(TypeCode to, TypeCode from, const void* source, void* p)
{
    if (to == kTypeR4)
        *static_cast<float*>(p) = float(ReadDouble(from, source));
    else if (to == kTypeR8)
        *static_cast<double*>(p) = ReadDouble(from, source);
    else
        WriteInteger(to, uint64_t(ReadSigned(from, source)), p);
}

// Reflection's widening table (the binder converts these without loss).
bool Widens(TypeCode from, TypeCode to)
{
    if (from == to)
        return true;
    switch (from)
    {
    case kTypeU1: return to == kTypeChar || to == kTypeU2 || to == kTypeI2 || to == kTypeU4 || to == kTypeI4 ||
                         to == kTypeU8 || to == kTypeI8 || to == kTypeR4 || to == kTypeR8;
    case kTypeI1: return to == kTypeI2 || to == kTypeI4 || to == kTypeI8 || to == kTypeR4 || to == kTypeR8;
    case kTypeChar:
    case kTypeU2: return to == kTypeU2 || to == kTypeU4 || to == kTypeI4 || to == kTypeU8 || to == kTypeI8 ||
                         to == kTypeR4 || to == kTypeR8 || (from == kTypeU2 && to == kTypeChar);
    case kTypeI2: return to == kTypeI4 || to == kTypeI8 || to == kTypeR4 || to == kTypeR8;
    case kTypeU4: return to == kTypeU8 || to == kTypeI8 || to == kTypeR4 || to == kTypeR8;
    case kTypeI4: return to == kTypeI8 || to == kTypeR4 || to == kTypeR8;
    case kTypeU8:
    case kTypeI8: return to == kTypeR4 || to == kTypeR8;
    case kTypeR4: return to == kTypeR8;
    default: return false;
    }
}

bool IsAssignable(const Class* to, const Class* from)
{
    if (to == from || to == Corlib().object)
        return true;
    return TypeObject::Of(to)->IsAssignableFrom(TypeObject::Of(from).Get());
}

int32_t Access(uint32_t flags)
{
    return int32_t(flags & 7);
}

bool NameMatches(const char* a, const char* b, int32_t flags)
{
    return (flags & kBindingIgnoreCase) != 0 ? strcasecmp(a, b) == 0 : std::strcmp(a, b) == 0;
}

// Whether a member with these traits, declared `depth` levels above the type, is selected.
bool Selected(bool isStatic, bool isPublic, bool isPrivate, int depth, int32_t flags)
{
    if (!((isStatic && (flags & kBindingStatic)) || (!isStatic && (flags & kBindingInstance))))
        return false;
    if (!((isPublic && (flags & kBindingPublic)) || (!isPublic && (flags & kBindingNonPublic))))
        return false;
    if (depth > 0)
    {
        if ((flags & kBindingDeclaredOnly) != 0 || isPrivate)
            return false;
        if (isStatic && (flags & kBindingFlattenHierarchy) == 0)
            return false;
    }
    return true;
}

template <typename T>
Ref<Array> ToArray(Class* element, const Vector<Ref<T>>& items)
{
    Ref<Array> a = Array::New(element, items.size());
    if (!a)
        RaiseException("System", "OutOfMemoryException", nullptr);
    for (size_t i = 0; i < items.size(); ++i)
        a->SetRef(int64_t(i), items[i].Get());
    return a;
}

std::string Utf8(const String* s)
{
    return s != nullptr ? Utf8Of(ViewOf(s)) : std::string();
}

void CheckName(const String* name)
{
    if (name == nullptr)
        Raise(NewArgumentNullException("name"));
}

Class* ClassOfType(const TypeObject* type)
{
    if (type == nullptr)
        Raise(NewArgumentNullException("type"));
    return type->GetTypeClass();
}

bool SameParameters(const Method* a, const Method* b)
{
    return a->parameters == b->parameters;
}

// Methods visible from the type with the flags, most derived first; a base method that a
// derived one overrides (same name and parameters) is left out.
Vector<Method*> CollectMethods(const Class* type, int32_t flags, bool constructors)
{
    Vector<Method*> out;
    int depth = 0;
    for (const Class* c = type; c != nullptr; c = c->parent, ++depth)
    {
        if (constructors && depth > 0)
            break;
        for (Method* m : c->methods)
        {
            bool isCtor = std::strcmp(m->name, ".ctor") == 0;
            if (isCtor != constructors)
                continue;
            if (!Selected(m->IsStatic(), Access(m->flags) == kMethodPublic, Access(m->flags) == kMethodPrivate, depth,
                          flags))
                continue;
            bool hidden = false;
            for (Method* seen : out)
                hidden = hidden || (std::strcmp(seen->name, m->name) == 0 && SameParameters(seen, m));
            if (!hidden)
                out.push_back(m);
        }
    }
    return out;
}

bool TypesMatch(const Method* m, const Array* types)
{
    if (types == nullptr)
        return true;
    if (int64_t(types->GetLength()) != m->GetParamCount())
        return false;
    for (int i = 0; i < m->GetParamCount(); ++i)
    {
        Object* t = types->GetRef(i);
        if (t == nullptr)
            Raise(NewArgumentNullException("types"));
        if (static_cast<TypeObject*>(t)->GetTypeClass() != m->parameters[size_t(i)])
            return false;
    }
    return true;
}

// Properties from accessor methods: "get_X" with n parameters, "set_X" with n + 1.
struct PropertyRecord
{
    Class* owner;
    const char* name;
    Method* getter;
    Method* setter;
};

Vector<PropertyRecord> CollectProperties(const Class* type, int32_t flags)
{
    Vector<PropertyRecord> out;
    int depth = 0;
    for (const Class* c = type; c != nullptr; c = c->parent, ++depth)
    {
        for (Method* m : c->methods)
        {
            bool get = std::strncmp(m->name, "get_", 4) == 0;
            bool set = std::strncmp(m->name, "set_", 4) == 0;
            if ((!get && !set) || m->name[4] == 0)
                continue;
            if (!Selected(m->IsStatic(), Access(m->flags) == kMethodPublic, Access(m->flags) == kMethodPrivate, depth,
                          flags))
                continue;
            const char* name = m->name + 4;
            PropertyRecord* found = nullptr;
            for (PropertyRecord& p : out)
                if (std::strcmp(p.name, name) == 0)
                    found = &p;
            if (found == nullptr)
            {
                out.push_back(PropertyRecord{const_cast<Class*>(c), name, nullptr, nullptr});
                found = &out.back();
            }
            // The most derived accessor of each kind wins.
            if (get && found->getter == nullptr)
                found->getter = m;
            if (set && found->setter == nullptr)
                found->setter = m;
        }
    }
    return out;
}

Vector<Class*> gNoClasses;
Vector<Object*> gNoObjects;

[[noreturn]] void RaiseCannotConvert(const Object* argument, const Class* parameter)
{
    RaiseIn("System", "ArgumentException",
            "Object of type '" + NameOf(argument->GetClass()) + "' cannot be converted to type '" + NameOf(parameter) + "'.");
}

// The invocation behind MethodInfo.Invoke, ConstructorInfo.Invoke and the property
// accessors: binder checks, by-reference write-back into the argument array, the method's
// own exception wrapped in TargetInvocationException.
Ref<Object> InvokeBound(const Method* m, Object* target, Array* arguments, bool isConstructor)
{
    int count = arguments != nullptr ? int(arguments->GetLength()) : 0;
    if (count != m->GetParamCount())
        RaiseException("System.Reflection", "TargetParameterCountException", "Parameter count mismatch.");
    void* targetPointer = nullptr;
    // A constructor that initialises a made object (the runtime's usual form) runs on a new
    // instance from the class's factory, which is then the result.
    Ref<Object> made;
    if (isConstructor && (m->flags & kMethodNewObject) == 0)
    {
        made = m->owner->CreateInstance();
        if (!made)
            RaiseIn("System", "MissingMethodException", "Constructor on type '" + NameOf(m->owner) + "' not found.");
        target = made.Get();
    }
    if (!m->IsStatic() && (!isConstructor || made))
    {
        if (target == nullptr)
            RaiseException("System.Reflection", "TargetException", "Non-static method requires a target.");
        if (!IsAssignable(m->owner, target->GetClass()))
            RaiseException("System.Reflection", "TargetException", "Object does not match target type.");
        targetPointer = m->owner->IsValueType() ? ValueAddress(target) : target;
    }
    // One 16-byte-aligned slot per argument, large enough for its value.
    Vector<size_t> offsets;
    size_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        offsets.push_back(total);
        Class* p = m->parameters[size_t(i)];
        size_t size = p != nullptr && p->IsValueType() ? size_t(p->instanceSize) : 8;
        total += (size + 15) & ~size_t(15);
    }
    Vector<uint64_t> storage((total + 7) / 8 + 1, 0);
    Vector<void*> pointers(size_t(count), nullptr);
    Vector<Object*> refSlots(size_t(count), nullptr); // by-reference reference parameters
    // The slots own the references they hold until the call is over, raised or not: an
    // invoker assigning through a by-reference value drops what the slot held.
    struct HeldSlots
    {
        Vector<Object*>& refs;
        Vector<std::pair<const Class*, void*>> values;
        ~HeldSlots()
        {
            for (Object* o : refs)
                if (o != nullptr)
                    o->Release();
            for (const std::pair<const Class*, void*>& v : values)
                ReleaseValueReferences(v.first, v.second);
        }
    } held{refSlots, {}};
    for (int i = 0; i < count; ++i)
    {
        Class* p = m->parameters[size_t(i)];
        Object* a = arguments->GetRef(i);
        void* slot = reinterpret_cast<char*>(storage.data()) + offsets[size_t(i)];
        bool byRef = (m->byRefParameters >> i) & 1;
        if (byRef && (p == nullptr || !p->IsValueType()))
        {
            if (a != nullptr && p != nullptr && !IsAssignable(p, a->GetClass()))
                RaiseCannotConvert(a, p);
            if (a != nullptr)
                a->AddRef();
            refSlots[size_t(i)] = a;
            pointers[size_t(i)] = &refSlots[size_t(i)];
            continue;
        }
        void* out = nullptr;
        if (!BindArgument(p, a, slot, out))
            RaiseCannotConvert(a, p);
        pointers[size_t(i)] = out;
        if (out == slot && ValueHasReferences(p))
        {
            RetainValueReferences(p, slot);
            held.values.emplace_back(p, slot);
        }
    }
    Ref<Exception> exception;
    Ref<Object> result = m->Invoke(targetPointer, pointers.data(), exception);
    // Write back what by-reference parameters hold now.
    for (int i = 0; i < count; ++i)
    {
        if (((m->byRefParameters >> i) & 1) == 0)
            continue;
        Class* p = m->parameters[size_t(i)];
        if (p == nullptr || !p->IsValueType())
            arguments->SetRef(i, refSlots[size_t(i)]);
        else
            arguments->SetRef(i, BoxedValue::New(p, pointers[size_t(i)]).Get());
    }
    if (exception)
    {
        Ref<Exception> wrapper = NewException(GetCorlib(), "System.Reflection", "TargetInvocationException",
                                              "Exception has been thrown by the target of an invocation.");
        wrapper->m_InnerException = exception;
        Raise(std::move(wrapper));
    }
    return made ? made : result;
}
} // namespace reflection_detail

bool BindArgument(Class* parameter, Object* argument, void* slot, void*& out)
{
    using namespace reflection_detail;
    if (parameter == nullptr || !parameter->IsValueType())
    {
        out = argument;
        return argument == nullptr || parameter == nullptr || IsAssignable(parameter, argument->GetClass());
    }
    if (argument == nullptr)
    {
        std::memset(slot, 0, size_t(parameter->instanceSize));
        out = slot;
        return true;
    }
    const Class* a = argument->GetClass();
    const void* value = ValueAddress(argument);
    if (a == parameter)
    {
        std::memcpy(slot, value, size_t(parameter->instanceSize));
        out = slot;
        return true;
    }
    const Class* from = PrimitiveOf(a);
    const Class* to = PrimitiveOf(parameter);
    if (from == nullptr || to == nullptr)
        return false;
    // An enum and its underlying type pass for each other; otherwise widening only.
    bool enumPair = (a->IsEnum() || parameter->IsEnum()) && from == to;
    if (!enumPair && (a->IsEnum() || parameter->IsEnum() || !Widens(from->typeCode, to->typeCode)))
        return false;
    WriteValue(to->typeCode, from->typeCode, value, slot);
    out = slot;
    return true;
}

// ---- attribute objects --------------------------------------------------------------------
Class* AttributeObject::GetClass() const
{
    return m_AttributeClass != nullptr ? const_cast<Class*>(m_AttributeClass) : Corlib().attribute;
}

Ref<Object> AttributeObject::Factory(const Class* klass)
{
    return Ref<Object>(New<AttributeObject>(klass).Get());
}

// ---- MemberInfo ---------------------------------------------------------------------------
Ref<String> MemberInfo::get_Name() const
{
    return String::NewUTF8(Name());
}

Ref<TypeObject> MemberInfo::get_DeclaringType() const
{
    return TypeObject::Of(Owner());
}

const MemberInfo* MemberInfo::InheritedFrom(Ref<Object>&) const
{
    return nullptr;
}

Ref<Array> MemberInfo::GetCustomAttributesOfType(const TypeObject* type, bool inherit) const
{
    Class* filter = type != nullptr ? type->GetTypeClass() : nullptr;
    Vector<Ref<Object>> found;
    Ref<Object> holder;
    const MemberInfo* member = this;
    // The member's own list, then (with inherit) the overridden method's.
    while (member != nullptr)
    {
        Vector<Class*>* classes = member->AttributeClasses();
        Vector<Object*>* objects = member->AttributeObjects();
        for (size_t i = 0; i < classes->size(); ++i)
        {
            if (filter != nullptr && !(*classes)[i]->IsSubclassOf(filter, true))
                continue;
            if (Object* o = GetAttributeInstance(*classes, *objects, i))
                found.push_back(Ref<Object>(o));
        }
        if (!inherit)
            break;
        Ref<Object> next;
        member = member->InheritedFrom(next);
        holder = next;
    }
    return reflection_detail::ToArray(filter != nullptr ? filter : Corlib().object, found);
}

Ref<Array> MemberInfo::GetCustomAttributes(bool inherit) const
{
    return GetCustomAttributesOfType(nullptr, inherit);
}

bool MemberInfo::IsDefined(const TypeObject* type, bool inherit) const
{
    if (type == nullptr)
        Raise(NewArgumentNullException("attributeType"));
    return GetCustomAttributesOfType(type, inherit)->GetLength() != 0;
}

// The class-level attributes through System.Type (own, then the bases' with inherit).
Ref<Array> TypeGetCustomAttributes(const TypeObject* type, const TypeObject* filterType, bool inherit)
{
    Class* filter = filterType != nullptr ? filterType->GetTypeClass() : nullptr;
    Vector<Ref<Object>> found;
    for (Class* c = reflection_detail::ClassOfType(type); c != nullptr; c = inherit ? c->parent : nullptr)
        for (size_t i = 0; i < c->attributes.size(); ++i)
        {
            if (filter != nullptr && !c->attributes[i]->IsSubclassOf(filter, true))
                continue;
            if (Object* o = GetAttributeInstance(c->attributes, c->attributeObjects, i))
                found.push_back(Ref<Object>(o));
        }
    return reflection_detail::ToArray(filter != nullptr ? filter : Corlib().object, found);
}

Object* FindClassAttribute(Class* klass, const Class* attribute, bool inherit)
{
    for (Class* c = klass; c != nullptr; c = inherit ? c->parent : nullptr)
        for (size_t i = 0; i < c->attributes.size(); ++i)
            if (attribute == nullptr || c->attributes[i]->IsSubclassOf(attribute, true))
                if (Object* o = GetAttributeInstance(c->attributes, c->attributeObjects, i))
                    return o;
    return nullptr;
}

// ---- FieldInfo ----------------------------------------------------------------------------
Ref<TypeObject> FieldInfo::get_FieldType() const
{
    return TypeObject::Of(m_Field->type);
}

void* FieldInfo::Address(Object* target) const
{
    if (m_Field->IsStatic())
        return m_Field->staticAddress;
    if (target == nullptr)
        RaiseException("System.Reflection", "TargetException", "Non-static field requires a target.");
    Class* owner = m_Field->parent;
    if (!reflection_detail::IsAssignable(owner, target->GetClass()))
        RaiseException("System", "ArgumentException", ("Field '" + std::string(m_Field->name) +
                                                         "' defined on type '" + reflection_detail::NameOf(owner) +
                                                         "' is not a field on the target object which is of type '" +
                                                         reflection_detail::NameOf(target->GetClass()) + "'.")
                                                            .c_str());
    // Offsets count the header for objects and boxed values alike.
    return reinterpret_cast<char*>(target) + m_Field->offset;
}

Ref<Object> FieldInfo::GetValue(Object* target) const
{
    void* p = Address(target);
    if (p == nullptr || m_Field->type == nullptr)
        return nullptr;
    if (!m_Field->type->IsValueType())
        return Ref<Object>(*static_cast<Object**>(p));
    return Ref<Object>(BoxedValue::New(m_Field->type, p).Get());
}

void FieldInfo::SetValue(Object* target, Object* value) const
{
    if ((m_Field->flags & kFieldLiteral) != 0)
        RaiseException("System", "FieldAccessException", "Cannot set a constant field.");
    void* p = Address(target);
    if (p == nullptr)
        return;
    Class* type = m_Field->type;
    uint64_t slot[8] = {};
    void* out = nullptr;
    if (type != nullptr && type->IsValueType() && type->instanceSize > int32_t(sizeof(slot)))
    {
        // Large values: only the exact class.
        if (value != nullptr && value->GetClass() != type)
            reflection_detail::RaiseCannotConvert(value, type);
        if (value == nullptr)
            ClearValues(type, p, 1);
        else
            CopyValues(type, p, ValueAddress(value), 1);
        return;
    }
    if (!BindArgument(type, value, slot, out))
        reflection_detail::RaiseCannotConvert(value, type);
    if (type == nullptr || !type->IsValueType())
    {
        Object*& ref = *static_cast<Object**>(p);
        if (value != nullptr)
            value->AddRef();
        Object* old = ref;
        ref = value;
        if (old != nullptr)
            old->Release();
    }
    else
        CopyValues(type, p, out, 1); // `out` borrows from `value`, which the caller holds
}

// ---- parameters, methods, constructors ----------------------------------------------------
Ref<String> ParameterInfo::get_Name() const
{
    std::string name = "arg" + std::to_string(m_Position);
    return String::NewUTF8(name.c_str());
}

Ref<Array> MethodBase::GetParameters() const
{
    Vector<Ref<ParameterInfo>> params;
    if (m_Method != nullptr)
        for (int i = 0; i < m_Method->GetParamCount(); ++i)
            params.push_back(New<ParameterInfo>(m_Method->parameters[size_t(i)], i));
    return reflection_detail::ToArray(ParameterInfo::StaticClass(), params);
}

Ref<Object> MethodBase::Invoke(Object* target, Array* arguments) const
{
    if (m_Method == nullptr)
        return nullptr;
    return reflection_detail::InvokeBound(m_Method, target, arguments, false);
}

const MemberInfo* MethodInfo::InheritedFrom(Ref<Object>& holder) const
{
    // The overridden method: the same name and parameters in a base class.
    for (const Class* c = m_Method->owner != nullptr ? m_Method->owner->parent : nullptr; c != nullptr; c = c->parent)
        for (Method* m : c->methods)
            if (!m->IsStatic() && std::strcmp(m->name, m_Method->name) == 0 && m->parameters == m_Method->parameters)
            {
                Ref<MethodInfo> info = New<MethodInfo>(m);
                holder = Ref<Object>(info.Get());
                return info.Get();
            }
    return nullptr;
}

Vector<Class*>* ConstructorInfo::AttributeClasses() const
{
    return m_Method != nullptr ? &m_Method->attributes : &reflection_detail::gNoClasses;
}

Vector<Object*>* ConstructorInfo::AttributeObjects() const
{
    return m_Method != nullptr ? &m_Method->attributeObjects : &reflection_detail::gNoObjects;
}

Ref<Object> ConstructorInfo::Invoke(Array* arguments) const
{
    if (m_Owner->IsAbstract())
        RaiseException("System", "MemberAccessException", "Cannot create an abstract class.");
    if (m_Method == nullptr)
    {
        if (arguments != nullptr && arguments->GetLength() != 0)
            RaiseException("System.Reflection", "TargetParameterCountException", "Parameter count mismatch.");
        return m_Owner->factory != nullptr ? m_Owner->factory(m_Owner)
                                           : Ref<Object>(BoxedValue::New(m_Owner, nullptr).Get());
    }
    return reflection_detail::InvokeBound(m_Method, nullptr, arguments, true);
}

// ---- properties ---------------------------------------------------------------------------
Ref<TypeObject> PropertyInfo::get_PropertyType() const
{
    if (m_Getter != nullptr)
        return TypeObject::Of(m_Getter->returnType);
    return m_Setter != nullptr && !m_Setter->parameters.empty() ? TypeObject::Of(m_Setter->parameters.back()) : nullptr;
}

Ref<MethodInfo> PropertyInfo::GetGetMethod() const
{
    return m_Getter != nullptr ? New<MethodInfo>(m_Getter) : nullptr;
}

Ref<MethodInfo> PropertyInfo::GetSetMethod() const
{
    return m_Setter != nullptr ? New<MethodInfo>(m_Setter) : nullptr;
}

Ref<Array> PropertyInfo::GetIndexParameters() const
{
    Vector<Ref<ParameterInfo>> params;
    if (m_Getter != nullptr)
        for (int i = 0; i < m_Getter->GetParamCount(); ++i)
            params.push_back(New<ParameterInfo>(m_Getter->parameters[size_t(i)], i));
    else if (m_Setter != nullptr)
        for (int i = 0; i + 1 < m_Setter->GetParamCount(); ++i)
            params.push_back(New<ParameterInfo>(m_Setter->parameters[size_t(i)], i));
    return reflection_detail::ToArray(ParameterInfo::StaticClass(), params);
}

Vector<Class*>* PropertyInfo::AttributeClasses() const
{
    return &reflection_detail::gNoClasses;
}

Vector<Object*>* PropertyInfo::AttributeObjects() const
{
    return &reflection_detail::gNoObjects;
}

Ref<Object> PropertyInfo::GetValue(Object* target, Array* index) const
{
    if (m_Getter == nullptr)
        RaiseException("System", "ArgumentException", "Property get method not found.");
    return reflection_detail::InvokeBound(m_Getter, target, index, false);
}

void PropertyInfo::SetValue(Object* target, Object* value, Array* index) const
{
    if (m_Setter == nullptr)
        RaiseException("System", "ArgumentException", "Property set method not found.");
    int count = index != nullptr ? int(index->GetLength()) : 0;
    Ref<Array> args = Array::New(Corlib().object, uint64_t(count + 1));
    if (!args)
        RaiseException("System", "OutOfMemoryException", nullptr);
    for (int i = 0; i < count; ++i)
        args->SetRef(i, index->GetRef(i));
    args->SetRef(count, value);
    reflection_detail::InvokeBound(m_Setter, target, args.Get(), false);
}

// ---- look-ups -----------------------------------------------------------------------------
Ref<FieldInfo> TypeGetField(const TypeObject* type, const String* name, int32_t flags)
{
    using namespace reflection_detail;
    Class* klass = ClassOfType(type);
    CheckName(name);
    std::string wanted = Utf8(name);
    int depth = 0;
    for (const Class* c = klass; c != nullptr; c = c->parent, ++depth)
        for (Field* f : c->fields)
            if (NameMatches(f->name, wanted.c_str(), flags) &&
                Selected(f->IsStatic(), Access(f->flags) == kFieldPublic, Access(f->flags) == kFieldPrivate, depth, flags))
                return New<FieldInfo>(f);
    return nullptr;
}

Ref<Array> TypeGetFields(const TypeObject* type, int32_t flags)
{
    using namespace reflection_detail;
    Vector<Ref<FieldInfo>> found;
    int depth = 0;
    for (const Class* c = ClassOfType(type); c != nullptr; c = c->parent, ++depth)
        for (Field* f : c->fields)
            if (Selected(f->IsStatic(), Access(f->flags) == kFieldPublic, Access(f->flags) == kFieldPrivate, depth, flags))
                found.push_back(New<FieldInfo>(f));
    return ToArray(FieldInfo::StaticClass(), found);
}

Ref<MethodInfo> TypeGetMethod(const TypeObject* type, const String* name, int32_t flags, const Array* types)
{
    using namespace reflection_detail;
    Class* klass = ClassOfType(type);
    CheckName(name);
    std::string wanted = Utf8(name);
    Method* match = nullptr;
    for (Method* m : CollectMethods(klass, flags, false))
    {
        if (!NameMatches(m->name, wanted.c_str(), flags) || !TypesMatch(m, types))
            continue;
        if (match != nullptr)
        {
            if (types != nullptr)
                break; // exact types: the most derived
            RaiseException("System.Reflection", "AmbiguousMatchException", "Ambiguous match found.");
        }
        match = m;
    }
    return match != nullptr ? New<MethodInfo>(match) : nullptr;
}

Ref<Array> TypeGetMethods(const TypeObject* type, int32_t flags)
{
    Vector<Ref<MethodInfo>> found;
    for (Method* m : reflection_detail::CollectMethods(reflection_detail::ClassOfType(type), flags, false))
        found.push_back(New<MethodInfo>(m));
    return reflection_detail::ToArray(MethodInfo::StaticClass(), found);
}

Ref<PropertyInfo> TypeGetProperty(const TypeObject* type, const String* name, int32_t flags)
{
    using namespace reflection_detail;
    Class* klass = ClassOfType(type);
    CheckName(name);
    std::string wanted = Utf8(name);
    for (const PropertyRecord& p : CollectProperties(klass, flags))
        if (NameMatches(p.name, wanted.c_str(), flags))
            return New<PropertyInfo>(p.owner, p.name, p.getter, p.setter);
    return nullptr;
}

Ref<Array> TypeGetProperties(const TypeObject* type, int32_t flags)
{
    using namespace reflection_detail;
    Vector<Ref<PropertyInfo>> found;
    for (const PropertyRecord& p : CollectProperties(ClassOfType(type), flags))
        found.push_back(New<PropertyInfo>(p.owner, p.name, p.getter, p.setter));
    return ToArray(PropertyInfo::StaticClass(), found);
}

Ref<Array> TypeGetConstructors(const TypeObject* type, int32_t flags)
{
    using namespace reflection_detail;
    Class* klass = ClassOfType(type);
    Vector<Ref<ConstructorInfo>> found;
    for (Method* m : CollectMethods(klass, flags, true))
        found.push_back(New<ConstructorInfo>(klass, m));
    // A default constructor made from the factory when none is registered.
    if (found.empty() && (flags & kBindingInstance) && (flags & kBindingPublic) && !klass->IsAbstract() &&
        (klass->factory != nullptr || klass->IsValueType()))
        found.push_back(New<ConstructorInfo>(klass, nullptr));
    return ToArray(ConstructorInfo::StaticClass(), found);
}

Ref<ConstructorInfo> TypeGetConstructor(const TypeObject* type, const Array* types, int32_t flags)
{
    using namespace reflection_detail;
    if (types == nullptr)
        Raise(NewArgumentNullException("types"));
    Class* klass = ClassOfType(type);
    for (Method* m : CollectMethods(klass, flags, true))
        if (TypesMatch(m, types))
            return New<ConstructorInfo>(klass, m);
    if (types->GetLength() == 0 && (flags & kBindingInstance) && (flags & kBindingPublic) && !klass->IsAbstract())
    {
        bool anyRegistered = !CollectMethods(klass, kBindingInstance | kBindingPublic | kBindingNonPublic, true).empty();
        if (!anyRegistered && (klass->factory != nullptr || klass->IsValueType()))
            return New<ConstructorInfo>(klass, nullptr);
    }
    return nullptr;
}

// ---- Activator ----------------------------------------------------------------------------
Ref<Object> CreateInstanceOf(Class* klass, Object* const* arguments, int32_t count)
{
    using namespace reflection_detail;
    if (klass == nullptr)
        Raise(NewArgumentNullException("type"));
    if (klass->IsGeneric())
        RaiseIn("System", "ArgumentException",
                "Cannot create an instance of " + NameOf(klass) + " because Type.ContainsGenericParameters is true.");
    if (klass->IsAbstract())
        RaiseException("System", "MissingMethodException", "Cannot create an abstract class.");
    Ref<Array> args = Array::New(Corlib().object, uint64_t(count));
    for (int32_t i = 0; i < count; ++i)
        args->SetRef(i, arguments[i]);
    bool anyRegistered = false;
    for (Method* m : klass->methods)
    {
        if (std::strcmp(m->name, ".ctor") != 0 || Access(m->flags) != kMethodPublic)
            continue;
        anyRegistered = true;
        if (m->GetParamCount() != count)
            continue;
        bool binds = true;
        for (int32_t i = 0; i < count && binds; ++i)
        {
            uint64_t slot[8] = {};
            void* out = nullptr;
            Class* p = m->parameters[size_t(i)];
            binds = (p == nullptr || !p->IsValueType() || p->instanceSize <= int32_t(sizeof(slot))) &&
                    BindArgument(p, arguments[i], slot, out);
        }
        if (binds)
            return InvokeBound(m, nullptr, args.Get(), true);
    }
    if (count == 0 && !anyRegistered)
    {
        if (klass->factory != nullptr)
            return klass->factory(klass);
        if (klass->IsValueType())
            return Ref<Object>(BoxedValue::New(klass, nullptr).Get());
    }
    RaiseIn("System", "MissingMethodException", "Constructor on type '" + NameOf(klass) + "' not found.");
}

Ref<Object> ActivatorCreateInstance(const TypeObject* type, const Array* arguments)
{
    Class* klass = reflection_detail::ClassOfType(type);
    int32_t count = arguments != nullptr ? int32_t(arguments->GetLength()) : 0;
    Vector<Object*> args;
    for (int32_t i = 0; i < count; ++i)
        args.push_back(arguments->GetRef(i));
    return CreateInstanceOf(klass, args.data(), count);
}

// ---- Convert ------------------------------------------------------------------------------
namespace reflection_detail
{
struct Range
{
    double min, max;
};
Range RangeOf(TypeCode c)
{
    switch (c)
    {
    case kTypeI1: return {-128.0, 127.0};
    case kTypeU1: return {0.0, 255.0};
    case kTypeI2: return {-32768.0, 32767.0};
    case kTypeU2: case kTypeChar: return {0.0, 65535.0};
    case kTypeI4: return {-2147483648.0, 2147483647.0};
    case kTypeU4: return {0.0, 4294967295.0};
    case kTypeI8: return {-9223372036854775808.0, 9223372036854775807.0};
    default: return {0.0, 18446744073709551615.0};
    }
}

[[noreturn]] void RaiseInvalidCast(const Class* from, const Class* to)
{
    RaiseIn("System", "InvalidCastException", "Invalid cast from '" + NameOf(from) + "' to '" + NameOf(to) + "'.");
}

Ref<Object> ConvertPrimitive(const Class* fromClass, const void* value, Class* target)
{
    TypeCode from = fromClass->typeCode;
    TypeCode to = target->typeCode;
    uint64_t out[2] = {};
    if (to == kTypeBoolean)
    {
        if (from == kTypeChar)
            RaiseInvalidCast(fromClass, target);
        uint8_t b = IsFloatCode(from) ? ReadDouble(from, value) != 0 : ReadSigned(from, value) != 0;
        std::memcpy(out, &b, 1);
        return Ref<Object>(BoxedValue::New(target, out).Get());
    }
    if (from == kTypeBoolean)
    {
        if (to == kTypeChar)
            RaiseInvalidCast(fromClass, target);
        uint8_t b = *static_cast<const uint8_t*>(value) != 0;
        WriteValue(to, kTypeU1, &b, out);
        return Ref<Object>(BoxedValue::New(target, out).Get());
    }
    if ((from == kTypeChar && IsFloatCode(to)) || (IsFloatCode(from) && to == kTypeChar))
        RaiseInvalidCast(fromClass, target);
    if (IsFloatCode(to))
    {
        WriteValue(to, from, value, out);
        return Ref<Object>(BoxedValue::New(target, out).Get());
    }
    // To an integer: floats round half to even; every source is range-checked.
    Range r = RangeOf(to);
    if (IsFloatCode(from))
    {
        double d = std::nearbyint(ReadDouble(from, value));
        if (!(d >= r.min && d <= r.max) || (to == kTypeI8 && d >= 9223372036854775808.0) ||
            (to == kTypeU8 && d >= 18446744073709551616.0))
            RaiseOverflowException(target->name);
        if (to == kTypeU8)
            WriteInteger(to, uint64_t(d), out);
        else
            WriteInteger(to, uint64_t(int64_t(d)), out);
        return Ref<Object>(BoxedValue::New(target, out).Get());
    }
    bool fromUnsigned64 = from == kTypeU8 || from == kTypeU;
    uint64_t bits = fromUnsigned64 ? *static_cast<const uint64_t*>(value) : uint64_t(ReadSigned(from, value));
    bool negative = !fromUnsigned64 && int64_t(bits) < 0;
    bool fits;
    if (negative)
        fits = IsSignedCode(to) && double(int64_t(bits)) >= r.min;
    else if (fromUnsigned64 && bits > uint64_t(INT64_MAX))
        fits = to == kTypeU8 || to == kTypeU;
    else
        fits = double(int64_t(bits)) <= r.max;
    if (!fits)
        RaiseOverflowException(target->name);
    WriteInteger(to, bits, out);
    return Ref<Object>(BoxedValue::New(target, out).Get());
}

Ref<Object> ParseTo(const String* text, Class* target)
{
    std::u16string_view v = ViewOf(text);
    uint64_t out[2] = {};
    TypeCode to = target->typeCode;
    switch (to)
    {
    case kTypeBoolean:
    {
        uint8_t b = ParseBoolean(v);
        std::memcpy(out, &b, 1);
        break;
    }
    case kTypeChar:
    {
        if (v.size() != 1)
            RaiseFormatException("String must be exactly one character long.");
        char16_t c = v[0];
        std::memcpy(out, &c, 2);
        break;
    }
    case kTypeR4:
    {
        float f = ParseSingle(v);
        std::memcpy(out, &f, 4);
        break;
    }
    case kTypeR8:
    {
        double d = ParseDouble(v);
        std::memcpy(out, &d, 8);
        break;
    }
    case kTypeU8: case kTypeU: *out = ParseUnsigned(v, UINT64_MAX, target->name); break;
    case kTypeU1: case kTypeU2: case kTypeU4:
        WriteInteger(to, ParseUnsigned(v, uint64_t(RangeOf(to).max), target->name), out);
        break;
    default:
    {
        Range r = RangeOf(to);
        int64_t mn = to == kTypeI8 || to == kTypeI ? INT64_MIN : int64_t(r.min);
        int64_t mx = to == kTypeI8 || to == kTypeI ? INT64_MAX : int64_t(r.max);
        WriteInteger(to, uint64_t(ParseSigned(v, mn, mx, target->name)), out);
        break;
    }
    }
    return Ref<Object>(BoxedValue::New(target, out).Get());
}
} // namespace reflection_detail

Ref<Object> ChangeTypeToClass(Object* value, Class* target)
{
    using namespace reflection_detail;
    if (target == nullptr)
        Raise(NewArgumentNullException("conversionType"));
    if (value == nullptr)
    {
        if (target->IsValueType())
            RaiseException("System", "InvalidCastException", "Null object cannot be converted to a value type.");
        return nullptr;
    }
    Class* from = value->GetClass();
    if (from == target || (!target->IsValueType() && IsAssignable(target, from)))
        return Ref<Object>(value);
    bool fromPrimitive = IsPrimitiveCode(from->typeCode) && from->IsValueType() && !from->IsEnum();
    bool fromString = from == Corlib().string;
    if (!fromPrimitive && !fromString && !from->IsEnum())
        RaiseException("System", "InvalidCastException", "Object must implement IConvertible.");
    if (target == Corlib().string)
        return Ref<Object>(value->ToString().Get());
    bool toPrimitive = IsPrimitiveCode(target->typeCode) && target->IsValueType() && !target->IsEnum() &&
                       target->typeCode != kTypeI && target->typeCode != kTypeU;
    if (!toPrimitive)
        RaiseInvalidCast(from, target);
    if (fromString)
        return ParseTo(static_cast<String*>(value), target);
    const Class* source = from->IsEnum() ? PrimitiveOf(from) : from;
    return ConvertPrimitive(source, ValueAddress(value), target);
}

Ref<Object> ConvertChangeType(Object* value, const TypeObject* type)
{
    if (type == nullptr)
        Raise(NewArgumentNullException("conversionType"));
    return ChangeTypeToClass(value, type->GetTypeClass());
}

// ---- registration -------------------------------------------------------------------------
namespace reflection_detail
{
Ref<FieldInfo> GetField1(TypeObject* t, String* name) { return TypeGetField(t, name); }
Ref<FieldInfo> GetField2(TypeObject* t, String* name, int32_t flags) { return TypeGetField(t, name, flags); }
Ref<Array> GetFields0(TypeObject* t) { return TypeGetFields(t); }
Ref<Array> GetFields1(TypeObject* t, int32_t flags) { return TypeGetFields(t, flags); }
Ref<MethodInfo> GetMethod1(TypeObject* t, String* name) { return TypeGetMethod(t, name); }
Ref<MethodInfo> GetMethod2(TypeObject* t, String* name, int32_t flags) { return TypeGetMethod(t, name, flags); }
Ref<MethodInfo> GetMethodTypes(TypeObject* t, String* name, Array* types)
{
    if (types == nullptr)
        Raise(NewArgumentNullException("types"));
    return TypeGetMethod(t, name, kBindingDefaultLookup, types);
}
// The binder and parameter modifiers are not emulated: answered as absent.
Ref<MethodInfo> GetMethodFull(TypeObject* t, String* name, int32_t flags, Object*, Array* types, Array*)
{
    if (types == nullptr)
        Raise(NewArgumentNullException("types"));
    return TypeGetMethod(t, name, flags, types);
}
Ref<Array> GetMethods0(TypeObject* t) { return TypeGetMethods(t); }
Ref<Array> GetMethods1(TypeObject* t, int32_t flags) { return TypeGetMethods(t, flags); }
Ref<PropertyInfo> GetProperty1(TypeObject* t, String* name) { return TypeGetProperty(t, name); }
Ref<PropertyInfo> GetProperty2(TypeObject* t, String* name, int32_t flags) { return TypeGetProperty(t, name, flags); }
Ref<Array> GetProperties0(TypeObject* t) { return TypeGetProperties(t); }
Ref<Array> GetProperties1(TypeObject* t, int32_t flags) { return TypeGetProperties(t, flags); }
Ref<ConstructorInfo> GetConstructor1(TypeObject* t, Array* types) { return TypeGetConstructor(t, types); }
Ref<Array> GetConstructors0(TypeObject* t) { return TypeGetConstructors(t); }
Ref<Array> GetConstructors1(TypeObject* t, int32_t flags) { return TypeGetConstructors(t, flags); }
Ref<Array> TypeAttributes1(TypeObject* t, bool inherit) { return TypeGetCustomAttributes(t, nullptr, inherit); }
Ref<Array> TypeAttributes2(TypeObject* t, TypeObject* filter, bool inherit)
{
    if (filter == nullptr)
        Raise(NewArgumentNullException("attributeType"));
    return TypeGetCustomAttributes(t, filter, inherit);
}
bool TypeIsDefined(TypeObject* t, TypeObject* filter, bool inherit)
{
    if (filter == nullptr)
        Raise(NewArgumentNullException("attributeType"));
    return TypeGetCustomAttributes(t, filter, inherit)->GetLength() != 0;
}
Ref<Object> CreateInstance1(TypeObject* t) { return ActivatorCreateInstance(t, nullptr); }
Ref<Object> CreateInstance2(TypeObject* t, Array* args) { return ActivatorCreateInstance(t, args); }
Ref<Object> FieldGet(FieldInfo* f, Object* target) { return f->GetValue(target); }
Ref<Object> PropertyGet(PropertyInfo* p, Object* target, Array* index) { return p->GetValue(target, index); }
Ref<Object> MethodInvoke(MethodBase* m, Object* target, Array* args) { return m->Invoke(target, args); }

template <typename T>
T ConvertTo(Object* value)
{
    if (value == nullptr)
        return T();
    Ref<Object> r = ChangeTypeToClass(value, ClassOf<T>());
    return Unbox<T>(r.Get());
}
Ref<String> ConvertToString(Object* value)
{
    return value != nullptr ? value->ToString() : String::NewUTF16(u"", 0);
}

const int32_t kBindingValues[] = {0, 1, 2, 4, 8, 16, 32, 64};
const char* const kBindingNames[] = {"Default",  "IgnoreCase", "DeclaredOnly", "Instance",
                                     "Static",   "Public",     "NonPublic",    "FlattenHierarchy"};
} // namespace reflection_detail

void RegisterCorlibReflection(Image& image)
{
    using namespace reflection_detail;
    const CorlibClasses& k = Corlib();
    // Attribute classes registered by record only get the generic attribute object.
    k.attribute->factory = &AttributeObject::Factory;
    Class* flagsAttribute = CreateClass(&image, "System", "FlagsAttribute");
    flagsAttribute->parent = k.attribute;

    Class* bindingFlags = ClassBuilder<BindingFlags>(image, "System.Reflection", "BindingFlags").Attribute(flagsAttribute);
    for (size_t i = 0; i < sizeof(kBindingValues) / sizeof(kBindingValues[0]); ++i)
    {
        Field* f = CreateField(bindingFlags, kBindingNames[i], bindingFlags, 0, kFieldPublic | kFieldStatic | kFieldLiteral);
        f->staticAddress = const_cast<int32_t*>(&kBindingValues[i]);
    }

    Class* member = CreateClass(&image, "System.Reflection", "MemberInfo");
    member->parent = k.object;
    member->flags |= kClassAbstract;
    AddMethod(member, "get_Name", &MemberInfo::get_Name);
    AddMethod(member, "get_DeclaringType", &MemberInfo::get_DeclaringType);
    AddMethod(member, "GetCustomAttributes", &MemberInfo::GetCustomAttributes);
    AddMethod(member, "GetCustomAttributes", &MemberInfo::GetCustomAttributesOfType);
    AddMethod(member, "IsDefined", &MemberInfo::IsDefined);
    k.type->parent = member;

    ClassBuilder<FieldInfo>(image, "System.Reflection", "FieldInfo")
        .Parent(member)
        .Method("get_FieldType", &FieldInfo::get_FieldType)
        .Method("get_IsStatic", &FieldInfo::get_IsStatic)
        .Method("get_IsPublic", &FieldInfo::get_IsPublic)
        .Method("get_IsPrivate", &FieldInfo::get_IsPrivate)
        .Method("get_IsInitOnly", &FieldInfo::get_IsInitOnly)
        .Method("get_IsLiteral", &FieldInfo::get_IsLiteral)
        .Method("get_IsNotSerialized", &FieldInfo::get_IsNotSerialized)
        .SelfMethod("GetValue", &FieldGet)
        .Method("SetValue", &FieldInfo::SetValue);
    ClassBuilder<ParameterInfo>(image, "System.Reflection", "ParameterInfo")
        .Method("get_ParameterType", &ParameterInfo::get_ParameterType)
        .Method("get_Position", &ParameterInfo::get_Position)
        .Method("get_Name", &ParameterInfo::get_Name);
    Class* methodBase = CreateClass(&image, "System.Reflection", "MethodBase");
    methodBase->parent = member;
    methodBase->flags |= kClassAbstract;
    AddMethod(methodBase, "get_IsStatic", &MethodBase::get_IsStatic);
    AddMethod(methodBase, "get_IsPublic", &MethodBase::get_IsPublic);
    AddMethod(methodBase, "get_IsPrivate", &MethodBase::get_IsPrivate);
    AddMethod(methodBase, "get_IsVirtual", &MethodBase::get_IsVirtual);
    AddMethod(methodBase, "get_IsAbstract", &MethodBase::get_IsAbstract);
    AddMethod(methodBase, "GetParameters", &MethodBase::GetParameters);
    AddSelfMethod(methodBase, "Invoke", &MethodInvoke, kMethodPublic | kMethodVirtual);
    ClassBuilder<MethodInfo>(image, "System.Reflection", "MethodInfo")
        .Parent(methodBase)
        .Method("get_ReturnType", &MethodInfo::get_ReturnType);
    ClassBuilder<ConstructorInfo>(image, "System.Reflection", "ConstructorInfo")
        .Parent(methodBase)
        .Method("Invoke", static_cast<Ref<Object> (ConstructorInfo::*)(Array*) const>(&ConstructorInfo::Invoke));
    ClassBuilder<PropertyInfo>(image, "System.Reflection", "PropertyInfo")
        .Parent(member)
        .Method("get_PropertyType", &PropertyInfo::get_PropertyType)
        .Method("get_CanRead", &PropertyInfo::get_CanRead)
        .Method("get_CanWrite", &PropertyInfo::get_CanWrite)
        .Method("GetGetMethod", &PropertyInfo::GetGetMethod)
        .Method("GetSetMethod", &PropertyInfo::GetSetMethod)
        .Method("GetIndexParameters", &PropertyInfo::GetIndexParameters)
        .SelfMethod("GetValue", &PropertyGet)
        .Method("SetValue", &PropertyInfo::SetValue);

    Class* t = k.type;
    AddSelfMethod(t, "GetField", &GetField1);
    AddSelfMethod(t, "GetField", &GetField2);
    AddSelfMethod(t, "GetFields", &GetFields0);
    AddSelfMethod(t, "GetFields", &GetFields1);
    AddSelfMethod(t, "GetMethod", &GetMethod1);
    AddSelfMethod(t, "GetMethod", &GetMethod2);
    AddSelfMethod(t, "GetMethod", &GetMethodTypes);
    AddSelfMethod(t, "GetMethod", &GetMethodFull);
    AddSelfMethod(t, "GetMethods", &GetMethods0);
    AddSelfMethod(t, "GetMethods", &GetMethods1);
    AddSelfMethod(t, "GetProperty", &GetProperty1);
    AddSelfMethod(t, "GetProperty", &GetProperty2);
    AddSelfMethod(t, "GetProperties", &GetProperties0);
    AddSelfMethod(t, "GetProperties", &GetProperties1);
    AddSelfMethod(t, "GetConstructor", &GetConstructor1);
    AddSelfMethod(t, "GetConstructors", &GetConstructors0);
    AddSelfMethod(t, "GetConstructors", &GetConstructors1);
    AddSelfMethod(t, "GetCustomAttributes", &TypeAttributes1);
    AddSelfMethod(t, "GetCustomAttributes", &TypeAttributes2);
    AddSelfMethod(t, "IsDefined", &TypeIsDefined);
}

void RegisterCorlibActivatorAndConvert(Image& image)
{
    using namespace reflection_detail;
    Class* activator = CreateClass(&image, "System", "Activator");
    activator->parent = Corlib().object;
    activator->flags |= kClassAbstract | kClassSealed;
    AddMethod(activator, "CreateInstance", &CreateInstance1, kMethodPublic | kMethodStatic);
    AddMethod(activator, "CreateInstance", &CreateInstance2, kMethodPublic | kMethodStatic);

    Class* convert = CreateClass(&image, "System", "Convert");
    convert->parent = Corlib().object;
    convert->flags |= kClassAbstract | kClassSealed;
    AddMethod(convert, "ChangeType", &ConvertChangeType, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToBoolean", &ConvertTo<bool>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToChar", &ConvertTo<char16_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToByte", &ConvertTo<uint8_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToInt16", &ConvertTo<int16_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToInt32", &ConvertTo<int32_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToInt64", &ConvertTo<int64_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToUInt32", &ConvertTo<uint32_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToUInt64", &ConvertTo<uint64_t>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToSingle", &ConvertTo<float>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToDouble", &ConvertTo<double>, kMethodPublic | kMethodStatic);
    AddMethod(convert, "ToString", &ConvertToString, kMethodPublic | kMethodStatic);
}
} // namespace managed

// System.Type over the class registry (names, relations, generic construction, look-up by
// qualified name), System.Enum and System.Array's static members.
#include <cstring>
#include <strings.h>
#include <string>
#include <string_view>
#include "engine/core/memory/MemoryMacros.h"
#include "platform/managed/Boxed.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace managed
{
namespace typeobject_detail
{
const char kCorlibIdentity[] = "Version=2.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089";
const char kAssemblyIdentity[] = "Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// "mscorlib.dll" -> "mscorlib".
std::string AssemblySimpleName(const Image* image)
{
    std::string name = image != nullptr ? image->name : "";
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return name;
}

std::string AssemblyDisplayName(const Class* c)
{
    std::string name = AssemblySimpleName(c->image);
    name += ", ";
    name += c->image == GetCorlib() ? kCorlibIdentity : kAssemblyIdentity;
    return name;
}

void AppendFullName(std::string& out, const Class* c);

void AppendAssemblyQualified(std::string& out, const Class* c)
{
    AppendFullName(out, c);
    out += ", ";
    out += AssemblyDisplayName(c);
}

void AppendFullName(std::string& out, const Class* c)
{
    if (c->kind == kClassKindArray && c->elementClass != nullptr)
    {
        AppendFullName(out, c->elementClass);
        out += "[]";
        return;
    }
    if (c->declaringClass != nullptr)
    {
        AppendFullName(out, c->declaringClass);
        out += '+';
    }
    else if (c->nameSpace[0] != 0)
    {
        out += c->nameSpace;
        out += '.';
    }
    out += c->name;
    if (c->genericDefinition != nullptr && !c->genericArguments.empty())
    {
        out += '[';
        for (size_t i = 0; i < c->genericArguments.size(); ++i)
        {
            if (i != 0)
                out += ',';
            out += '[';
            AppendAssemblyQualified(out, c->genericArguments[i]);
            out += ']';
        }
        out += ']';
    }
}

char* Copy(const std::string& s)
{
    char* out = static_cast<char*>(AllocateMemory(s.size() + 1, 1, kMemManaged, 0, __FILE__, __LINE__));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The first ',' outside brackets, or npos.
size_t TopLevelComma(std::string_view s)
{
    int depth = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] == '[')
            ++depth;
        else if (s[i] == ']')
            --depth;
        else if (s[i] == ',' && depth == 0)
            return i;
    }
    return std::string_view::npos;
}

Class* FindInImage(const Image* image, std::string_view fullName)
{
    // Nested classes: "Outer+Inner" (namespace on the outermost only).
    size_t plus = fullName.find('+');
    std::string_view outerName = fullName.substr(0, plus);
    size_t dot = outerName.rfind('.');
    std::string ns = dot == std::string_view::npos ? std::string() : std::string(outerName.substr(0, dot));
    std::string name(dot == std::string_view::npos ? outerName : outerName.substr(dot + 1));
    Class* c = image->FindClass(ns.c_str(), name.c_str());
    while (c != nullptr && plus != std::string_view::npos)
    {
        fullName.remove_prefix(plus + 1);
        plus = fullName.find('+');
        std::string_view inner = fullName.substr(0, plus);
        Class* found = nullptr;
        for (Class* n : c->nested)
            if (inner == n->name)
                found = n;
        c = found;
    }
    return c;
}

struct FindState
{
    std::string_view fullName;
    std::string_view assembly;
    Class* found;
};

void FindInEveryImage(Image& image, void* user)
{
    FindState* state = static_cast<FindState*>(user);
    if (state->found != nullptr)
        return;
    if (!state->assembly.empty() && AssemblySimpleName(&image) != state->assembly &&
        std::string_view(image.name) != state->assembly)
        return;
    state->found = FindInImage(&image, state->fullName);
}

Class* Resolve(std::string_view text, int depth);

// "Name`2[[A, asm],[B]]" or "Name`1[A]": the definition, then the arguments.
Class* ResolveGeneric(std::string_view typePart, std::string_view assembly, int depth)
{
    size_t open = typePart.find('[');
    Class* def = nullptr;
    {
        FindState state{typePart.substr(0, open), assembly, nullptr};
        if (assembly.empty())
            FindInEveryImage(*GetCorlib(), &state);
        ForEachImage(&FindInEveryImage, &state);
        def = state.found;
    }
    if (def == nullptr || !def->IsGeneric() || typePart.back() != ']')
        return nullptr;
    std::string_view inner = typePart.substr(open + 1, typePart.size() - open - 2);
    Vector<Class*> args;
    while (!inner.empty())
    {
        std::string_view one;
        if (inner.front() == '[')
        {
            int d = 0;
            size_t end = 0;
            for (; end < inner.size(); ++end)
            {
                if (inner[end] == '[')
                    ++d;
                else if (inner[end] == ']' && --d == 0)
                    break;
            }
            if (end >= inner.size())
                return nullptr;
            one = inner.substr(1, end - 1);
            inner.remove_prefix(end + 1);
        }
        else
        {
            size_t comma = TopLevelComma(inner);
            one = inner.substr(0, comma);
            inner.remove_prefix(comma == std::string_view::npos ? inner.size() : comma);
        }
        Class* a = Resolve(one, depth + 1);
        if (a == nullptr)
            return nullptr;
        args.push_back(a);
        inner = Trim(inner);
        if (!inner.empty() && inner.front() == ',')
            inner.remove_prefix(1);
        inner = Trim(inner);
    }
    return MakeGenericInstance(def, args.data(), int(args.size()));
}

Class* Resolve(std::string_view text, int depth)
{
    if (depth > 8)
        return nullptr;
    text = Trim(text);
    size_t comma = TopLevelComma(text);
    std::string_view typePart = Trim(text.substr(0, comma));
    std::string_view assembly;
    if (comma != std::string_view::npos)
    {
        std::string_view rest = text.substr(comma + 1);
        assembly = Trim(rest.substr(0, rest.find(',')));
    }
    if (typePart.empty())
        return nullptr;
    if (typePart.size() > 2 && typePart.substr(typePart.size() - 2) == "[]")
    {
        std::string element(typePart.substr(0, typePart.size() - 2));
        if (!assembly.empty())
            element += ", " + std::string(assembly);
        Class* e = Resolve(element, depth + 1);
        return e != nullptr ? e->GetArrayClass(1) : nullptr;
    }
    if (typePart.find('[') != std::string_view::npos)
        return ResolveGeneric(typePart, assembly, depth);
    FindState state{typePart, assembly, nullptr};
    // Unqualified names look in the core library first, then everywhere.
    if (assembly.empty())
        FindInEveryImage(*GetCorlib(), &state);
    if (state.found == nullptr && !assembly.empty())
        OpenAssembly((std::string(assembly) + ".dll").c_str());
    ForEachImage(&FindInEveryImage, &state);
    return state.found;
}

std::string Utf8(const String* s)
{
    return s != nullptr ? Utf8Of(ViewOf(s)) : std::string();
}

Ref<TypeObject> TypeOf(const Class* c)
{
    return TypeObject::Of(c);
}

Ref<Array> TypeArray(const Vector<Class*>& classes)
{
    Ref<Array> a = Array::New(Corlib().type, classes.size());
    if (!a)
        RaiseException("System", "OutOfMemoryException", nullptr);
    for (size_t i = 0; i < classes.size(); ++i)
        a->SetRef(int64_t(i), classes[i]->GetTypeObject());
    return a;
}

Class* TypeClassOf(const Object* o)
{
    if (o == nullptr)
        return nullptr;
    if (o->GetClass() != Corlib().type)
        RaiseException("System", "ArgumentException", "Type must be a type provided by the runtime.");
    return static_cast<const TypeObject*>(o)->GetTypeClass();
}
} // namespace typeobject_detail

char* GetTypeFullName(const Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    std::string s;
    typeobject_detail::AppendFullName(s, klass);
    return typeobject_detail::Copy(s);
}

char* GetTypeAssemblyQualifiedName(const Class* klass)
{
    if (klass == nullptr)
        return nullptr;
    std::string s;
    typeobject_detail::AppendAssemblyQualified(s, klass);
    return typeobject_detail::Copy(s);
}

Class* FindClassByQualifiedName(const char* name, size_t length)
{
    if (name == nullptr)
        return nullptr;
    return typeobject_detail::Resolve(std::string_view(name, length), 0);
}

// ---- Type ---------------------------------------------------------------------------------
Ref<TypeObject> TypeObject::Of(const Class* klass)
{
    return klass != nullptr ? Ref<TypeObject>(static_cast<TypeObject*>(klass->GetTypeObject())) : nullptr;
}

Ref<String> TypeObject::get_Name() const
{
    if (m_Class->kind == kClassKindArray && m_Class->elementClass != nullptr)
        return NewString(U16(std::string(m_Class->elementClass->name) + "[]"));
    return String::NewUTF8(m_Class->name);
}

Ref<String> TypeObject::get_FullName() const
{
    std::string s;
    typeobject_detail::AppendFullName(s, m_Class);
    return String::NewUTF8(s.c_str(), s.size());
}

Ref<String> TypeObject::get_Namespace() const
{
    const Class* c = m_Class;
    while (c->declaringClass != nullptr)
        c = c->declaringClass;
    return String::NewUTF8(c->nameSpace);
}

Ref<String> TypeObject::get_AssemblyQualifiedName() const
{
    std::string s;
    typeobject_detail::AppendAssemblyQualified(s, m_Class);
    return String::NewUTF8(s.c_str(), s.size());
}

Ref<String> TypeObject::ToString() const
{
    return get_FullName();
}

Ref<TypeObject> TypeObject::get_BaseType() const
{
    return Of(m_Class->parent);
}

bool TypeObject::IsAssignableFrom(const TypeObject* other) const
{
    if (other == nullptr)
        return false;
    const Class* from = other->m_Class;
    if (from == m_Class || from->IsSubclassOf(m_Class, true))
        return true;
    // Interfaces reach Object; arrays of references are covariant.
    if (m_Class == Corlib().object)
        return true;
    if (m_Class->kind == kClassKindArray && from->kind == kClassKindArray && m_Class->elementClass != nullptr &&
        from->elementClass != nullptr && !from->elementClass->IsValueType())
        return Of(m_Class->elementClass)->IsAssignableFrom(Of(from->elementClass).Get());
    return false;
}

bool TypeObject::IsSubclassOf(const TypeObject* other) const
{
    if (other == nullptr)
        Raise(NewArgumentNullException("c"));
    return other->m_Class != m_Class && m_Class->IsSubclassOf(other->m_Class, false);
}

bool TypeObject::IsInstanceOfType(const Object* o) const
{
    return o != nullptr && IsAssignableFrom(Of(o->GetClass()).Get());
}

Ref<Array> TypeObject::GetGenericArguments() const
{
    return typeobject_detail::TypeArray(m_Class->genericArguments);
}

Ref<TypeObject> TypeObject::GetGenericTypeDefinition() const
{
    if (m_Class->IsGeneric())
        return Ref<TypeObject>(const_cast<TypeObject*>(this));
    if (m_Class->genericDefinition == nullptr)
        RaiseException("System", "InvalidOperationException", "Operation is not valid due to the current state of the object.");
    return Of(m_Class->genericDefinition);
}

Ref<TypeObject> TypeObject::MakeGenericType(const Array* arguments) const
{
    if (arguments == nullptr)
        Raise(NewArgumentNullException("typeArguments"));
    if (!m_Class->IsGeneric())
    {
        std::string message = Utf8Of(ViewOf(get_FullName().Get())) + " is not a GenericTypeDefinition. "
                              "MakeGenericType may only be called on a type for which Type.IsGenericTypeDefinition is true.";
        RaiseException("System", "InvalidOperationException", message.c_str());
    }
    if (int64_t(arguments->GetLength()) != m_Class->genericParameterCount)
        RaiseException("System", "ArgumentException",
                       "The number of generic arguments provided doesn't equal the arity of the generic type definition.");
    Vector<Class*> classes;
    for (uint64_t i = 0; i < arguments->GetLength(); ++i)
    {
        Object* t = arguments->GetRef(int64_t(i));
        if (t == nullptr)
            Raise(NewArgumentNullException("typeArguments"));
        classes.push_back(typeobject_detail::TypeClassOf(t));
    }
    Class* made = MakeGenericInstance(m_Class, classes.data(), int(classes.size()));
    if (made == nullptr)
        RaiseException("System", "NotSupportedException",
                       "The generic type was never constructed by the runtime for these arguments.");
    return Of(made);
}

Ref<TypeObject> TypeObject::GetElementType() const
{
    return m_Class->kind == kClassKindArray ? Of(m_Class->elementClass) : nullptr;
}

Ref<TypeObject> TypeObject::MakeArrayType() const
{
    return Of(m_Class->GetArrayClass(1));
}

Ref<Array> TypeObject::GetInterfaces() const
{
    Vector<Class*> all;
    for (const Class* c = m_Class; c != nullptr; c = c->parent)
        for (Class* i : c->interfaces)
        {
            for (const Class* j = i; j != nullptr;)
            {
                bool seen = false;
                for (Class* a : all)
                    seen = seen || a == j;
                if (!seen)
                    all.push_back(const_cast<Class*>(j));
                j = j->interfaces.empty() ? nullptr : j->interfaces[0];
            }
        }
    return typeobject_detail::TypeArray(all);
}

Ref<TypeObject> TypeObject::GetType(const String* name, bool throwOnError)
{
    if (name == nullptr)
        Raise(NewArgumentNullException("typeName"));
    std::string text = typeobject_detail::Utf8(name);
    Class* c = typeobject_detail::Resolve(text, 0);
    if (c == nullptr && throwOnError)
    {
        std::string message = "Could not load type '" + text + "'.";
        RaiseException("System", "TypeLoadException", message.c_str());
    }
    return Of(c);
}

// ---- Enum ---------------------------------------------------------------------------------
namespace typeobject_detail
{
int64_t ReadInteger(const Class* c, const void* p)
{
    switch (c != nullptr ? c->typeCode : kTypeI4)
    {
    case kTypeBoolean: case kTypeU1: return *static_cast<const uint8_t*>(p);
    case kTypeI1: return *static_cast<const int8_t*>(p);
    case kTypeI2: return *static_cast<const int16_t*>(p);
    case kTypeU2: case kTypeChar: return *static_cast<const uint16_t*>(p);
    case kTypeU4: return *static_cast<const uint32_t*>(p);
    case kTypeI8: case kTypeU8: return *static_cast<const int64_t*>(p);
    default: return *static_cast<const int32_t*>(p);
    }
}

Class* Underlying(const Class* enumClass)
{
    return enumClass->elementClass != nullptr ? enumClass->elementClass : Corlib().int32;
}

// The enum's members: its static literal fields, in declaration order.
template <typename F>
void ForEachMember(const Class* enumClass, F&& f)
{
    for (const Field* field : enumClass->fields)
        if (field->IsStatic() && field->staticAddress != nullptr)
            f(field->name, ReadInteger(Underlying(enumClass), field->staticAddress));
}

Class* FlagsAttributeClass()
{
    return GetCorlib()->FindClass("System", "FlagsAttribute");
}

Class* EnumClassOf(const Object* type)
{
    if (type == nullptr)
        Raise(NewArgumentNullException("enumType"));
    Class* c = TypeClassOf(type);
    if (!c->IsEnum())
        RaiseException("System", "ArgumentException", "Type provided must be an Enum.");
    return c;
}

Ref<Object> BoxEnum(Class* enumClass, int64_t value)
{
    return Ref<Object>(BoxedValue::New(enumClass, &value).Get()); // little-endian: the low bytes
}
} // namespace typeobject_detail

Ref<String> FormatEnumValue(const Class* enumClass, const void* value)
{
    using namespace typeobject_detail;
    int64_t v = ReadInteger(Underlying(enumClass), value);
    const char* exact = nullptr;
    ForEachMember(enumClass, [&](const char* name, int64_t m) {
        if (m == v && exact == nullptr)
            exact = name;
    });
    if (exact != nullptr)
        return String::NewUTF8(exact);
    if (enumClass->HasAttribute(FlagsAttributeClass()) && v != 0)
    {
        // Flags: the members that make up the value, largest first in the text's order.
        std::string text;
        int64_t rest = v;
        Vector<std::pair<const char*, int64_t>> members;
        ForEachMember(enumClass, [&](const char* name, int64_t m) { members.push_back({name, m}); });
        Vector<const char*> picked;
        for (size_t i = members.size(); i-- > 0;)
            if (members[i].second != 0 && (rest & members[i].second) == members[i].second)
            {
                picked.push_back(members[i].first);
                rest &= ~members[i].second;
            }
        if (rest == 0)
        {
            for (size_t i = picked.size(); i-- > 0;)
            {
                text += picked[i];
                if (i != 0)
                    text += ", ";
            }
            return String::NewUTF8(text.c_str(), text.size());
        }
    }
    std::string digits = std::to_string(v);
    return String::NewUTF8(digits.c_str(), digits.size());
}

namespace typeobject_detail
{
Ref<Array> EnumGetNames(Object* type)
{
    Class* c = EnumClassOf(type);
    Vector<const char*> names;
    ForEachMember(c, [&](const char* name, int64_t) { names.push_back(name); });
    Ref<Array> a = Array::New(Corlib().string, names.size());
    for (size_t i = 0; i < names.size(); ++i)
        a->SetRef(int64_t(i), String::NewUTF8(names[i]).Get());
    return a;
}

Ref<Array> EnumGetValues(Object* type)
{
    Class* c = EnumClassOf(type);
    Vector<int64_t> values;
    ForEachMember(c, [&](const char*, int64_t v) { values.push_back(v); });
    Ref<Array> a = Array::New(c, values.size());
    for (size_t i = 0; i < values.size(); ++i)
        std::memcpy(a->ElementAddress(int32_t(i), c->instanceSize), &values[i], size_t(c->instanceSize));
    return a;
}

Ref<Object> EnumParse(Object* type, String* value, bool ignoreCase)
{
    Class* c = EnumClassOf(type);
    if (value == nullptr)
        Raise(NewArgumentNullException("value"));
    std::string text(Trim(Utf8(value)));
    if (text.empty())
        RaiseException("System", "ArgumentException", "Must specify valid information for parsing in the string.");
    // A number, or one or more member names separated by commas.
    int64_t number = 0;
    if (TryParseSigned(U16(text), INT64_MIN, INT64_MAX, number))
        return BoxEnum(c, number);
    int64_t total = 0;
    size_t start = 0;
    while (start <= text.size())
    {
        size_t comma = text.find(',', start);
        std::string part(Trim(std::string_view(text).substr(start, comma == std::string::npos ? std::string::npos
                                                                                              : comma - start)));
        bool found = false;
        ForEachMember(c, [&](const char* name, int64_t m) {
            if (found)
                return;
            bool same = ignoreCase ? strcasecmp(name, part.c_str()) == 0 : part == name;
            if (same)
            {
                total |= m;
                found = true;
            }
        });
        if (!found)
        {
            std::string message = "Requested value '" + part + "' was not found.";
            RaiseException("System", "ArgumentException", message.c_str());
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return BoxEnum(c, total);
}

Ref<Object> EnumParseCase(Object* type, String* value)
{
    return EnumParse(type, value, false);
}

bool EnumIsDefined(Object* type, Object* value)
{
    Class* c = EnumClassOf(type);
    if (value == nullptr)
        Raise(NewArgumentNullException("value"));
    if (value->GetClass() == Corlib().string)
    {
        std::string name = Utf8(static_cast<String*>(value));
        bool found = false;
        ForEachMember(c, [&](const char* n, int64_t) { found = found || name == n; });
        return found;
    }
    Class* vc = value->GetClass();
    if (vc != c && vc != Underlying(c))
        RaiseException("System", "ArgumentException",
                       "Object must be the same type as the enum or its underlying type.");
    int64_t v = ReadInteger(vc->IsEnum() ? Underlying(vc) : vc, ValueAddress(value));
    bool found = false;
    ForEachMember(c, [&](const char*, int64_t m) { found = found || m == v; });
    return found;
}

Ref<Object> EnumToObject(Object* type, int64_t value)
{
    return BoxEnum(EnumClassOf(type), value);
}

Ref<TypeObject> EnumGetUnderlyingType(Object* type)
{
    return TypeObject::Of(Underlying(EnumClassOf(type)));
}

bool EnumHasFlag(Object* self, Object* flag)
{
    if (flag == nullptr)
        Raise(NewArgumentNullException("flag"));
    Class* c = self->GetClass();
    if (flag->GetClass() != c)
        RaiseException("System", "ArgumentException", "The argument type is not the same as the enum type.");
    int64_t a = ReadInteger(Underlying(c), ValueAddress(self));
    int64_t b = ReadInteger(Underlying(c), ValueAddress(flag));
    return (a & b) == b;
}

// ---- Array --------------------------------------------------------------------------------
Array* CheckArray(Object* a, const char* name)
{
    if (a == nullptr)
        Raise(NewArgumentNullException(name));
    return static_cast<Array*>(a);
}

[[noreturn]] void RaiseArrayIndex()
{
    RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
}
} // namespace typeobject_detail

Ref<Object> ArrayGetValue(Array* array, int64_t index)
{
    if (index < 0 || uint64_t(index) >= array->GetLength())
        typeobject_detail::RaiseArrayIndex();
    Class* e = array->GetElementClass();
    if (!e->IsValueType())
        return Ref<Object>(array->GetRef(index));
    return Ref<Object>(BoxedValue::New(e, array->ElementAddress(int32_t(index), e->instanceSize)).Get());
}

// Converts `value` for a slot of `target` class; raises InvalidCastException otherwise.
void StoreValue(Class* target, Object* value, void* slot, bool isReferenceSlot)
{
    if (isReferenceSlot)
    {
        if (value != nullptr && !TypeObject::Of(target)->IsInstanceOfType(value))
            RaiseException("System", "InvalidCastException", "Object cannot be stored in an array of this type.");
        Object*& ref = *static_cast<Object**>(slot);
        if (value != nullptr)
            value->AddRef();
        Object* old = ref;
        ref = value;
        if (old != nullptr)
            old->Release();
        return;
    }
    if (value == nullptr)
    {
        ClearValues(target, slot, 1);
        return;
    }
    if (value->GetClass() != target)
        RaiseException("System", "InvalidCastException", "Object cannot be stored in an array of this type.");
    CopyValues(target, slot, ValueAddress(value), 1);
}

void ArraySetValue(Array* array, Object* value, int64_t index)
{
    if (index < 0 || uint64_t(index) >= array->GetLength())
        typeobject_detail::RaiseArrayIndex();
    Class* e = array->GetElementClass();
    StoreValue(e, value, array->ElementAddress(int32_t(index), e->ArrayElementSize()), !e->IsValueType());
}

void ArrayCopy(Array* source, int32_t sourceIndex, Array* destination, int32_t destinationIndex, int32_t length)
{
    using namespace typeobject_detail;
    CheckArray(source, "sourceArray");
    CheckArray(destination, "destinationArray");
    if (sourceIndex < 0 || destinationIndex < 0 || length < 0)
        RaiseException("System", "ArgumentOutOfRangeException", "Number was less than the array's lower bound in the first dimension.");
    if (uint64_t(sourceIndex) + uint64_t(length) > source->GetLength() ||
        uint64_t(destinationIndex) + uint64_t(length) > destination->GetLength())
        RaiseException("System", "ArgumentException", "Destination array was not long enough. Check destIndex and length, and the array's lower bounds.");
    Class* se = source->GetElementClass();
    Class* de = destination->GetElementClass();
    if (se == de)
    {
        if (!se->IsValueType())
        {
            // Overlap-safe order; each slot keeps its own reference.
            if (source == destination && destinationIndex > sourceIndex)
                for (int32_t i = length; i-- > 0;)
                    destination->SetRef(destinationIndex + i, source->GetRef(sourceIndex + i));
            else
                for (int32_t i = 0; i < length; ++i)
                    destination->SetRef(destinationIndex + i, source->GetRef(sourceIndex + i));
        }
        else
            CopyValues(se, destination->ElementAddress(destinationIndex, se->instanceSize),
                       source->ElementAddress(sourceIndex, se->instanceSize), size_t(length));
        return;
    }
    if (se->IsValueType() && de->IsValueType())
        RaiseException("System", "ArrayTypeMismatchException", "Source array type cannot be assigned to destination array type.");
    // Boxing, unboxing or a checked reference copy, element by element.
    Vector<Ref<Object>> values;
    for (int32_t i = 0; i < length; ++i)
        values.push_back(ArrayGetValue(source, sourceIndex + i));
    for (int32_t i = 0; i < length; ++i)
    {
        if (de->IsValueType() && !values[size_t(i)])
            RaiseException("System", "InvalidCastException", "At least one element in the source array could not be cast down to the destination array type.");
        if (values[size_t(i)] && !TypeObject::Of(de)->IsInstanceOfType(values[size_t(i)].Get()))
            RaiseException("System", "InvalidCastException", "At least one element in the source array could not be cast down to the destination array type.");
        ArraySetValue(destination, values[size_t(i)].Get(), destinationIndex + i);
    }
}

void ArrayCopyAll(Array* source, Array* destination, int32_t length)
{
    ArrayCopy(source, 0, destination, 0, length);
}

int32_t ArrayIndexOfRange(Array* array, Object* value, int32_t startIndex, int32_t count)
{
    typeobject_detail::CheckArray(array, "array");
    if (startIndex < 0 || count < 0 || uint64_t(startIndex) + uint64_t(count) > array->GetLength())
        RaiseException("System", "ArgumentOutOfRangeException", "Index was out of range. Must be non-negative and less than the size of the collection.");
    for (int32_t i = startIndex; i < startIndex + count; ++i)
    {
        Ref<Object> e = ArrayGetValue(array, i);
        if (ObjectEquals(e.Get(), value))
            return i;
    }
    return -1;
}

int32_t ArrayIndexOf(Array* array, Object* value)
{
    typeobject_detail::CheckArray(array, "array");
    return ArrayIndexOfRange(array, value, 0, int32_t(array->GetLength()));
}

void ArrayClear(Array* array, int32_t index, int32_t length)
{
    typeobject_detail::CheckArray(array, "array");
    if (index < 0 || length < 0 || uint64_t(index) + uint64_t(length) > array->GetLength())
        typeobject_detail::RaiseArrayIndex();
    Class* e = array->GetElementClass();
    if (!e->IsValueType())
        for (int32_t i = index; i < index + length; ++i)
            array->SetRef(i, nullptr);
    else
        ClearValues(e, array->ElementAddress(index, e->instanceSize), size_t(length));
}

void ArrayResize(Ref<Array>& array, int32_t newSize, Class* elementClass)
{
    if (newSize < 0)
        RaiseException("System", "ArgumentOutOfRangeException", "Non-negative number required.");
    Class* e = array ? array->GetElementClass() : elementClass;
    if (e == nullptr)
        Raise(NewArgumentNullException("array"));
    if (array && array->GetLength() == uint64_t(newSize))
        return;
    Ref<Array> resized = Array::New(e, uint64_t(newSize));
    if (!resized)
        RaiseException("System", "OutOfMemoryException", nullptr);
    if (array)
    {
        int32_t n = int32_t(std::min<uint64_t>(array->GetLength(), uint64_t(newSize)));
        ArrayCopy(array.Get(), 0, resized.Get(), 0, n);
    }
    array = std::move(resized);
}

namespace typeobject_detail
{
// Array.Resize(ref T[] array, int newSize): the caller's variable is rewritten.
void ArrayResizeRef(Object** variable, int32_t newSize)
{
    Ref<Array> current(static_cast<Array*>(*variable));
    ArrayResize(current, newSize, nullptr);
    Object* old = *variable;
    *variable = current.Detach();
    if (old != nullptr)
        old->Release();
}
int32_t ArrayLength(Array* self)
{
    return int32_t(self->GetLength());
}
int64_t ArrayLongLength(Array* self)
{
    return int64_t(self->GetLength());
}
int32_t ArrayRank(Array*)
{
    return 1;
}
int32_t ArrayGetLength(Array* self, int32_t dimension)
{
    if (dimension != 0)
        RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return int32_t(self->GetLength());
}
Ref<Object> ArrayGetValue32(Array* self, int32_t index)
{
    return ArrayGetValue(self, index);
}
void ArraySetValue32(Array* self, Object* value, int32_t index)
{
    ArraySetValue(self, value, index);
}
Ref<Array> ArrayCreateInstance(Object* type, int32_t length)
{
    if (type == nullptr)
        Raise(NewArgumentNullException("elementType"));
    if (length < 0)
        RaiseException("System", "ArgumentOutOfRangeException", "Non-negative number required.");
    Ref<Array> a = Array::New(TypeClassOf(type), uint64_t(length));
    if (!a)
        RaiseException("System", "OutOfMemoryException", nullptr);
    return a;
}

// Registered Type members (instance methods of the Type class).
Ref<TypeObject> TypeGetType1(String* name)
{
    return TypeObject::GetType(name, false);
}
Ref<TypeObject> TypeGetType2(String* name, bool throwOnError)
{
    return TypeObject::GetType(name, throwOnError);
}
bool TypeIsValueType(TypeObject* t) { return t->GetTypeClass()->IsValueType(); }
bool TypeIsEnum(TypeObject* t) { return t->GetTypeClass()->IsEnum(); }
bool TypeIsArray(TypeObject* t) { return t->GetTypeClass()->kind == kClassKindArray; }
bool TypeIsInterface(TypeObject* t) { return t->GetTypeClass()->kind == kClassKindInterface; }
bool TypeIsAbstract(TypeObject* t) { return t->GetTypeClass()->IsAbstract(); }
bool TypeIsSealed(TypeObject* t) { return (t->GetTypeClass()->flags & kClassSealed) != 0 || t->GetTypeClass()->IsValueType(); }
bool TypeIsClass(TypeObject* t) { return !t->GetTypeClass()->IsValueType() && !TypeIsInterface(t); }
bool TypeIsPrimitive(TypeObject* t)
{
    TypeCode c = t->GetTypeClass()->typeCode;
    return (c >= kTypeBoolean && c <= kTypeR8) || c == kTypeI || c == kTypeU;
}
bool TypeIsGenericType(TypeObject* t) { return t->GetTypeClass()->IsGeneric() || t->GetTypeClass()->genericDefinition != nullptr; }
bool TypeIsGenericDefinition(TypeObject* t) { return t->GetTypeClass()->IsGeneric(); }
bool TypeIsNested(TypeObject* t) { return t->GetTypeClass()->declaringClass != nullptr; }
Ref<TypeObject> TypeDeclaringType(TypeObject* t) { return TypeObject::Of(t->GetTypeClass()->declaringClass); }
bool TypeOpEquality(TypeObject* a, TypeObject* b) { return a == b; }
bool TypeOpInequality(TypeObject* a, TypeObject* b) { return a != b; }
} // namespace typeobject_detail

void RegisterCorlibType(Image&)
{
    using namespace typeobject_detail;
    const CorlibClasses& k = Corlib();
    Class* t = k.type;
    t->flags |= kClassAbstract;
    AddMethod(t, "get_Name", &TypeObject::get_Name);
    AddMethod(t, "get_FullName", &TypeObject::get_FullName);
    AddMethod(t, "get_Namespace", &TypeObject::get_Namespace);
    AddMethod(t, "get_AssemblyQualifiedName", &TypeObject::get_AssemblyQualifiedName);
    AddMethod(t, "get_BaseType", &TypeObject::get_BaseType);
    AddMethod(t, "IsAssignableFrom", &TypeObject::IsAssignableFrom);
    AddMethod(t, "IsSubclassOf", &TypeObject::IsSubclassOf, kMethodPublic | kMethodVirtual);
    AddMethod(t, "IsInstanceOfType", &TypeObject::IsInstanceOfType);
    AddMethod(t, "GetGenericArguments", &TypeObject::GetGenericArguments);
    AddMethod(t, "GetGenericTypeDefinition", &TypeObject::GetGenericTypeDefinition);
    AddMethod(t, "MakeGenericType", &TypeObject::MakeGenericType);
    AddMethod(t, "GetElementType", &TypeObject::GetElementType);
    AddMethod(t, "MakeArrayType", &TypeObject::MakeArrayType);
    AddMethod(t, "GetInterfaces", &TypeObject::GetInterfaces);
    AddMethod(t, "ToString", &TypeObject::ToString, kMethodPublic | kMethodVirtual);
    AddMethod(t, "GetType", &TypeGetType1, kMethodPublic | kMethodStatic);
    AddMethod(t, "GetType", &TypeGetType2, kMethodPublic | kMethodStatic);
    AddSelfMethod(t, "get_IsValueType", &TypeIsValueType);
    AddSelfMethod(t, "get_IsEnum", &TypeIsEnum);
    AddSelfMethod(t, "get_IsArray", &TypeIsArray);
    AddSelfMethod(t, "get_IsInterface", &TypeIsInterface);
    AddSelfMethod(t, "get_IsAbstract", &TypeIsAbstract);
    AddSelfMethod(t, "get_IsSealed", &TypeIsSealed);
    AddSelfMethod(t, "get_IsClass", &TypeIsClass);
    AddSelfMethod(t, "get_IsPrimitive", &TypeIsPrimitive);
    AddSelfMethod(t, "get_IsGenericType", &TypeIsGenericType);
    AddSelfMethod(t, "get_IsGenericTypeDefinition", &TypeIsGenericDefinition);
    AddSelfMethod(t, "get_IsNested", &TypeIsNested);
    AddSelfMethod(t, "get_DeclaringType", &TypeDeclaringType);
    AddMethod(t, "op_Equality", &TypeOpEquality, kMethodPublic | kMethodStatic);
    AddMethod(t, "op_Inequality", &TypeOpInequality, kMethodPublic | kMethodStatic);

    // Enum: its members are the enum class's static literal fields.
    Class* e = k.enumType;
    AddMethod(e, "GetNames", &EnumGetNames, kMethodPublic | kMethodStatic);
    AddMethod(e, "GetValues", &EnumGetValues, kMethodPublic | kMethodStatic);
    AddMethod(e, "Parse", &EnumParseCase, kMethodPublic | kMethodStatic);
    AddMethod(e, "Parse", &EnumParse, kMethodPublic | kMethodStatic);
    AddMethod(e, "IsDefined", &EnumIsDefined, kMethodPublic | kMethodStatic);
    AddMethod(e, "ToObject", &EnumToObject, kMethodPublic | kMethodStatic);
    AddMethod(e, "GetUnderlyingType", &EnumGetUnderlyingType, kMethodPublic | kMethodStatic);
    AddSelfMethod(e, "HasFlag", &EnumHasFlag);

    // Array (rank 1).
    Class* a = k.array;
    a->interfaces.push_back(k.ilist);
    AddSelfMethod(a, "get_Length", &ArrayLength);
    AddSelfMethod(a, "get_LongLength", &ArrayLongLength);
    AddSelfMethod(a, "get_Rank", &ArrayRank);
    AddSelfMethod(a, "GetLength", &ArrayGetLength);
    AddSelfMethod(a, "GetValue", &ArrayGetValue32);
    AddSelfMethod(a, "SetValue", &ArraySetValue32);
    AddMethod(a, "Copy", &ArrayCopyAll, kMethodPublic | kMethodStatic);
    AddMethod(a, "Copy", &ArrayCopy, kMethodPublic | kMethodStatic);
    AddMethod(a, "IndexOf", &ArrayIndexOf, kMethodPublic | kMethodStatic);
    AddMethod(a, "IndexOf", &ArrayIndexOfRange, kMethodPublic | kMethodStatic);
    AddMethod(a, "Clear", &ArrayClear, kMethodPublic | kMethodStatic);
    AddMethod(a, "Resize", &ArrayResizeRef, kMethodPublic | kMethodStatic);
    AddMethod(a, "CreateInstance", &ArrayCreateInstance, kMethodPublic | kMethodStatic);
}
} // namespace managed

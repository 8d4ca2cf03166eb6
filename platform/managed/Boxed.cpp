// System.Object's members, the boxed primitives (ToString, Equals, GetHashCode, CompareTo,
// Parse, TryParse, MinValue/MaxValue) and the basic members of System.String.
#include "platform/managed/Boxed.h"
#include <limits>
#include <string>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace managed
{
// ---- Object -------------------------------------------------------------------------------
int32_t Object::GetHashCode() const
{
    uintptr_t p = reinterpret_cast<uintptr_t>(this) >> 4;
    return int32_t(uint32_t(p) ^ uint32_t(p >> 32));
}

Ref<String> Object::ToString() const
{
    char* name = GetTypeName(GetClass());
    Ref<String> s = String::NewUTF8(name != nullptr ? name : "");
    FreeRuntimeMemory(name);
    return s;
}

bool ObjectEquals(const Object* a, const Object* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return a->Equals(b);
}

int32_t ObjectHash(const Object* o)
{
    return o != nullptr ? o->GetHashCode() : 0;
}

// ---- String -------------------------------------------------------------------------------
bool String::Equals(const Object* other) const
{
    if (other == this)
        return true;
    if (other == nullptr || other->GetClass() != Corlib().string)
        return false;
    const String* o = static_cast<const String*>(other);
    return o->m_Length == m_Length && std::memcmp(o->m_Chars, m_Chars, size_t(m_Length) * 2) == 0;
}

int32_t String::GetHashCode() const
{
    // Deterministic over the code units (the core library leaves the function its own).
    uint32_t h1 = 5381, h2 = 5381;
    for (int32_t i = 0; i < m_Length; i += 2)
    {
        h1 = ((h1 << 5) + h1) ^ m_Chars[i];
        if (i + 1 < m_Length)
            h2 = ((h2 << 5) + h2) ^ m_Chars[i + 1];
    }
    return int32_t(h1 + h2 * 1566083941u);
}

Ref<String> String::ToString() const
{
    return Ref<String>(const_cast<String*>(this));
}

Ref<String> Exception::ToString() const
{
    Ref<String> head = GetExceptionMessage(this);
    if (!m_StackTrace || m_StackTrace->GetLength() == 0)
        return head;
    std::u16string text(ViewOf(head.Get()));
    text += u'\n';
    text += ViewOf(m_StackTrace.Get());
    return NewString(text);
}

namespace boxed_detail
{
template <typename T>
const T& ValueOf(const BoxedValue* b)
{
    return *static_cast<const T*>(b->GetValue());
}

template <typename T>
constexpr int ByteSize()
{
    return int(sizeof(T));
}

// The invariant text of one primitive (format may be null).
template <typename T>
Ref<String> Format(T v, const String* format)
{
    if constexpr (std::is_same_v<T, bool>)
        return String::NewUTF8(v ? "True" : "False");
    else if constexpr (std::is_same_v<T, char16_t>)
        return String::NewUTF16(&v, 1);
    else if constexpr (std::is_same_v<T, float>)
        return FormatSingle(v, format);
    else if constexpr (std::is_same_v<T, double>)
        return FormatDouble(v, format);
    else if constexpr (std::is_same_v<T, void*>)
        return FormatSigned(int64_t(reinterpret_cast<intptr_t>(v)), 8, format);
    else if constexpr (std::is_signed_v<T>)
        return FormatSigned(int64_t(v), ByteSize<T>(), format);
    else
        return FormatUnsigned(uint64_t(v), format);
}
} // namespace boxed_detail

bool BoxedValue::Equals(const Object* other) const
{
    if (other == this)
        return true;
    if (other == nullptr || other->GetClass() != GetClass())
        return false;
    const void* o = ValueAddress(other); // any box of the class, not only this kind
    switch (GetClass()->typeCode)
    {
    case kTypeR4: return PrimitiveEquals(*static_cast<const float*>(GetValue()), *static_cast<const float*>(o));
    case kTypeR8: return PrimitiveEquals(*static_cast<const double*>(GetValue()), *static_cast<const double*>(o));
    default: return std::memcmp(GetValue(), o, size_t(GetClass()->instanceSize)) == 0;
    }
}

int32_t BoxedValue::GetHashCode() const
{
    using boxed_detail::ValueOf;
    const Class* c = GetClass();
    const Class* k = c->IsEnum() && c->elementClass != nullptr ? c->elementClass : c;
    switch (k->typeCode)
    {
    case kTypeBoolean: return PrimitiveHash(ValueOf<uint8_t>(this) != 0);
    case kTypeChar: return PrimitiveHash(ValueOf<char16_t>(this));
    case kTypeI1: return PrimitiveHash(ValueOf<int8_t>(this));
    case kTypeU1: return PrimitiveHash(ValueOf<uint8_t>(this));
    case kTypeI2: return PrimitiveHash(ValueOf<int16_t>(this));
    case kTypeU2: return PrimitiveHash(ValueOf<uint16_t>(this));
    case kTypeI4: return PrimitiveHash(ValueOf<int32_t>(this));
    case kTypeU4: return PrimitiveHash(ValueOf<uint32_t>(this));
    case kTypeI8: case kTypeI: return PrimitiveHash(ValueOf<int64_t>(this));
    case kTypeU8: case kTypeU: return PrimitiveHash(ValueOf<uint64_t>(this));
    case kTypeR4: return PrimitiveHash(ValueOf<float>(this));
    case kTypeR8: return PrimitiveHash(ValueOf<double>(this));
    default: break;
    }
    // Other value types: their bytes, as the default ValueType hash of plain data.
    uint32_t h = 2166136261u;
    const unsigned char* p = static_cast<const unsigned char*>(GetValue());
    for (int32_t i = 0; i < c->instanceSize; ++i)
        h = (h ^ p[i]) * 16777619u;
    return int32_t(h);
}

// Enum values print their member name (Enum.cpp); other value types their full class name.
Ref<String> FormatEnumValue(const Class* enumClass, const void* value);

Ref<String> BoxedValue::ToString() const
{
    using boxed_detail::ValueOf;
    const Class* c = GetClass();
    if (c->IsEnum())
        return FormatEnumValue(c, GetValue());
    switch (c->typeCode)
    {
    case kTypeBoolean: return boxed_detail::Format<bool>(ValueOf<uint8_t>(this) != 0, nullptr);
    case kTypeChar: return boxed_detail::Format(ValueOf<char16_t>(this), nullptr);
    case kTypeI1: return boxed_detail::Format(ValueOf<int8_t>(this), nullptr);
    case kTypeU1: return boxed_detail::Format(ValueOf<uint8_t>(this), nullptr);
    case kTypeI2: return boxed_detail::Format(ValueOf<int16_t>(this), nullptr);
    case kTypeU2: return boxed_detail::Format(ValueOf<uint16_t>(this), nullptr);
    case kTypeI4: return boxed_detail::Format(ValueOf<int32_t>(this), nullptr);
    case kTypeU4: return boxed_detail::Format(ValueOf<uint32_t>(this), nullptr);
    case kTypeI8: case kTypeI: return boxed_detail::Format(ValueOf<int64_t>(this), nullptr);
    case kTypeU8: case kTypeU: return boxed_detail::Format(ValueOf<uint64_t>(this), nullptr);
    case kTypeR4: return boxed_detail::Format(ValueOf<float>(this), nullptr);
    case kTypeR8: return boxed_detail::Format(ValueOf<double>(this), nullptr);
    default: return Object::ToString();
    }
}

// ---- registered members -------------------------------------------------------------------
namespace boxed_detail
{
Ref<TypeObject> ObjectGetType(Object* self)
{
    return Ref<TypeObject>(static_cast<TypeObject*>(self->GetClass()->GetTypeObject()));
}
bool ObjectEqualsVirtual(Object* self, Object* other)
{
    return self->Equals(other);
}
int32_t ObjectHashVirtual(Object* self)
{
    return self->GetHashCode();
}
Ref<String> ObjectToStringVirtual(Object* self)
{
    return self->ToString();
}
bool ObjectReferenceEquals(Object* a, Object* b)
{
    return a == b;
}
bool ObjectStaticEquals(Object* a, Object* b)
{
    return ObjectEquals(a, b);
}

template <typename T>
Ref<String> PrimToString(T* self)
{
    return Format(*self, nullptr);
}
template <typename T>
Ref<String> PrimToStringFormat(T* self, String* format)
{
    return Format(*self, format);
}
template <typename T>
bool PrimEquals(T* self, Object* other)
{
    if (other == nullptr || other->GetClass() != ClassOf<T>())
        return false;
    return PrimitiveEquals(*self, Unbox<T>(other));
}
template <typename T>
int32_t PrimHash(T* self)
{
    return PrimitiveHash(*self);
}
template <typename T>
int32_t PrimCompareTo(T* self, Object* other)
{
    if (other == nullptr)
        return 1;
    if (other->GetClass() != ClassOf<T>())
    {
        std::string message = "Object must be of type ";
        message += ClassOf<T>()->name;
        message += ".";
        RaiseException("System", "ArgumentException", message.c_str());
    }
    T a = *self, b = Unbox<T>(other);
    if constexpr (std::is_floating_point_v<T>)
    {
        // NaN sorts first and equals itself, as the core library orders them.
        if (a != a)
            return b != b ? 0 : -1;
        if (b != b)
            return 1;
    }
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::u16string_view CheckedView(const String* s)
{
    if (s == nullptr)
        Raise(NewArgumentNullException("s"));
    return ViewOf(s);
}

template <typename T>
T ParseValue(std::u16string_view text)
{
    if constexpr (std::is_same_v<T, bool>)
        return ParseBoolean(text);
    else if constexpr (std::is_same_v<T, char16_t>)
    {
        if (text.size() != 1)
            RaiseFormatException("String must be exactly one character long.");
        return text[0];
    }
    else if constexpr (std::is_same_v<T, float>)
        return ParseSingle(text);
    else if constexpr (std::is_same_v<T, double>)
        return ParseDouble(text);
    else if constexpr (std::is_signed_v<T>)
        return T(ParseSigned(text, int64_t(std::numeric_limits<T>::min()), int64_t(std::numeric_limits<T>::max()),
                             ClassOf<T>()->name));
    else
        return T(ParseUnsigned(text, uint64_t(std::numeric_limits<T>::max()), ClassOf<T>()->name));
}

template <typename T>
T PrimParse(String* s)
{
    return ParseValue<T>(CheckedView(s));
}

template <typename T>
bool PrimTryParse(String* s, T& result)
{
    if (s == nullptr)
    {
        result = T();
        return false;
    }
    std::u16string_view text = ViewOf(s);
    bool ok;
    if constexpr (std::is_same_v<T, bool>)
        ok = TryParseBoolean(text, result);
    else if constexpr (std::is_same_v<T, char16_t>)
    {
        ok = text.size() == 1;
        if (ok)
            result = text[0];
    }
    else if constexpr (std::is_same_v<T, float>)
        ok = TryParseSingle(text, result);
    else if constexpr (std::is_same_v<T, double>)
        ok = TryParseDouble(text, result);
    else if constexpr (std::is_signed_v<T>)
    {
        int64_t v = 0;
        ok = TryParseSigned(text, int64_t(std::numeric_limits<T>::min()), int64_t(std::numeric_limits<T>::max()), v);
        if (ok)
            result = T(v);
    }
    else
    {
        uint64_t v = 0;
        ok = TryParseUnsigned(text, uint64_t(std::numeric_limits<T>::max()), v);
        if (ok)
            result = T(v);
    }
    if (!ok)
        result = T(); // out parameters are written on failure too
    return ok;
}

template <typename T>
struct Limits
{
    static inline const T minValue = std::numeric_limits<T>::lowest();
    static inline const T maxValue = std::numeric_limits<T>::max();
};

template <typename T>
void RegisterPrimitive(Class* k, bool parses)
{
    AddSelfMethod(k, "ToString", &PrimToString<T>, kMethodPublic | kMethodVirtual);
    if constexpr (!std::is_same_v<T, bool> && !std::is_same_v<T, char16_t>)
        AddSelfMethod(k, "ToString", &PrimToStringFormat<T>, kMethodPublic);
    AddSelfMethod(k, "Equals", &PrimEquals<T>, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k, "GetHashCode", &PrimHash<T>, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k, "CompareTo", &PrimCompareTo<T>, kMethodPublic);
    if (parses)
    {
        AddMethod(k, "Parse", &PrimParse<T>, kMethodPublic | kMethodStatic);
        AddMethod(k, "TryParse", &PrimTryParse<T>, kMethodPublic | kMethodStatic);
    }
    if constexpr (!std::is_same_v<T, bool>)
    {
        Field* mn = CreateField(k, "MinValue", k, 0, kFieldPublic | kFieldStatic | kFieldLiteral);
        mn->staticAddress = const_cast<T*>(&Limits<T>::minValue);
        Field* mx = CreateField(k, "MaxValue", k, 0, kFieldPublic | kFieldStatic | kFieldLiteral);
        mx->staticAddress = const_cast<T*>(&Limits<T>::maxValue);
    }
}

// System.String's basic members; the text classes add formatting and building.
int32_t StringLength(String* self)
{
    return self->GetLength();
}
char16_t StringChars(String* self, int32_t index)
{
    if (index < 0 || index >= self->GetLength())
        RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return self->GetChars()[index];
}
bool StringIsNullOrEmpty(String* s)
{
    return s == nullptr || s->GetLength() == 0;
}
Ref<String> StringConcat(String* a, String* b)
{
    std::u16string text(a != nullptr ? ViewOf(a) : std::u16string_view());
    if (b != nullptr)
        text += ViewOf(b);
    return NewString(text);
}
bool StringOpEquality(String* a, String* b)
{
    return ObjectEquals(a, b);
}
bool StringOpInequality(String* a, String* b)
{
    return !ObjectEquals(a, b);
}
void* const kZeroPointer = nullptr;
} // namespace boxed_detail

void RegisterCorlibObjectAndPrimitives(Image&)
{
    using namespace boxed_detail;
    const CorlibClasses& k = Corlib();
    // Free functions taking the instance first, registered as the instance members.
    AddSelfMethod(k.object, "Equals", &ObjectEqualsVirtual, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.object, "GetHashCode", &ObjectHashVirtual, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.object, "ToString", &ObjectToStringVirtual, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.object, "GetType", &ObjectGetType, kMethodPublic);
    AddMethod(k.object, "ReferenceEquals", &ObjectReferenceEquals, kMethodPublic | kMethodStatic);
    AddMethod(k.object, "Equals", &ObjectStaticEquals, kMethodPublic | kMethodStatic);
    k.object->factory = [](const Class*) { return New<Object>(); };
    AddConstructor<Object>(k.object);

    RegisterPrimitive<bool>(k.boolean, true);
    RegisterPrimitive<char16_t>(k.charType, true);
    RegisterPrimitive<int8_t>(k.sbyte, true);
    RegisterPrimitive<uint8_t>(k.byte, true);
    RegisterPrimitive<int16_t>(k.int16, true);
    RegisterPrimitive<uint16_t>(k.uint16, true);
    RegisterPrimitive<int32_t>(k.int32, true);
    RegisterPrimitive<uint32_t>(k.uint32, true);
    RegisterPrimitive<int64_t>(k.int64, true);
    RegisterPrimitive<uint64_t>(k.uint64, true);
    RegisterPrimitive<float>(k.single, true);
    RegisterPrimitive<double>(k.doubleType, true);
    AddSelfMethod(k.intPtr, "ToString", &PrimToString<void*>, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.intPtr, "Equals", &PrimEquals<void*>, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.intPtr, "ToInt64", +[](void** self) { return int64_t(reinterpret_cast<intptr_t>(*self)); });
    Field* zero = CreateField(k.intPtr, "Zero", k.intPtr, 0, kFieldPublic | kFieldStatic | kFieldInitOnly);
    zero->staticAddress = const_cast<void**>(&kZeroPointer);

    AddSelfMethod(k.string, "get_Length", &StringLength);
    AddSelfMethod(k.string, "get_Chars", &StringChars);
    AddSelfMethod(k.string, "Equals", &ObjectEqualsVirtual, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.string, "GetHashCode", &ObjectHashVirtual, kMethodPublic | kMethodVirtual);
    AddSelfMethod(k.string, "ToString", &ObjectToStringVirtual, kMethodPublic | kMethodVirtual);
    AddMethod(k.string, "IsNullOrEmpty", &StringIsNullOrEmpty, kMethodPublic | kMethodStatic);
    AddMethod(k.string, "Concat", &StringConcat, kMethodPublic | kMethodStatic);
    AddMethod(k.string, "op_Equality", &StringOpEquality, kMethodPublic | kMethodStatic);
    AddMethod(k.string, "op_Inequality", &StringOpInequality, kMethodPublic | kMethodStatic);
    Field* empty = CreateField(k.string, "Empty", k.string, 0, kFieldPublic | kFieldStatic | kFieldInitOnly);
    static String* s_Empty = String::NewUTF16(u"", 0).Detach(); // immortal, as the registry
    empty->staticAddress = &s_Empty;
}
} // namespace managed

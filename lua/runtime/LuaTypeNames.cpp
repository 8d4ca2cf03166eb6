#include "lua/runtime/LuaTypeNames.h"
#include <string>
#include <string_view>
#include "platform/managed/Delegate.h"
#include "platform/managed/StringBuilder.h"

namespace VelmoraLua
{
namespace luatypenames_detail
{
const char16_t kVoidName[] = u"void";
const char16_t kArraySuffix[] = u"[]";
const char16_t kQualifier = u'.';
const char16_t kGenericOpen = u'<';
const char16_t kGenericSeparator = u',';
const char16_t kGenericClose = u'>';

std::u16string Wide(std::string_view utf8)
{
    std::u16string out(utf8.size(), u'\0');
    out.resize(managed::ConvertUTF8toUTF16(utf8.data(), utf8.size(), out.data()));
    return out;
}

managed::Ref<managed::String> Make(std::u16string_view s)
{
    return managed::String::NewUTF16(s.data(), int32_t(s.size()));
}

std::u16string_view View(const managed::String* s)
{
    return s == nullptr ? std::u16string_view() : std::u16string_view(s->GetChars(), size_t(s->GetLength()));
}

std::u16string FullName(const managed::Class* type)
{
    char* name = managed::GetTypeFullName(type);
    std::u16string out = Wide(name != nullptr ? name : "");
    managed::FreeRuntimeMemory(name);
    return out;
}

std::u16string JoinedNames(const managed::Class* const* args, int32_t argCount, int32_t start, int32_t count)
{
    managed::Ref<managed::Array> names = LuaTypeNames::GetDisplayNames(args, argCount, start, count);
    std::u16string out;
    for (int32_t i = 0; i < count; ++i)
    {
        if (i > 0)
            out += kGenericSeparator;
        out += View(static_cast<managed::String*>(names->GetRef(i)));
    }
    return out;
}
} // namespace luatypenames_detail

managed::Ref<managed::String> LuaTypeNames::GetDisplayName(const managed::Class* type)
{
    namespace d = luatypenames_detail;
    if (type == nullptr)
        managed::ThrowNullReference();
    if (type->kind == managed::kClassKindArray)
    {
        std::u16string name(d::View(GetDisplayName(type->elementClass).Get()));
        name += d::View(GetArraySuffix(type).Get());
        return d::Make(name);
    }
    if (type->IsInflated() || type->IsGeneric())
        return GetGenericDisplayName(type);
    if (type == managed::Corlib().voidType)
        return d::Make(d::kVoidName);
    std::u16string name(d::View(GetShortName(type).Get()));
    for (char16_t& c : name)
        if (c == u'+')
            c = u'.';
    return d::Make(name);
}

managed::Ref<managed::String> LuaTypeNames::GetArraySuffix(const managed::Class* arrayType)
{
    namespace d = luatypenames_detail;
    if (arrayType == nullptr)
        managed::ThrowNullReference();
    if (arrayType->rank <= 1)
        return d::Make(d::kArraySuffix);
    managed::Ref<managed::StringBuilder> sb = managed::StringBuilder::NewWithCapacity(64);
    sb->Append(u'[');
    sb->AppendRepeat(u',', arrayType->rank - 1);
    sb->Append(u']');
    return sb->ToString();
}

managed::Ref<managed::String> LuaTypeNames::GetShortName(const managed::Class* type)
{
    namespace d = luatypenames_detail;
    if (type == nullptr)
        managed::ThrowNullReference();
    const managed::CorlibClasses& c = managed::Corlib();
    struct Entry
    {
        const managed::Class* klass;
        const char16_t* name;
    };
    const Entry kShortNames[15] = {
        {c.single, u"float"},  {c.doubleType, u"double"}, {c.string, u"string"}, {c.int32, u"int"},
        {c.boolean, u"bool"},  {c.uint32, u"uint"},       {c.sbyte, u"sbyte"},   {c.byte, u"byte"},
        {c.int16, u"short"},   {c.uint16, u"ushort"},     {c.charType, u"char"}, {c.int64, u"long"},
        {c.uint64, u"ulong"},  {c.intPtr, u"IntPtr"},     {c.object, u"object"},
    };
    for (const Entry& e : kShortNames)
        if (e.klass == type)
            return d::Make(e.name);
    return d::Make(d::FullName(type));
}

managed::Ref<managed::Array> LuaTypeNames::GetDisplayNames(const managed::Class* const* types, int32_t typeCount,
                                                           int32_t start, int32_t count)
{
    if (count < 0)
        managed::RaiseException("System", "OverflowException", "Arithmetic operation resulted in an overflow.");
    managed::Ref<managed::Array> names = managed::Array::New(managed::Corlib().string, uint64_t(count));
    if (!names)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    for (int32_t i = 0; i < count; ++i)
    {
        int64_t at = int64_t(start) + i;
        if (types == nullptr || at < 0 || at >= typeCount)
            managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
        const managed::Class* t = types[at];
        managed::Ref<managed::String> name =
            (t != nullptr && (t->IsInflated() || t->IsGeneric())) ? GetGenericDisplayName(t) : GetDisplayName(t);
        names->SetRef(i, name.Get());
    }
    return names;
}

managed::Ref<managed::String> LuaTypeNames::JoinQualified(const managed::String* outer, const managed::String* inner)
{
    namespace d = luatypenames_detail;
    if (outer == nullptr || outer->GetLength() == 0)
        return const_cast<managed::String*>(inner);
    std::u16string s(d::View(outer));
    s += d::kQualifier;
    s += d::View(inner);
    return d::Make(s);
}

managed::Ref<managed::String> LuaTypeNames::GetGenericDisplayName(const managed::Class* type)
{
    namespace d = luatypenames_detail;
    if (type == nullptr)
        managed::ThrowNullReference();
    const managed::Class* const* args = type->genericArguments.data();
    int32_t argCount = int32_t(type->genericArguments.size());
    std::u16string full = d::FullName(type);
    size_t bracket = full.find(u'[');
    if (bracket != std::u16string::npos && bracket > 0)
        full.erase(bracket);
    managed::Ref<managed::String> outer = d::Make(u"");
    int32_t k = 0;
    for (;;)
    {
        size_t plus = full.find(u'+');
        if (plus == std::u16string::npos || plus == 0)
        {
            if (k >= argCount)
                return JoinQualified(outer.Get(), d::Make(full).Get());
            size_t tick = full.find(u'`');
            if (tick == std::u16string::npos || tick + 1 >= full.size())
                return JoinQualified(outer.Get(), d::Make(full).Get());
            int32_t n = int32_t(full[tick + 1]) - int32_t(u'0');
            std::u16string last = full.substr(0, tick);
            last += d::kGenericOpen;
            last += d::JoinedNames(args, argCount, k, n);
            last += d::kGenericClose;
            return JoinQualified(outer.Get(), d::Make(last).Get());
        }
        std::u16string segment = full.substr(0, plus);
        full.erase(0, plus + 1);
        size_t tick = segment.find(u'`');
        if (tick != std::u16string::npos && tick > 0 && tick + 1 < segment.size())
        {
            int32_t n = int32_t(segment[tick + 1]) - int32_t(u'0');
            std::u16string named = segment.substr(0, tick);
            named += d::kGenericOpen;
            named += d::JoinedNames(args, argCount, k, n);
            named += d::kGenericClose;
            segment = named;
            k += n;
        }
        outer = JoinQualified(outer.Get(), d::Make(segment).Get());
    }
}

double LuaTypeNames::NumberToDouble(const managed::Object* boxed)
{
    if (boxed == nullptr)
        managed::ThrowNullReference();
    const managed::Class* t = boxed->GetClass();
    const managed::CorlibClasses& c = managed::Corlib();
    const void* v = managed::ValueAddress(boxed);
    if (t == c.single)
        return double(*static_cast<const float*>(v));
    if (t == c.doubleType)
        return *static_cast<const double*>(v);
    if (t == c.int32)
        return double(*static_cast<const int32_t*>(v));
    if (t == c.uint32)
        return double(*static_cast<const uint32_t*>(v));
    if (t == c.int64)
        return double(*static_cast<const int64_t*>(v));
    if (t == c.uint64)
        return double(*static_cast<const uint64_t*>(v));
    if (t == c.sbyte)
        return double(*static_cast<const int8_t*>(v));
    if (t == c.byte)
        return double(*static_cast<const uint8_t*>(v));
    if (t == c.int16)
        return double(*static_cast<const int16_t*>(v));
    if (t == c.uint16)
        return double(*static_cast<const uint16_t*>(v));
    if (t == c.charType)
        return double(*static_cast<const char16_t*>(v));
    return 0;
}

managed::Class* LuaTypeNames::GetRegistrationBase(const managed::Class* type)
{
    if (type == nullptr)
        managed::ThrowNullReference();
    managed::Class* base = type->parent;
    if (base == managed::Corlib().valueType)
        return nullptr;
    bool isStatic = (type->flags & managed::kClassAbstract) != 0 && (type->flags & managed::kClassSealed) != 0;
    if (isStatic)
        return base == managed::Corlib().object ? nullptr : base;
    return base;
}

managed::Ref<managed::Delegate> LuaTypeNames::GetEventDelegate(managed::Object* target, const managed::Class* type,
                                                               const char* fieldName)
{
    if (type == nullptr || fieldName == nullptr)
        managed::ThrowNullReference();
    managed::Field* field = type->GetFieldByName(fieldName);
    if (field == nullptr)
        managed::ThrowNullReference();
    managed::Object* value = nullptr;
    if (field->IsStatic())
    {
        if (field->staticAddress != nullptr)
            value = static_cast<managed::Ref<managed::Object>*>(field->staticAddress)->Get();
    }
    else
    {
        if (target == nullptr)
            managed::ThrowNullReference();
        value = *reinterpret_cast<managed::Object**>(reinterpret_cast<char*>(target) + field->offset);
    }
    if (value == nullptr)
        return nullptr;
    managed::Delegate* d = dynamic_cast<managed::Delegate*>(value);
    if (d == nullptr)
    {
        std::string message = "Unable to cast object of type '";
        message += value->GetClass() != nullptr ? value->GetClass()->name : "?";
        message += "' to type 'System.Delegate'.";
        managed::RaiseException("System", "InvalidCastException", message.c_str());
    }
    return managed::Ref<managed::Delegate>(d);
}
} // namespace VelmoraLua

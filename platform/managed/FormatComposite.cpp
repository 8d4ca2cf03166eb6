// Composite formatting: items "{index[,alignment][:format]}" with "{{" / "}}" escapes, parsed
// as the core library does; arguments formatted in the invariant culture.
#include "platform/managed/FormatComposite.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/DateTime.h"
#include "platform/managed/Format.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
namespace format_composite_detail
{
const char* const kBadIndex =
    "Index (zero based) must be greater than or equal to zero and less than the size of the argument list.";

// Enums with a numeric format show their underlying value.
bool AppendEnumNumber(std::u16string& out, const Class* c, const void* value, std::u16string_view format)
{
    if (format.size() != 1)
        return false;
    char16_t f = format[0];
    if (f != u'D' && f != u'd' && f != u'X' && f != u'x')
        return false;
    const Class* underlying = c->elementClass != nullptr ? c->elementClass : Corlib().int32;
    int size = underlying->instanceSize;
    int64_t signedValue = 0;
    switch (size)
    {
    case 1: signedValue = underlying->typeCode == kTypeU1 ? *static_cast<const uint8_t*>(value) : *static_cast<const int8_t*>(value); break;
    case 2: signedValue = underlying->typeCode == kTypeU2 ? *static_cast<const uint16_t*>(value) : *static_cast<const int16_t*>(value); break;
    case 4: signedValue = underlying->typeCode == kTypeU4 ? *static_cast<const uint32_t*>(value) : *static_cast<const int32_t*>(value); break;
    default: signedValue = *static_cast<const int64_t*>(value); break;
    }
    // Enums show "X" as eight (or the type's width in) hex digits.
    std::u16string_view numeric = (f == u'X' || f == u'x') ? (f == u'X' ? std::u16string_view(size == 8 ? u"X16" : size == 4 ? u"X8" : size == 2 ? u"X4" : u"X2")
                                                                         : std::u16string_view(size == 8 ? u"x16" : size == 4 ? u"x8" : size == 2 ? u"x4" : u"x2"))
                                                           : std::u16string_view(u"D");
    AppendFormattedSigned(out, signedValue, size, numeric);
    return true;
}

bool AppendBoxed(std::u16string& out, BoxedValue* box, std::u16string_view format)
{
    const Class* c = box->GetClass();
    const void* v = box->GetValue();
    if (c == ValueClassSlot<DateTime>::klass && c != nullptr)
    {
        static_cast<const DateTime*>(v)->AppendText(out, format);
        return true;
    }
    if (c == ValueClassSlot<TimeSpan>::klass && c != nullptr)
    {
        static_cast<const TimeSpan*>(v)->AppendText(out, format);
        return true;
    }
    if (c->IsEnum())
        return AppendEnumNumber(out, c, v, format);
    switch (c->typeCode)
    {
    case kTypeBoolean: AppendFormattedBoolean(out, *static_cast<const uint8_t*>(v) != 0); return true;
    case kTypeChar: out.push_back(*static_cast<const char16_t*>(v)); return true;
    case kTypeI1: AppendFormattedSigned(out, *static_cast<const int8_t*>(v), 1, format); return true;
    case kTypeU1: AppendFormattedUnsigned(out, *static_cast<const uint8_t*>(v), format); return true;
    case kTypeI2: AppendFormattedSigned(out, *static_cast<const int16_t*>(v), 2, format); return true;
    case kTypeU2: AppendFormattedUnsigned(out, *static_cast<const uint16_t*>(v), format); return true;
    case kTypeI4: AppendFormattedSigned(out, *static_cast<const int32_t*>(v), 4, format); return true;
    case kTypeU4: AppendFormattedUnsigned(out, *static_cast<const uint32_t*>(v), format); return true;
    case kTypeI8:
    case kTypeI: AppendFormattedSigned(out, *static_cast<const int64_t*>(v), 8, format); return true;
    case kTypeU8:
    case kTypeU: AppendFormattedUnsigned(out, *static_cast<const uint64_t*>(v), format); return true;
    case kTypeR4: AppendFormattedSingle(out, *static_cast<const float*>(v), format); return true;
    case kTypeR8: AppendFormattedDouble(out, *static_cast<const double*>(v), format); return true;
    default: return false;
    }
}

// A registered ToString(String) of the object's class, called with the format.
bool AppendThroughFormattedToString(std::u16string& out, Object* value, std::u16string_view format)
{
    const Class* c = value->GetClass();
    Method* m = c != nullptr ? FindMethod(c, "ToString", 1) : nullptr;
    if (m == nullptr || m->IsStatic() || m->parameters.empty() || m->parameters[0] != Corlib().string)
        return false;
    Ref<String> f = NewString(format);
    void* args[1] = {f.Get()};
    void* target = c->IsValueType() ? ValueAddress(value) : static_cast<void*>(value);
    Ref<Exception> error;
    Ref<Object> result = m->Invoke(target, args, error);
    if (error)
        Raise(error);
    if (String* s = dynamic_cast<String*>(result.Get()))
        out.append(ViewOf(s));
    return true;
}
} // namespace format_composite_detail

void AppendObjectText(std::u16string& out, Object* value, std::u16string_view format)
{
    if (value == nullptr)
        return;
    if (String* s = dynamic_cast<String*>(value))
    {
        out.append(ViewOf(s));
        return;
    }
    if (BoxedValue* box = dynamic_cast<BoxedValue*>(value))
        if (format_composite_detail::AppendBoxed(out, box, format))
            return;
    if (!format.empty() && format_composite_detail::AppendThroughFormattedToString(out, value, format))
        return;
    Ref<String> text = value->ToString();
    out.append(ViewOf(text.Get()));
}

void AppendComposite(std::u16string& out, std::u16string_view format, Object* const* args, int32_t count)
{
    size_t pos = 0;
    const size_t len = format.size();
    std::u16string itemFormat;
    std::u16string item;
    while (pos < len)
    {
        char16_t ch = format[pos++];
        if (ch == u'}')
        {
            if (pos < len && format[pos] == u'}')
            {
                ++pos;
                out.push_back(u'}');
                continue;
            }
            RaiseFormatException();
        }
        if (ch != u'{')
        {
            out.push_back(ch);
            continue;
        }
        if (pos < len && format[pos] == u'{')
        {
            ++pos;
            out.push_back(u'{');
            continue;
        }
        // The index.
        if (pos >= len || format[pos] < u'0' || format[pos] > u'9')
            RaiseFormatException();
        int64_t index = 0;
        while (pos < len && format[pos] >= u'0' && format[pos] <= u'9')
        {
            index = index * 10 + (format[pos++] - u'0');
            if (index >= 1000000)
                RaiseFormatException();
        }
        while (pos < len && format[pos] == u' ')
            ++pos;
        // The alignment.
        bool leftAlign = false;
        int64_t width = 0;
        if (pos < len && format[pos] == u',')
        {
            ++pos;
            while (pos < len && format[pos] == u' ')
                ++pos;
            if (pos < len && format[pos] == u'-')
            {
                leftAlign = true;
                ++pos;
            }
            if (pos >= len || format[pos] < u'0' || format[pos] > u'9')
                RaiseFormatException();
            while (pos < len && format[pos] >= u'0' && format[pos] <= u'9')
            {
                width = width * 10 + (format[pos++] - u'0');
                if (width >= 1000000)
                    RaiseFormatException();
            }
            while (pos < len && format[pos] == u' ')
                ++pos;
        }
        // The item's format, up to the closing brace.
        itemFormat.clear();
        if (pos < len && format[pos] == u':')
        {
            ++pos;
            for (;;)
            {
                if (pos >= len)
                    RaiseFormatException();
                char16_t c = format[pos++];
                if (c == u'{')
                {
                    if (pos < len && format[pos] == u'{')
                        ++pos;
                    else
                        RaiseFormatException();
                }
                else if (c == u'}')
                {
                    if (pos < len && format[pos] == u'}')
                        ++pos;
                    else
                    {
                        --pos;
                        break;
                    }
                }
                itemFormat.push_back(c);
            }
        }
        if (pos >= len || format[pos] != u'}')
            RaiseFormatException();
        ++pos;
        if (index >= count)
            RaiseFormatException(format_composite_detail::kBadIndex);
        item.clear();
        AppendObjectText(item, args[index], itemFormat);
        size_t pad = size_t(width) > item.size() ? size_t(width) - item.size() : 0;
        if (!leftAlign)
            out.append(pad, u' ');
        out.append(item);
        if (leftAlign)
            out.append(pad, u' ');
    }
}

Ref<String> FormatComposite(std::u16string_view format, Object* const* args, int32_t count)
{
    std::u16string out;
    AppendComposite(out, format, args, count);
    return NewString(out);
}

Ref<String> StringFormat(const String* format, const Array* args)
{
    if (format == nullptr)
        RaiseArgumentNull("format");
    if (args == nullptr)
        RaiseArgumentNull("args");
    return FormatComposite(ViewOf(format), static_cast<Object* const*>(args->GetData()), int32_t(args->GetLength()));
}

Ref<String> StringFormat1(const String* format, Object* arg0)
{
    if (format == nullptr)
        RaiseArgumentNull("format");
    Object* args[1] = {arg0};
    return FormatComposite(ViewOf(format), args, 1);
}

Ref<String> StringFormat2(const String* format, Object* arg0, Object* arg1)
{
    if (format == nullptr)
        RaiseArgumentNull("format");
    Object* args[2] = {arg0, arg1};
    return FormatComposite(ViewOf(format), args, 2);
}

Ref<String> StringFormat3(const String* format, Object* arg0, Object* arg1, Object* arg2)
{
    if (format == nullptr)
        RaiseArgumentNull("format");
    Object* args[3] = {arg0, arg1, arg2};
    return FormatComposite(ViewOf(format), args, 3);
}

void RegisterStringFormat(Image& image)
{
    (void)image;
    Class* s = Corlib().string;
    AddMethod(s, "Format", &StringFormat1);
    AddMethod(s, "Format", &StringFormat2);
    AddMethod(s, "Format", &StringFormat3);
    Method* withArray = AddMethod(s, "Format", &StringFormat);
    withArray->parameters[1] = Corlib().object->GetArrayClass(1);
}
} // namespace managed

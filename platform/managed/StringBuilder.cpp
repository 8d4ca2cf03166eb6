// System.Text.StringBuilder over one contiguous UTF-16 buffer; the reported capacity grows
// by doubling, as the visible Capacity of the core library's builder does.
#include "platform/managed/StringBuilder.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/FormatComposite.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
// The constructors never raise (a raising constructor would leak its allocation); the
// checked forms are the static factories the managed constructors use.
StringBuilder::StringBuilder()
{
}

StringBuilder::StringBuilder(int32_t capacity)
{
    m_Capacity = capacity <= 0 ? kDefaultCapacity : capacity;
    m_Chars.reserve(size_t(m_Capacity));
}

StringBuilder::StringBuilder(int32_t capacity, int32_t maxCapacity)
{
    m_MaxCapacity = maxCapacity < 1 ? 1 : maxCapacity;
    m_Capacity = capacity <= 0 ? kDefaultCapacity : capacity;
    if (m_Capacity > m_MaxCapacity)
        m_Capacity = m_MaxCapacity;
    m_Chars.reserve(size_t(m_Capacity));
}

StringBuilder::StringBuilder(std::u16string_view value, int32_t capacity)
{
    m_Capacity = capacity <= 0 ? kDefaultCapacity : capacity;
    if (value.size() > size_t(m_Capacity))
        m_Capacity = int32_t(value.size());
    m_Chars.reserve(size_t(m_Capacity));
    m_Chars.assign(value);
}

StringBuilder::StringBuilder(const String* value) : StringBuilder(ViewOf(value))
{
}

StringBuilder::StringBuilder(const String* value, int32_t capacity) : StringBuilder(ViewOf(value), capacity)
{
}

namespace string_builder_detail
{
void CheckCapacity(int32_t capacity)
{
    if (capacity < 0)
        RaiseArgumentOutOfRange("capacity", "'capacity' must be greater than zero.");
}
} // namespace string_builder_detail

Ref<StringBuilder> StringBuilder::NewWithCapacity(int32_t capacity)
{
    string_builder_detail::CheckCapacity(capacity);
    return New<StringBuilder>(capacity);
}

Ref<StringBuilder> StringBuilder::NewWithString(const String* value)
{
    return New<StringBuilder>(ViewOf(value));
}

Ref<StringBuilder> StringBuilder::NewWithStringAndCapacity(const String* value, int32_t capacity)
{
    string_builder_detail::CheckCapacity(capacity);
    return New<StringBuilder>(ViewOf(value), capacity);
}

Ref<StringBuilder> StringBuilder::NewWithMaxCapacity(int32_t capacity, int32_t maxCapacity)
{
    if (maxCapacity < 1)
        RaiseArgumentOutOfRange("maxCapacity", "MaxCapacity must be one or greater.");
    if (capacity < 0 || capacity > maxCapacity)
        RaiseArgumentOutOfRange("capacity", "Capacity exceeds maximum capacity.");
    return New<StringBuilder>(capacity, maxCapacity);
}

void StringBuilder::Grow(size_t needed)
{
    if (needed > size_t(m_MaxCapacity))
        RaiseArgumentOutOfRange("requiredLength", "Capacity exceeds maximum capacity.");
    size_t capacity = size_t(m_Capacity) * 2;
    if (capacity < needed)
        capacity = needed;
    if (capacity > size_t(m_MaxCapacity))
        capacity = size_t(m_MaxCapacity);
    // Only the reported capacity: the buffer grows geometrically by itself on append, which
    // is markedly quicker than reserving ahead at each step.
    m_Capacity = int32_t(capacity);
}

StringBuilder* StringBuilder::AppendRepeat(char16_t c, int32_t repeatCount)
{
    if (repeatCount < 0)
        RaiseArgumentOutOfRange("repeatCount", "Count cannot be less than zero.");
    if (m_Chars.size() + size_t(repeatCount) > size_t(m_Capacity))
        Grow(m_Chars.size() + size_t(repeatCount));
    m_Chars.append(size_t(repeatCount), c);
    return this;
}

StringBuilder* StringBuilder::AppendRange(const String* value, int32_t startIndex, int32_t count)
{
    if (startIndex < 0)
        RaiseArgumentOutOfRange("startIndex", "StartIndex cannot be less than zero.");
    if (count < 0)
        RaiseArgumentOutOfRange("count", "Count cannot be less than zero.");
    if (value == nullptr)
    {
        if (startIndex == 0 && count == 0)
            return this;
        RaiseArgumentNull("value");
    }
    if (int64_t(startIndex) + count > value->GetLength())
        RaiseArgumentOutOfRange("count", "Index and count must refer to a location within the string.");
    return Append(std::u16string_view(value->GetChars() + startIndex, size_t(count)));
}

StringBuilder* StringBuilder::AppendChars(const Array* chars)
{
    if (chars == nullptr)
        return this;
    if (chars->GetElementClass() != Corlib().charType)
        RaiseArgument("The array is not an array of characters.", "value");
    return Append(std::u16string_view(static_cast<const char16_t*>(chars->GetData()), size_t(chars->GetLength())));
}

StringBuilder* StringBuilder::AppendObject(Object* value)
{
    if (value == nullptr)
        return this;
    std::u16string text;
    AppendObjectText(text, value, std::u16string_view());
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendBoolean(bool value)
{
    return Append(std::u16string_view(value ? u"True" : u"False"));
}

StringBuilder* StringBuilder::AppendInt32(int32_t value)
{
    std::u16string text;
    AppendFormattedSigned(text, value, 4, std::u16string_view());
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendInt64(int64_t value)
{
    std::u16string text;
    AppendFormattedSigned(text, value, 8, std::u16string_view());
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendUInt32(uint32_t value)
{
    std::u16string text;
    AppendFormattedUnsigned(text, value, std::u16string_view());
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendUInt64(uint64_t value)
{
    std::u16string text;
    AppendFormattedUnsigned(text, value, std::u16string_view());
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendSingle(float value)
{
    std::u16string text;
    AppendFormattedSingle(text, value, std::u16string_view());
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendDouble(double value)
{
    std::u16string text;
    AppendFormattedDouble(text, value, std::u16string_view());
    return Append(std::u16string_view(text));
}

// Environment.NewLine on this platform.
StringBuilder* StringBuilder::AppendLine()
{
    return Append(u'\n');
}

StringBuilder* StringBuilder::AppendLine(const String* value)
{
    Append(value);
    return Append(u'\n');
}

StringBuilder* StringBuilder::AppendFormat(const String* format, const Array* args)
{
    if (format == nullptr)
        RaiseArgumentNull("format");
    if (args == nullptr)
        RaiseArgumentNull("args");
    std::u16string text;
    AppendComposite(text, ViewOf(format), static_cast<Object* const*>(args->GetData()), int32_t(args->GetLength()));
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendFormat1(const String* format, Object* arg0)
{
    Object* args[1] = {arg0};
    if (format == nullptr)
        RaiseArgumentNull("format");
    std::u16string text;
    AppendComposite(text, ViewOf(format), args, 1);
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendFormat2(const String* format, Object* arg0, Object* arg1)
{
    Object* args[2] = {arg0, arg1};
    if (format == nullptr)
        RaiseArgumentNull("format");
    std::u16string text;
    AppendComposite(text, ViewOf(format), args, 2);
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::AppendFormat3(const String* format, Object* arg0, Object* arg1, Object* arg2)
{
    Object* args[3] = {arg0, arg1, arg2};
    if (format == nullptr)
        RaiseArgumentNull("format");
    std::u16string text;
    AppendComposite(text, ViewOf(format), args, 3);
    return Append(std::u16string_view(text));
}

StringBuilder* StringBuilder::Insert(int32_t index, const String* value)
{
    if (index < 0 || size_t(index) > m_Chars.size())
        RaiseArgumentOutOfRange("index", "Index was out of range. Must be non-negative and less than or equal to the size of the collection.");
    std::u16string_view text = ViewOf(value);
    if (m_Chars.size() + text.size() > size_t(m_Capacity))
        Grow(m_Chars.size() + text.size());
    m_Chars.insert(size_t(index), text);
    return this;
}

StringBuilder* StringBuilder::InsertChar(int32_t index, char16_t value)
{
    if (index < 0 || size_t(index) > m_Chars.size())
        RaiseArgumentOutOfRange("index", "Index was out of range. Must be non-negative and less than or equal to the size of the collection.");
    if (m_Chars.size() + 1 > size_t(m_Capacity))
        Grow(m_Chars.size() + 1);
    m_Chars.insert(m_Chars.begin() + index, value);
    return this;
}

StringBuilder* StringBuilder::InsertObject(int32_t index, Object* value)
{
    if (index < 0 || size_t(index) > m_Chars.size())
        RaiseArgumentOutOfRange("index", "Index was out of range. Must be non-negative and less than or equal to the size of the collection.");
    std::u16string text;
    AppendObjectText(text, value, std::u16string_view());
    if (m_Chars.size() + text.size() > size_t(m_Capacity))
        Grow(m_Chars.size() + text.size());
    m_Chars.insert(size_t(index), text);
    return this;
}

StringBuilder* StringBuilder::Remove(int32_t startIndex, int32_t length)
{
    if (length < 0)
        RaiseArgumentOutOfRange("length", "Length cannot be less than zero.");
    if (startIndex < 0)
        RaiseArgumentOutOfRange("startIndex", "StartIndex cannot be less than zero.");
    if (int64_t(startIndex) + length > int64_t(m_Chars.size()))
        RaiseArgumentOutOfRange("length", "Index was out of range. Must be non-negative and less than the size of the collection.");
    m_Chars.erase(size_t(startIndex), size_t(length));
    return this;
}

StringBuilder* StringBuilder::Replace(const String* oldValue, const String* newValue)
{
    return ReplaceRange(oldValue, newValue, 0, int32_t(m_Chars.size()));
}

StringBuilder* StringBuilder::ReplaceRange(const String* oldValue, const String* newValue, int32_t startIndex,
                                           int32_t count)
{
    if (startIndex < 0 || count < 0 || int64_t(startIndex) + count > int64_t(m_Chars.size()))
        RaiseArgumentOutOfRange(startIndex < 0 || size_t(startIndex) > m_Chars.size() ? "startIndex" : "count",
                                "Index was out of range. Must be non-negative and less than the size of the collection.");
    if (oldValue == nullptr)
        RaiseArgumentNull("oldValue");
    std::u16string_view from = ViewOf(oldValue);
    if (from.empty())
        RaiseArgument("String cannot be of zero length.", "oldValue");
    std::u16string_view to = ViewOf(newValue);
    std::u16string result;
    result.reserve(m_Chars.size());
    result.append(m_Chars, 0, size_t(startIndex));
    size_t end = size_t(startIndex) + size_t(count);
    size_t i = size_t(startIndex);
    while (i < end)
    {
        if (i + from.size() <= end && std::u16string_view(m_Chars).substr(i, from.size()) == from)
        {
            result.append(to);
            i += from.size();
        }
        else
            result.push_back(m_Chars[i++]);
    }
    result.append(m_Chars, end, std::u16string::npos);
    if (result.size() > size_t(m_Capacity))
        Grow(result.size());
    m_Chars.swap(result);
    m_Chars.reserve(size_t(m_Capacity));
    return this;
}

StringBuilder* StringBuilder::ReplaceChar(char16_t oldChar, char16_t newChar)
{
    for (char16_t& c : m_Chars)
        if (c == oldChar)
            c = newChar;
    return this;
}

StringBuilder* StringBuilder::Clear()
{
    m_Chars.clear();
    return this;
}

Ref<String> StringBuilder::ToString() const
{
    return NewString(m_Chars);
}

Ref<String> StringBuilder::ToStringRange(int32_t startIndex, int32_t length) const
{
    if (startIndex < 0)
        RaiseArgumentOutOfRange("startIndex", "StartIndex cannot be less than zero.");
    if (length < 0)
        RaiseArgumentOutOfRange("length", "Length cannot be less than zero.");
    if (int64_t(startIndex) + length > int64_t(m_Chars.size()))
        RaiseArgumentOutOfRange("length", "Index and length must refer to a location within the string.");
    return NewString(std::u16string_view(m_Chars).substr(size_t(startIndex), size_t(length)));
}

void StringBuilder::set_Length(int32_t length)
{
    if (length < 0 || length > m_MaxCapacity)
        RaiseArgumentOutOfRange("value", "Length cannot be less than zero.");
    if (size_t(length) > size_t(m_Capacity))
        Grow(size_t(length));
    m_Chars.resize(size_t(length), u'\0');
}

void StringBuilder::set_Capacity(int32_t capacity)
{
    if (capacity < 0)
        RaiseArgumentOutOfRange("value", "Capacity must be positive.");
    if (capacity > m_MaxCapacity)
        RaiseArgumentOutOfRange("value", "Capacity exceeds maximum capacity.");
    if (size_t(capacity) < m_Chars.size())
        RaiseArgumentOutOfRange("value", "capacity was less than the current size.");
    m_Capacity = capacity;
    m_Chars.reserve(size_t(capacity));
}

int32_t StringBuilder::EnsureCapacity(int32_t capacity)
{
    if (capacity < 0)
        RaiseArgumentOutOfRange("capacity", "Capacity must be positive.");
    if (capacity > m_Capacity)
        Grow(size_t(capacity));
    return m_Capacity;
}

char16_t StringBuilder::get_Chars(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_Chars.size())
        RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return m_Chars[size_t(index)];
}

void StringBuilder::set_Chars(int32_t index, char16_t value)
{
    if (index < 0 || size_t(index) >= m_Chars.size())
        RaiseArgumentOutOfRange("index", "Index was out of range. Must be non-negative and less than the size of the collection.");
    m_Chars[size_t(index)] = value;
}

void RegisterStringBuilder(Image& image)
{
    typedef StringBuilder SB;
    ClassBuilder<SB> b(image, "System.Text", "StringBuilder");
    b.Flags(kClassSealed);
    b.Method("Append", static_cast<SB* (SB::*)(const String*)>(&SB::Append))
        .Method("Append", static_cast<SB* (SB::*)(char16_t)>(&SB::Append))
        .Method("Append", &SB::AppendRepeat)
        .Method("Append", &SB::AppendRange)
        .Method("Append", &SB::AppendObject)
        .Method("Append", &SB::AppendBoolean)
        .Method("Append", &SB::AppendInt32)
        .Method("Append", &SB::AppendInt64)
        .Method("Append", &SB::AppendUInt32)
        .Method("Append", &SB::AppendUInt64)
        .Method("Append", &SB::AppendSingle)
        .Method("Append", &SB::AppendDouble)
        .Method("AppendLine", static_cast<SB* (SB::*)()>(&SB::AppendLine))
        .Method("AppendLine", static_cast<SB* (SB::*)(const String*)>(&SB::AppendLine))
        .Method("AppendFormat", &SB::AppendFormat1)
        .Method("AppendFormat", &SB::AppendFormat2)
        .Method("AppendFormat", &SB::AppendFormat3)
        .Method("Insert", &SB::Insert)
        .Method("Insert", &SB::InsertChar)
        .Method("Insert", &SB::InsertObject)
        .Method("Remove", &SB::Remove)
        .Method("Replace", &SB::Replace)
        .Method("Replace", &SB::ReplaceRange)
        .Method("Replace", &SB::ReplaceChar)
        .Method("Clear", &SB::Clear)
        .Method("ToString", static_cast<Ref<String> (SB::*)() const>(&SB::ToString), kMethodPublic | kMethodVirtual)
        .Method("ToString", &SB::ToStringRange)
        .Method("get_Length", &SB::get_Length)
        .Method("set_Length", &SB::set_Length)
        .Method("get_Capacity", &SB::get_Capacity)
        .Method("set_Capacity", &SB::set_Capacity)
        .Method("get_MaxCapacity", &SB::get_MaxCapacity)
        .Method("EnsureCapacity", &SB::EnsureCapacity)
        .Method("get_Chars", &SB::get_Chars)
        .Method("set_Chars", &SB::set_Chars)
        .Constructor<>();
    Method* ctors[4] = {AddMethod(b.Get(), ".ctor", &SB::NewWithCapacity), AddMethod(b.Get(), ".ctor", &SB::NewWithString),
                        AddMethod(b.Get(), ".ctor", &SB::NewWithStringAndCapacity),
                        AddMethod(b.Get(), ".ctor", &SB::NewWithMaxCapacity)};
    for (Method* m : ctors)
    {
        m->flags = kMethodPublic | kMethodSpecialName;
        m->returnType = Corlib().voidType;
    }
    Method* withArray = AddMethod(b.Get(), "AppendFormat", &SB::AppendFormat);
    withArray->parameters[1] = Corlib().object->GetArrayClass(1);
    Method* chars = AddMethod(b.Get(), "Append", &SB::AppendChars);
    chars->parameters[0] = Corlib().charType->GetArrayClass(1);
}
} // namespace managed

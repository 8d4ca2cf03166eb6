#pragma once
// System.Text.StringBuilder: a growable UTF-16 buffer. The C++ members are the managed ones
// (Append returns the builder itself for chaining); out-of-range arguments raise
// ArgumentOutOfRangeException, null where a value is required ArgumentNullException.
#include <string>
#include <string_view>
#include "platform/managed/Runtime.h"

namespace managed
{
class StringBuilder : public Object
{
    MANAGED_OBJECT(StringBuilder)
public:
    static const int32_t kDefaultCapacity = 16;

    // The constructors never raise: bad arguments are the factories' to refuse.
    StringBuilder();
    explicit StringBuilder(int32_t capacity);
    StringBuilder(int32_t capacity, int32_t maxCapacity);
    explicit StringBuilder(std::u16string_view value, int32_t capacity = kDefaultCapacity);
    explicit StringBuilder(const String* value);
    StringBuilder(const String* value, int32_t capacity);

    static Ref<StringBuilder> NewEmpty() { return New<StringBuilder>(); }
    static Ref<StringBuilder> NewWithCapacity(int32_t capacity);
    static Ref<StringBuilder> NewWithString(const String* value);
    static Ref<StringBuilder> NewWithStringAndCapacity(const String* value, int32_t capacity);
    static Ref<StringBuilder> NewWithMaxCapacity(int32_t capacity, int32_t maxCapacity);

    // The hot path: no checks beyond the maximum capacity.
    StringBuilder* Append(std::u16string_view text)
    {
        if (m_Chars.size() + text.size() > size_t(m_Capacity)) [[unlikely]]
            Grow(m_Chars.size() + text.size());
        m_Chars.append(text.data(), text.size());
        return this;
    }
    StringBuilder* Append(const String* value)
    {
        if (value != nullptr)
            Append(std::u16string_view(value->GetChars(), size_t(value->GetLength())));
        return this;
    }
    StringBuilder* Append(char16_t c)
    {
        if (m_Chars.size() + 1 > size_t(m_Capacity)) [[unlikely]]
            Grow(m_Chars.size() + 1);
        m_Chars.push_back(c);
        return this;
    }
    StringBuilder* AppendRepeat(char16_t c, int32_t repeatCount);
    StringBuilder* AppendRange(const String* value, int32_t startIndex, int32_t count);
    StringBuilder* AppendChars(const Array* chars);
    // Object.ToString of the value; nothing for null.
    StringBuilder* AppendObject(Object* value);
    StringBuilder* AppendBoolean(bool value);
    StringBuilder* AppendInt32(int32_t value);
    StringBuilder* AppendInt64(int64_t value);
    StringBuilder* AppendUInt32(uint32_t value);
    StringBuilder* AppendUInt64(uint64_t value);
    StringBuilder* AppendSingle(float value);
    StringBuilder* AppendDouble(double value);
    StringBuilder* AppendLine();
    StringBuilder* AppendLine(const String* value);
    // Composite formatting as String.Format.
    StringBuilder* AppendFormat(const String* format, const Array* args);
    StringBuilder* AppendFormat1(const String* format, Object* arg0);
    StringBuilder* AppendFormat2(const String* format, Object* arg0, Object* arg1);
    StringBuilder* AppendFormat3(const String* format, Object* arg0, Object* arg1, Object* arg2);

    StringBuilder* Insert(int32_t index, const String* value);
    StringBuilder* InsertChar(int32_t index, char16_t value);
    StringBuilder* InsertObject(int32_t index, Object* value);
    StringBuilder* Remove(int32_t startIndex, int32_t length);
    StringBuilder* Replace(const String* oldValue, const String* newValue);
    StringBuilder* ReplaceRange(const String* oldValue, const String* newValue, int32_t startIndex, int32_t count);
    StringBuilder* ReplaceChar(char16_t oldChar, char16_t newChar);
    StringBuilder* Clear();

    Ref<String> ToString() const override;
    Ref<String> ToStringRange(int32_t startIndex, int32_t length) const;

    int32_t get_Length() const { return int32_t(m_Chars.size()); }
    // Shortening cuts; lengthening pads with U+0000.
    void set_Length(int32_t length);
    int32_t get_Capacity() const { return m_Capacity; }
    void set_Capacity(int32_t capacity);
    int32_t get_MaxCapacity() const { return m_MaxCapacity; }
    int32_t EnsureCapacity(int32_t capacity);
    char16_t get_Chars(int32_t index) const;
    void set_Chars(int32_t index, char16_t value);

    std::u16string_view View() const { return m_Chars; }

private:
    void Grow(size_t needed);
    std::u16string m_Chars;
    int32_t m_Capacity = kDefaultCapacity;
    int32_t m_MaxCapacity = INT32_MAX;
};

// Registers System.Text.StringBuilder in the core library.
void RegisterStringBuilder(Image& image);
} // namespace managed

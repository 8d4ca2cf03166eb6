#include "platform/pal/Values.h"

#include <cstdint>

namespace pal
{
namespace values_detail
{
// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF) to UTF-16.
bool DecodeUTF8(const unsigned char* p, size_t n, std::u16string& out)
{
    size_t i = 0;
    while (i < n)
    {
        uint32_t c = p[i];
        size_t extra;
        uint32_t min;
        if (c < 0x80)
        {
            out.push_back(char16_t(c));
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
            extra = 1, min = 0x80, c &= 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, min = 0x800, c &= 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, min = 0x10000, c &= 0x07;
        else
            return false;
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            uint32_t b = p[i + k];
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        if (c >= 0x10000)
        {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        }
        else
            out.push_back(char16_t(c));
        i += extra + 1;
    }
    return true;
}
} // namespace values_detail

bool ValuesEqual(const Value* a, const Value* b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return a->Equals(*b);
}

std::shared_ptr<StringValue> StringValue::FromUTF8(const char* text, size_t length)
{
    if (text == nullptr)
        return nullptr;
    std::u16string units;
    units.reserve(length);
    if (!values_detail::DecodeUTF8(reinterpret_cast<const unsigned char*>(text), length, units))
        return nullptr;
    return std::make_shared<StringValue>(std::move(units));
}

std::optional<std::string> StringValue::UTF8() const
{
    std::string out;
    out.reserve(m_Units.size());
    for (size_t i = 0; i < m_Units.size(); ++i)
    {
        uint32_t c = m_Units[i];
        if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 1 >= m_Units.size() || m_Units[i + 1] < 0xDC00 || m_Units[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(m_Units[i + 1]) - 0xDC00);
            ++i;
        }
        else if (c >= 0xDC00 && c <= 0xDFFF)
            return std::nullopt;
        if (c < 0x80)
            out.push_back(char(c));
        else if (c < 0x800)
        {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
        else if (c < 0x10000)
        {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

bool StringValue::Equals(const Value& other) const
{
    const StringValue* s = AsString(&other);
    return s != nullptr && s->m_Units == m_Units;
}

bool DataValue::Equals(const Value& other) const
{
    const DataValue* d = AsData(&other);
    return d != nullptr && d->m_Bytes == m_Bytes;
}

bool DateValue::Equals(const Value& other) const
{
    const DateValue* d = AsDate(&other);
    return d != nullptr && d->m_Seconds == m_Seconds;
}

std::shared_ptr<NumberValue> NumberValue::Bool(bool v)
{
    return WithEncoding("c", int64_t(v ? 1 : 0));
}
std::shared_ptr<NumberValue> NumberValue::Int32(int32_t v)
{
    return WithEncoding("i", int64_t(v));
}
std::shared_ptr<NumberValue> NumberValue::Int64(int64_t v)
{
    return WithEncoding("q", v);
}
std::shared_ptr<NumberValue> NumberValue::UInt64(uint64_t v)
{
    auto n = std::make_shared<NumberValue>("Q", Storage::kUnsigned);
    n->m_Unsigned = v;
    return n;
}
std::shared_ptr<NumberValue> NumberValue::Float(float v)
{
    return WithEncoding("f", double(v));
}
std::shared_ptr<NumberValue> NumberValue::Double(double v)
{
    return WithEncoding("d", v);
}
std::shared_ptr<NumberValue> NumberValue::WithEncoding(std::string encoding, int64_t integer)
{
    auto n = std::make_shared<NumberValue>(std::move(encoding), Storage::kSigned);
    n->m_Signed = integer;
    return n;
}
std::shared_ptr<NumberValue> NumberValue::WithEncoding(std::string encoding, double real)
{
    auto n = std::make_shared<NumberValue>(std::move(encoding), Storage::kReal);
    n->m_Real = real;
    return n;
}

bool NumberValue::BoolValue() const
{
    switch (m_Storage)
    {
    case Storage::kSigned:
        return m_Signed != 0;
    case Storage::kUnsigned:
        return m_Unsigned != 0;
    default:
        return m_Real != 0;
    }
}

int64_t NumberValue::Int64Value() const
{
    switch (m_Storage)
    {
    case Storage::kSigned:
        return m_Signed;
    case Storage::kUnsigned:
        return int64_t(m_Unsigned);
    default:
        // Out-of-range reals saturate rather than overflow.
        if (!(m_Real == m_Real))
            return 0;
        if (m_Real >= 9223372036854775807.0)
            return INT64_MAX;
        if (m_Real <= -9223372036854775808.0)
            return INT64_MIN;
        return int64_t(m_Real);
    }
}

uint64_t NumberValue::UInt64Value() const
{
    switch (m_Storage)
    {
    case Storage::kSigned:
        return uint64_t(m_Signed);
    case Storage::kUnsigned:
        return m_Unsigned;
    default:
        if (!(m_Real > 0))
            return 0;
        if (m_Real >= 18446744073709551615.0)
            return UINT64_MAX;
        return uint64_t(m_Real);
    }
}

double NumberValue::DoubleValue() const
{
    switch (m_Storage)
    {
    case Storage::kSigned:
        return double(m_Signed);
    case Storage::kUnsigned:
        return double(m_Unsigned);
    default:
        return m_Real;
    }
}

bool NumberValue::Equals(const Value& other) const
{
    const NumberValue* n = AsNumber(&other);
    if (n == nullptr)
        return false;
    if (m_Storage == Storage::kReal || n->m_Storage == Storage::kReal)
        return DoubleValue() == n->DoubleValue();
    // Integers exactly, minding the sign.
    bool negativeA = m_Storage == Storage::kSigned && m_Signed < 0;
    bool negativeB = n->m_Storage == Storage::kSigned && n->m_Signed < 0;
    if (negativeA != negativeB)
        return false;
    return UInt64Value() == n->UInt64Value();
}

void ArrayValue::Add(ValueRef value)
{
    if (value)
        m_Elements.push_back(std::move(value));
}

bool ArrayValue::Equals(const Value& other) const
{
    const ArrayValue* a = AsArray(&other);
    if (a == nullptr || a->m_Elements.size() != m_Elements.size())
        return false;
    for (size_t i = 0; i < m_Elements.size(); ++i)
        if (!ValuesEqual(m_Elements[i].get(), a->m_Elements[i].get()))
            return false;
    return true;
}

ValueRef ArrayValue::Clone() const
{
    auto copy = std::make_shared<ArrayValue>();
    for (const ValueRef& e : m_Elements)
        copy->m_Elements.push_back(e->Clone());
    return copy;
}

void DictionaryValue::Set(ValueRef key, ValueRef value)
{
    if (!key || !value)
        return;
    for (Entry& e : m_Entries)
        if (e.first->Equals(*key))
        {
            e.second = std::move(value);
            return;
        }
    m_Entries.emplace_back(std::move(key), std::move(value));
}

ValueRef DictionaryValue::Get(const Value& key) const
{
    for (const Entry& e : m_Entries)
        if (e.first->Equals(key))
            return e.second;
    return nullptr;
}

ValueRef DictionaryValue::Get(const std::string& utf8Key) const
{
    std::shared_ptr<StringValue> key = StringValue::FromUTF8(utf8Key);
    return key ? Get(*key) : nullptr;
}

bool DictionaryValue::Equals(const Value& other) const
{
    // Order does not matter for equality, as with the platform's dictionaries.
    const DictionaryValue* d = AsDictionary(&other);
    if (d == nullptr || d->m_Entries.size() != m_Entries.size())
        return false;
    for (const Entry& e : m_Entries)
        if (!ValuesEqual(e.second.get(), d->Get(*e.first).get()))
            return false;
    return true;
}

ValueRef DictionaryValue::Clone() const
{
    auto copy = std::make_shared<DictionaryValue>();
    for (const Entry& e : m_Entries)
        copy->m_Entries.emplace_back(e.first->Clone(), e.second->Clone());
    return copy;
}

bool OtherValue::Equals(const Value& other) const
{
    return other.Kind() == ValueKind::kOther && static_cast<const OtherValue&>(other).m_ClassName == m_ClassName;
}

const StringValue* AsString(const Value* v)
{
    return v != nullptr && v->Kind() == ValueKind::kString ? static_cast<const StringValue*>(v) : nullptr;
}
const DictionaryValue* AsDictionary(const Value* v)
{
    return v != nullptr && v->Kind() == ValueKind::kDictionary ? static_cast<const DictionaryValue*>(v) : nullptr;
}
const ArrayValue* AsArray(const Value* v)
{
    return v != nullptr && v->Kind() == ValueKind::kArray ? static_cast<const ArrayValue*>(v) : nullptr;
}
const DataValue* AsData(const Value* v)
{
    return v != nullptr && v->Kind() == ValueKind::kData ? static_cast<const DataValue*>(v) : nullptr;
}
const DateValue* AsDate(const Value* v)
{
    return v != nullptr && v->Kind() == ValueKind::kDate ? static_cast<const DateValue*>(v) : nullptr;
}
const NumberValue* AsNumber(const Value* v)
{
    return v != nullptr && v->Kind() == ValueKind::kNumber ? static_cast<const NumberValue*>(v) : nullptr;
}
} // namespace pal

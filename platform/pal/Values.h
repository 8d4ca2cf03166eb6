#pragma once
// The platform's value objects, as property lists and user-info dictionaries carry them:
// dictionaries (keys kept in insertion order), arrays, strings, data, dates and numbers, plus
// an opaque "other" object that fits none of those. Values are shared by reference
// (std::shared_ptr); containers are mutable, the scalar values are not.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pal
{
enum class ValueKind
{
    kDictionary,
    kArray,
    kString,
    kData,
    kDate,
    kNumber,
    kOther,
};

class Value;
typedef std::shared_ptr<Value> ValueRef;

class Value
{
public:
    virtual ~Value() = default;
    ValueKind Kind() const { return m_Kind; }
    // Deep equality (numbers compare by value, as the platform's numbers do).
    virtual bool Equals(const Value& other) const = 0;
    // A deep copy: containers are copied, so changing one never changes the other.
    virtual ValueRef Clone() const = 0;

protected:
    explicit Value(ValueKind kind) : m_Kind(kind) {}

private:
    ValueKind m_Kind;
};

bool ValuesEqual(const Value* a, const Value* b);

// Text as UTF-16 code units, as the platform's strings hold it; it may hold code units that
// have no UTF-8 form (an unpaired surrogate).
class StringValue final : public Value
{
public:
    explicit StringValue(std::u16string units) : Value(ValueKind::kString), m_Units(std::move(units)) {}
    // Null for null text or text that is not well-formed UTF-8.
    static std::shared_ptr<StringValue> FromUTF8(const char* text, size_t length);
    static std::shared_ptr<StringValue> FromUTF8(const std::string& text) { return FromUTF8(text.data(), text.size()); }
    static std::shared_ptr<StringValue> Empty() { return std::make_shared<StringValue>(std::u16string()); }

    const std::u16string& Units() const { return m_Units; }
    // The UTF-8 text; nothing when a code unit has no UTF-8 form.
    std::optional<std::string> UTF8() const;

    bool Equals(const Value& other) const override;
    ValueRef Clone() const override { return std::make_shared<StringValue>(m_Units); }

private:
    std::u16string m_Units;
};

class DataValue final : public Value
{
public:
    DataValue() : Value(ValueKind::kData) {}
    explicit DataValue(std::vector<uint8_t> bytes) : Value(ValueKind::kData), m_Bytes(std::move(bytes)) {}
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    std::vector<uint8_t>& MutableBytes() { return m_Bytes; }
    bool Equals(const Value& other) const override;
    ValueRef Clone() const override { return std::make_shared<DataValue>(m_Bytes); }

private:
    std::vector<uint8_t> m_Bytes;
};

// Seconds since the platform's reference date, 2001-01-01 00:00:00 UTC.
class DateValue final : public Value
{
public:
    explicit DateValue(double seconds) : Value(ValueKind::kDate), m_Seconds(seconds) {}
    double SecondsSinceReferenceDate() const { return m_Seconds; }
    bool Equals(const Value& other) const override;
    ValueRef Clone() const override { return std::make_shared<DateValue>(m_Seconds); }

private:
    double m_Seconds;
};

// A number with the type encoding of the value it was made from: "c" bool (char), "i" int,
// "q" 64-bit integer, "Q" unsigned 64-bit, "f" float, "d" double, and whatever else a
// producer chose (encodings may be longer than one character).
class NumberValue final : public Value
{
public:
    static std::shared_ptr<NumberValue> Bool(bool v);
    static std::shared_ptr<NumberValue> Int32(int32_t v);
    static std::shared_ptr<NumberValue> Int64(int64_t v);
    static std::shared_ptr<NumberValue> UInt64(uint64_t v);
    static std::shared_ptr<NumberValue> Float(float v);
    static std::shared_ptr<NumberValue> Double(double v);
    // Any encoding: integers keep their exact value, the rest is a double.
    static std::shared_ptr<NumberValue> WithEncoding(std::string encoding, int64_t integer);
    static std::shared_ptr<NumberValue> WithEncoding(std::string encoding, double real);

    const std::string& Encoding() const { return m_Encoding; }
    bool BoolValue() const;
    int32_t Int32Value() const { return int32_t(Int64Value()); }
    int64_t Int64Value() const;
    uint64_t UInt64Value() const;
    float FloatValue() const { return float(DoubleValue()); }
    double DoubleValue() const;

    bool Equals(const Value& other) const override;
    ValueRef Clone() const override { return std::make_shared<NumberValue>(*this); }

    enum class Storage
    {
        kSigned,
        kUnsigned,
        kReal,
    };
    NumberValue(std::string encoding, Storage storage) : Value(ValueKind::kNumber), m_Encoding(std::move(encoding)), m_Storage(storage) {}

private:
    std::string m_Encoding;
    Storage m_Storage;
    int64_t m_Signed = 0;
    uint64_t m_Unsigned = 0;
    double m_Real = 0;
};

class ArrayValue final : public Value
{
public:
    ArrayValue() : Value(ValueKind::kArray) {}
    const std::vector<ValueRef>& Elements() const { return m_Elements; }
    size_t Count() const { return m_Elements.size(); }
    // Null values are not stored (the platform's containers hold no nil).
    void Add(ValueRef value);
    bool Equals(const Value& other) const override;
    ValueRef Clone() const override;

private:
    std::vector<ValueRef> m_Elements;
};

// Keys of any kind, in insertion order; setting an equal key again replaces its value in place.
class DictionaryValue final : public Value
{
public:
    typedef std::pair<ValueRef, ValueRef> Entry;
    DictionaryValue() : Value(ValueKind::kDictionary) {}
    const std::vector<Entry>& Entries() const { return m_Entries; }
    size_t Count() const { return m_Entries.size(); }
    // Nothing happens when the key or the value is null.
    void Set(ValueRef key, ValueRef value);
    // Null when absent.
    ValueRef Get(const Value& key) const;
    // Convenience for string keys.
    ValueRef Get(const std::string& utf8Key) const;
    bool Equals(const Value& other) const override;
    ValueRef Clone() const override;

private:
    std::vector<Entry> m_Entries;
};

// An object of a class none of the converters know (a null marker, a URL, ...).
class OtherValue final : public Value
{
public:
    explicit OtherValue(std::string className) : Value(ValueKind::kOther), m_ClassName(std::move(className)) {}
    const std::string& ClassName() const { return m_ClassName; }
    bool Equals(const Value& other) const override;
    ValueRef Clone() const override { return std::make_shared<OtherValue>(m_ClassName); }

private:
    std::string m_ClassName;
};

// Typed views; null when the value is null or of another kind.
const StringValue* AsString(const Value* v);
const DictionaryValue* AsDictionary(const Value* v);
const ArrayValue* AsArray(const Value* v);
const DataValue* AsData(const Value* v);
const DateValue* AsDate(const Value* v);
const NumberValue* AsNumber(const Value* v);
} // namespace pal

#include "engine/json/JSONDocument.h"
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <vector>
#include "rapidjson/prettywriter.h"
#include "rapidjson/reader.h"
#include "rapidjson/writer.h"

template <>
rapidjson::GenericValue<rapidjson::UTF8<>, JSONAllocator>::~GenericValue()
{
    // As the library's destructor, but a container's container children wait in `pending`
    // (their bits only: nothing is destroyed twice) instead of being destroyed in a call each.
    std::vector<Data> pending;
    auto take = [&pending](GenericValue& child) {
        if (child.data_.f.flags == kArrayFlag || child.data_.f.flags == kObjectFlag)
            pending.push_back(child.data_);
        else if (child.data_.f.flags == kCopyStringFlag)
            JSONAllocator::Free(const_cast<Ch*>(child.GetStringPointer()));
    };
    Data current = data_;
    for (;;)
    {
        if (current.f.flags == kArrayFlag)
        {
            GenericValue* elements = RAPIDJSON_GETPOINTER(GenericValue, current.a.elements);
            for (SizeType i = 0; i < current.a.size; ++i)
                take(elements[i]);
            JSONAllocator::Free(elements);
        }
        else if (current.f.flags == kObjectFlag)
        {
            Member* members = RAPIDJSON_GETPOINTER(Member, current.o.members);
            for (SizeType i = 0; i < current.o.size; ++i)
            {
                take(members[i].name);
                take(members[i].value);
            }
            JSONAllocator::Free(members);
        }
        else if (current.f.flags == kCopyStringFlag)
            JSONAllocator::Free(const_cast<Ch*>(RAPIDJSON_GETPOINTER(Ch, current.s.str)));
        if (pending.empty())
            break;
        current = pending.back();
        pending.pop_back();
    }
}

namespace jsondocument_detail
{
typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> Reader;

// The document's own handler, with the nesting cap kept as the parser opens levels.
struct NestingCap
{
    typedef char Ch;
    JSONDocument::Base& document;
    int depth;

    bool Null() { return document.Null(); }
    bool Bool(bool b) { return document.Bool(b); }
    bool Int(int i) { return document.Int(i); }
    bool Uint(unsigned u) { return document.Uint(u); }
    bool Int64(int64_t i) { return document.Int64(i); }
    bool Uint64(uint64_t u) { return document.Uint64(u); }
    bool Double(double d) { return document.Double(d); }
    // Numbers come as their text (the parse asks for it) and are converted here, into the
    // categories the library gives them: its full-precision path reads a zero significand with a
    // large exponent ("0e308") through an undefined bit count, and its default path lands a few
    // units off. The text has passed the library's number grammar already.
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool)
    {
        const char* const end = str + length;
        const bool minus = length > 0 && str[0] == '-';
        const char* digits = str + (minus ? 1 : 0);
        if (digits < end && *digits == 'N')
            return document.Double(std::numeric_limits<double>::quiet_NaN());
        if (digits < end && *digits == 'I')
            return document.Double(minus ? -std::numeric_limits<double>::infinity()
                                         : std::numeric_limits<double>::infinity());
        if (std::find_if(digits, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) == end)
        {
            if (minus)
            {
                int64_t value = 0;
                const std::from_chars_result r = std::from_chars(str, end, value);
                if (r.ec == std::errc() && r.ptr == end)
                    return value >= std::numeric_limits<int32_t>::min() ? document.Int(int(value))
                                                                       : document.Int64(value);
            }
            else
            {
                uint64_t value = 0;
                const std::from_chars_result r = std::from_chars(str, end, value);
                if (r.ec == std::errc() && r.ptr == end)
                    return value <= std::numeric_limits<uint32_t>::max() ? document.Uint(unsigned(value))
                                                                        : document.Uint64(value);
            }
            // Past 64 bits: a double, as the library makes it.
        }
        return document.Double(NearestDouble(str, length));
    }

    // The nearest double to a number's text (the C library's conversion rounds correctly), read
    // in the C locale whatever the process's is, so the decimal point is always '.'.
    static double NearestDouble(const char* str, size_t length)
    {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        char small[64];
        std::string large;
        const char* text = small;
        if (length < sizeof(small))
        {
            memcpy(small, str, length);
            small[length] = 0;
        }
        else
        {
            large.assign(str, length);
            text = large.c_str();
        }
        return strtod_l(text, nullptr, cLocale);
    }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) { return document.String(str, length, copy); }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) { return document.Key(str, length, copy); }
    bool StartObject() { return ++depth <= kJSONMaxNestingDepth && document.StartObject(); }
    bool EndObject(rapidjson::SizeType memberCount)
    {
        --depth;
        return document.EndObject(memberCount);
    }
    bool StartArray() { return ++depth <= kJSONMaxNestingDepth && document.StartArray(); }
    bool EndArray(rapidjson::SizeType elementCount)
    {
        --depth;
        return document.EndArray(elementCount);
    }
};

// What the document's Populate runs: the iterative parse (the parser's call depth does not grow
// with the text's nesting) into the document's handler. The document takes the value when it
// succeeds and destroys what it holds of a failed one (the destructor does not recurse).
template <unsigned kFlags, typename Stream>
struct ParseEvents
{
    Stream& stream;
    rapidjson::ParseResult result;

    bool operator()(JSONDocument::Base& document)
    {
        JSONAllocator allocator;
        Reader reader(&allocator);
        NestingCap cap{document, 0};
        result = reader.Parse<kFlags | rapidjson::kParseIterativeFlag>(stream, cap);
        return !result.IsError();
    }
};

template <typename Writer>
bool WriteScalar(const JSONValue& value, Writer& writer)
{
    switch (value.GetType())
    {
    case rapidjson::kNullType:
        return writer.Null();
    case rapidjson::kFalseType:
        return writer.Bool(false);
    case rapidjson::kTrueType:
        return writer.Bool(true);
    case rapidjson::kStringType:
        return writer.String(value.GetString(), value.GetStringLength());
    case rapidjson::kNumberType:
        if (value.IsDouble())
        {
            // Either zero is written 0.0: negative zero loses its sign.
            double d = value.GetDouble();
            if (std::isnan(d))
                return writer.RawValue("NaN", 3, rapidjson::kNumberType);
            if (std::isinf(d))
                return d > 0 ? writer.RawValue("Infinity", 8, rapidjson::kNumberType)
                             : writer.RawValue("-Infinity", 9, rapidjson::kNumberType);
            return writer.Double(d == 0.0 ? 0.0 : d);
        }
        if (value.IsInt())
            return writer.Int(value.GetInt());
        if (value.IsUint())
            return writer.Uint(value.GetUint());
        if (value.IsInt64())
            return writer.Int64(value.GetInt64());
        return writer.Uint64(value.GetUint64());
    default:
        return false;
    }
}

struct WalkFrame
{
    const JSONValue* container;
    rapidjson::SizeType next;
};

// Writes the tree in document order with a heap stack of open containers.
template <typename Writer>
bool WalkValue(const JSONValue& root, Writer& writer)
{
    dynamic_array<WalkFrame> open(kMemTempAlloc);
    const JSONValue* value = &root;
    while (value != nullptr)
    {
        if (value->IsObject() || value->IsArray())
        {
            if (open.size() >= size_t(kJSONMaxNestingDepth))
                return false;
            if (value->IsObject() ? !writer.StartObject() : !writer.StartArray())
                return false;
            open.push_back(WalkFrame{value, 0});
        }
        else if (!WriteScalar(*value, writer))
            return false;
        // The next value to write: the next child of the innermost open container, closing
        // the containers that have none left.
        value = nullptr;
        while (value == nullptr && !open.empty())
        {
            WalkFrame& top = open.back();
            if (top.container->IsObject())
            {
                if (top.next < top.container->MemberCount())
                {
                    JSONValue::ConstMemberIterator member = top.container->MemberBegin() + top.next++;
                    if (!writer.Key(member->name.GetString(), member->name.GetStringLength()))
                        return false;
                    value = &member->value;
                    continue;
                }
                if (!writer.EndObject(top.container->MemberCount()))
                    return false;
            }
            else
            {
                if (top.next < top.container->Size())
                {
                    value = &(*top.container)[top.next++];
                    continue;
                }
                if (!writer.EndArray(top.container->Size()))
                    return false;
            }
            open.pop_back();
        }
    }
    return true;
}

struct CopyStep
{
    const JSONValue* from;
    JSONValue* to;
};
} // namespace jsondocument_detail

void CopyJSONValue(JSONValue& target, const JSONValue& source, JSONAllocator& allocator)
{
    target.SetNull();
    // A container's slots are all made before any is filled, so the pointers to them held in
    // `steps` stay valid: nothing is added to a container after that.
    dynamic_array<jsondocument_detail::CopyStep> steps(kMemTempAlloc);
    steps.push_back(jsondocument_detail::CopyStep{&source, &target});
    while (!steps.empty())
    {
        jsondocument_detail::CopyStep step = steps.back();
        steps.pop_back();
        const JSONValue& from = *step.from;
        JSONValue& to = *step.to;
        if (from.IsArray())
        {
            to.SetArray();
            to.Reserve(from.Size(), allocator);
            for (rapidjson::SizeType i = 0; i < from.Size(); ++i)
                to.PushBack(JSONValue(), allocator);
            for (rapidjson::SizeType i = 0; i < from.Size(); ++i)
                steps.push_back(jsondocument_detail::CopyStep{&from[i], &to[i]});
        }
        else if (from.IsObject())
        {
            to.SetObject();
            for (JSONValue::ConstMemberIterator it = from.MemberBegin(); it != from.MemberEnd(); ++it)
            {
                JSONValue name(it->name.GetString(), it->name.GetStringLength(), allocator);
                JSONValue empty;
                to.AddMember(name, empty, allocator);
            }
            JSONValue::MemberIterator slot = to.MemberBegin();
            for (JSONValue::ConstMemberIterator it = from.MemberBegin(); it != from.MemberEnd(); ++it, ++slot)
                steps.push_back(jsondocument_detail::CopyStep{&it->value, &slot->value});
        }
        else if (from.IsString())
            to.SetString(from.GetString(), from.GetStringLength(), allocator);
        else
        {
            JSONValue scalar(from, allocator);
            to.Swap(scalar);
        }
    }
}

// Numbers are parsed to the nearest double, as the writer's shortest digits assume: the
// library's fast default lands up to a few units off for one double in six of a level's
// coordinates, so a value saved and loaded again would change. The handler converts their text
// (NestingCap::RawNumber).
static const unsigned kTextParseFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag;

bool JSONDocument::ParseInSitu(char* text)
{
    SetNull();
    rapidjson::InsituStringStream stream(text);
    jsondocument_detail::ParseEvents<rapidjson::kParseInsituFlag | kTextParseFlags, rapidjson::InsituStringStream>
        events{stream, {}};
    Populate(events);
    m_ParseResult = events.result;
    return !m_ParseResult.IsError();
}

bool JSONDocument::ParseCopy(const char* text)
{
    SetNull();
    rapidjson::StringStream stream(text);
    jsondocument_detail::ParseEvents<kTextParseFlags, rapidjson::StringStream> events{stream, {}};
    Populate(events);
    m_ParseResult = events.result;
    return !m_ParseResult.IsError();
}

bool WriteJSONText(const JSONValue& value, bool pretty, JSONOutputBuffer& out)
{
    bool ok;
    if (pretty)
    {
        // The library's pretty writer cannot take write flags (it names its base without them),
        // so the walk spells NaN and the infinities itself, as kWriteNanAndInfFlag would.
        rapidjson::PrettyWriter<JSONOutputBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> writer(out);
        writer.SetIndent(' ', 4);
        ok = jsondocument_detail::WalkValue(value, writer);
    }
    else
    {
        rapidjson::Writer<JSONOutputBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator,
                          rapidjson::kWriteNanAndInfFlag>
            writer(out);
        ok = jsondocument_detail::WalkValue(value, writer);
    }
    if (!ok)
        out.Clear();
    return ok;
}

bool WriteJSONText(const JSONValue& value, bool pretty, core::string& out)
{
    JSONOutputBuffer buffer;
    bool ok = WriteJSONText(value, pretty, buffer);
    if (buffer.GetSize() == 0)
        out.assign("", 0);
    else
        out.assign(buffer.GetData(), buffer.GetSize());
    return ok;
}

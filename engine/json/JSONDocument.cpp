#include "engine/json/JSONDocument.h"
#include <cmath>
#include "rapidjson/prettywriter.h"
#include "rapidjson/reader.h"
#include "rapidjson/writer.h"

namespace jsondocument_detail
{
typedef rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator> Reader;

// Forwards the parser's events to the document and refuses to open a level past the cap, so
// neither the parser, the document's destructor nor a later walk recurses without bound.
struct DepthLimitedHandler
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
    bool RawNumber(const Ch* str, rapidjson::SizeType length, bool copy)
    {
        return document.RawNumber(str, length, copy);
    }
    bool String(const Ch* str, rapidjson::SizeType length, bool copy) { return document.String(str, length, copy); }
    bool Key(const Ch* str, rapidjson::SizeType length, bool copy) { return document.Key(str, length, copy); }
    bool StartObject() { return ++depth <= kJSONMaxNestingDepth && document.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --depth;
        return document.EndObject(count);
    }
    bool StartArray() { return ++depth <= kJSONMaxNestingDepth && document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --depth;
        return document.EndArray(count);
    }
};

template <unsigned kFlags, typename Stream>
struct ParseGenerator
{
    Stream& stream;
    rapidjson::ParseResult result;

    bool operator()(JSONDocument::Base& document)
    {
        DepthLimitedHandler handler{document, 0};
        Reader reader;
        result = reader.Parse<kFlags>(stream, handler);
        return !result.IsError();
    }
};

template <typename Writer>
bool WalkValue(const JSONValue& value, Writer& writer, int depth)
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
    case rapidjson::kObjectType:
        if (depth >= kJSONMaxNestingDepth)
            return false;
        writer.StartObject();
        for (JSONValue::ConstMemberIterator it = value.MemberBegin(); it != value.MemberEnd(); ++it)
        {
            writer.Key(it->name.GetString(), it->name.GetStringLength());
            if (!WalkValue(it->value, writer, depth + 1))
                return false;
        }
        return writer.EndObject(value.MemberCount());
    case rapidjson::kArrayType:
        if (depth >= kJSONMaxNestingDepth)
            return false;
        writer.StartArray();
        for (JSONValue::ConstValueIterator it = value.Begin(); it != value.End(); ++it)
            if (!WalkValue(*it, writer, depth + 1))
                return false;
        return writer.EndArray(value.Size());
    }
    return false;
}
} // namespace jsondocument_detail

bool JSONDocument::ParseInSitu(char* text)
{
    SetNull();
    rapidjson::InsituStringStream stream(text);
    jsondocument_detail::ParseGenerator<rapidjson::kParseInsituFlag | rapidjson::kParseNanAndInfFlag,
                                        rapidjson::InsituStringStream>
        generator{stream, rapidjson::ParseResult()};
    Populate(generator);
    m_ParseResult = generator.result;
    if (m_ParseResult.IsError())
        SetNull();
    return !m_ParseResult.IsError();
}

bool JSONDocument::ParseCopy(const char* text)
{
    SetNull();
    rapidjson::StringStream stream(text);
    jsondocument_detail::ParseGenerator<rapidjson::kParseNanAndInfFlag, rapidjson::StringStream> generator{
        stream, rapidjson::ParseResult()};
    Populate(generator);
    m_ParseResult = generator.result;
    if (m_ParseResult.IsError())
        SetNull();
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
        ok = jsondocument_detail::WalkValue(value, writer, 0);
    }
    else
    {
        rapidjson::Writer<JSONOutputBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JSONAllocator,
                          rapidjson::kWriteNanAndInfFlag>
            writer(out);
        ok = jsondocument_detail::WalkValue(value, writer, 0);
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

#include "bridge/ChannelTools.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>

#include <vector>

namespace velmoraios
{
namespace channeltools_detail
{
// True when no path of the value holds more than `cap` objects and arrays (walked with a heap
// stack).
bool NestingFits(const rapidjson::Value& root, int cap)
{
    struct Open
    {
        const rapidjson::Value* value;
        int depth;
    };
    std::vector<Open> pending{{&root, 1}};
    while (!pending.empty())
    {
        Open open = pending.back();
        pending.pop_back();
        if (!open.value->IsObject() && !open.value->IsArray())
            continue;
        if (open.depth > cap)
            return false;
        if (open.value->IsArray())
            for (const rapidjson::Value& element : open.value->GetArray())
                pending.push_back({&element, open.depth + 1});
        else
            for (const auto& member : open.value->GetObject())
                pending.push_back({&member.value, open.depth + 1});
    }
    return true;
}

// The document's own handler with the nesting cap kept as levels open.
struct NestingCap
{
    typedef char Ch;
    rapidjson::Document& document;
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
    bool StartObject() { return ++depth <= ChannelTools::kMaxNesting && document.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --depth;
        return document.EndObject(count);
    }
    bool StartArray() { return ++depth <= ChannelTools::kMaxNesting && document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --depth;
        return document.EndArray(count);
    }
};

// The iterative parse (its call depth does not grow with the text's nesting) into the document.
struct ParseEvents
{
    const std::string& text;
    bool ok;
    bool operator()(rapidjson::Document& document)
    {
        rapidjson::MemoryStream bytes(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
        rapidjson::Reader reader;
        NestingCap cap{document, 0};
        ok = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, cap).IsError();
        return ok;
    }
};
} // namespace channeltools_detail

std::string ChannelTools::getJSONStringFromDictionary(const rapidjson::Value& dictionary)
{
    if (!dictionary.IsObject() && !dictionary.IsArray())
        return std::string();
    if (!channeltools_detail::NestingFits(dictionary, kMaxNesting))
        return std::string();
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // The writer refuses NaN and infinities: not valid JSON.
    if (!dictionary.Accept(writer))
        return std::string();
    std::string text;
    const char* s = buffer.GetString();
    for (size_t i = 0, n = buffer.GetSize(); i < n; ++i)
        if (s[i] != '\n' && s[i] != ' ' && s[i] != '\t')
            text.push_back(s[i]);
    return text;
}

rapidjson::Document ChannelTools::getDictionaryFromJSONString(const std::string& text)
{
    rapidjson::Document document;
    channeltools_detail::ParseEvents events{text, false};
    document.Populate(events);
    if (!events.ok || !document.IsObject())
        document.SetObject();
    return document;
}
} // namespace velmoraios

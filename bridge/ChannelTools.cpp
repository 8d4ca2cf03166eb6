#include "bridge/ChannelTools.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

namespace velmoraios
{
std::string ChannelTools::getJSONStringFromDictionary(const rapidjson::Value& dictionary)
{
    if (!dictionary.IsObject() && !dictionary.IsArray())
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
    document.Parse(text.data(), text.size());
    if (document.HasParseError() || !document.IsObject())
        document.SetObject();
    return document;
}
} // namespace velmoraios

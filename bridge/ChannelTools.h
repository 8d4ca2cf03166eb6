#pragma once
// JSON conversions offered to channel agents.
#include <rapidjson/document.h>

#include <string>

namespace velmoraios
{
class ChannelTools
{
public:
    // Pretty-printed, then every line feed and blank removed (inside strings too); the empty
    // text when the value is not an object or array the writer accepts.
    static std::string getJSONStringFromDictionary(const rapidjson::Value& dictionary);
    // The parsed object; an empty object when the text is not a JSON object.
    static rapidjson::Document getDictionaryFromJSONString(const std::string& text);
};
} // namespace velmoraios

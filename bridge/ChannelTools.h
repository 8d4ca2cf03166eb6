#pragma once
// JSON conversions offered to channel agents.
#include <rapidjson/document.h>

#include <string>

namespace velmoraios
{
class ChannelTools
{
public:
    // No text is read and no value written deeper than this many nested objects and arrays
    // (the library's writer recurses per level; the text comes from outside).
    static constexpr int kMaxNesting = 100;
    // Pretty-printed, then every line feed and blank removed (inside strings too); the empty
    // text when the value is not an object or array the writer accepts, or nests too deep.
    static std::string getJSONStringFromDictionary(const rapidjson::Value& dictionary);
    // The parsed object; an empty object when the text is not a JSON object or nests deeper
    // than kMaxNesting. The parse does not recurse.
    static rapidjson::Document getDictionaryFromJSONString(const std::string& text);
};
} // namespace velmoraios

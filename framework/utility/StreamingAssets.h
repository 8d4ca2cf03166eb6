#pragma once
// Reads text files from the application's streaming-assets folder. Paths come from scripts,
// which arrive by download: an absolute path or one with a ".." component never leaves the
// folder (empty text / false).
#include <string>
#include "platform/managed/Object.h"

namespace managed
{
class String;
}

namespace VelmoraRuntime
{
class StreamingAssets
{
public:
    // The whole file as text (UTF-8, or the encoding its byte-order mark names); empty text
    // when the file is missing or the path is refused. A read error of an existing file
    // raises System.IO.IOException.
    static managed::Ref<managed::String> ReadText(const managed::String* relativePath);
    static bool Exists(const managed::String* relativePath);
    // Application.streamingAssetsPath joined with the path, or empty when the path is refused.
    static std::string ResolvePath(const managed::String* relativePath);

private:
    StreamingAssets() = delete;
};
} // namespace VelmoraRuntime

#include "framework/utility/StreamingAssets.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <string>
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace streamingassets_detail
{
// Relative, without "..": anything else could name a file outside the folder.
bool IsContainedPath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path[0] == '\\')
        return false;
    if (path.size() >= 2 && path[1] == ':')
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return path.find('\0') == std::string::npos;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace streamingassets_detail

std::string StreamingAssets::ResolvePath(const managed::String* relativePath)
{
    if (relativePath == nullptr)
        managed::Raise(managed::NewArgumentNullException("path"));
    std::string relative = managed::Utf8Of(managed::ViewOf(relativePath));
    if (!streamingassets_detail::IsContainedPath(relative))
        return std::string();
    managed::Ref<managed::String> folder = EngineCalls::StreamingAssetsPath();
    std::string joined = folder ? managed::Utf8Of(managed::ViewOf(folder.Get())) : std::string();
    if (!joined.empty() && joined.back() != '/')
        joined += '/';
    return joined + relative;
}

bool StreamingAssets::Exists(const managed::String* relativePath)
{
    return streamingassets_detail::IsRegularFile(ResolvePath(relativePath));
}

managed::Ref<managed::String> StreamingAssets::ReadText(const managed::String* relativePath)
{
    std::string path = ResolvePath(relativePath);
    if (!streamingassets_detail::IsRegularFile(path))
        return managed::String::NewUTF16(u"", 0);
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        managed::RaiseException("System.IO", "IOException", ("Could not open file \"" + path + "\".").c_str());
    std::string bytes;
    char chunk[16384];
    size_t got;
    while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.append(chunk, got);
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed)
        managed::RaiseException("System.IO", "IOException", ("Error reading file \"" + path + "\".").c_str());

    const uint8_t* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t size = bytes.size();
    managed::Encoding* encoding = managed::Encoding::get_UTF8();
    size_t skip = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        skip = 3;
    else if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        encoding = managed::Encoding::get_Unicode(), skip = 2;
    else if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        encoding = managed::Encoding::get_BigEndianUnicode(), skip = 2;
    std::u16string text;
    encoding->Decode(data + skip, size - skip, text);
    return managed::String::NewUTF16(text.data(), int32_t(text.size()));
}
} // namespace VelmoraRuntime

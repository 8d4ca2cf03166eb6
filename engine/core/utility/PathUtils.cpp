#include "engine/core/utility/PathUtils.h"
#include <cstring>

core::string AppendPathName(const core::string& a, const core::string& b)
{
    if (a.empty())
        return core::string(b.c_str(), b.size(), kMemString);
    if (b.empty())
        return core::string(a.c_str(), a.size(), kMemString);
    bool aSlash = a.back() == '/';
    bool bSlash = b.front() == '/';
    const char* rest = b.c_str();
    size_t restLength = b.size();
    if (aSlash && bSlash)
    {
        ++rest;
        --restLength;
    }
    core::string r;
    r.reserve(a.size() + 1 + restLength);
    r.append(a);
    if (!aSlash && !bSlash)
        r.push_back('/');
    r.append(rest, restLength);
    return r;
}

core::string AppendPathNameExtension(const core::string& name, const core::string& extension)
{
    if (extension.empty())
        return core::string(name.c_str(), name.size(), kMemString);
    core::string r;
    r.reserve(name.size() + 1 + extension.size());
    r.append(name);
    r.push_back('.');
    r.append(extension);
    return r;
}

namespace
{
// Index of the extension's "." in the last component, or npos.
size_t ExtensionDot(const core::string& path)
{
    for (size_t i = path.size(); i > 0; --i)
    {
        char c = path[i - 1];
        if (c == '.')
            return i - 1;
        if (c == '/')
            break;
    }
    return core::string::npos;
}
} // namespace

core::string GetPathNameExtension(const core::string& path)
{
    size_t dot = ExtensionDot(path);
    if (dot == core::string::npos)
        return core::string();
    return core::string(path.c_str() + dot + 1, path.size() - dot - 1, kMemString);
}

core::string DeletePathNameExtension(const core::string& path)
{
    size_t dot = ExtensionDot(path);
    if (dot == core::string::npos)
        return core::string(path.c_str(), path.size(), kMemString);
    return core::string(path.c_str(), dot, kMemString);
}

core::string GetLastPathNameComponent(const core::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == core::string::npos)
        return core::string(path.c_str(), path.size(), kMemString);
    return core::string(path.c_str() + slash + 1, path.size() - slash - 1, kMemString);
}

core::string DeleteLastPathNameComponent(const core::string& path)
{
    const char* p = path.c_str();
    size_t end = path.size();
    while (end > 0 && p[end - 1] == '/')
        --end;
    size_t slash = core::string::npos;
    for (size_t i = end; i > 0; --i)
        if (p[i - 1] == '/')
        {
            slash = i - 1;
            break;
        }
    if (slash == core::string::npos)
        return core::string();
    size_t stop = slash;
    while (stop > 0 && p[stop - 1] == '/')
        --stop;
    if (stop == 0)
        return core::string("/");
    return core::string(p, stop, kMemString);
}

core::string GetPathAfterFirstComponent(const core::string& path)
{
    size_t slash = path.find('/');
    if (slash == core::string::npos)
        return core::string();
    return core::string(path.c_str() + slash + 1, path.size() - slash - 1, kMemString);
}

core::string StripLeadingSlash(const core::string& path)
{
    if (path.size() > 1 && path[0] == '/' && path[1] != '/')
        return core::string(path.c_str() + 1, path.size() - 1, kMemString);
    return core::string(path.c_str(), path.size(), kMemString);
}

void ConvertSeparatorsToForwardSlashes(core::string& path)
{
    if (path.find('\\') == core::string::npos)
        return; // leaves a borrowed text borrowed when there is nothing to change
    for (char& c : path)
        if (c == '\\')
            c = '/';
}

void ConvertSeparatorsToForwardSlashes(char* path)
{
    for (; *path; ++path)
        if (*path == '\\')
            *path = '/';
}

const char* SkipPathPrefix(const char* text, const char* prefix, size_t prefixLength, bool anchored)
{
    const char* at;
    if (anchored)
    {
        if (strncmp(text, prefix, prefixLength) != 0)
            return text;
        at = text + prefixLength;
    }
    else
    {
        core::string needle(prefix, prefixLength, kMemTempAlloc);
        const char* found = strstr(text, needle.c_str());
        if (found == nullptr)
            return text;
        at = found + prefixLength;
    }
    while (*at == '/')
        ++at;
    return at;
}

core::string ReplacePathPrefix(const core::string& path, const core::string& oldPrefix, const core::string& newPrefix)
{
    core::string p(path, kMemTempAlloc);
    core::string o(oldPrefix, kMemTempAlloc);
    core::string n(newPrefix, kMemTempAlloc);
    ConvertSeparatorsToForwardSlashes(p);
    ConvertSeparatorsToForwardSlashes(o);
    ConvertSeparatorsToForwardSlashes(n);
    size_t drop = o.size() < p.size() ? o.size() : p.size();
    return AppendPathName(n, core::string(p.c_str() + drop, p.size() - drop, kMemTempAlloc));
}

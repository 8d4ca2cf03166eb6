#include "framework/bundles/BundlePathResolver.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>
#include "engine/scripting/api/EngineRecords.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/StreamingAssets.h"
#include "platform/managed/Format.h"
#include "platform/managed/Runtime.h"
#include "framework/bundles/BundleNames.h"

namespace VelmoraRuntime
{
const char* const BundlePathResolver::kLocalSubFolder = bundlenames::kLocalBundleSubFolder;
const char* const BundlePathResolver::kPackageListFile = bundlenames::kPackageListFile;
const char* const BundlePathResolver::kLocalIndexFile = bundlenames::kLocalIndexFile;
const char* const BundlePathResolver::kStreamingIndexFile = bundlenames::kStreamingIndexFile;
const char* const BundlePathResolver::kPackageSubFolder = bundlenames::kBundleFolder;
const char* const BundlePathResolver::kSeparator = bundlenames::kBundleHashSeparator;
// Package lists written on Windows tools name folders with backslashes.
const char* const BundlePathResolver::kPackageSearch = "\\";
const char* const BundlePathResolver::kPackageReplacement = "/";
const char* const BundlePathResolver::kAnyVersionPattern = "{0}_*";

namespace bundlepathresolver_detail
{
std::string Utf8(const managed::Ref<managed::String>& s)
{
    return s ? managed::Utf8Of(managed::ViewOf(s.Get())) : std::string();
}

std::string Combine(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (a.back() == '/')
        return a + b;
    return a + "/" + b;
}

// A version suffix is exactly the hash text: 32 hex digits. Without this, "ui" would also
// match the versions of "ui_common".
bool IsHashText(std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Whether a file name is "<file part><separator><hash text>" (the any-version pattern).
bool MatchesAnyVersion(std::string_view fileName, std::string_view filePart)
{
    std::string_view separator = BundlePathResolver::kSeparator;
    if (fileName.size() <= filePart.size() + separator.size() || fileName.substr(0, filePart.size()) != filePart ||
        fileName.substr(filePart.size(), separator.size()) != separator)
        return false;
    return IsHashText(fileName.substr(filePart.size() + separator.size()));
}

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

[[noreturn]] void RaiseIO(const std::string& what, const std::string& path, const std::error_code& ec)
{
    managed::RaiseException("System.IO", "IOException", (what + " \"" + path + "\": " + ec.message()).c_str());
}

void RemoveFile(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return;
    if (!std::filesystem::remove(path, ec) && ec)
        RaiseIO("Could not delete file", path, ec);
}
} // namespace bundlepathresolver_detail

BundlePathResolver::BundlePathResolver()
{
    managed::Ref<managed::String> listName = managed::String::NewUTF8(kPackageListFile);
    std::string list = bundlepathresolver_detail::Utf8(StreamingAssets::ReadText(listName.Get()));
    size_t start = 0;
    for (;;)
    {
        size_t end = list.find('\n', start);
        if (end == std::string::npos)
        {
            m_Package.insert(list.substr(start));
            break;
        }
        m_Package.insert(list.substr(start, end - start));
        start = end + 1;
    }
}

bool BundlePathResolver::IsSafeName(std::string_view name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string BundlePathResolver::HashText(const QuarnEngine::Hash128& hash)
{
    return bundlepathresolver_detail::Utf8(hash.ToString());
}

std::string BundlePathResolver::HashedFileName(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return name + kSeparator + HashText(hash);
}

const std::string& BundlePathResolver::Root()
{
    if (m_Root.empty())
    {
        std::string persistent = bundlepathresolver_detail::Utf8(EngineCalls::PersistentDataPath());
        m_Root = bundlepathresolver_detail::Combine(persistent, kLocalSubFolder);
        std::error_code ec;
        if (!std::filesystem::is_directory(m_Root, ec))
        {
            std::filesystem::create_directories(m_Root, ec);
            if (ec)
                bundlepathresolver_detail::RaiseIO("Could not create folder", m_Root, ec);
        }
    }
    return m_Root;
}

std::string BundlePathResolver::GetLocalPath(const std::string& name)
{
    return bundlepathresolver_detail::Combine(Root(), name);
}

std::string BundlePathResolver::GetLocalPath(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return GetLocalPath(name) + kSeparator + HashText(hash);
}

std::string BundlePathResolver::ReadIndex()
{
    std::string local = bundlepathresolver_detail::Combine(Root(), kLocalIndexFile);
    if (bundlepathresolver_detail::IsRegularFile(local))
    {
        FILE* file = fopen(local.c_str(), "rb");
        if (file == nullptr)
            managed::RaiseException("System.IO", "IOException", ("Could not open file \"" + local + "\".").c_str());
        std::string text;
        char chunk[8192];
        size_t got;
        while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
            text.append(chunk, got);
        fclose(file);
        return text;
    }
    managed::Ref<managed::String> streamingName = managed::String::NewUTF8(kStreamingIndexFile);
    return bundlepathresolver_detail::Utf8(StreamingAssets::ReadText(streamingName.Get()));
}

void BundlePathResolver::WriteIndex(const std::string& text)
{
    std::string local = bundlepathresolver_detail::Combine(Root(), kLocalIndexFile);
    std::string temporary = local + ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        managed::RaiseException("System.IO", "IOException", ("Could not write file \"" + local + "\".").c_str());
    bool ok = fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = fclose(file) == 0 && ok;
    std::error_code ec;
    if (ok)
        std::filesystem::rename(temporary, local, ec);
    if (!ok || ec)
    {
        std::filesystem::remove(temporary, ec);
        managed::RaiseException("System.IO", "IOException", ("Could not write file \"" + local + "\".").c_str());
    }
}

// Built from the pieces between the matches, in one pass: no in-place replace (whose inlined
// copy GCC 12 flags as an overlapping memcpy at -O3, a false -Wrestrict).
std::string BundlePathResolver::Replaced(const std::string& relative) const
{
    const std::string_view search = kPackageSearch, replacement = kPackageReplacement;
    std::string out;
    out.reserve(relative.size());
    size_t start = 0;
    for (size_t at = relative.find(search); at != std::string::npos; at = relative.find(search, start))
    {
        out.append(relative, start, at - start);
        out.append(replacement);
        start = at + search.size();
    }
    out.append(relative, start, std::string::npos);
    return out;
}

std::string BundlePathResolver::MapAlias(const std::string& relative) const
{
    auto it = m_Aliases.find(relative);
    return it != m_Aliases.end() ? it->second : relative;
}

std::string BundlePathResolver::StreamingPath(const std::string& relative) const
{
    return bundlepathresolver_detail::Combine(bundlepathresolver_detail::Utf8(EngineCalls::StreamingAssetsPath()),
                                              relative);
}

bool BundlePathResolver::InPackage(const std::string& relativePath) const
{
    return m_Package.count(Replaced(relativePath)) != 0;
}

std::string BundlePathResolver::FindInPackageByPrefix(const std::string& relativePrefix) const
{
    std::string prefix = Replaced(relativePrefix);
    for (const std::string& entry : m_Package)
        if (entry.compare(0, prefix.size(), prefix) == 0)
            return entry;
    return std::string();
}

std::string BundlePathResolver::FindHashedFile(const std::string& name, const QuarnEngine::Hash128& hash)
{
    if (!IsSafeName(name))
        return std::string();
    std::string local = GetLocalPath(name, hash);
    if (bundlepathresolver_detail::IsRegularFile(local))
        return local;
    std::string relative =
        MapAlias(bundlepathresolver_detail::Combine(kPackageSubFolder, HashedFileName(name, hash)));
    if (IsSafeName(relative) && InPackage(relative))
        return StreamingPath(relative);
    return std::string();
}

std::string BundlePathResolver::FindFile(const std::string& name)
{
    if (!IsSafeName(name))
        return std::string();
    std::string local = GetLocalPath(name);
    if (bundlepathresolver_detail::IsRegularFile(local))
        return local;
    std::string relative = bundlepathresolver_detail::Combine(kPackageSubFolder, name);
    if (InPackage(relative))
        return StreamingPath(relative);
    return std::string();
}

std::string BundlePathResolver::FindAnyVersion(const std::string& name, const QuarnEngine::Hash128& hash)
{
    std::string exact = FindHashedFile(name, hash);
    if (!exact.empty() || !IsSafeName(name))
        return exact;
    std::filesystem::path local(GetLocalPath(name));
    std::string filePart = local.filename().string();
    std::error_code ec;
    if (std::filesystem::is_directory(local.parent_path(), ec))
    {
        // Listed in name order, so the answer does not depend on the file system's order.
        std::vector<std::string> matches;
        for (std::filesystem::directory_iterator it(local.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        {
            std::string fileName = it->path().filename().string();
            if (bundlepathresolver_detail::MatchesAnyVersion(fileName, filePart) && it->is_regular_file(ec))
                matches.push_back(it->path().string());
        }
        if (!matches.empty())
            return *std::min_element(matches.begin(), matches.end());
    }
    std::string prefix = Replaced(bundlepathresolver_detail::Combine(kPackageSubFolder, name + kSeparator));
    std::string best;
    for (const std::string& entry : m_Package)
        if (entry.compare(0, prefix.size(), prefix) == 0 &&
            bundlepathresolver_detail::IsHashText(std::string_view(entry).substr(prefix.size())) &&
            (best.empty() || entry < best))
            best = entry;
    if (best.empty())
        return std::string();
    std::string mapped = MapAlias(best);
    return IsSafeName(mapped) ? StreamingPath(mapped) : std::string();
}

bool BundlePathResolver::Exists(const std::string& name, const QuarnEngine::Hash128& hash)
{
    return !FindHashedFile(name, hash).empty();
}

managed::Ref<QuarnEngine::Object> BundlePathResolver::LoadBundle(const std::string& name)
{
    std::string path = FindFile(name);
    if (path.empty())
        return nullptr;
    managed::Ref<managed::String> text = managed::String::NewUTF8(path.c_str());
    return QuarnEngine::AssetBundle::LoadFromFile(text.Get(), 0, 0);
}

managed::Ref<managed::Object> BundlePathResolver::LoadBundleAsync(const std::string& name)
{
    std::string path = FindFile(name);
    if (path.empty())
        return nullptr;
    managed::Ref<managed::String> text = managed::String::NewUTF8(path.c_str());
    return QuarnEngine::AssetBundle::LoadFromFileAsync(text.Get(), 0, 0);
}

managed::Ref<QuarnEngine::Object> BundlePathResolver::LoadBundle(const std::string& name,
                                                                 const QuarnEngine::Hash128& hash, bool anyVersion)
{
    std::string path = anyVersion ? FindAnyVersion(name, hash) : FindHashedFile(name, hash);
    if (path.empty())
        return nullptr;
    managed::Ref<managed::String> text = managed::String::NewUTF8(path.c_str());
    return QuarnEngine::AssetBundle::LoadFromFile(text.Get(), 0, 0);
}

managed::Ref<managed::Object> BundlePathResolver::LoadBundleAsync(const std::string& name,
                                                                  const QuarnEngine::Hash128& hash, bool anyVersion)
{
    std::string path = anyVersion ? FindAnyVersion(name, hash) : FindHashedFile(name, hash);
    if (path.empty())
        return nullptr;
    managed::Ref<managed::String> text = managed::String::NewUTF8(path.c_str());
    return QuarnEngine::AssetBundle::LoadFromFileAsync(text.Get(), 0, 0);
}

void BundlePathResolver::DeleteLocal(const std::string& name)
{
    if (IsSafeName(name))
        bundlepathresolver_detail::RemoveFile(GetLocalPath(name));
}

void BundlePathResolver::DeleteLocal(const std::string& name, const QuarnEngine::Hash128& hash)
{
    if (IsSafeName(name))
        bundlepathresolver_detail::RemoveFile(GetLocalPath(name, hash));
}

void BundlePathResolver::ClearLocal()
{
    std::string root = m_Root.empty() ? Root() : m_Root;
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        return;
    std::filesystem::remove_all(root, ec);
    if (ec)
        bundlepathresolver_detail::RaiseIO("Could not delete folder", root, ec);
}

BundlePathResolver::AliasTable BundlePathResolver::ParseAliases(std::string_view text)
{
    AliasTable table;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        size_t space = line.find(' ');
        if (space == std::string_view::npos || space == 0 || space + 1 >= line.size())
            continue;
        std::string key(line.substr(0, space));
        std::string target(line.substr(space + 1));
        if (!IsSafeName(key) || !IsSafeName(target))
            continue;
        table[bundlepathresolver_detail::Combine(kPackageSubFolder, key)] = target;
    }
    return table;
}

} // namespace VelmoraRuntime

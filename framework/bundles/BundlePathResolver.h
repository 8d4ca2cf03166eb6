#pragma once
// Where the file of an asset bundle lies: the writable local folder (downloaded bundles) or
// the streaming assets (shipped bundles, listed in the package list). A file is named by the
// bundle name, optionally followed by the separator and the 32-digit hash text. Local files
// win over packaged ones. Also reads and writes the asset manager's index text, loads bundles
// from the resolved files (checksum 0, offset 0) and deletes local files.
//
// Names come from manifests and downloads: a name that is absolute, has a ".." component, a
// backslash or a NUL (or is empty) is refused: the finders answer empty, deletes do nothing.
// Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include "engine/scripting/api/Hash128.h"
#include "platform/managed/Object.h"

namespace QuarnEngine
{
class Object;
}

namespace VelmoraRuntime
{
class BundlePathResolver : public managed::Object
{
    MANAGED_OBJECT(BundlePathResolver)
public:
    typedef std::unordered_map<std::string, std::string> AliasTable;

    // Fixed texts.
    static const char* const kLocalSubFolder;     // under the persistent data folder
    static const char* const kPackageListFile;    // in the streaming assets
    static const char* const kLocalIndexFile;     // in the local root
    static const char* const kStreamingIndexFile; // in the streaming assets
    static const char* const kPackageSubFolder;   // bundles inside the streaming assets
    static const char* const kSeparator;          // between name and hash text
    static const char* const kPackageSearch;      // replaced in a relative path before look-up
    static const char* const kPackageReplacement;
    static const char* const kAnyVersionPattern; // "{0}" is the file name

    // Reads the package set once.
    BundlePathResolver();

    // The local root, made on first use and remembered.
    const std::string& Root();
    std::string GetLocalPath(const std::string& name);
    std::string GetLocalPath(const std::string& name, const QuarnEngine::Hash128& hash);

    std::string ReadIndex();
    // Raises System.IO.IOException when the file cannot be written.
    void WriteIndex(const std::string& text);

    std::string FindFile(const std::string& name);
    std::string FindHashedFile(const std::string& name, const QuarnEngine::Hash128& hash);
    std::string FindAnyVersion(const std::string& name, const QuarnEngine::Hash128& hash);
    bool Exists(const std::string& name, const QuarnEngine::Hash128& hash);
    bool InPackage(const std::string& relativePath) const;
    std::string FindInPackageByPrefix(const std::string& relativePrefix) const;

    managed::Ref<QuarnEngine::Object> LoadBundle(const std::string& name);
    managed::Ref<managed::Object> LoadBundleAsync(const std::string& name);
    managed::Ref<QuarnEngine::Object> LoadBundle(const std::string& name, const QuarnEngine::Hash128& hash,
                                                 bool anyVersion);
    managed::Ref<managed::Object> LoadBundleAsync(const std::string& name, const QuarnEngine::Hash128& hash,
                                                  bool anyVersion);

    // Raise System.IO.IOException when an existing file cannot be deleted.
    void DeleteLocal(const std::string& name);
    void DeleteLocal(const std::string& name, const QuarnEngine::Hash128& hash);
    void ClearLocal();

    // The asset manager's alias table: packaged relative path -> packaged relative path.
    void SetAliases(AliasTable aliases) { m_Aliases = std::move(aliases); }
    const AliasTable& GetAliases() const { return m_Aliases; }
    // Parses alias-file text: one "key target" per line (blank lines and lines starting with
    // '#' skipped); the key is a packaged file name, taken under the package sub-folder.
    // Lines without a target, or naming an unsafe path, are skipped.
    static AliasTable ParseAliases(std::string_view text);

    // The hash's 32-digit text; name + separator + hash text.
    static std::string HashText(const QuarnEngine::Hash128& hash);
    static std::string HashedFileName(const std::string& name, const QuarnEngine::Hash128& hash);
    // Whether a bundle name may become part of a path (see the header comment).
    static bool IsSafeName(std::string_view name);

    size_t PackageCount() const { return m_Package.size(); }

private:
    std::string MapAlias(const std::string& relative) const;
    std::string Replaced(const std::string& relative) const;
    std::string StreamingPath(const std::string& relative) const;

    std::string m_Root;
    std::unordered_set<std::string> m_Package;
    AliasTable m_Aliases;
};
} // namespace VelmoraRuntime

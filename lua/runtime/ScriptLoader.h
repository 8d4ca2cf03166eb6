#pragma once
// ScriptLoader: the bridge's loader base. One current instance answers every request for
// script bytes by name (the state's RunFile, Lua's loader). The base searches a list of path
// patterns for plain files and can read scripts packed as text assets in bundles given to it
// (packages); BundleScriptLoader replaces the read with its bundle index.
#include <cstdint>
#include "lua/runtime/LuaNative.h"
#include "platform/managed/Runtime.h"

namespace VelmoraLua
{
class ScriptAssetBundle;

class ScriptLoader : public managed::Object
{
public:
    // Texts of the loader.
    static const char16_t kExtension[];         // exactly four characters
    static const char16_t kPlaceholder[];
    static const char16_t kPackedSuffix[];
    static const char16_t kPackagePrefix[];
    static const char16_t kPackageSeparator[];
    static const char16_t kMissingLine[];
    static const char16_t kMissingInPackage[];
    static const char16_t kMissingNoFolder[];
    static const char16_t kMissingAssetPart[];
    static const char16_t kMissingFolderPart[];

    // Becomes the current loader.
    ScriptLoader();
    ~ScriptLoader() override;

    // The current loader; a plain ScriptLoader is made when there is none.
    static ScriptLoader* get_Instance();
    // The current loader or null; never makes one.
    static ScriptLoader* PeekInstance();
    static void SetCurrent(ScriptLoader* loader);

    // When there is a current loader: clears that slot, empties the search list, unloads every
    // cached package with its loaded objects and empties the package cache.
    void Dispose();

    bool get_ReadsFromPackages() const { return m_ReadsFromPackages; }
    void set_ReadsFromPackages(bool value) { m_ReadsFromPackages = value; }
    // The base loader, not a derived one (the state adds folders only to a base loader).
    virtual bool IsBaseLoader() const { return true; }

    bool AddSearchPath(const managed::String* pattern, bool atFront);
    bool RemoveSearchPath(const managed::String* pattern);
    int32_t GetSearchPathCount() const { return int32_t(m_SearchPaths.size()); }
    managed::String* GetSearchPath(int32_t i) const { return m_SearchPaths[size_t(i)].Get(); }
    void AddPackage(const managed::String* name, ScriptAssetBundle* bundle);
    int32_t GetPackageCount() const { return int32_t(m_Packages.size()); }

    // The path of an existing file for the name, the empty text for an empty name, a rooted
    // name as given (with the extension), or null.
    managed::Ref<managed::String> FindFile(const managed::String* name);
    // The script's bytes, or null.
    virtual managed::Ref<managed::Array> ReadFile(const managed::String* name);
    managed::Ref<managed::Array> ReadFromPackage(const managed::String* name);
    // Every place a missing script was looked for.
    virtual managed::Ref<managed::String> DescribeMissingFile(const managed::String* name);
    // Releases what the loader holds when the state closes (the base: Dispose).
    virtual void ReleaseResources() { Dispose(); }

    static bool IsRooted(const managed::String* path);
    static bool EndsWith(const managed::String* text, const char16_t* suffix);
    static bool FileExists(const managed::String* path);
    // The whole file; null when it does not exist. A file that exists but cannot be read
    // raises System.IO.IOException.
    static managed::Ref<managed::Array> ReadAllBytes(const managed::String* path);

protected:
    bool m_ReadsFromPackages = false;

private:
    struct Package
    {
        managed::Ref<managed::String> name;
        managed::Ref<ScriptAssetBundle> bundle;
    };
    managed::Vector<managed::Ref<managed::String>> m_SearchPaths;
    managed::Vector<Package> m_Packages;
};
} // namespace VelmoraLua

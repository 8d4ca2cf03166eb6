#pragma once
// The script loader of builds whose scripts are plain files or engine resources: the
// persistent script folder (only when development asks for it: downloaded content there must
// not run unchecked), then the engine's resources, then the base's search paths.
#include "lua/runtime/ScriptLoader.h"

namespace VelmoraLua
{
class ResourcesScriptLoader : public ScriptLoader
{
public:
    static const char16_t kResourcesPrefix[];
    static const char16_t kResourcesLineOpening[];
    static const char16_t kLineClosing[];
    static const char kLoadCall[];

    // Becomes the current loader and reads files, not packages.
    ResourcesScriptLoader();

    bool IsBaseLoader() const override { return false; }
    managed::Ref<managed::Array> ReadFile(const managed::String* name) override;
    managed::Ref<managed::String> DescribeMissingFile(const managed::String* name) override;
    managed::Ref<managed::String> MissingFileMessage(const managed::String* name) { return DescribeMissingFile(name); }

    // True when the persistent script folder is searched (the development setting and a folder).
    static bool SearchesPersistentFolder();
    static managed::Ref<managed::Array> ReadFromFolder(const managed::String* name);
    static managed::Ref<managed::Array> ReadFromResources(const managed::String* name);
};
} // namespace VelmoraLua

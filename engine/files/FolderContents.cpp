#include "engine/files/FolderContents.h"

#include <cstring>
#include "engine/core/utility/PathUtils.h"
#include "engine/files/FileSystem.h"

core::string GetApplicationFolder()
{
    FileSystem* fs = GetFileSystemPointer();
    return fs != nullptr ? fs->GetApplicationContentsPath() : core::string();
}

bool IsAbsoluteFilePath(const core::string& path)
{
    FileSystem* fs = GetFileSystemPointer();
    if (fs == nullptr)
        return !path.empty() && path[0] == '/';
    return fs->IsAbsolutePath(path.c_str());
}

namespace
{
// The entry relative to the prefix. A prefix only counts when it ends at a component boundary:
// "/data/a" is not inside "/data/ab". An empty prefix leaves the entry as it is.
const char* RelativeTo(const char* entry, const core::string& prefix)
{
    size_t length = prefix.size();
    if (length == 0 || std::strncmp(entry, prefix.c_str(), length) != 0)
        return entry;
    char next = entry[length];
    if (prefix[length - 1] != '/' && next != '/' && next != 0)
        return entry;
    return SkipPathPrefix(entry, prefix.c_str(), length, true);
}
} // namespace

bool GetFolderContentsAtPath(const core::string& path, bool recursive, FolderContentsSet& contents,
                             int32_t naming, const core::string& basePath)
{
    FileSystem* fs = GetFileSystemPointer();
    if (fs == nullptr)
        return true;
    core::string folder = fs->ToAbsolutePath(path.c_str());
    FileEnumerationRecords records(kMemTempAlloc);
    fs->Enumerate(folder.c_str(), records, recursive, 0);

    core::string current = naming == kFolderContentsRelativeToCurrentFolder ? FileSystem::GetCurrentDirectory()
                                                                             : core::string();
    for (size_t i = 0; i < records.size(); ++i)
    {
        const char* entry = records[i].path;
        if (naming == kFolderContentsRelativeToCurrentFolder)
            entry = RelativeTo(entry, current);
        else if (naming == kFolderContentsRelativeToBasePath)
            entry = RelativeTo(entry, basePath);
        contents.insert(core::string(entry));
    }
    return true;
}

bool GetFolderContents(const core::string& path, FolderContentsSet& contents, int32_t naming,
                       const core::string& basePath)
{
    return GetFolderContentsAtPath(path, false, contents, naming, basePath);
}

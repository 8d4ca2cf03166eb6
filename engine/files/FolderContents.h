#pragma once
// Path queries that need the file-system registry: the application folder, whether a path is
// absolute, and folder listings into a set of paths.
#include <set>
#include "engine/core/containers/String.h"
#include "engine/core/memory/STLAllocator.h"

typedef std::set<core::string, std::less<core::string>, stl_allocator<core::string, kMemString>> FolderContentsSet;

enum FolderContentsNaming : int32_t
{
    kFolderContentsRelativeToCurrentFolder = 0,
    kFolderContentsRelativeToBasePath = 1,
    kFolderContentsFullPaths = 2,
};

// The folder the default (local) handler reports as the application's; the data folder is
// "Data" under it. Empty while no file system exists.
core::string GetApplicationFolder();

// True when a registered handler (last registered first) or the default handler calls the
// path absolute. Without a file system only the local rule (a leading "/") applies.
bool IsAbsoluteFilePath(const core::string& path);

// Lists the entries of the folder (resolved through the file system; recursive passed to the
// enumeration) into contents, named by the naming mode. Always true; a missing folder or
// missing file system adds nothing.
bool GetFolderContentsAtPath(const core::string& path, bool recursive, FolderContentsSet& contents,
                             int32_t naming, const core::string& basePath);
// The non-recursive form.
bool GetFolderContents(const core::string& path, FolderContentsSet& contents, int32_t naming,
                       const core::string& basePath);

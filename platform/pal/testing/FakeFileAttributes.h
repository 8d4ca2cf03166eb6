#pragma once
// Backup marks kept in memory. Like the real thing, marking needs an existing path and
// removing needs a mark; a path can be made to refuse.
#include "platform/pal/FileAttributes.h"

#include <set>
#include <string>
#include <sys/stat.h>

namespace pal
{
class FakeFileAttributes : public FileAttributes
{
public:
    std::set<std::string> marked;
    std::set<std::string> refusing;

    bool SetBackupMark(const char* path) override
    {
        struct stat st;
        if (!path || refusing.count(path) || ::stat(path, &st) != 0)
            return false;
        marked.insert(path);
        return true;
    }
    bool RemoveBackupMark(const char* path) override
    {
        if (!path || refusing.count(path))
            return false;
        return marked.erase(path) > 0;
    }
    bool HasBackupMark(const char* path) override { return path && marked.count(path) > 0; }
};
} // namespace pal

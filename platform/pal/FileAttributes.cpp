#include "platform/pal/FileAttributes.h"

#include <atomic>
#include <sys/xattr.h>

namespace pal
{
const char kBackupMarkAttribute[] = "user.com.apple.MobileBackup";

bool ExtendedAttributes::SetBackupMark(const char* path)
{
    if (!path)
        return false;
    const unsigned char value = 1;
    return ::setxattr(path, kBackupMarkAttribute, &value, 1, 0) == 0;
}

bool ExtendedAttributes::RemoveBackupMark(const char* path)
{
    if (!path)
        return false;
    return ::removexattr(path, kBackupMarkAttribute) == 0;
}

bool ExtendedAttributes::HasBackupMark(const char* path)
{
    if (!path)
        return false;
    unsigned char value = 0;
    return ::getxattr(path, kBackupMarkAttribute, &value, 1) == 1 && value == 1;
}

namespace
{
std::atomic<FileAttributes*> g_CurrentFileAttributes{nullptr};
}

FileAttributes& GetFileAttributes()
{
    static ExtendedAttributes real;
    FileAttributes* current = g_CurrentFileAttributes.load();
    return current ? *current : real;
}

void SetFileAttributes(FileAttributes* backend)
{
    g_CurrentFileAttributes.store(backend);
}
} // namespace pal

#pragma once
// The exclude-from-backup mark on files and folders.

namespace pal
{
// The backup service's attribute name lives in the "user." namespace: Linux refuses
// unprefixed names.
extern const char kBackupMarkAttribute[]; // "user.com.apple.MobileBackup"

class FileAttributes
{
public:
    virtual ~FileAttributes() = default;
    // Sets the mark (a one-byte value 1). False when the file system refuses, the path is
    // missing or the path is null.
    virtual bool SetBackupMark(const char* path) = 0;
    // Removes the mark. False when there was none or the file system refuses.
    virtual bool RemoveBackupMark(const char* path) = 0;
    virtual bool HasBackupMark(const char* path) = 0;
};

// The Linux backend: setxattr, removexattr and getxattr on the path.
class ExtendedAttributes : public FileAttributes
{
public:
    bool SetBackupMark(const char* path) override;
    bool RemoveBackupMark(const char* path) override;
    bool HasBackupMark(const char* path) override;
};

FileAttributes& GetFileAttributes();
// Null restores the Linux backend. The caller keeps ownership.
void SetFileAttributes(FileAttributes* backend);
} // namespace pal

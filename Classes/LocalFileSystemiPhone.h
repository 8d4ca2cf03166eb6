#pragma once
// The platform's side of the engine's local file system. Only the file-flag rule lives here
// so far; the file-system handler itself grows with the virtual file system.
#include <cstdint>

class LocalFileSystemiPhone
{
public:
    // File flag bits 0 and 3 both ask that the file stay out of the backup. True on success
    // or when nothing had to change.
    static bool SetFileFlags(const char* path, uint32_t mask, uint32_t values);
};

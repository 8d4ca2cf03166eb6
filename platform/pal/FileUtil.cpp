#include "platform/pal/FileUtil.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pal
{
bool ReadWholeFile(const std::string& path, std::string* out, size_t maxSize)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > maxSize)
    {
        ::close(fd);
        return false;
    }
    std::string data;
    char buffer[16384];
    for (;;)
    {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > maxSize)
        {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    *out = std::move(data);
    return true;
}

std::string ParentFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool MakeDirectories(const std::string& path, unsigned mode)
{
    if (path.empty())
        return false;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    std::string parent = ParentFolder(path);
    if (parent != path && parent != "." && parent != "/" && !MakeDirectories(parent, mode))
        return false;
    if (::mkdir(path.c_str(), mode) == 0)
        return true;
    // Another thread or process may have made it meanwhile.
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace
{
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0)
    {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, unsigned mode)
{
    std::string folder = ParentFolder(path);
    if (!MakeDirectories(folder))
        return false;
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, static_cast<const char*>(data), size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0)
    {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0)
    {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::string MoveRefusedFileAside(const std::string& path)
{
    char stamp[32];
    const time_t now = ::time(nullptr);
    struct tm parts;
    ::gmtime_r(&now, &parts);
    ::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &parts);
    const std::string base = path + ".refused-" + stamp;
    for (int n = 1; n <= 1000; ++n)
    {
        const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
        // Never over another file: the rename fails when the name is taken.
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return std::string();
        // A file system without the no-replace rename: link then unlink.
        if (::link(path.c_str(), aside.c_str()) == 0)
        {
            ::unlink(path.c_str());
            return aside;
        }
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}
} // namespace pal

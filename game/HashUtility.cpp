#include "game/HashUtility.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nettle/md5.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Encoding.h"
#include "platform/managed/Runtime.h"

namespace hashutility_detail
{
void Digest(const void* bytes, size_t count, uint8_t digest[MD5_DIGEST_SIZE])
{
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, count, static_cast<const uint8_t*>(bytes));
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
}

// UTF-8 bytes of a managed text as the runtime's UTF-8 encoding writes them (a lone
// surrogate becomes U+FFFD).
std::string Utf8Of(const managed::String* text)
{
    std::string out;
    managed::Encoding::get_UTF8()->Encode(std::u16string_view(text->GetChars(), size_t(text->GetLength())), out);
    return out;
}

[[noreturn]] void RaiseWrapped(const char* nameSpace, const char* name, const std::string& message)
{
    managed::Ref<managed::Exception> inner =
        managed::NewException(managed::GetCorlib(), nameSpace, name, message.c_str());
    const std::string wrapped = std::string(VelmoraGame::HashUtility::kFilePrefix) + message;
    managed::Ref<managed::Exception> outer =
        managed::NewException(managed::GetCorlib(), "System", "Exception", wrapped.c_str());
    if (outer)
        outer->m_InnerException = inner;
    managed::Raise(outer);
}

[[noreturn]] void RaiseFileError(int error, const char* path)
{
    std::string message;
    if (error == ENOENT || error == ENOTDIR)
        message = std::string("Could not find file \"") + path + "\".";
    else if (error == EACCES || error == EPERM)
        message = std::string("Access to the path \"") + path + "\" is denied.";
    else
        message = std::string(std::strerror(error)) + ": \"" + path + "\".";
    RaiseWrapped("System.IO", "IOException", message);
}
} // namespace hashutility_detail

namespace VelmoraGame
{
const char* const HashUtility::kFilePrefix = "File hash failed: ";

int32_t HashUtility::Fold(const uint8_t digest[16])
{
    return int32_t(uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 |
                   uint32_t(digest[3]) << 24);
}

int32_t HashUtility::BytesHash32(const void* bytes, size_t count)
{
    uint8_t digest[MD5_DIGEST_SIZE];
    hashutility_detail::Digest(bytes, count, digest);
    return Fold(digest);
}

int32_t HashUtility::TextHash32(const managed::String* text)
{
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException("text"));
    const std::string bytes = hashutility_detail::Utf8Of(text);
    return BytesHash32(bytes.data(), bytes.size());
}

managed::Ref<managed::String> HashUtility::TextHashHex(const managed::String* text)
{
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException("text"));
    const std::string bytes = hashutility_detail::Utf8Of(text);
    uint8_t digest[MD5_DIGEST_SIZE];
    hashutility_detail::Digest(bytes.data(), bytes.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    char hex[MD5_DIGEST_SIZE * 2];
    for (size_t i = 0; i < MD5_DIGEST_SIZE; ++i)
    {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return managed::String::NewUTF8(hex, sizeof(hex));
}

int32_t HashUtility::FileHash32(const managed::String* path)
{
    if (path == nullptr)
        hashutility_detail::RaiseWrapped("System", "ArgumentNullException", "Value cannot be null.");
    const std::string utf8 = hashutility_detail::Utf8Of(path);
    // A NUL would cut the path short at the system call and name another file.
    if (utf8.empty() || utf8.find('\0') != std::string::npos)
        hashutility_detail::RaiseWrapped("System", "ArgumentException", "Illegal characters in path.");
    return FileHash32(utf8.c_str());
}

int32_t HashUtility::FileHash32(const char* utf8Path)
{
    if (utf8Path == nullptr)
        hashutility_detail::RaiseWrapped("System", "ArgumentNullException", "Value cannot be null.");
    if (utf8Path[0] == '\0')
        hashutility_detail::RaiseWrapped("System", "ArgumentException", "Illegal characters in path.");
    // Not blocking at the open: a pipe nobody writes would wait there for a writer. Only a
    // regular file is hashed; a pipe, a device such as /dev/zero (endless) or a socket is refused.
    const int fd = ::open(utf8Path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        hashutility_detail::RaiseFileError(errno, utf8Path);
    struct stat info;
    const bool statFailed = ::fstat(fd, &info) != 0;
    if (statFailed || !S_ISREG(info.st_mode))
    {
        const int error = statFailed ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
        ::close(fd);
        if (error != 0)
            hashutility_detail::RaiseFileError(error, utf8Path);
        hashutility_detail::RaiseWrapped("System.IO", "IOException", std::string("Not a regular file: \"") + utf8Path + "\".");
    }
    md5_ctx ctx;
    md5_init(&ctx);
    uint8_t buffer[64 * 1024];
    for (;;)
    {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            hashutility_detail::RaiseFileError(error, utf8Path);
        }
        md5_update(&ctx, size_t(n), buffer);
    }
    ::close(fd);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
    return Fold(digest);
}

managed::Class* RegisterHashUtilityClass()
{
    static managed::Class* const klass = []
    {
        managed::Image* image = managed::GetOrCreateImage("VelmoraGame.dll");
        typedef int32_t (*FileHash)(const managed::String*);
        return managed::ClassBuilder<HashUtility>(*image, "VelmoraGame", "HashUtility")
            .Flags(managed::kClassAbstract | managed::kClassSealed)
            .Method("TextHash32", &HashUtility::TextHash32)
            .Method("FileHash32", static_cast<FileHash>(&HashUtility::FileHash32))
            .Method("TextHashHex", &HashUtility::TextHashHex)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraGame

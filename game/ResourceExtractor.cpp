#include "game/ResourceExtractor.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include "engine/scripting/api/Debug.h"
#include "framework/scheduling/Scheduler.h"
#include "framework/utility/EngineCalls.h"
#include "framework/utility/LinkedListHandle.h"
#include "framework/utility/StreamingAssets.h"
#include "lua/runtime/Debugger.h"
#include "platform/managed/Format.h"
#include "platform/managed/GC.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
const char ResourceExtractor::kDestinationLog[] = "Extracting resources to ";
const char ResourceExtractor::kStartLog[] = "Resource extraction started";
const char ResourceExtractor::kFailedLog[] = "Resource extraction failed: ";
const char ResourceExtractor::kFinishedLog[] = "Resource extraction finished";
uint64_t ResourceExtractor::PackageByteLimit = uint64_t(4) << 30;

namespace resourceextractor_detail
{
ExtractionViewHooks* g_View = nullptr;

// The copy buffer per entry and the output stream's buffer.
const size_t kCopyBlock = 2048;
const size_t kOutputBuffer = 8192;

std::string Utf8(const managed::String* s) { return s == nullptr ? std::string() : managed::Utf8Of(managed::ViewOf(s)); }

void BridgeLog(const std::string& text) { VelmoraLua::Debugger::Log(managed::String::NewUTF8(text.c_str(), text.size()).Get()); }

void BridgeLogError(const std::string& text)
{
    VelmoraLua::Debugger::LogError(managed::String::NewUTF8(text.c_str(), text.size()).Get());
}

void EngineLogError(const std::string& text)
{
    QuarnEngine::Debug::LogError(managed::String::NewUTF8(text.c_str(), text.size()).Get());
}

// The components of a relative path ("a//b/./c" -> a, b, c). False for an absolute path or
// one with a ".." component: such a name would leave the destination folder.
bool SplitRelative(const std::string& path, std::vector<std::string>& parts)
{
    parts.clear();
    if (!path.empty() && path[0] == '/')
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return true;
}

// A folder descriptor that closes itself.
struct Fd
{
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(-1); }
    void Reset(int f)
    {
        if (fd >= 0)
            ::close(fd);
        fd = f;
    }
};

std::string ErrnoText(int error) { return std::strerror(error); }

// Opens the folder `parts[0..count)` below `root`, one component at a time and never through
// a link; with `create` the missing folders are made. On failure `error` says why.
int OpenFolder(int root, const std::vector<std::string>& parts, size_t count, bool create, const std::string& shown,
               std::string& error)
{
    Fd current(::dup(root));
    if (current.fd < 0)
    {
        error = "Cannot open " + shown + ": " + ErrnoText(errno);
        return -1;
    }
    for (size_t i = 0; i < count; ++i)
    {
        if (create && ::mkdirat(current.fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST)
        {
            error = "Cannot create the folder of " + shown + ": " + ErrnoText(errno);
            return -1;
        }
        const int next = ::openat(current.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
        {
            error = (errno == ENOENT ? "Could not find a part of the path " : "Cannot open the folder of ") + shown +
                    (errno == ENOENT ? std::string() : ": " + ErrnoText(errno));
            return -1;
        }
        current.Reset(next);
    }
    const int fd = current.fd;
    current.fd = -1;
    return fd;
}

// Writes through a fixed buffer; the first failing write is kept.
class OutputFile
{
public:
    explicit OutputFile(int fd) : m_Fd(fd) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Close(); }
    bool Write(const char* data, size_t size)
    {
        if (m_Used + size > kOutputBuffer)
        {
            if (!Flush())
                return false;
            if (size >= kOutputBuffer)
                return WriteAll(data, size);
        }
        std::memcpy(m_Buffer + m_Used, data, size);
        m_Used += size;
        return true;
    }
    bool Close()
    {
        if (m_Fd < 0)
            return m_Error == 0;
        Flush();
        if (::close(m_Fd) != 0 && m_Error == 0)
            m_Error = errno;
        m_Fd = -1;
        return m_Error == 0;
    }
    int GetError() const { return m_Error; }

private:
    bool Flush()
    {
        const bool ok = WriteAll(m_Buffer, m_Used);
        m_Used = 0;
        return ok;
    }
    bool WriteAll(const char* data, size_t size)
    {
        while (size > 0 && m_Error == 0)
        {
            const ssize_t n = ::write(m_Fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                m_Error = n < 0 ? errno : EIO;
                break;
            }
            data += n;
            size -= size_t(n);
        }
        return m_Error == 0;
    }
    int m_Fd;
    int m_Error = 0;
    size_t m_Used = 0;
    char m_Buffer[kOutputBuffer];
};

// One entry into the destination, at most its stated size; false with `error` set when it
// cannot be written or its data is not exactly that size (the library would decompress past it).
bool ExtractEntry(zip_t* archive, zip_uint64_t index, const std::string& rawName, zip_uint64_t statedSize, int root,
                  std::string& error)
{
    const std::string name = StripExtractionName(rawName);
    std::vector<std::string> parts;
    if (!SplitRelative(name, parts))
    {
        error = "Refused entry name " + rawName + ": it leaves the destination folder";
        return false;
    }
    // A folder entry (or one that names no file at all) makes its folders.
    if (name.empty() || name.back() == '/' || parts.empty())
    {
        const int fd = OpenFolder(root, parts, parts.size(), true, name, error);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }
    Fd folder(OpenFolder(root, parts, parts.size() - 1, false, name, error));
    if (folder.fd < 0)
        return false;
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr)
    {
        error = "Cannot read " + rawName + ": " + zip_strerror(archive);
        return false;
    }
    const int out = ::openat(folder.fd, parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0)
    {
        error = "Cannot write " + name + ": " + ErrnoText(errno);
        zip_fclose(entry);
        return false;
    }
    OutputFile file(out);
    char block[kCopyBlock];
    bool ok = true;
    for (zip_uint64_t left = statedSize;;)
    {
        // With the stated size copied, one more byte is asked for: it must be the end.
        const zip_uint64_t ask = left == 0 ? 1 : std::min<zip_uint64_t>(left, sizeof(block));
        const zip_int64_t n = zip_fread(entry, block, ask);
        if (n < 0)
        {
            error = "Cannot read " + rawName + ": " + zip_file_strerror(entry);
            ok = false;
            break;
        }
        if (n > 0 && left == 0)
        {
            error = "Refused entry " + rawName + ": its data runs past its stated size of " + std::to_string(statedSize) +
                    " bytes";
            ok = false;
            break;
        }
        if (n == 0)
        {
            if (left != 0)
            {
                error = "Refused entry " + rawName + ": its data ends before its stated size of " +
                        std::to_string(statedSize) + " bytes";
                ok = false;
            }
            break;
        }
        left -= zip_uint64_t(n);
        if (!file.Write(block, size_t(n)))
            break;
    }
    zip_fclose(entry);
    if (!file.Close() && ok)
    {
        error = "Cannot write " + name + ": " + ErrnoText(file.GetError());
        ok = false;
    }
    return ok;
}
} // namespace resourceextractor_detail

int32_t ExtractionPercent(int32_t done, int32_t total)
{
    if (total == 0)
        return 0;
    const float percent = float(done) / float(total) * 100.0f;
    return int32_t(std::nearbyint(percent));
}

std::string StripExtractionName(const std::string& name)
{
    const std::string strip = gamenames::kExtractionStrippedText;
    std::string out;
    out.reserve(name.size());
    for (size_t at = 0; at < name.size();)
    {
        if (name.compare(at, strip.size(), strip) == 0)
        {
            at += strip.size();
            continue;
        }
        out += name[at++];
    }
    return out;
}

ExtractionManifest ParseExtractionManifest(const std::string& text)
{
    ExtractionManifest manifest;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos || line.find(' ', space + 1) != std::string::npos)
            continue;
        std::string key = line.substr(0, space);
        std::string path = StripExtractionName(line.substr(space + 1));
        // An empty key would name the streaming-assets folder itself and stop every launch.
        if (key.empty() || path.empty())
            continue;
        auto found = manifest.paths.find(key);
        if (found == manifest.paths.end())
        {
            manifest.keys.push_back(key);
            found = manifest.paths.emplace(std::move(key), std::vector<std::string>()).first;
        }
        found->second.push_back(std::move(path));
    }
    return manifest;
}

ResourceExtractor::ResourceExtractor() = default;

ResourceExtractor::~ResourceExtractor() = default;

void ResourceExtractor::SetViewHooks(ExtractionViewHooks* view) { resourceextractor_detail::g_View = view; }

void ResourceExtractor::Start(VelmoraRuntime::Action completion)
{
    namespace d = resourceextractor_detail;
    m_Completion = std::move(completion);
    const std::string persistent = d::Utf8(VelmoraRuntime::EngineCalls::PersistentDataPath().Get());
    // Without a persistent folder the destination would be a folder at the file-system root.
    if (persistent.empty())
    {
        d::EngineLogError("No persistent data folder: resources are not extracted");
        Complete();
        return;
    }
    m_DestinationFolder = persistent + "/" + gamenames::kExtractionSubFolder;
    if (::mkdir(m_DestinationFolder.c_str(), 0755) != 0 && errno != EEXIST)
        d::EngineLogError("Cannot create " + m_DestinationFolder + ": " + d::ErrnoText(errno));

    struct stat info;
    const std::string marker = m_DestinationFolder + "/" + gamenames::kExtractionMarker;
    if (::stat(marker.c_str(), &info) != 0 && ReadManifest())
    {
        CreateDirectories();
        d::BridgeLog(kStartLog);
        if (d::g_View != nullptr)
        {
            d::g_View->Show();
            d::g_View->SetProgress(0, 100);
        }
        managed::Ref<ResourceExtractor> self(this);
        // Frame listeners run on the dispatcher's update: made here when nothing has yet.
        (void)VelmoraRuntime::Scheduler::Instance();
        m_FrameAction = VelmoraRuntime::Scheduler::AddFrameListener([self]() { self->Step(); });
        return;
    }
    Complete();
}

void ResourceExtractor::Complete()
{
    // Called at most once and then dropped: the action usually holds the extractor's owner,
    // which holds the extractor, and a reference cycle would keep both for the process.
    if (!m_Completion)
        return;
    VelmoraRuntime::Action completion = std::move(m_Completion);
    m_Completion = VelmoraRuntime::Action();
    completion();
}

bool ResourceExtractor::ReadManifest()
{
    managed::Ref<managed::String> name = managed::String::NewUTF8(gamenames::kExtractionManifest);
    managed::Ref<managed::String> text = VelmoraRuntime::StreamingAssets::ReadText(name.Get());
    m_Manifest = ParseExtractionManifest(resourceextractor_detail::Utf8(text.Get()));
    m_Queue.assign(m_Manifest.keys.begin(), m_Manifest.keys.end());
    return !m_Manifest.keys.empty();
}

void ResourceExtractor::CreateDirectories()
{
    namespace d = resourceextractor_detail;
    d::BridgeLog(kDestinationLog + m_DestinationFolder);
    std::vector<std::string> parts;
    for (const std::string& key : m_Manifest.keys)
        for (const std::string& path : m_Manifest.paths[key])
        {
            // A path that would leave the destination makes no folder; its entry fails later.
            if (!d::SplitRelative(path, parts) || parts.empty())
                continue;
            std::string folder = m_DestinationFolder;
            for (size_t i = 0; i + 1 < parts.size(); ++i)
            {
                folder += gamenames::kExtractionPathSeparator;
                folder += parts[i];
                if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
                    d::EngineLogError("Cannot create " + folder + ": " + d::ErrnoText(errno));
            }
        }
}

void ResourceExtractor::Step()
{
    namespace d = resourceextractor_detail;
    // Keeps this extractor alive while the completion or the removal drops the last holders.
    managed::Ref<ResourceExtractor> self(this);
    const int32_t total = int32_t(m_Manifest.keys.size());
    for (int package = 0; package < 2; ++package)
    {
        if (m_Queue.empty())
        {
            OnFinished();
            return;
        }
        const std::string key = m_Queue.front();
        m_Queue.pop_front();
        managed::Ref<managed::String> keyText = managed::String::NewUTF8(key.c_str(), key.size());
        const std::string zipPath = VelmoraRuntime::StreamingAssets::ResolvePath(keyText.Get());
        bool success = false;
        if (zipPath.empty())
            d::EngineLogError("Refused package name " + key);
        else
            ExtractPackage(zipPath, m_DestinationFolder, "", success);
        if (d::g_View != nullptr)
            d::g_View->SetProgress(total - int32_t(m_Queue.size()), total);
        // Stop at the first failure: no later package, no marker, no start-up.
        if (!success)
        {
            OnFailed(key);
            return;
        }
    }
}

void ResourceExtractor::ExtractPackage(const std::string& zipPath, const std::string& destinationFolder,
                                       const char* password, bool& success)
{
    namespace d = resourceextractor_detail;
    success = false;
    std::string error;
    int code = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr)
    {
        zip_error_t failure;
        zip_error_init_with_code(&failure, code);
        error = "Cannot open " + zipPath + ": " + zip_error_strerror(&failure);
        zip_error_fini(&failure);
    }
    else
    {
        zip_set_default_password(archive, password);
        d::Fd root(::open(destinationFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root.fd < 0)
            error = "Cannot open " + destinationFolder + ": " + d::ErrnoText(errno);
        const zip_int64_t count = root.fd < 0 ? 0 : zip_get_num_entries(archive, 0);
        bool ok = root.fd >= 0;
        // The stated sizes, which bound each entry's copy, are summed first: a package whose
        // entries together pass the limit writes nothing.
        std::vector<zip_uint64_t> sizes(size_t(std::max<zip_int64_t>(count, 0)));
        zip_uint64_t total = 0;
        for (zip_int64_t i = 0; ok && i < count; ++i)
        {
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
            {
                error = "Cannot read the entries of " + zipPath + ": " + zip_strerror(archive);
                ok = false;
                break;
            }
            sizes[size_t(i)] = stat.size;
            total += std::min<zip_uint64_t>(stat.size, PackageByteLimit + 1);
            if (total > PackageByteLimit)
            {
                error = "Refused package " + zipPath + ": its entries state more than the limit of " +
                        std::to_string(PackageByteLimit) + " bytes";
                ok = false;
            }
        }
        for (zip_int64_t i = 0; ok && i < count; ++i)
        {
            const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
            if (name == nullptr)
            {
                error = "Cannot read the entries of " + zipPath + ": " + zip_strerror(archive);
                ok = false;
            }
            else if (name[0] != '\0')
                ok = d::ExtractEntry(archive, zip_uint64_t(i), name, sizes[size_t(i)], root.fd, error);
        }
        success = ok;
        zip_discard(archive);
    }
    if (!success)
        d::EngineLogError(error);
    // Returns a large package's memory before the next one.
    managed::GC::Collect();
    managed::GC::Collect();
}

void ResourceExtractor::OnFailed(const std::string& key)
{
    resourceextractor_detail::BridgeLogError(kFailedLog + key);
    RemoveFrameAction();
    // Never called after a failure; dropped so that it keeps nothing alive.
    m_Completion = VelmoraRuntime::Action();
}

void ResourceExtractor::OnFinished()
{
    namespace d = resourceextractor_detail;
    d::BridgeLog(kFinishedLog);
    const std::string marker = m_DestinationFolder + "/" + gamenames::kExtractionMarker;
    const std::string count = std::to_string(m_Manifest.keys.size());
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, count.data(), count.size()) != ssize_t(count.size()))
        d::EngineLogError("Cannot write " + marker + ": " + d::ErrnoText(errno));
    if (fd >= 0)
        ::close(fd);
    if (d::g_View != nullptr)
        d::g_View->Close();
    RemoveFrameAction();
    Complete();
}

void ResourceExtractor::RemoveFrameAction()
{
    if (m_FrameAction == nullptr)
        return;
    managed::Ref<VelmoraRuntime::LinkedListNode> node = std::move(m_FrameAction);
    m_FrameAction = nullptr;
    if (node->GetList() != nullptr)
        VelmoraRuntime::Scheduler::RemoveFrameListener(node.Get());
}
} // namespace VelmoraGame

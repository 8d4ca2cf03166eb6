#include "platform/pal/Folders.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/PalLog.h"

#include <atomic>
#include <cstdlib>
#include <limits.h>
#include <mutex>
#include <unistd.h>

namespace pal
{
namespace
{
const char* kAppFolderName = "velmora";

std::string Absolute(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof(cwd)))
        return std::string();
    std::string result = cwd;
    if (result.empty() || result.back() != '/')
        result += '/';
    return result + path;
}

std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

const char* Lookup(EnvironmentLookup environment, const char* name)
{
    const char* value = environment ? environment(name) : std::getenv(name);
    return value && *value ? value : nullptr;
}

// An XDG base folder: the variable when it is an absolute path, else HOME + fallback.
std::optional<std::string> XdgBase(EnvironmentLookup environment, const char* variable, const char* homeFallback)
{
    const char* value = Lookup(environment, variable);
    if (value && value[0] == '/')
        return StripTrailingSlashes(value);
    const char* home = Lookup(environment, "HOME");
    if (!home || home[0] != '/')
        return std::nullopt;
    return StripTrailingSlashes(home) + "/" + homeFallback;
}
} // namespace

std::optional<std::string> ResolveFolder(Folder folder, const FolderOptions& options, EnvironmentLookup environment,
                                         const std::string& programFolder)
{
    const std::string* option = nullptr;
    const char* variable = nullptr;
    switch (folder)
    {
        case Folder::kBundle: option = &options.bundle; variable = "QUARN_BUNDLE_PATH"; break;
        case Folder::kDocuments: option = &options.documents; variable = "QUARN_DOCUMENTS_PATH"; break;
        case Folder::kLibrary: option = &options.library; variable = "QUARN_LIBRARY_PATH"; break;
        case Folder::kCaches: option = &options.caches; variable = "QUARN_CACHES_PATH"; break;
    }
    std::string chosen;
    if (!option->empty())
        chosen = Absolute(*option);
    else if (const char* value = Lookup(environment, variable))
        chosen = Absolute(value);
    if (!chosen.empty())
        return StripTrailingSlashes(chosen);

    std::optional<std::string> base;
    switch (folder)
    {
        case Folder::kBundle:
            if (programFolder.empty())
                return std::nullopt;
            return StripTrailingSlashes(programFolder);
        case Folder::kDocuments:
            base = XdgBase(environment, "XDG_DATA_HOME", ".local/share");
            return base ? std::optional<std::string>(*base + "/" + kAppFolderName + "/Documents") : std::nullopt;
        case Folder::kLibrary:
            base = XdgBase(environment, "XDG_DATA_HOME", ".local/share");
            return base ? std::optional<std::string>(*base + "/" + kAppFolderName + "/Library") : std::nullopt;
        case Folder::kCaches:
            base = XdgBase(environment, "XDG_CACHE_HOME", ".cache");
            return base ? std::optional<std::string>(*base + "/" + kAppFolderName) : std::nullopt;
    }
    return std::nullopt;
}

std::string ProgramFolder()
{
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return std::string();
    return ParentFolder(std::string(buffer, static_cast<size_t>(n)));
}

ConfiguredFolders::ConfiguredFolders(FolderOptions options, EnvironmentLookup environment)
    : m_Options(std::move(options)), m_Environment(environment)
{
}

std::optional<std::string> ConfiguredFolders::Path(Folder folder)
{
    FolderOptions options;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        options = m_Options;
    }
    std::optional<std::string> path =
        ResolveFolder(folder, options, m_Environment, folder == Folder::kBundle ? ProgramFolder() : std::string());
    if (!path || folder == Folder::kBundle)
        return path;
    if (!MakeDirectories(*path))
    {
        Log(LogLevel::kWarning, "Cannot create the folder %s", path->c_str());
        return std::nullopt;
    }
    return path;
}

void ConfiguredFolders::SetOptions(const FolderOptions& options)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Options = options;
}

namespace
{
std::atomic<Folders*> g_CurrentFolders{nullptr};

ConfiguredFolders& DefaultFolders()
{
    // Never destroyed: the web operation queue's threads (never joined) may still ask for a
    // folder while the process exits.
    static ConfiguredFolders* folders = new ConfiguredFolders{FolderOptions()};
    return *folders;
}
} // namespace

Folders& GetFolders()
{
    Folders* current = g_CurrentFolders.load();
    return current ? *current : DefaultFolders();
}

void SetFolders(Folders* backend)
{
    g_CurrentFolders.store(backend);
}

void ConfigureFolders(const FolderOptions& options)
{
    DefaultFolders().SetOptions(options);
}
} // namespace pal

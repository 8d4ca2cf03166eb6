#include "platform/pal/MainBundle.h"

#include "platform/pal/Folders.h"
#include "platform/pal/PalLog.h"

#include <atomic>
#include <cstring>
#include <sys/stat.h>

namespace pal
{
std::string ResourceFileName(const char* name, const char* type)
{
    if (!name || !*name || std::strchr(name, '/') || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
        return std::string();
    std::string file = name;
    if (type && *type)
    {
        if (std::strchr(type, '/'))
            return std::string();
        file += '.';
        file += type;
    }
    return file;
}

std::optional<std::string> FolderBundle::BundlePath()
{
    return GetFolders().Path(Folder::kBundle);
}

PlistNode FolderBundle::InfoDictionary()
{
    std::call_once(m_InfoOnce, [this] {
        std::optional<std::string> path = PathForResource("Info", "plist");
        if (!path)
            return;
        if (!m_Info.Load(*path) || m_Info.Root().Kind() != PlistKind::kDictionary)
        {
            Log(LogLevel::kError, "Info.plist at %s is not a property-list dictionary; using defaults", path->c_str());
            m_Info.Adopt(nullptr);
        }
    });
    return m_Info.Root();
}

std::optional<std::string> FolderBundle::PathForResource(const char* name, const char* type)
{
    std::string file = ResourceFileName(name, type);
    if (file.empty())
        return std::nullopt;
    std::optional<std::string> bundle = BundlePath();
    if (!bundle)
        return std::nullopt;
    std::string path = *bundle + "/" + file;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return path;
}

bool LoadPropertyListResource(MainBundle& bundle, const char* name, const char* type, PropertyList* out)
{
    std::optional<std::string> path = bundle.PathForResource(name, type);
    if (!path)
        return false;
    if (!out->Load(*path))
    {
        Log(LogLevel::kError, "%s %s; ignoring it", path->c_str(), out->ErrorText());
        return false;
    }
    return true;
}

namespace
{
std::atomic<MainBundle*> g_CurrentMainBundle{nullptr};
}

MainBundle& GetMainBundle()
{
    // Never destroyed: a connection still running on the web operation queue while the process
    // exits reads the bundle's Info.plist for its user agent.
    static FolderBundle* real = new FolderBundle;
    MainBundle* current = g_CurrentMainBundle.load();
    return current ? *current : *real;
}

void SetMainBundle(MainBundle* backend)
{
    g_CurrentMainBundle.store(backend);
}
} // namespace pal

#include "bridge/BundelHelper.h"

#include "platform/pal/MainBundle.h"
#include "platform/pal/PropertyList.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace velmoraios
{
namespace bundelhelper_detail
{
std::vector<std::string> FoldersWithSuffix(const std::string& folder, const char* suffix)
{
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return found;
    const std::string ending = suffix;
    while (dirent* entry = readdir(dir))
    {
        std::string name = entry->d_name;
        if (name.size() <= ending.size() || name.compare(name.size() - ending.size(), ending.size(), ending) != 0)
            continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            found.push_back(path);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

bool StringIn(pal::PlistNode dictionary, const char* key, std::string* out)
{
    if (dictionary.Kind() != pal::PlistKind::kDictionary)
        return false;
    return dictionary.Get(key).GetString(out);
}

// A loaded framework's or bundle's Info.plist value for the key.
bool StringInBundleInfo(const std::string& bundlePath, const char* key, std::string* out)
{
    pal::PropertyList info;
    if (!info.Load(bundlePath + "/Info.plist"))
        return false;
    return StringIn(info.Root(), key, out);
}
} // namespace bundelhelper_detail

std::vector<std::string> AllFrameworkPaths()
{
    auto root = pal::GetMainBundle().BundlePath();
    if (!root || root->empty())
        return {};
    return bundelhelper_detail::FoldersWithSuffix(*root + "/Frameworks", ".framework");
}

std::vector<std::string> AllBundlePaths()
{
    auto root = pal::GetMainBundle().BundlePath();
    if (!root || root->empty())
        return {};
    return bundelhelper_detail::FoldersWithSuffix(*root, ".bundle");
}

std::optional<std::string> BundelHelper::findValue(const char* key)
{
    if (key == nullptr)
        return std::nullopt;
    std::string value;
    pal::MainBundle& bundle = pal::GetMainBundle();
    pal::PropertyList channelInfo;
    // A missing or malformed "channel_info" counts as absent.
    if (pal::LoadPropertyListResource(bundle, "channel_info", "plist", &channelInfo) &&
        bundelhelper_detail::StringIn(channelInfo.Root(), key, &value))
        return value;
    if (bundelhelper_detail::StringIn(bundle.InfoDictionary(), key, &value))
        return value;
    for (const std::string& path : AllFrameworkPaths())
        if (bundelhelper_detail::StringInBundleInfo(path, key, &value))
            return value;
    for (const std::string& path : AllBundlePaths())
        if (bundelhelper_detail::StringInBundleInfo(path, key, &value))
            return value;
    return std::nullopt;
}

std::optional<std::string> BundelHelper::findBundle(const char* key)
{
    if (key == nullptr)
        return std::nullopt;
    std::string value;
    pal::MainBundle& bundle = pal::GetMainBundle();
    if (bundelhelper_detail::StringIn(bundle.InfoDictionary(), key, &value))
        return bundle.BundlePath();
    for (const std::string& path : AllFrameworkPaths())
        if (bundelhelper_detail::StringInBundleInfo(path, key, &value))
            return path;
    for (const std::string& path : AllBundlePaths())
        if (bundelhelper_detail::StringInBundleInfo(path, key, &value))
            return path;
    return std::nullopt;
}
} // namespace velmoraios

#include "Classes/ApplicationInfo.h"

#include "Classes/PlatformStrings.h"
#include "engine/core/memory/MemoryMacros.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/MainBundle.h"
#include "platform/pal/PropertyList.h"

namespace iosplatform
{
namespace
{
bool InfoString(const char* key, core::string* out)
{
    std::string text;
    if (!pal::GetMainBundle().InfoDictionary().Get(key).GetString(&text) || text.empty())
        return false;
    out->assign(text.c_str(), text.size());
    return true;
}
} // namespace

ApplicationInfo& GetApplicationInfo()
{
    // Lives until exit: engine threads may still ask during shutdown.
    static ApplicationInfo* info = QUARN_NEW(ApplicationInfo, kMemManager)();
    return *info;
}

core::string QuarnBundleIdentifier(ApplicationInfo& info)
{
    std::lock_guard<std::mutex> lock(info.mutex);
    if (info.identifier.empty())
        InfoString("CFBundleIdentifier", &info.identifier);
    return info.identifier;
}

core::string QuarnBundleVersion(ApplicationInfo& info)
{
    std::lock_guard<std::mutex> lock(info.mutex);
    if (info.version.empty())
    {
        if (!InfoString("CFBundleShortVersionString", &info.version))
            InfoString("CFBundleVersion", &info.version);
    }
    return info.version;
}

core::string QuarnInstallerName(ApplicationInfo& info)
{
    int32_t mode = QuarnInstallMode(info);
    std::lock_guard<std::mutex> lock(info.mutex);
    if (info.installerName.empty() && mode == kInstallModeStore)
        info.installerName = "Apple Store";
    return info.installerName;
}

int32_t InstallModeFromProfile(const pal::PropertyList* profile)
{
    if (!profile)
        return kInstallModeStore;
    pal::PlistNode root = profile->Root();
    bool allDevices = false;
    if (root.Get("ProvisionsAllDevices").GetBoolean(&allDevices) && allDevices)
        return kInstallModeEnterprise;
    pal::PlistNode devices = root.Get("ProvisionedDevices");
    if (devices.Kind() == pal::PlistKind::kArray && devices.Count() > 0)
    {
        bool taskAllow = false;
        root.Get("Entitlements").Get("get-task-allow").GetBoolean(&taskAllow);
        return taskAllow ? kInstallModeDevelopment : kInstallModeAdHoc;
    }
    return kInstallModeStore;
}

int32_t QuarnInstallMode(ApplicationInfo& info)
{
    std::call_once(info.installModeOnce, [&info] {
        if (info.installMode != kInstallModeUndecided)
            return;
        pal::PropertyList profile;
        bool loaded = QuarnLoadProvisioningProfile(&profile);
        info.installMode = InstallModeFromProfile(loaded ? &profile : nullptr);
    });
    return info.installMode;
}

bool QuarnLoadProvisioningProfile(pal::PropertyList* profile)
{
    std::optional<std::string> path = pal::GetMainBundle().PathForResource("embedded", "mobileprovision");
    if (!path)
        return false;
    // The profile is a signed envelope around an XML property list. Read as Latin-1 text every
    // byte stands for itself, so the markers are searched in the raw bytes.
    std::string text;
    if (!pal::ReadWholeFile(*path, &text))
        return false;
    size_t begin = text.find("<plist");
    if (begin == std::string::npos)
        return false;
    size_t end = text.find("</plist>", begin);
    if (end == std::string::npos)
        return false;
    std::string xml = text.substr(begin, end - begin) + "</plist>";
    return profile->Parse(xml.data(), xml.size());
}

namespace
{
std::mutex g_StoryboardMutex;
bool g_StoryboardLookedUp = false;
const char* g_StoryboardName = nullptr;
} // namespace

const char* QuarnLaunchStoryboardName()
{
    std::lock_guard<std::mutex> lock(g_StoryboardMutex);
    if (!g_StoryboardLookedUp)
    {
        std::string text;
        if (pal::GetMainBundle().InfoDictionary().Get("UILaunchStoryboardName").GetString(&text))
            g_StoryboardName = KeepPlatformString(text);
        g_StoryboardLookedUp = true;
    }
    return g_StoryboardName;
}

void QuarnResetLaunchStoryboardNameForTests()
{
    std::lock_guard<std::mutex> lock(g_StoryboardMutex);
    g_StoryboardLookedUp = false;
    g_StoryboardName = nullptr;
}
} // namespace iosplatform

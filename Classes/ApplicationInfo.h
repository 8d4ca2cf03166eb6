#pragma once
// The application's identity and install facts: bundle identifier, version, installer and
// install mode, filled by the platform layer on first use.
#include "engine/core/containers/String.h"

#include <cstdint>
#include <mutex>

namespace pal
{
class PropertyList;
}

// The platform side's record; the engine keeps its own application-information record
// (AdvertisingIdentifier.h), which the platform layer fills from this one.
namespace iosplatform
{
enum InstallMode : int32_t
{
    kInstallModeUndecided = 0,
    kInstallModeStore = 1,
    kInstallModeDevelopment = 2,
    kInstallModeAdHoc = 3,
    kInstallModeEnterprise = 4,
};

// The process-wide application-information record. Strings stay empty, and the mode 0,
// until first asked.
struct ApplicationInfo
{
    core::string identifier;
    core::string version;
    core::string installerName;
    int32_t installMode = kInstallModeUndecided;

    // Guards the strings: the main thread and the connect client's thread both fill them.
    std::mutex mutex;
    // The install mode is decided once per record.
    std::once_flag installModeOnce;
};

ApplicationInfo& GetApplicationInfo();

core::string QuarnBundleIdentifier(ApplicationInfo& info);
core::string QuarnBundleVersion(ApplicationInfo& info);
core::string QuarnInstallerName(ApplicationInfo& info);
int32_t QuarnInstallMode(ApplicationInfo& info);

// The provisioning profile left in the bundle ("embedded.mobileprovision"): the property list
// between its "<plist" and "</plist>" markers. False when there is none or it does not parse.
bool QuarnLoadProvisioningProfile(pal::PropertyList* profile);

// The install mode a profile stands for (1 to 4); a null profile is a store install.
int32_t InstallModeFromProfile(const pal::PropertyList* profile);

// The launch screen's storyboard name from the Info.plist, or null; looked up once.
const char* QuarnLaunchStoryboardName();
// Forgets the looked-up name (without freeing it) so that tests can change the bundle.
void QuarnResetLaunchStoryboardNameForTests();
} // namespace iosplatform

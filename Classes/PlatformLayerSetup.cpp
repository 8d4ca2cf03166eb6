#include "Classes/PlatformLayerSetup.h"
#include <optional>
#include <string>
#include "Classes/Quarn/WebRequestTransportSetup.h"
#include "Classes/CrashReportContext.h"
#include "Classes/DeviceBindings.h"
#include "Classes/FullScreenMovie.h"
#include "Classes/ScreenInputBindings.h"
#include "Classes/DeferredPlatformEvents.h"
#include "Classes/TouchInput.h"
#include "Classes/Notifications.h"
#include "Classes/PlayerPrefs.h"
#include "Classes/ApplicationInfo.h"
#include "Classes/CameraCaptureBridge.h"
#include "Classes/CaptureAuthorization.h"
#include "Classes/DeviceInfo.h"
#include "Classes/Quarn/OpenURL.h"
#include "engine/scripting/bindings/AdvertisingIdentifier.h"
#include "engine/scripting/bindings/CoreBindings.h"

#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/audio/SoundManager.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
#include "platform/pal/Folders.h"
#include "platform/pal/PalLog.h"

namespace
{
std::string Option(const char* name)
{
    const char* value = GetFirstRawValueForCommandLineArgument(name);
    return value ? std::string(value) : std::string();
}

// A budget in bytes from the command line: absent gives 0 (the default); anything but decimal
// digits is logged and ignored.
uint64_t ByteOption(const char* name)
{
    const std::string text = Option(name);
    if (text.empty())
        return 0;
    uint64_t value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9' || value > (UINT64_MAX - uint64_t(c - '0')) / 10)
        {
            WriteLogEntry(("The -" + std::string(name) + " option takes a number of bytes; '" + text +
                           "' is ignored")
                              .c_str(),
                          0, __FILE__, __LINE__, kLogModeWarning, 0);
            return 0;
        }
        value = value * 10 + uint64_t(c - '0');
    }
    return value;
}

void EngineLogSink(pal::LogLevel level, const char* message)
{
    int32_t mode = level == pal::LogLevel::kError ? kLogModeError
                   : level == pal::LogLevel::kWarning ? kLogModeWarning
                                                      : kLogModeLog;
    WriteLogEntry(message, 0, __FILE__, __LINE__, mode, 0);
}
// The engine's application-information record comes from the platform's; Linux has no
// advertising identifier, so that hook stays absent.
void FillEngineApplicationInfo(ApplicationInfo& info)
{
    iosplatform::ApplicationInfo& platform = iosplatform::GetApplicationInfo();
    info.identifier = iosplatform::QuarnBundleIdentifier(platform);
    info.version = iosplatform::QuarnBundleVersion(platform);
    info.installerName = iosplatform::QuarnInstallerName(platform);
    info.installMode = iosplatform::QuarnInstallMode(platform);
}
// The platform's answers to the script bindings (capture kinds and reachability codes are the
// bindings' own values).
void OpenURLForScripts(const char* url)
{
    QuarnOpenURL(core::string(url != nullptr ? url : ""));
}
int32_t CaptureStatusForScripts(int32_t kind)
{
    return GetCaptureDeviceAuthorizationStatus(uint32_t(kind));
}
AsyncOperation* RequestAuthorizationForScripts(int32_t mode)
{
    return RequestUserAuthorization(uint32_t(mode));
}
} // namespace

void QuarnConfigurePlatformLayer()
{
    pal::FolderOptions options;
    options.bundle = Option("bundle-path");
    options.documents = Option("documents-path");
    options.library = Option("library-path");
    options.caches = Option("caches-path");
    pal::ConfigureFolders(options);
    // The on-disk cache ("QuarnCache": bundles, generated procedural images) lives under the
    // Library folder; without one nothing is cached.
    const std::optional<std::string> library = pal::GetFolders().Path(pal::Folder::kLibrary);
    SetCacheLibraryPath(library ? library->c_str() : "");
    // Memory budgets of the launch (bytes; absent: the defaults): what converted bundles' copies in
    // memory hold together, and what a clip decoded whole on load takes from the application's own
    // files and from downloads. Scripts may change them (AssetBundle.memoryBudget, AudioSettings).
    SetAssetBundleConversionBudget(ByteOption("bundle-memory-budget"));
    SoundManager::SetDecodeBudgets(size_t(ByteOption("clip-decode-budget")), size_t(ByteOption("download-decode-budget")));
    pal::SetLogSink(&EngineLogSink);
    AdvertisingPlatformHooks advertising;
    advertising.fillApplicationInfo = &FillEngineApplicationInfo;
    SetAdvertisingPlatformHooks(advertising);
    // Entries already set (by a test) are kept; the engine's own entries stay as they are.
    CoreBindingHooks bindingHooks = GetCoreBindingHooks();
    if (bindingHooks.openURL == nullptr)
        bindingHooks.openURL = &OpenURLForScripts;
    if (bindingHooks.authorizationStatus == nullptr)
        bindingHooks.authorizationStatus = &CaptureStatusForScripts;
    if (bindingHooks.internetReachability == nullptr)
        bindingHooks.internetReachability = &QuarnInternetReachability;
    if (bindingHooks.requestUserAuthorization == nullptr)
        bindingHooks.requestUserAuthorization = &RequestAuthorizationForScripts;
    SetCoreBindingHooks(bindingHooks);
    InstallPlayerPrefsStoreHooks();
    AddDeviceBindingsRegistration();
    AddMoviePlaybackBindingsRegistration();
    AddScreenInputBindingsRegistration();
    RegisterCrashReportContext();
    AddNotificationBindingsRegistration();
    QuarnInstallWebRequestTransport();
    // Deferred events and queued messages in the player loop; touches into the engine's list
    // and from there into the mouse emulation.
    InstallDeferredPlatformEventSlots();
    InstallTouchHandler();
    InstallTouchMouseEmulationHooks();
    InstallCameraCapture();
}

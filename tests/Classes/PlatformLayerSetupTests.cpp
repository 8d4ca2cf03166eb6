#include "Classes/PlatformLayerSetup.h"
#include "Classes/CaptureAuthorization.h"
#include "Classes/DeviceInfo.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "platform/pal/Folders.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>

TEST(PlatformLayerSetup, CommandLineFoldersReachTheFolderService)
{
    pal::TemporaryFolders temp;
    std::string documents = temp.Root() + "/cmd/Documents";
    std::string caches = temp.Root() + "/cmd/Caches";
    const char* argv[] = {"client", "-documents-path", documents.c_str(), "-caches-path", caches.c_str()};
    SetupCommandLine(5, argv);
    QuarnConfigurePlatformLayer();
    EXPECT_EQ(documents, pal::GetFolders().Path(pal::Folder::kDocuments));
    EXPECT_EQ(caches, pal::GetFolders().Path(pal::Folder::kCaches));
    // The on-disk cache's root follows the Library folder.
    const std::optional<std::string> library = pal::GetFolders().Path(pal::Folder::kLibrary);
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(*library + "/QuarnCache", std::string(GetCacheRoot().c_str()));

    const char* none[] = {"client"};
    SetupCommandLine(1, none);
    pal::ConfigureFolders(pal::FolderOptions());
    pal::SetLogSink(nullptr);
    SetCacheLibraryPath("");
}

TEST(PlatformLayerSetup, ScriptBindingsReachThePlatformsAnswersAndKeepEntriesSetEarlier)
{
    const CoreBindingHooks saved = GetCoreBindingHooks();
    CoreBindingHooks preset;
    preset.internetReachability = [] { return int32_t(7); };
    SetCoreBindingHooks(preset);
    const char* none[] = {"client"};
    SetupCommandLine(1, none);
    QuarnConfigurePlatformLayer();
    const CoreBindingHooks& hooks = GetCoreBindingHooks();
    EXPECT_EQ(hooks.internetReachability(), 7) << "an entry set earlier is kept";
    ASSERT_NE(hooks.authorizationStatus, nullptr);
    // This build has no capture devices: both kinds are decided and not granted.
    EXPECT_EQ(hooks.authorizationStatus(kCaptureKindVideo), GetCaptureDeviceAuthorizationStatus(kCaptureKindVideo));
    EXPECT_EQ(hooks.authorizationStatus(kCaptureKindAudio), 2);
    EXPECT_NE(hooks.openURL, nullptr);
    EXPECT_NE(hooks.requestUserAuthorization, nullptr);

    SetCoreBindingHooks(CoreBindingHooks());
    QuarnConfigurePlatformLayer();
    ASSERT_NE(GetCoreBindingHooks().internetReachability, nullptr);
    EXPECT_EQ(GetCoreBindingHooks().internetReachability(), QuarnInternetReachability());

    SetCoreBindingHooks(saved);
    pal::ConfigureFolders(pal::FolderOptions());
    pal::SetLogSink(nullptr);
}

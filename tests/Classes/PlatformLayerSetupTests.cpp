#include "Classes/PlatformLayerSetup.h"
#include "Classes/CaptureAuthorization.h"
#include "Classes/DeviceInfo.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/audio/SoundManager.h"
#include "engine/files/bundles/AssetBundleCache.h"
#include "engine/files/bundles/AssetBundleLoadOperations.h"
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

// The launch sets the memory budgets of bundles' copies and of clips decoded whole; absent
// options give the defaults, a malformed one is logged and ignored.
TEST(PlatformLayerSetup, CommandLineMemoryBudgetsReachTheBundleLoadsAndTheSoundManager)
{
    const char* argv[] = {"client", "-bundle-memory-budget", "536870912", "-clip-decode-budget", "402653184",
                          "-download-decode-budget", "134217728"};
    SetupCommandLine(7, argv);
    QuarnConfigurePlatformLayer();
    EXPECT_EQ(GetAssetBundleConversionBudget(), 536870912u);
    EXPECT_EQ(SoundManager::GetDecodeBudget(false), size_t(402653184));
    EXPECT_EQ(SoundManager::GetDecodeBudget(true), size_t(134217728));

    const char* bad[] = {"client", "-bundle-memory-budget", "512M"};
    SetupCommandLine(3, bad);
    QuarnConfigurePlatformLayer();
    EXPECT_EQ(GetAssetBundleConversionBudget(), kArchiveDefaultConversionBudget);
    EXPECT_EQ(SoundManager::GetDecodeBudget(false), SoundManager::kDefaultClipDecodeBudget);
    EXPECT_EQ(SoundManager::GetDecodeBudget(true), SoundManager::kDefaultDownloadDecodeBudget);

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

// The bootstrap as a new user meets it: the sample generator's first scene, the player started
// without graphics on an empty persistent folder, frames run. The bootstrap wakes on the
// scene's root object, makes the companion object, finds nothing to extract, runs its start-up
// routine on the framework's scheduler and, with no bundles shipped, stops after the asset
// manager's error line, with no Lua. Crash reporting is on from awake: the error line is
// appended to the crash file in the Caches folder.
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include "engine/animation/animator/Animator.h"
#include "engine/particles/ParticleModule.h"
#include "engine/physics2d/Physics2DModule.h"
#include "engine/object/GameObject.h"
#include "engine/lighting/LightingModule.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameBootstrap.h"
#include "platform/managed/Class.h"
#include "platform/pal/CrashReporter.h"
#include "platform/pal/FileUtil.h"
#include "platform/pal/testing/TemporaryFolders.h"
#include "tests/tools/sample/SampleTestSupport.h"
#include "game/GameNames.h"
#include "tools/sample/SampleContent.h"

namespace bootstrapplayer
{
TEST(GameBootstrapInPlayer, WakesOnTheFirstSceneAndStopsWithoutBundles)
{
    pal::TemporaryFolders userFolders;
    pal::SetFolders(&userFolders);
    sampletest::TempFolder folder;
    const std::string data = folder.Path("Data");
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    // The first scene's lights and render settings, as the client's start-up registers them.
    RegisterLightingClasses();
    // The first scene's overlay canvas, as the client's module list registers it.
    UI::RegisterUIClasses();
    // The first scene's particle system.
    RegisterParticleClasses();
    // The first scene's 2D bodies.
    RegisterPhysics2DClasses();
    // The first scene's animated object.
    RegisterAnimatorClass();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeScriptingRuntime(data.c_str(), data.c_str(), 0, nullptr));
    managed::AddAssemblyRegistration(gamenames::kGameAssembly, &VelmoraGame::RegisterGameAssembly);
    ASSERT_TRUE(InitializeEngineNoGraphics());
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    samplecontent::ProjectSettings settings = samplecontent::DefaultSampleSettings();
    ASSERT_EQ(settings.rootScripts.size(), 1u) << "the bootstrap class is found in the game assembly";
    // The framework's scheduler is a script too: listed, so that it can be added at run time.
    settings.rootScripts.push_back(VelmoraRuntime::RegisterSchedulerClass());
    ASSERT_TRUE(samplecontent::WriteManagersFiles(data, settings));
    ASSERT_TRUE(samplecontent::WriteFirstScene(data, settings));

    ::testing::internal::CaptureStdout();
    const bool started = PlayerInitEngineNoGraphics(data.c_str(), folder.Path("").c_str());
    const std::string startLog = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << startLog;
    ASSERT_TRUE(PlayerLoadGlobalManagersWithGraphics());
    GetMessageHandler().ResolveCallbacks();
    ASSERT_NE(GetManagedRuntimeManagerPtr(), nullptr);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    VelmoraGame::GameBootstrap* bootstrap = VelmoraGame::GameBootstrap::get_Instance();
    ASSERT_NE(bootstrap, nullptr) << "Awake ran on the root object";
    EXPECT_TRUE(bootstrap->companionPrefab);
    EXPECT_NE(sampletest::FindGameObject(gamenames::kCompanionObjectName), nullptr)
        << "the companion was made and carries the name without the clone suffix";
    for (int frame = 0; frame < 6; ++frame)
        PlayerLoop();
    const std::string frameLog = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(bootstrap->GetExtractor(), nullptr) << "Start ran";
    EXPECT_NE(frameLog.find(VelmoraGame::GameBootstrap::kStartLog), std::string::npos) << frameLog;
    // No bundles shipped: the asset manager reports its missing manifest, start-up stops.
    EXPECT_NE(frameLog.find("Cannot load the manifest bundle"), std::string::npos) << frameLog;
    EXPECT_EQ(frameLog.find("NullReferenceException"), std::string::npos) << frameLog;
    EXPECT_EQ(bootstrap->GetLuaState(), nullptr);
    std::string crashes;
    pal::ReadWholeFile(*userFolders.Path(pal::Folder::kCaches) + "/" + pal::kCrashReportFileName, &crashes);
    EXPECT_NE(crashes.find(std::string("app: ") + gamenames::kCrashServiceAppId + "\n"), std::string::npos) << crashes;
    EXPECT_NE(crashes.find("Cannot load the manifest bundle"), std::string::npos) << crashes;

    EXPECT_TRUE(PlayerQuit(false));
    PlayerCleanupRuntime();
    pal::SetFolders(nullptr);
}
} // namespace bootstrapplayer

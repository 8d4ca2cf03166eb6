#include <gtest/gtest.h>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>
#include "engine/object/Object.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/services/PlayerServiceHooks.h"
#include "engine/player/settings/BuildSettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "tools/content/SerializedFileWriter.h"
#include "tests/engine/object/TestClassImplementation.h"
#include "tests/engine/object/managers/ManagerTestSupport.h"
#include "engine/player/services/PlayerPause.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/core/log/CallbackArray.h"
#include "engine/core/threads/Thread.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/object/GameManager.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/NativePlugins.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/textures/Texture.h"
#include "tests/support/ResidentMemory.h"

namespace playerstartup_tests
{
int g_LowMemoryCalls = 0;
int g_ManagedLowMemoryCalls = 0;
int g_DidLoadManagers = 0;
std::vector<int> g_Order;

std::string MakeTempFolder()
{
    char pattern[] = "/tmp/quarn_startup_XXXXXX";
    return mkdtemp(pattern) != nullptr ? std::string(pattern) : std::string();
}

TEST(PlayerStartup, LowMemoryFiresTheEngineCallbackEvenWithoutAScriptingManager)
{
    g_LowMemoryCalls = 0;
    g_ManagedLowMemoryCalls = 0;
    PlayerStartupHooks hooks;
    hooks.callManagedLowMemory = [] { ++g_ManagedLowMemoryCalls; };
    SetPlayerStartupHooks(hooks);
    auto onLow = [] { ++g_LowMemoryCalls; };
    EngineCallbacks::Get()[kLowMemoryCallbacks].Register(+onLow);
    ASSERT_EQ(GetGameManager(kManagedRuntimeManagerSlot), nullptr);
    PlayerLowMemory();
    EXPECT_EQ(g_LowMemoryCalls, 1);
    EXPECT_EQ(g_ManagedLowMemoryCalls, 0);
    EngineCallbacks::Get()[kLowMemoryCallbacks].Unregister(+onLow);
    SetPlayerStartupHooks(PlayerStartupHooks());
}

// A memory warning's listeners let go of texture-sized blocks (a game's cache of pictures, 16 MB
// one and 512 KiB ones, from the heap once the C library's mapping threshold has risen): after
// the warning what they freed has left the resident set.
std::vector<std::vector<uint8_t>>* g_Cache = nullptr;
TEST(PlayerStartup, WhatTheLowMemoryListenersFreeLeavesTheResidentSet)
{
    struct Row
    {
        size_t bytes;
        int count;
    } rows[] = {{size_t(512) << 10, 48}, {size_t(16) << 20, 1}};
    for (const Row& row : rows)
    {
        {
            std::vector<uint8_t> first(size_t(20) << 20, uint8_t(1));
        }
        PlayerLowMemory();
        const size_t before = testsupport::ResidentBytes();
        std::vector<std::vector<uint8_t>> cache;
        for (int i = 0; i < row.count; ++i)
            cache.emplace_back(row.bytes, uint8_t(1));
        g_Cache = &cache;
        auto onLow = [] { g_Cache->clear(); };
        EngineCallbacks::Get()[kLowMemoryCallbacks].Register(+onLow);
        PlayerLowMemory();
        EngineCallbacks::Get()[kLowMemoryCallbacks].Unregister(+onLow);
        g_Cache = nullptr;
        EXPECT_TRUE(cache.empty());
        if (testsupport::kResidentFallsBackAfterChurn)
        {
            EXPECT_LT(testsupport::ResidentBytes(), before + row.bytes * size_t(row.count) / 4)
                << row.count << " blocks of " << row.bytes;
        }
    }
}

// One process-wide start-up: the engine's class registration runs once per process.
TEST(PlayerStartup, RuntimeOnceThenMissingDamagedAndGoodManagersFileThenRefusedAndForcedQuit)
{
    // The graphics and quality settings classes come with the graphics module; stand-ins here.
    SetTestImplementation<TestManager<&TypeStorage::GraphicsSettings>>(TypeStorage::GraphicsSettings);
    SetTestImplementation<TestManager<&TypeStorage::QualitySettings>>(TypeStorage::QualitySettings);
    PlayerInitRuntime();
    ASSERT_TRUE(IsPlayerRuntimeInitialized());
    PlayerInitRuntime(); // a second call does nothing
    EXPECT_TRUE(Thread::CurrentThreadIsMainThread());

    auto onLoaded = [] { ++g_DidLoadManagers; };
    EngineCallbacks::Get()[kInitializedEngineNoGraphicsCallbacks].Register(+onLoaded);
    const std::string folder = MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    ::testing::internal::CaptureStdout();
    const bool ok = PlayerInitEngineNoGraphics(folder.c_str(), "/tmp");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_NE(out.find("No GlobalGameManagers file was found at " + folder + ", quitting player!\n"), std::string::npos)
        << out;
    EXPECT_EQ(g_DidLoadManagers, 0);
    // The engine stays initialised: the core frame slots are in place and a frame runs.
    EXPECT_EQ(PlayerLoopCallbacks[kUpdateTime], &CoreUpdateTime);
    // Memory warnings are routed to the scripts' low-memory event.
    EXPECT_EQ(GetPlayerStartupHooks().callManagedLowMemory, &PlayerCallManagedLowMemory);
    EXPECT_EQ(GetGfxModuleHooks().notifyPluginsGfxDeviceEvent, &NotifyGraphicsDeviceEvent);
    // A quality level's texture limit and anisotropic mode reach the texture module.
    {
        const QualitySettingsHooks& quality = GetQualitySettingsHooks();
        ASSERT_NE(quality.setMasterTextureLimit, nullptr);
        ASSERT_NE(quality.setAnisotropicFiltering, nullptr);
        quality.setMasterTextureLimit(2);
        quality.setAnisotropicFiltering(0);
        EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
        EXPECT_EQ(Texture::GetAnisotropicFilteringMode(), 0);
        quality.setMasterTextureLimit(0);
        quality.setAnisotropicFiltering(1);
    }
    PlayerLoop();

    // A damaged managers file: the loader's error text ends start-up.
    const std::string managers = folder + "/globalgamemanagers";
    FILE* f = std::fopen(managers.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a serialized file", f);
    std::fclose(f);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(PlayerInitEngineNoGraphics(folder.c_str(), "/tmp"));
    const std::string damaged = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(damaged.find("PlayerInitEngineNoGraphics settings: "), std::string::npos) << damaged;
    EXPECT_EQ(g_DidLoadManagers, 0);
    GetPersistentManager().UnloadStream("globalgamemanagers"); // forget the damaged file

    // A managers file with the six essential managers: start-up completes and fires
    // didLoadGlobalManagers; the loaded settings are the project-wide ones.
    {
        SerializedFileWriter writer;
        dynamic_array<Object*> made;
        for (int slot : {0, 1, 6, 10, 11, 18})
        {
            const Type* type = GetGameManagerTable().types[slot];
            ASSERT_NE(type, nullptr) << slot;
            Object* o = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
            ASSERT_NE(o, nullptr) << slot;
            made.push_back(o);
            writer.AddObject(slot + 1, *o);
        }
        PlayerSettings* settings = static_cast<PlayerSettings*>(made[0]);
        settings->runInBackground = true;
        static_cast<BuildSettings*>(made[3])->m_Version = "1207.3.15f2";
        ASSERT_TRUE(writer.WriteToFile(managers.c_str()));
        for (Object* o : made)
            DeleteObject(o);
    }
    ::testing::internal::CaptureStdout();
    const bool loaded = PlayerInitEngineNoGraphics(folder.c_str(), "/tmp");
    const std::string loadLog = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << loadLog;
    EXPECT_EQ(g_DidLoadManagers, 1);
    ASSERT_NE(GetPlayerSettingsPtr(), nullptr);
    EXPECT_TRUE(GetPlayerRunInBackground());
    PlayerLoop();
    EngineCallbacks::Get()[kInitializedEngineNoGraphicsCallbacks].Unregister(+onLoaded);

    std::remove(managers.c_str());
    rmdir(folder.c_str());

    // A script that cancels the quit while "OnApplicationQuit" goes round (stood in for by the
    // broadcast hook) refuses an unforced quit: pause state back to running, engine untouched.
    PlayerServiceHooks& services = GetPlayerServiceHooks();
    ASSERT_NE(services.broadcastMessageToAllGameObjects, nullptr);
    auto realBroadcast = services.broadcastMessageToAllGameObjects;
    services.broadcastMessageToAllGameObjects = [](const MessageIdentifier&, MessageData&)
    { GetInputManagerPtr()->CancelQuit(); };
    EXPECT_FALSE(PlayerQuit(false));
    EXPECT_EQ(GetPlayerPause(), kPlayerRunning);
    EXPECT_EQ(PlayerLoopCallbacks[kUpdateTime], &CoreUpdateTime);
    EXPECT_NE(GetPlayerSettingsPtr(), nullptr);
    services.broadcastMessageToAllGameObjects = realBroadcast;

    // Forced quit: no broadcast to refuse it; the shutdown callbacks fire in
    // order and the core slots leave the loop.
    g_Order.clear();
    auto will = [] { g_Order.push_back(18); };
    auto did = [] { g_Order.push_back(19); };
    auto all = [] { g_Order.push_back(20); };
    // The will-quit stage, slow once (a callback that holds it): its step names each callback's
    // share, the slow one's by its address in the program.
    auto quit = [] {
        g_Order.push_back(32);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    };
    static std::vector<std::string> steps;
    const PlayerStartupHooks savedHooks = GetPlayerStartupHooks();
    PlayerStartupHooks noting = savedHooks;
    noting.noteQuitStep = [](const char* step) { steps.push_back(step); };
    SetPlayerStartupHooks(noting);
    EngineCallbacks::Get()[18].Register(+will);
    EngineCallbacks::Get()[19].Register(+did);
    EngineCallbacks::Get()[20].Register(+all);
    EngineCallbacks::Get()[32].Register(+quit);
    EXPECT_TRUE(PlayerQuit(true));
    EXPECT_EQ(g_Order, (std::vector<int>{32, 18, 19, 20}));
    SetPlayerStartupHooks(savedHooks);
    {
        void (*slow)() = +quit;
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void*>(slow), &info), 0);
        char share[64];
        std::snprintf(share, sizeof share, " +0x%zx ",
                      size_t(reinterpret_cast<uintptr_t>(slow) - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        std::string stage;
        for (const std::string& step : steps)
            if (step.rfind("will-quit callbacks", 0) == 0)
                stage = step;
        EXPECT_EQ(stage.rfind("will-quit callbacks (slow: #0 +0x", 0), 0u) << stage;
        const size_t at = stage.find(share);
        ASSERT_NE(at, std::string::npos) << stage << " lacks" << share;
        double took = 0;
        EXPECT_EQ(std::sscanf(stage.c_str() + at + std::strlen(share), "%lf", &took), 1) << stage;
        EXPECT_GE(took, 0.15) << stage;
        EXPECT_EQ(stage.back(), ')') << stage;
    }
    EXPECT_EQ(GetPlayerPause(), kPlayerPaused);
    EXPECT_EQ(PlayerLoopCallbacks[kUpdateTime], nullptr);
    EngineCallbacks::Get()[18].Unregister(+will);
    EngineCallbacks::Get()[19].Unregister(+did);
    EngineCallbacks::Get()[20].Unregister(+all);
    EngineCallbacks::Get()[32].Unregister(+quit);
    PlayerCleanupRuntime();
    EXPECT_FALSE(IsPlayerRuntimeInitialized());
    PlayerCleanupRuntime(); // nothing the second time
}
} // namespace playerstartup_tests

namespace playerstartup_tests
{
int g_WillLoadFirstScene = 0;
int g_VRAsked = 0;

TEST(PlayerFirstScene, WithoutABuildSceneNothingLoadsAndAVRStartupScreenTakesOver)
{
    auto will = [] { ++g_WillLoadFirstScene; };
    EngineCallbacks::Get()[38].Register(+will);
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    EXPECT_EQ(PlayerLoadFirstSceneChecked(true), nullptr);
    EXPECT_EQ(g_WillLoadFirstScene, 2);

    SetVRStartupScreenHook(
        []
        {
            ++g_VRAsked;
            return true;
        });
    EXPECT_EQ(PlayerLoadFirstSceneChecked(true), nullptr);
    EXPECT_EQ(g_WillLoadFirstScene, 3);
    EXPECT_EQ(g_VRAsked, 1);
    SetVRStartupScreenHook(nullptr);
    EngineCallbacks::Get()[38].Unregister(+will);
}
} // namespace playerstartup_tests

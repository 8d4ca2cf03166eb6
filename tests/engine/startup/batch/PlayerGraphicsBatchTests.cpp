// The player in batch mode: first without any device (graphics start-up refuses with its
// message, the player still runs), then with the null device created through the platform's
// device creation.
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <string>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "tests/engine/startup/PlayerGraphicsTestSupport.h"

namespace playergraphicsbatch_tests
{
int g_CameraRenders = 0;
int g_CameraUpdates = 0;
float g_ShaderTime = 0.0f;
std::string g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return true;
}

TEST(PlayerGraphicsBatch, WithoutADeviceGraphicsStartFailsAndFramesRunThenTheNullDeviceNeverPresents)
{
    namespace s = playergraphics_support;
    s::InstallManagerStandIns();
    PlayerInitRuntime();
    ASSERT_TRUE(InitializeEngineNoGraphics());
    const std::string folder = s::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(s::WriteDataFolder(folder));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(folder.c_str(), "/tmp"));
    SetIsBatchmode(true);

    // No rendering API selected: no device can be made, and graphics start-up says so.
    EXPECT_EQ(InitializeGfxDevice(0), nullptr);
    SetConsoleHook(&CaptureConsole);
    EXPECT_FALSE(PlayerInitEngineGraphics());
    SetConsoleHook(nullptr);
    EXPECT_EQ(g_Console, "PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
    EXPECT_FALSE(IsEngineGraphicsInitialized());

    FrameRenderingHooks frameHooks;
    frameHooks.renderDisplayCameras = [](int32_t) { ++g_CameraRenders; };
    frameHooks.updateCamerasWithoutRendering = [] { ++g_CameraUpdates; };
    SetFrameRenderingHooks(frameHooks);
    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    EXPECT_EQ(s::CountGameObjectsNamed(s::kRootName), 1);
    // Batch frames as the platform runs them: rendering off.
    SetPlayerRenderingEnabled(false);
    for (int frame = 0; frame < 5; ++frame)
        PlayerLoop();
    EXPECT_EQ(g_CameraRenders + g_CameraUpdates, 0);

    // The null device (standing in for the selected API's device): graphics start-up completes;
    // batch frames with rendering on update the cameras instead of rendering, never present.
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(3); };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(); });
    RecordingGfxDevice* device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
    ASSERT_NE(device, nullptr);
    // A GPU the project cannot run on ends graphics start-up with the reason.
    PlayerGraphicsHooks graphicsHooks;
    graphicsHooks.checkGpuSupport = [] { return "needs a newer GPU"; };
    graphicsHooks.updateShaderTimeValues = [](float time) { g_ShaderTime = time; };
    SetPlayerGraphicsHooks(graphicsHooks);
    g_Console.clear();
    SetConsoleHook(&CaptureConsole);
    EXPECT_FALSE(PlayerInitEngineGraphics());
    SetConsoleHook(nullptr);
    EXPECT_NE(g_Console.find("PlayerInitEngineGraphics: GPU not supported; needs a newer GPU\n"), std::string::npos)
        << g_Console;
    EXPECT_EQ(g_ShaderTime, 0.0f);
    graphicsHooks.checkGpuSupport = [] { return ""; };
    SetPlayerGraphicsHooks(graphicsHooks);
    g_Console.clear();
    SetConsoleHook(&CaptureConsole);
    const bool graphicsOK = PlayerInitEngineGraphics();
    SetConsoleHook(nullptr);
    EXPECT_TRUE(graphicsOK) << g_Console;
    EXPECT_EQ(g_ShaderTime, -1.0f); // the time manager's own time
    SetPlayerRenderingEnabled(true);
    SetFramePendingPresent(true);
    SetPresentRequested(true);
    for (int frame = 0; frame < 5; ++frame)
        PlayerLoop();
    EXPECT_EQ(g_CameraRenders, 0);
    EXPECT_EQ(g_CameraUpdates, 5);
    EXPECT_EQ(device->CountCalls("PresentFrame"), 0);
    EXPECT_EQ(device->CountCalls("BeginFrame"), 0);

    EXPECT_TRUE(PlayerQuit(true));
    DestroyGfxDevice();
    RegisterGLESDeviceFactory(nullptr);
    SetGfxPlatformFunctions(GfxPlatformFunctions());
    SetFrameRenderingHooks(FrameRenderingHooks());
    SetPlayerGraphicsHooks(PlayerGraphicsHooks());
    SetIsBatchmode(false);
    PlayerCleanupRuntime();
    s::RemoveDataFolder(folder);
}
} // namespace playergraphicsbatch_tests

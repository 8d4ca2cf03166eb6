// The player started as the platform starts it, with the OpenGL ES device on a headless EGL
// context: start-up without and with graphics (the built-in error shader loaded and built from
// the application's resources), the first scene, 100 frames, quit and clean-up.
#include <gtest/gtest.h>

#include "engine/text/fonts/FontModule.h"
#include <cstdarg>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include "engine/core/log/CallbackArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/Version.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderDestructionBatch.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/player/PlayerLoop.h"
#include "engine/startup/CoreFrameSteps.h"
#include "engine/startup/FrameRendering.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/startup/PlayerGraphicsStartup.h"
#include "engine/startup/PlayerShutdown.h"
#include "engine/startup/PlayerStartup.h"
#include "tests/engine/startup/PlayerGraphicsTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace playergraphicsgles_tests
{
int g_CameraRenders = 0;
int g_OffscreenRenders = 0;
int g_EngineGraphicsCallbacks = 0;
int g_PlayerGraphicsCallbacks = 0;
int g_RendererSceneCleanups = 0;
int g_GraphicsSettingsLoads = 0;
int g_ShaderSystemReleases = 0;
bool g_CaptureNextFrame = false;
uint8_t g_Pixel[4] = {};
std::string g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return true;
}

// The camera manager's stand-in: clears the display to a colour, as a camera would draw it.
void RenderDisplayCameras(int32_t)
{
    ++g_CameraRenders;
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    GetGfxDevice()->Clear(1, color, 1.0f, 0);
    if (g_CaptureNextFrame)
    {
        GetGfxDevice()->CaptureScreenshot(0, 0, 1, 1, g_Pixel);
        g_CaptureNextFrame = false;
    }
}

TEST(PlayerGraphicsGLES, StartsRendersAndPresentsHundredFramesThenQuitsAndCleansUp)
{
    if (!headlessgles::IsAvailable())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    namespace s = playergraphics_support;
    s::InstallManagerStandIns();
    PlayerInitRuntime();
    // The built-in resources carry the sample's font: its class is the text module's.
    TextRendering::RegisterFontClass();
    ASSERT_TRUE(InitializeEngineNoGraphics()); // classes registered: the writers can make objects
    const std::string folder = s::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(s::WriteDataFolder(folder));
    // The application's built-in resources (the error and clear shaders), as the sample ships them.
    const std::string application = folder + "/app";
    ASSERT_EQ(mkdir(application.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((application + "/Data").c_str(), 0700), 0);
    ASSERT_TRUE(samplecontent::WriteSampleBuiltinResources(application + "/Data"));
    ASSERT_TRUE(PlayerInitEngineNoGraphics(folder.c_str(), application.c_str()));

    // The platform's part: the display surface's platform table, then the device for its API.
    headlessgles::Install();
    GfxDevice* device = InitializeGfxDevice(0);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->GetRenderer(), kGfxRendererGLES3);
    headlessgles::BackBuffer backBuffer = headlessgles::CreateBackBuffer(*static_cast<GfxDeviceGLES*>(device), 16, 16);

    PlayerGraphicsHooks graphicsHooks;
    graphicsHooks.cleanupRendererScene = [] { ++g_RendererSceneCleanups; };
    graphicsHooks.loadGraphicsSettingsShaders = [] { ++g_GraphicsSettingsLoads; };
    graphicsHooks.releaseShaderSystem = [] { ++g_ShaderSystemReleases; };
    SetPlayerGraphicsHooks(graphicsHooks);
    auto onEngine = [] { ++g_EngineGraphicsCallbacks; };
    auto onPlayer = [] { ++g_PlayerGraphicsCallbacks; };
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Register(+onEngine);
    EngineCallbacks::Get()[kPlayerGraphicsInitializedCallbacks].Register(+onPlayer);
    SetConsoleHook(&CaptureConsole);
    const bool graphicsOK = PlayerInitEngineGraphics();
    SetConsoleHook(nullptr);
    ASSERT_TRUE(graphicsOK) << g_Console;
    EXPECT_NE(g_Console.find(std::string("Initialize engine version: ") + GetVersionWithRevision() + "\n"),
              std::string::npos)
        << g_Console;
    EXPECT_TRUE(IsEngineGraphicsInitialized());
    EXPECT_EQ(g_EngineGraphicsCallbacks, 1);
    EXPECT_EQ(g_PlayerGraphicsCallbacks, 1);
    EXPECT_EQ(g_GraphicsSettingsLoads, 1); // the graphics settings manager is loaded
    // Graphics start-up loaded and built the error shader; its run-time shader is the shared one.
    Shader* errorShader = GetErrorShader();
    ASSERT_NE(errorShader, nullptr);
    ASSERT_NE(errorShader->GetRuntimeShader(), nullptr);
    EXPECT_EQ(errorShader->GetRuntimeShader()->GetSubShaderCount(), 1);
    EXPECT_EQ(g_Console.find("Setting to default shader"), std::string::npos) << g_Console;
    EXPECT_STREQ(errorShader->GetName(), "Hidden/InternalErrorShader");
    EXPECT_EQ(Shader::GetErrorRuntimeShader(), errorShader->GetRuntimeShader());
    // A second run of the engine-wide step does nothing.
    EXPECT_TRUE(InitializeEngineGraphics());
    EXPECT_EQ(g_EngineGraphicsCallbacks, 1);

    EXPECT_EQ(PlayerLoadFirstSceneChecked(false), nullptr);
    EXPECT_EQ(s::CountGameObjectsNamed(s::kRootName), 1);

    FrameRenderingHooks frameHooks;
    frameHooks.renderOffscreenCameras = [] { ++g_OffscreenRenders; };
    frameHooks.renderDisplayCameras = &RenderDisplayCameras;
    SetFrameRenderingHooks(frameHooks);
    SetPlayerRenderingEnabled(true);
    EXPECT_EQ(GetGfxDevicePresentMode(), 1); // the OpenGL ES device presents at the frame's end
    // The slots that render or present, and the frame's memory maintenance, are in place.
    EXPECT_EQ(PlayerLoopCallbacks[kPresentBeforeFrame], &PresentBeforeFrame);
    EXPECT_EQ(PlayerLoopCallbacks[kResetFrameStatsBeforeFrame], &ResetFrameStatsBeforeFrame);
    EXPECT_EQ(PlayerLoopCallbacks[kRenderFrame], &CoreRenderFrame);
    EXPECT_EQ(PlayerLoopCallbacks[kUpdateCamerasWithoutRendering], &UpdateCamerasWithoutRendering);
    EXPECT_EQ(PlayerLoopCallbacks[kEndFrameAndPresent], &CoreEndFrameAndPresent);
    EXPECT_EQ(PlayerLoopCallbacks[kResetFrameStatsAfterFrame], &ResetFrameStatsAfterFrame);
    EXPECT_EQ(PlayerLoopCallbacks[kMemoryFrameMaintenance], &CoreMemoryFrameMaintenance);
    for (int frame = 0; frame < 100; ++frame)
    {
        g_CaptureNextFrame = frame == 99;
        PlayerLoop();
        ASSERT_EQ(headlessgles::GetPresentCount(), frame + 1);
        ASSERT_FALSE(IsFramePendingPresent());
        ASSERT_FALSE(device->GetState().insideFrame);
    }
    EXPECT_EQ(g_CameraRenders, 100);
    EXPECT_EQ(g_OffscreenRenders, 100);
    EXPECT_EQ(g_Pixel[0], 0);
    EXPECT_EQ(g_Pixel[1], 255);
    EXPECT_EQ(g_Pixel[3], 255);

    // Shaders and the materials using them, one kept through the end's first pass (not saved):
    // the end mends the materials of its shaders in a walk of the object table per pass, however
    // many shaders go (one walk per shader made the end's cost shaders times objects), and the
    // kept material still gets the error shader once its own shader has gone.
    const size_t kShaders = 24;
    for (size_t i = 0; i < kShaders; ++i)
    {
        Shader* shader = static_cast<Shader*>(Object::Produce(TypeOf<Shader>(), 0, kMemShader, kCreateObjectDefault));
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(Material::CreateMaterial(shader, 0), nullptr);
    }
    static int32_t s_KeptMaterial = 0;
    static bool s_KeptMaterialMended = false;
    {
        Shader* shader = static_cast<Shader*>(Object::Produce(TypeOf<Shader>(), 0, kMemShader, kCreateObjectDefault));
        ASSERT_NE(shader, nullptr);
        Material* kept = Material::CreateMaterial(shader, 4); // not saved: kept through the first pass
        ASSERT_NE(kept, nullptr);
        s_KeptMaterial = kept->GetInstanceID();
    }
    auto afterFirstPass = [] {
        const Object* o = FindObjectInInstanceIDMap(s_KeptMaterial);
        const Material* m = o != nullptr ? static_cast<const Material*>(o) : nullptr;
        s_KeptMaterialMended = m != nullptr && m->GetSharedMaterialData() != nullptr &&
                               m->GetSharedMaterialData()->shader == GetLoadedErrorShader();
    };
    EngineCallbacks::Get()[19].Register(+afterFirstPass);
    const size_t walksBefore = GetMaterialMendingWalks();

    // The platform's clean-up order: quit (engine clean-up included), surfaces, device, runtime.
    EXPECT_TRUE(PlayerQuit(true));
    EngineCallbacks::Get()[19].Unregister(+afterFirstPass);
    // One walk for each of the end's two passes, and one when the shader system lets go.
    EXPECT_LE(GetMaterialMendingWalks() - walksBefore, 3u);
    EXPECT_TRUE(s_KeptMaterialMended);
    EXPECT_FALSE(IsEngineGraphicsInitialized());
    EXPECT_EQ(g_ShaderSystemReleases, 1);
    EXPECT_EQ(Shader::GetErrorRuntimeShader(), nullptr); // the shared error run-time shader is gone
    headlessgles::DestroyBackBuffer(*static_cast<GfxDeviceGLES*>(device), backBuffer);
    DestroyGfxDevice();
    EngineCallbacks::Get()[37].Invoke(); // the renderer scene's clean-up went in at start-up
    EXPECT_EQ(g_RendererSceneCleanups, 1);
    EngineCallbacks::Get()[kInitializedEngineGraphicsCallbacks].Unregister(+onEngine);
    EngineCallbacks::Get()[kPlayerGraphicsInitializedCallbacks].Unregister(+onPlayer);
    SetFrameRenderingHooks(FrameRenderingHooks());
    SetPlayerGraphicsHooks(PlayerGraphicsHooks());
    PlayerCleanupRuntime();
    s::RemoveDataFolder(folder);
}
} // namespace playergraphicsgles_tests

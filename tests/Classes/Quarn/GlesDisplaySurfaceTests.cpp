// The OpenGL ES display surface on a headless EGL context: a real GLES device of the engine, the
// main display's surface over a pal rendering view, pictures read back from the window.
#include "Classes/EngineEntryPoints.h"
#include "Classes/QuarnAppController.h"
#include "Classes/ScreenManagerIOS.h"
#include "Classes/Quarn/CVTextureCache.h"
#include "Classes/Quarn/DisplayManager.h"
#include "Classes/Quarn/DisplayRenderSurfaces.h"
#include "Classes/Quarn/GLESContextHooks.h"
#include "Classes/Quarn/GlesHelper.h"
#include "Classes/Quarn/RenderingAPI.h"
#include "engine/core/log/Log.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/object/GameManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingAssertionHandler.h"

#include <GLES3/gl3.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace glesdisplaysurfacetests_detail
{
const int kWidth = 64;
const int kHeight = 32;
std::string g_Console;

bool CaptureConsole(int, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    g_Console += text;
    return false;
}

class GlesDisplaySurface : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        // No llvmpipe worker threads: ThreadSanitizer sees only the test's thread.
        setenv("LP_NUM_THREADS", "0", 0);
        if (!pal::IsGLAvailable())
            GTEST_SKIP() << "no EGL display on this machine";
        m_API = GetParam();
        SetupCommandLine(0, nullptr); // no arguments of an earlier test's stack
        ResetGfxDeviceGlobalsForTests();
        SetGfxPlatformFunctions(GfxPlatformFunctions());
        GetGraphicsCaps().ResetToDefaults();
        CreateTextureIdMap();
        DisplayManager::DestroyInstance();
        ResetEngineEntryStateForTests();
        ResetGLESContextHooksForTests();
        ForgetBlitSourceTextureForTests();

        SetQuarnSelectedRenderingAPI(m_API);
        std::unique_ptr<pal::GLContext> selection = pal::GLContext::Create(m_API);
        if (!selection)
            GTEST_SKIP() << "no OpenGL ES " << m_API << " context";
        SetGLESContext(std::move(selection));
        InstallGLESDisplaySurfaces();

        m_SavedMain = pal::GetMainScreen();
        pal::SetMainScreen(&m_Screen);
        m_Window.reset(new pal::Window(m_Screen.Bounds(), &m_Screen));
        m_View.reset(new pal::View(m_Screen.Bounds()));
        m_View->MakeGLESLayer();
        m_View->SetContentScaleFactor(1.0);
        m_Window->AddSubview(m_View.get());
        DisplayManager::Instance().MainDisplay()->CreateWithWindow(m_Window.get(), m_View.get());

        GfxPlatformFunctions functions;
        FillGLESContextHooks(functions);
        SetGfxPlatformFunctions(functions);
        m_Device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(m_API == 2 ? 8 : 11));
        ASSERT_NE(m_Device, nullptr);
        SetRealGfxDevice(m_Device);
        InitRenderingGLES();
        ResetGLESDiscardCounts();
    }
    void TearDown() override
    {
        if (m_Device != nullptr)
        {
            MakeMainDisplayContextCurrent();
            SetCurrentGLESContext(pal::GLContext::Current());
            DestroyDisplaySurfaces();
            ReleaseBlitProgram();
            SetRealGfxDevice(nullptr);
            QUARN_DELETE(m_Device, kMemGfxDevice);
            m_Device = nullptr;
        }
        DisplayManager::DestroyInstance();
        m_View.reset();
        m_Window.reset();
        if (m_SavedMain != nullptr || pal::GetMainScreen() == &m_Screen)
            pal::SetMainScreen(m_SavedMain);
        SetDisplaySurfaceKind(apiOpenGLES2, nullptr);
        SetDisplaySurfaceKind(apiOpenGLES3, nullptr);
        pal::GLContext::SetCurrent(nullptr);
        ResetRenderingAPISelection();
        ResetGLESContextHooksForTests();
        ForgetBlitSourceTextureForTests();
        ResetGfxDeviceGlobalsForTests();
        SetGfxPlatformFunctions(GfxPlatformFunctions());
        DestroyTextureIdMap();
        ResetEngineEntryStateForTests();
        SetGLESDisplayCapabilitiesForTests(GLESDisplayCapabilities());
    }

    QuarnDisplaySurfaceGLES& Surface() { return *DisplayManager::Instance().MainDisplay()->SurfaceGLES(); }

    void Recreate(int samples, int width, int height, int disableDepth = 0, int useCache = 0)
    {
        DisplayManager::Instance().MainDisplay()->RecreateSurface(
            RenderingSurfaceParams{samples, width, height, 0, disableDepth, useCache});
    }

    // The engine clears its colour surface, the frame is prepared and presented; the window's
    // picture comes back.
    std::vector<uint8_t> RenderAndPresent(const float color[4])
    {
        MakeMainDisplayContextCurrent();
        SetCurrentGLESContext(pal::GLContext::Current());
        SetRenderTargetPair(Surface().engineColorBuffer, Surface().engineDepthBuffer);
        m_Device->Clear(1 | 2, color, 1.0f, 0);
        DisplayManager::Instance().Present();
        std::vector<uint8_t> rgba;
        int w = 0, h = 0;
        EXPECT_TRUE(m_Window->ReadPicture(&rgba, &w, &h));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return rgba;
    }

    static bool AllPixels(const std::vector<uint8_t>& rgba, uint8_t r, uint8_t g, uint8_t b)
    {
        if (rgba.empty())
            return false;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - r) > 2 || std::abs(rgba[i + 1] - g) > 2 || std::abs(rgba[i + 2] - b) > 2)
                return false;
        return true;
    }

    int m_API = 3;
    pal::Screen m_Screen{kWidth, kHeight, 1.0, 60.0};
    pal::Screen* m_SavedMain = nullptr;
    std::unique_ptr<pal::Window> m_Window;
    std::unique_ptr<pal::View> m_View;
    GfxDeviceGLES* m_Device = nullptr;
};

TEST_P(GlesDisplaySurface, CapabilityFlagsFollowTheContext)
{
    const GLESDisplayCapabilities& caps = GetGLESDisplayCapabilities();
    EXPECT_TRUE(caps.discardSupported);
    EXPECT_TRUE(caps.packedDepthStencilSupported);
    // Mesa offers no APPLE multisample extension: GLES2 surfaces never multisample.
    EXPECT_EQ(caps.multisampleSupported, m_API == 3);
    EXPECT_EQ(GetMainDisplayGLESContext()->API(), m_API);
    EXPECT_EQ(GetMainDisplayGLESContext()->ShareGroup(), GetGLESContext()->ShareGroup());
}

TEST_P(GlesDisplaySurface, ScreenSizeWithoutSamplesDrawsStraightIntoTheLayer)
{
    Recreate(0, -1, -1);
    QuarnDisplaySurfaceGLES& s = Surface();
    EXPECT_NE(s.systemFB, 0u);
    EXPECT_EQ(s.targetFB, 0u);
    EXPECT_EQ(s.msaaFB, 0u);
    EXPECT_NE(s.depthRB, 0u);
    EXPECT_EQ(s.depthFormat, 0x88F0u);
    ASSERT_NE(s.engineColorBuffer, nullptr);
    EXPECT_EQ(static_cast<RenderSurfaceGLES*>(s.engineColorBuffer)->renderbuffer, s.systemColorRB);
    // Nothing to copy at present.
    EXPECT_EQ(s.systemColorBuffer, nullptr);
    EXPECT_EQ(s.resolvedColorBuffer, nullptr);
    EXPECT_EQ(m_View->Layer()->StorageWidth(), kWidth);

    const float red[4] = {1, 0, 0, 1};
    EXPECT_TRUE(AllPixels(RenderAndPresent(red), 255, 0, 0));
    EXPECT_EQ(m_View->Layer()->PresentCount(), 1u);
}

TEST_P(GlesDisplaySurface, HalfSizeWithFourSamplesIsResolvedAndCopied)
{
    Recreate(4, kWidth / 2, kHeight / 2);
    QuarnDisplaySurfaceGLES& s = Surface();
    EXPECT_EQ(s.targetW, uint32_t(kWidth / 2));
    EXPECT_NE(s.targetFB, 0u);
    EXPECT_NE(s.targetColorRT, 0u);
    ASSERT_NE(s.systemColorBuffer, nullptr);
    ASSERT_NE(s.systemDepthBuffer, nullptr);
    if (m_API == 3)
    {
        EXPECT_EQ(s.msaaSamples, 4);
        EXPECT_NE(s.msaaFB, 0u);
        EXPECT_NE(s.resolvedColorBuffer, nullptr);
        EXPECT_EQ(static_cast<RenderSurfaceGLES*>(s.engineColorBuffer)->renderbuffer, s.msaaColorRB);
    }
    else
    {
        EXPECT_EQ(s.msaaSamples, 0); // stored as 0 without multisampling
        EXPECT_EQ(s.msaaFB, 0u);
        EXPECT_EQ(s.resolvedColorBuffer, nullptr);
    }
    const float green[4] = {0, 1, 0, 1};
    EXPECT_TRUE(AllPixels(RenderAndPresent(green), 0, 255, 0));
    // A second frame of another colour replaces the first everywhere.
    const float blue[4] = {0, 0, 1, 1};
    EXPECT_TRUE(AllPixels(RenderAndPresent(blue), 0, 0, 255));
}

TEST_P(GlesDisplaySurface, MainDisplayAccessorsForTheEngine)
{
    EXPECT_EQ(GetMainDisplayEngineColorBuffer(), nullptr);
    Recreate(0, kWidth / 2, kHeight / 2);
    EXPECT_EQ(GetMainDisplayEngineColorBuffer(), Surface().engineColorBuffer);
    EXPECT_EQ(GetMainDisplayEngineDepthBuffer(), Surface().engineDepthBuffer);
    SetMainDisplayRenderTarget();
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(0), Surface().engineColorBuffer);
    EXPECT_EQ(m_Device->GetActiveRenderDepthSurface(), Surface().engineDepthBuffer);
    // The main surface rebuilt: the screen size follows its engine surface, which is the target.
    SetRenderTargetPair(nullptr, nullptr);
    DidRecreateMainDisplaySurface(Surface().engineColorBuffer, Surface().engineDepthBuffer);
    EXPECT_EQ(GetScreenState().currentWidth, kWidth / 2);
    EXPECT_EQ(GetScreenState().currentHeight, kHeight / 2);
    EXPECT_EQ(m_Device->GetActiveRenderColorSurface(0), Surface().engineColorBuffer);
    ResetScreenStateForTests();
}

TEST_P(GlesDisplaySurface, NoDepthBufferGivesAnEmptyDepthSurface)
{
    Recreate(0, -1, -1, 1);
    QuarnDisplaySurfaceGLES& s = Surface();
    EXPECT_EQ(s.depthRB, 0u);
    ASSERT_NE(s.engineDepthBuffer, nullptr);
    EXPECT_TRUE(surfacegles::IsStorageless(s.engineDepthBuffer));
    EXPECT_EQ(s.engineDepthBuffer->width, kWidth);
    const float white[4] = {1, 1, 1, 1};
    EXPECT_TRUE(AllPixels(RenderAndPresent(white), 255, 255, 255));
}

TEST_P(GlesDisplaySurface, DiscardsUseTheEntryPointOfTheContext)
{
    Recreate(0, kWidth / 2, kHeight / 2);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
    RenderAndPresent(grey);
    const GLESDiscardCounts counts = GetGLESDiscardCounts();
    if (m_API == 3)
    {
        EXPECT_GT(counts.invalidateFramebuffer, 0u);
        EXPECT_EQ(counts.discardFramebufferEXT, 0u);
    }
    else
    {
        EXPECT_EQ(counts.invalidateFramebuffer, 0u);
        EXPECT_GT(counts.discardFramebufferEXT, 0u);
    }
}

TEST_P(GlesDisplaySurface, TextureCacheIsAbsentSoTheTargetIsAPlainTexture)
{
    g_Console.clear();
    SetConsoleHook(&CaptureConsole);
    Recreate(0, -1, -1, 0, 1);
    SetConsoleHook(nullptr);
    EXPECT_EQ(g_Console, "Error at CVOpenGLESTextureCacheCreate: -6663\n");
    QuarnDisplaySurfaceGLES& s = Surface();
    EXPECT_EQ(s.cvTextureCache, nullptr);
    EXPECT_NE(s.targetColorRT, 0u);
    EXPECT_NE(s.targetFB, 0u);
    const float yellow[4] = {1, 1, 0, 1};
    EXPECT_TRUE(AllPixels(RenderAndPresent(yellow), 255, 255, 0));
}

TEST_P(GlesDisplaySurface, ASizeGLRefusesDrawsNothingAndRecovers)
{
    Recreate(4, 1 << 20, 1 << 20);
    const float red[4] = {1, 0, 0, 1};
    MakeMainDisplayContextCurrent();
    SetCurrentGLESContext(pal::GLContext::Current());
    SetRenderTargetPair(Surface().engineColorBuffer, Surface().engineDepthBuffer);
    m_Device->Clear(1 | 2, red, 1.0f, 0);
    DisplayManager::Instance().Present(); // nothing drawn, nothing crashes
    while (glGetError() != GL_NO_ERROR)
    {
    }
    Recreate(0, -1, -1);
    const float green[4] = {0, 1, 0, 1};
    EXPECT_TRUE(AllPixels(RenderAndPresent(green), 0, 255, 0));
}

TEST_P(GlesDisplaySurface, RecreatingAColourSurfaceKeepsItsTextureId)
{
    Recreate(0, kWidth / 2, kHeight / 2);
    QuarnDisplaySurfaceGLES& s = Surface();
    const TextureID id = s.engineColorBuffer->textureID;
    ASSERT_NE(id, 0u);
    GLuint other = 0;
    glGenTextures(1, &other);
    const QuarnRenderSurfaceDesc desc = {kWidth / 2, kHeight / 2, 1, 1, true};
    RenderSurfaceBase* again = CreateRenderSurfaceGLES(s.engineColorBuffer, 1, other, 0, 0x8058, desc);
    EXPECT_EQ(again, s.engineColorBuffer);
    EXPECT_EQ(again->textureID, id);
    EXPECT_EQ(reinterpret_cast<GLTextureGLES*>(TextureIdMap::QueryNativeTexture(id))->name, other);
    // Back to the surface's own texture before it is torn down; the extra one is ours to delete.
    CreateRenderSurfaceGLES(s.engineColorBuffer, 1, s.targetColorRT, 0, 0x8058, desc);
    glDeleteTextures(1, &other);
}

TEST_P(GlesDisplaySurface, ScopedContextRestoresTheCurrentOne)
{
    pal::GLContext* main = GetMainDisplayGLESContext();
    std::unique_ptr<pal::GLContext> other = CreateSharedContext(main);
    ASSERT_NE(other, nullptr);
    pal::GLContext::SetCurrent(main);
    {
        ScopedGLESContext scope(other.get());
        EXPECT_EQ(pal::GLContext::Current(), other.get());
    }
    EXPECT_EQ(pal::GLContext::Current(), main);
    EXPECT_EQ(CreateSharedContext(nullptr), nullptr); // API 0 makes nothing
    pal::GLContext::SetCurrent(main);
    SetCurrentGLESContext(main);
}

// Only the thread that owns the device's context makes contexts current: on any other thread
// the scope changes nothing and is reported (the caller should have gone through the client).
TEST_P(GlesDisplaySurface, ScopedContextOnAThreadThatDoesNotOwnTheDeviceIsReported)
{
    pal::GLContext* main = GetMainDisplayGLESContext();
    std::unique_ptr<pal::GLContext> other = CreateSharedContext(main);
    ASSERT_NE(other, nullptr);
    pal::RecordingAssertionHandler assertions;
    pal::GLContext* currentThere = main;
    std::thread stranger([&] {
        ScopedGLESContext scope(other.get());
        currentThere = pal::GLContext::Current();
    });
    stranger.join();
    EXPECT_EQ(currentThere, nullptr);
    auto failures = assertions.Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].method, "ScopedGLESContext");
    EXPECT_EQ(failures[0].description, "a GL context made current on a thread that does not own the device's context");
    // The owner's scope is not reported.
    pal::GLContext::SetCurrent(main);
    {
        ScopedGLESContext scope(other.get());
        EXPECT_EQ(pal::GLContext::Current(), other.get());
    }
    EXPECT_EQ(pal::GLContext::Current(), main);
    EXPECT_EQ(assertions.Failures().size(), 1u);
    SetCurrentGLESContext(main);
}

TEST_P(GlesDisplaySurface, SecondScreenGetsItsOwnContextAndLeavesTheMainCurrent)
{
    Recreate(0, -1, -1);
    pal::Screen second(32, 16, 1.0, 60.0);
    pal::ConnectScreen(&second);
    int32_t w = 0, h = 0;
    MakeMainDisplayContextCurrent();
    GetDisplayRenderingResolution(&second, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(pal::GLContext::Current(), GetMainDisplayGLESContext());
    DisplayConnection* connection = DisplayManager::Instance().Display(&second);
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(connection->SurfaceGLES(), nullptr);
    EXPECT_NE(connection->SurfaceGLES()->context, GetMainDisplayGLESContext());
    EXPECT_NE(connection->SurfaceGLES()->systemFB, 0u);
    // Releasing its engine surfaces before it goes (as the engine's clean-up would).
    connection->DestroyEngineSurfaces();
    pal::DisconnectScreen(&second);
    EXPECT_FALSE(DisplayManager::Instance().DisplayAvailable(&second));
}

// A resize back to drawing straight into the layer destroys the system (and resolved) surfaces:
// the device, still drawing into one of them after the last frame's copy, is moved to the new
// engine surfaces first instead of warning that it lost its active target.
TEST_P(GlesDisplaySurface, ResizingToDirectDrawingLeavesTheActiveDisplaySurfaceFirst)
{
    struct Case
    {
        int samples;
        bool resolved; // the resolved surface is the one drawn into (multisampled, GLES3)
    };
    const Case cases[] = {{0, false}, {4, false}, {4, true}};
    for (const Case& c : cases)
    {
        Recreate(c.samples, kWidth / 2, kHeight / 2);
        const float green[4] = {0, 1, 0, 1};
        EXPECT_TRUE(AllPixels(RenderAndPresent(green), 0, 255, 0));
        QuarnDisplaySurfaceGLES& s = Surface();
        RenderSurfaceBase* active = c.resolved ? s.resolvedColorBuffer : s.systemColorBuffer;
        if (active == nullptr)
            continue; // no resolved surface without multisampling
        SetRenderTargetPair(active, c.resolved ? nullptr : s.systemDepthBuffer);
        g_Console.clear();
        SetConsoleHook(&CaptureConsole);
        Recreate(0, -1, -1);
        SetConsoleHook(nullptr);
        EXPECT_EQ(g_Console.find("Destroying active render texture"), std::string::npos)
            << c.samples << " samples: " << g_Console;
        EXPECT_EQ(m_Device->GetActiveRenderColorSurface(0), Surface().engineColorBuffer) << c.samples << " samples";
        const float blue[4] = {0, 0, 1, 1};
        EXPECT_TRUE(AllPixels(RenderAndPresent(blue), 0, 0, 255)) << c.samples << " samples";
    }
}

// The API 2 extension functions of the display surfaces are the device's slots (checked for the
// context's owner, filled only for the extensions the context lists), not looked up by the client:
// counting wrappers put in the device's slots see every call. Rows force the APPLE multisample
// flag on and off (Mesa lacks the extension); an API 3 surface takes the core calls alone.
struct ExtensionCalls
{
    int storage = 0;
    GLsizei samples = 0;
    GLenum formats[2] = {0, 0};
    int resolves = 0;
    int discards = 0;
};
ExtensionCalls g_ExtensionCalls;
PFNGLDISCARDFRAMEBUFFEREXTPROC g_RealDiscard = nullptr;

void GL_APIENTRY CountingStorageAPPLE(GLenum target, GLsizei samples, GLenum format, GLsizei width, GLsizei height)
{
    ExtensionCalls& calls = g_ExtensionCalls;
    if (calls.storage < 2)
        calls.formats[calls.storage] = format;
    ++calls.storage;
    calls.samples = samples;
    glRenderbufferStorage(target, format, width, height); // single-sampled storage stands in
}
void GL_APIENTRY CountingResolveAPPLE()
{
    ++g_ExtensionCalls.resolves;
}
void GL_APIENTRY CountingDiscardEXT(GLenum target, GLsizei count, const GLenum* attachments)
{
    ++g_ExtensionCalls.discards;
    if (g_RealDiscard != nullptr)
        g_RealDiscard(target, count, attachments);
}

TEST_P(GlesDisplaySurface, Api2ExtensionCallsGoThroughTheDevicesSlots)
{
    GLEntryPointsGLES& gl = m_Device->GetApi().gl;
    if (m_API == 2)
    {
        // Mesa's API 2 context lists the discard extension and not the APPLE multisample one.
        EXPECT_TRUE(gl.glDiscardFramebufferEXT);
        EXPECT_FALSE(gl.glRenderbufferStorageMultisampleAPPLE);
        EXPECT_FALSE(gl.glResolveMultisampleFramebuffer);
    }
    g_RealDiscard = gl.glDiscardFramebufferEXT.Unchecked();
    gl.glDiscardFramebufferEXT = &CountingDiscardEXT;
    gl.glRenderbufferStorageMultisampleAPPLE = &CountingStorageAPPLE;
    gl.glResolveMultisampleFramebuffer = &CountingResolveAPPLE;
    const bool multisampleRows[] = {false, true};
    for (bool multisample : multisampleRows)
    {
        GLESDisplayCapabilities caps = GetGLESDisplayCapabilities();
        caps.multisampleSupported = multisample || m_API == 3;
        SetGLESDisplayCapabilitiesForTests(caps);
        g_ExtensionCalls = ExtensionCalls();
        ResetGLESDiscardCounts();
        Recreate(4, kWidth / 2, kHeight / 2);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        RenderAndPresent(grey);
        const ExtensionCalls& calls = g_ExtensionCalls;
        const GLESDiscardCounts counts = GetGLESDiscardCounts();
        if (m_API == 3)
        {
            EXPECT_EQ(calls.storage, 0);
            EXPECT_EQ(calls.resolves, 0);
            EXPECT_EQ(calls.discards, 0);
            EXPECT_GT(counts.invalidateFramebuffer, 0u);
            continue;
        }
        EXPECT_GT(calls.discards, 0) << "multisample " << multisample;
        EXPECT_EQ(uint64_t(calls.discards), counts.discardFramebufferEXT) << "multisample " << multisample;
        EXPECT_EQ(counts.invalidateFramebuffer, 0u);
        if (!multisample)
        {
            EXPECT_EQ(calls.storage, 0);
            EXPECT_EQ(calls.resolves, 0);
            EXPECT_EQ(Surface().msaaFB, 0u);
            continue;
        }
        // Colour and depth storage with the requested samples, one resolve per present.
        EXPECT_EQ(calls.storage, 2);
        EXPECT_EQ(calls.samples, 4);
        EXPECT_EQ(calls.formats[0], 0x8058u);
        EXPECT_EQ(calls.formats[1], 0x88F0u);
        EXPECT_EQ(calls.resolves, 1);
        EXPECT_NE(Surface().msaaFB, 0u);
    }
    Recreate(0, -1, -1); // the surfaces go before the wrappers do
    gl.glDiscardFramebufferEXT = g_RealDiscard;
    g_RealDiscard = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Api, GlesDisplaySurface, ::testing::Values(3, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string("GLES") + std::to_string(info.param);
                         });

TEST(DisplayRenderSurfaceAnswers, AntiAliasingAndPlayerSettings)
{
    struct Case
    {
        bool haveQuality;
        int32_t quality;
        int32_t defaultSamples;
        int32_t expected;
    } cases[] = {{true, 8, 0, 4}, {true, -2, 4, 0}, {true, 2, 4, 2}, {false, 8, 3, 3}, {false, 0, 16, 4},
                 {false, 0, -1, 0}};
    static int32_t s_Quality = 0;
    for (const Case& c : cases)
    {
        s_Quality = c.quality;
        GetDisplayRenderSurfaceHooks().qualityAntiAliasing =
            c.haveQuality ? +[](int32_t* samples) {
                *samples = s_Quality;
                return true;
            }
                          : nullptr;
        EXPECT_EQ(QuarnGetAntiAliasing(c.defaultSamples), c.expected) << c.quality << " " << c.defaultSamples;
    }
    GetDisplayRenderSurfaceHooks() = DisplayRenderSurfaceHooks();

    EXPECT_FALSE(QuarnDisableDepthAndStencilBuffers());
    EXPECT_FALSE(QuarnUseLinearColorSpace());
    PlayerSettings settings(kMemBaseObject);
    settings.disableDepthAndStencilBuffers = true;
    SetManagerPtr(kPlayerSettingsSlot, &settings);
    EXPECT_TRUE(QuarnDisableDepthAndStencilBuffers());
    SetManagerPtr(kPlayerSettingsSlot, nullptr);
    EXPECT_FALSE(QuarnIsScreenCapturePending());
}

TEST(DisplayRenderSurfaceAnswers, TextureRecordsInsertOrReplace)
{
    CreateTextureIdMap();
    int a = 0, b = 0;
    RegisterTextureRecord(77, reinterpret_cast<intptr_t>(&a));
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(77), reinterpret_cast<intptr_t>(&a));
    RegisterTextureRecord(77, reinterpret_cast<intptr_t>(&b));
    EXPECT_EQ(TextureIdMap::QueryNativeTexture(77), reinterpret_cast<intptr_t>(&b));
    GetTextureIdMap()->erase(77);
    DestroyTextureIdMap();
}

TEST(CVTextureCache, AbsentOnThisPlatformWithTheApiAssertions)
{
    pal::RecordingAssertionHandler assertions;
    g_Console.clear();
    SetConsoleHook(&CaptureConsole);
    EXPECT_EQ(CreateCVTextureCache(), nullptr);
    void* pixelBuffer = &assertions;
    EXPECT_EQ(CreateReadableRTFromCVTextureCache(nullptr, 4, 4, &pixelBuffer), nullptr);
    EXPECT_EQ(pixelBuffer, nullptr);
    SetConsoleHook(nullptr);
    EXPECT_EQ(g_Console, "Error at CVOpenGLESTextureCacheCreate: -6663\n");

    SetQuarnSelectedRenderingAPI(apiOpenGLES3);
    EXPECT_EQ(GetGLTextureFromCVTextureCache(nullptr), 0u);
    EXPECT_EQ(GetMetalTextureFromCVTextureCache(nullptr), nullptr);
    SetQuarnSelectedRenderingAPI(apiMetal);
    GetGLTextureFromCVTextureCache(nullptr);
    ResetRenderingAPISelection();
    const auto failures = assertions.Failures();
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[0].description, "QuarnSelectedRenderingAPI() == apiMetal");
    EXPECT_EQ(failures[1].description, "QuarnSelectedRenderingAPI() != apiMetal");
    EXPECT_EQ(failures[0].file, "Classes/Quarn/CVTextureCache");
}
} // namespace glesdisplaysurfacetests_detail


// The OpenGL ES device on llvmpipe through the headless platform: creation, render states,
// framebuffers, surfaces, uploads, copies and read-backs, checked against the pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/log/Log.h"
#include "engine/core/threads/Semaphore.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/textures/GfxFormat.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/TextureDecompression.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

namespace gfxdevicegles_tests
{
using graphics_tests::GfxLogCapture;

struct ConsoleCapture
{
    static std::string& Text()
    {
        static std::string text;
        return text;
    }
    static bool Hook(int, const char* format, va_list args)
    {
        char buffer[1024];
        vsnprintf(buffer, sizeof(buffer), format, args);
        Text() += buffer;
        return false;
    }
};

struct PluginEvents
{
    static std::vector<std::pair<int, int>>& List()
    {
        static std::vector<std::pair<int, int>> list;
        return list;
    }
    static void Notify(void*, int32_t renderer, int32_t event) { List().push_back({renderer, event}); }
};

// A device created through the factory on the headless platform, with its back buffer.
class GLESDeviceTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl(); // sets LP_NUM_THREADS before the driver loads
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        GfxModuleHooks hooks;
        hooks.notifyPluginsGfxDeviceEvent = &PluginEvents::Notify;
        SetGfxModuleHooks(hooks);
        PluginEvents::List().clear();
        ConsoleCapture::Text().clear();
        SetConsoleHook(&ConsoleCapture::Hook);
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        SetConsoleHook(nullptr);
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        log.Clear();
    }
    void TearDown() override
    {
        if (device)
        {
            headlessgles::DestroyBackBuffer(*device, backBuffer);
            QUARN_DELETE(device, kMemGfxDevice);
        }
        GfxTest::TearDown();
    }

    GLApiGLES& Api() { return device->GetApi(); }

    RenderSurfaceHandle MakeColor(int w, int h, int samples = 1, int rtFormat = 0, uint32_t flags = 0,
                                  bool withTexture = true)
    {
        return device->CreateRenderColorSurface(withTexture ? device->CreateTextureID() : 0, w, h, samples, 1, 2, flags,
                                                rtFormat);
    }
    void SetTarget(RenderSurfaceHandle color, RenderSurfaceHandle depth = nullptr, int mip = 0)
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = color;
        setup.colorCount = color ? 1 : 0;
        setup.depth = depth;
        setup.mipLevel = mip;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
    }
    void SetBackBufferTarget() { SetTarget(backBuffer.color, backBuffer.depth); }
    void ClearColor(float r, float g, float b, float a)
    {
        const float c[4] = {r, g, b, a};
        device->Clear(1, c, 1.0f, 0);
    }
    std::vector<uint8_t> Screenshot(int w, int h)
    {
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, w, h, pixels.data()));
        return pixels;
    }
    // The texels of a GL texture's level 0 read through a framebuffer of our own.
    std::vector<uint8_t> ReadTexture(uint32_t name, int w, int h, int layer = -1, int level = 0)
    {
        GLEntryPointsGLES& gl = Api().gl;
        GLuint fb = 0;
        gl.glGenFramebuffers(1, &fb);
        GLint oldRead = 0;
        gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &oldRead);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
        if (layer >= 0)
            gl.glFramebufferTextureLayer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, name, level, layer);
        else
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, level);
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0xCD);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(oldRead));
        gl.glDeleteFramebuffers(1, &fb);
        return pixels;
    }
    static bool AllPixels(const std::vector<uint8_t>& p, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        for (size_t i = 0; i + 3 < p.size(); i += 4)
            if (p[i] != r || p[i + 1] != g || p[i + 2] != b || p[i + 3] != a)
                return false;
        return true;
    }
    static uint32_t TextureFormatFor(GfxFormat format)
    {
        for (uint32_t tf = 1; tf < 64; ++tf)
            if (GetGfxFormatForTextureFormat(tf, false) == format)
                return tf;
        return 0;
    }

    static bool IsTexture(uint32_t name)
    {
        auto isTexture = reinterpret_cast<GLboolean(GL_APIENTRY*)(GLuint)>(eglGetProcAddress("glIsTexture"));
        return isTexture(name) != 0;
    }

    static const int kSize = 32;
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxLogCapture log;
};

// --- Device core ---

TEST(GLESDeviceLevels, RendererAndPlatformAPIGiveTheLevel)
{
    struct Case
    {
        int renderer, api, level;
    } cases[] = {{8, 3, kGLLevelES20}, {8, 0, kGLLevelES20}, {11, 3, kGLLevelES30}, {11, 2, kGLLevelES20},
                 {11, 4, kGLLevelES31}, {11, 5, kGLLevelES31AEP}, {11, 6, kGLLevelES31AEP}, {11, 0, kGLLevelES31AEP},
                 {17, 3, kGLLevelGL45}, {16, 3, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(GLESLevelForRenderer(c.renderer, c.api), c.level) << c.renderer << "/" << c.api;
}

TEST_F(GLESDeviceTest, CreationPrintsTheLevelAndNotifiesPlugins)
{
    EXPECT_EQ(device->GetRenderer(), 11);
    EXPECT_EQ(device->GetDeviceLevel(), kGLLevelES30);
    EXPECT_EQ(GetGLESDeviceLevel(), kGLLevelES30);
    const std::string& text = ConsoleCapture::Text();
    EXPECT_NE(text.find("OPENGL LOG: Creating OpenGL ES 3.0 graphics device ; Context level  <OpenGL ES 3.0> ; "
                        "Context handle "),
              std::string::npos)
        << text;
    ASSERT_EQ(PluginEvents::List().size(), 1u);
    EXPECT_EQ(PluginEvents::List()[0], std::make_pair(11, 0));
    headlessgles::DestroyBackBuffer(*device, backBuffer);
    QUARN_DELETE(device, kMemGfxDevice);
    ASSERT_EQ(PluginEvents::List().size(), 2u);
    EXPECT_EQ(PluginEvents::List()[1], std::make_pair(11, 1));
}

TEST_F(GLESDeviceTest, RendererEightStaysES20)
{
    GfxDeviceGLES* es2 = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(8));
    ASSERT_NE(es2, nullptr);
    EXPECT_EQ(es2->GetRenderer(), 8);
    EXPECT_EQ(GetGraphicsCaps().glLevel, kGLLevelES20);
    QUARN_DELETE(es2, kMemGfxDevice);
}

class GLESDeviceCreationTest : public graphics_tests::GfxTest
{
};

TEST_F(GLESDeviceCreationTest, NoPlatformContextFailsCreation)
{
    if (!gles_tests::Egl().available)
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    CreateTextureIdMap();
    // A platform without context functions: Init must not go on with null driver strings.
    eglMakeCurrent(gles_tests::Egl().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(3); };
    SetGfxPlatformFunctions(platform);
    EXPECT_EQ(CreateGLESGfxDevice(11), nullptr);
}

TEST_F(GLESDeviceTest, FrontFaceFollowsOddNegativeScaleAndUserBackface)
{
    struct Case
    {
        bool userBackface, oddNegative;
        GLint face;
    } cases[] = {{false, false, GL_CW}, {true, false, GL_CCW}, {false, true, GL_CCW}, {true, true, GL_CW}};
    for (const Case& c : cases)
    {
        device->SetUserBackfaceMode(c.userBackface);
        device->SetOddNegativeScale(c.oddNegative);
        EXPECT_EQ(Api().GetInteger(GL_FRONT_FACE), c.face) << c.userBackface << c.oddNegative;
        device->InvalidateState();
        // InvalidateState resets the user backface flag in the base state and applies the rule.
        EXPECT_EQ(Api().GetInteger(GL_FRONT_FACE), c.oddNegative ? GL_CCW : GL_CW);
        device->SetUserBackfaceMode(false);
        device->SetOddNegativeScale(false);
    }
}

TEST_F(GLESDeviceTest, PluginErrorsAreReportedWithTheirPrefix)
{
    Api().gl.glEnable(0x1234); // an invalid enum leaves GL_INVALID_ENUM pending
    device->BeforePluginRender();
    EXPECT_TRUE(GfxLogCapture::Contains("OPENGL NATIVE PLUG-IN ERROR"));
    GfxLogCapture::Clear();
    device->AfterPluginRender();
    EXPECT_FALSE(GfxLogCapture::Contains("OPENGL NATIVE PLUG-IN ERROR"));
    EXPECT_TRUE(device->HandleInvalidState());
}

TEST_F(GLESDeviceTest, FrameRunsAndPresentsThroughThePlatform)
{
    device->BeginFrame();
    EXPECT_TRUE(device->GetState().insideFrame);
    ClearColor(0, 0, 1, 1);
    device->EndFrame();
    device->PresentFrame();
    EXPECT_FALSE(device->GetState().insideFrame);
    EXPECT_EQ(headlessgles::GetPresentCount(), 1);
}

// The context is current on one thread, the device's owner: a call from any other thread is
// reported (a debug or sanitizer build checks every call and stops; the check is turned on here
// with a report in place of the stop). A thread that took the device over calls it freely, and
// the thread that gave it away is the one reported then.
struct OwnerReports
{
    static std::vector<std::string>& List()
    {
        static std::vector<std::string> list;
        return list;
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static void Note(const char* entryPoint)
    {
        std::lock_guard<std::mutex> guard(Lock());
        List().push_back(entryPoint);
    }
    static std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<std::string> taken;
        taken.swap(List());
        return taken;
    }
};

// Entry points of the device, and callers of its raw call layer, that reach GL: each, called
// from a thread that does not own the context, is reported by the call layer with the GL
// function it reached, and is not when the owner calls it.
struct StrangerCall
{
    const char* what;
    void (*call)(GfxDeviceGLES& device, TextureID texture);
};
const StrangerCall kStrangerCalls[] = {
    {"FlushRendering", [](GfxDeviceGLES& d, TextureID) { d.FlushRendering(); }},
    {"FinishRendering", [](GfxDeviceGLES& d, TextureID) { d.FinishRendering(); }},
    {"InvalidateState", [](GfxDeviceGLES& d, TextureID) { d.InvalidateState(); }},
    {"BeforePluginRender", [](GfxDeviceGLES& d, TextureID) { d.BeforePluginRender(); }},
    {"AfterPluginRender", [](GfxDeviceGLES& d, TextureID) { d.AfterPluginRender(); }},
    {"SetTextureSamplingParams",
     [](GfxDeviceGLES& d, TextureID t) {
         GfxTextureSamplingParams point = {2, 0, 1, 1, 1, 1, 0.0f, false, 0, 1};
         d.SetTextureSamplingParams(t, point);
     }},
    {"the raw layer's glViewport", [](GfxDeviceGLES& d, TextureID) { d.GetApi().gl.glViewport(0, 0, 4, 4); }},
    {"the layer's GenTexture and DeleteTexture",
     [](GfxDeviceGLES& d, TextureID) {
         uint32_t name = d.GetApi().GenTexture();
         d.GetApi().DeleteTexture(name);
     }},
    {"the process table's glFlush", [](GfxDeviceGLES&, TextureID) { ProcessGL().glFlush(); }},
};

TEST_F(GLESDeviceTest, ACallFromAThreadThatDoesNotOwnTheContextIsReported)
{
    OwnerReports::Take();
    SetGLCallOwnerReportForTests(&OwnerReports::Note);
    const TextureID texture = device->CreateTextureID();
    std::vector<uint8_t> data(4 * 4 * 4, 0x40);
    device->UploadTexture2D(texture, 2, data.data(), int(data.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0);
    EXPECT_TRUE(device->IsContextOwnerThread());
    for (const StrangerCall& row : kStrangerCalls)
    {
        SCOPED_TRACE(row.what);
        row.call(*device, texture);
        EXPECT_EQ(OwnerReports::Take(), std::vector<std::string>{}) << "the owner's own call";
        std::thread stranger([&] {
            EXPECT_FALSE(device->IsContextOwnerThread());
            row.call(*device, texture);
        });
        stranger.join();
        EXPECT_FALSE(OwnerReports::Take().empty()) << "a stranger's call";
    }
    // The report names the GL function reached.
    std::thread([&] { device->FlushRendering(); }).join();
    EXPECT_EQ(OwnerReports::Take(), (std::vector<std::string>{"glFlush"}));

    // Handed over and back: the new owner is not reported, the old one is while it is away.
    device->ReleaseThreadOwnership();
    std::thread owner;
    {
        Semaphore taken, done;
        owner = std::thread([&] {
            device->AcquireThreadOwnership();
            device->FlushRendering();
            taken.Signal();
            done.WaitForSignal();
            device->ReleaseThreadOwnership();
        });
        taken.WaitForSignal();
        EXPECT_TRUE(OwnerReports::Take().empty());
        device->FlushRendering();
        EXPECT_EQ(OwnerReports::Take(), (std::vector<std::string>{"glFlush"}));
        done.Signal();
        owner.join();
    }
    device->AcquireThreadOwnership();
    device->FlushRendering();
    device->DeleteTexture(texture);
    EXPECT_TRUE(OwnerReports::Take().empty());
    SetGLCallOwnerReportForTests(nullptr);
}

// Without a test's report: a debug or sanitizer build stops at the first such call; any other
// build logs it as an error once per call site and goes on.
TEST_F(GLESDeviceTest, ACallFromAThreadThatDoesNotOwnTheContextStopsACheckingBuildOrIsLoggedOncePerPath)
{
    if (GLCallOwnerCheckStops())
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                std::thread stranger([&] { device->FlushRendering(); });
                stranger.join();
            },
            ::testing::KilledBySignal(SIGABRT), "");
        return;
    }
    log.Clear();
    std::thread stranger([&] {
        for (int i = 0; i < 3; ++i)
            device->FlushRendering();
        device->FinishRendering();
    });
    stranger.join();
    auto countWith = [](const char* part) {
        int n = 0;
        for (const graphics_tests::LoggedEntry& e : GfxLogCapture::Entries())
            n += e.message.find(part) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(countWith("GL call glFlush ("), 1);
    EXPECT_EQ(countWith("GL call glFinish ("), 1);
    EXPECT_EQ(countWith("on a thread that does not own the GL context, reached from "), 2);
    // The callers above the layer's wrapper are named, a frame each.
    EXPECT_EQ(countWith(" <- "), 2);
}

// Two callers of one wrapper of the layer (GLApiGLES::Submit: one slot call site for every
// flush) are two wrong paths; neither hides the other.
[[gnu::noinline]] void FlushFromFirstCaller(GLApiGLES& api)
{
    api.Submit(0);
    asm volatile(""); // a frame of its own: no tail call
}
[[gnu::noinline]] void FlushFromSecondCaller(GLApiGLES& api)
{
    api.Submit(0);
    asm volatile("");
}

TEST_F(GLESDeviceTest, AWrongThreadCallIsReportedOncePerCallerAndThread)
{
    OwnerReports::Take();
    SetGLCallOwnerReportForTests(&OwnerReports::Note);
    GLApiGLES& api = device->GetApi();
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            FlushFromFirstCaller(api); // one path, three times
        FlushFromSecondCaller(api);
    }).join();
    EXPECT_EQ(OwnerReports::Take(), (std::vector<std::string>{"glFlush", "glFlush"}));
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            FlushFromFirstCaller(api);
    }).join();
    EXPECT_EQ(OwnerReports::Take(), (std::vector<std::string>{"glFlush"})) << "another thread on a known path";
    FlushFromFirstCaller(api);
    EXPECT_TRUE(OwnerReports::Take().empty()) << "the owner";
    SetGLCallOwnerReportForTests(nullptr);
    if (GLCallOwnerCheckStops())
        return; // the build stops at the first, as the test above shows
    // The log of a build that goes on: the second caller is logged too, naming its own path.
    log.Clear();
    std::thread([&] {
        FlushFromSecondCaller(api);
        FlushFromFirstCaller(api);
        FlushFromSecondCaller(api);
    }).join();
    std::vector<std::string> messages;
    for (const graphics_tests::LoggedEntry& e : GfxLogCapture::Entries())
        if (e.message.find("on a thread that does not own the GL context") != std::string::npos)
            messages.push_back(e.message);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0], messages[1]) << "the paths differ";
}

// The reported paths are held in a fixed table: threads that come and go (each a new path) fill
// it, the next new path is reported as the table being full, once, and nothing after; a path the
// table holds stays silent.
TEST_F(GLESDeviceTest, TheTableOfReportedPathsIsBoundedAndSaysOnceThatItIsFull)
{
    OwnerReports::Take();
    SetGLCallOwnerReportForTests(&OwnerReports::Note);
    const size_t capacity = ForgetGLCallOwnerPathsForTests();
    ASSERT_GT(capacity, 1u);
    GLApiGLES& api = device->GetApi();
    // One thread that stays: its path is the first the table holds.
    Semaphore again, stayed;
    std::thread stays([&] {
        for (int k = 0; k < 2; ++k)
        {
            FlushFromFirstCaller(api); // one path: the second time after the table is full
            stayed.Signal();
            if (k == 0)
                again.WaitForSignal();
        }
    });
    stayed.WaitForSignal();
    for (size_t i = 1; i < capacity; ++i)
        std::thread([&] {
            for (int k = 0; k < 2; ++k)
                FlushFromFirstCaller(api); // one path, twice
        }).join();
    std::vector<std::string> reports = OwnerReports::Take();
    EXPECT_EQ(reports.size(), capacity) << "one report per thread while the table has room";
    EXPECT_EQ(std::count(reports.begin(), reports.end(), std::string("glFlush")), std::ptrdiff_t(capacity));
    for (int i = 0; i < 3; ++i)
        std::thread([&] {
            FlushFromFirstCaller(api);
            FlushFromSecondCaller(api);
        }).join();
    EXPECT_EQ(OwnerReports::Take(), (std::vector<std::string>{kGLCallOwnerTableFull})) << "past the table, once";
    again.Signal();
    stayed.WaitForSignal();
    stays.join();
    EXPECT_TRUE(OwnerReports::Take().empty()) << "a path the table holds";

    if (!GLCallOwnerCheckStops())
    {
        // The log of a build that goes on: one error saying the table is full, naming its size.
        SetGLCallOwnerReportForTests(nullptr);
        ForgetGLCallOwnerPathsForTests();
        for (size_t i = 0; i < capacity; ++i)
            std::thread([&] { FlushFromFirstCaller(api); }).join();
        log.Clear();
        for (int i = 0; i < 3; ++i)
            std::thread([&] { FlushFromFirstCaller(api); }).join();
        std::vector<std::string> messages;
        for (const graphics_tests::LoggedEntry& e : GfxLogCapture::Entries())
            if (e.message.find("on a thread that does not own the GL context") != std::string::npos)
                messages.push_back(e.message);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("table of " + std::to_string(capacity) + " reported paths is full"), std::string::npos)
            << messages[0];
    }
    SetGLCallOwnerReportForTests(nullptr);
    ForgetGLCallOwnerPathsForTests();
}

// A thread that owned the context and ended owns nothing: the next thread may get its id (the C
// library hands a joined thread's stack, and with it the id, to the next one started), and a
// GL call from it is a stranger's.
TEST_F(GLESDeviceTest, AnEndedOwnerThreadsIdTakenByAnotherThreadOwnsNothing)
{
    OwnerReports::Take();
    SetGLCallOwnerReportForTests(&OwnerReports::Note);
    ForgetGLCallOwnerPathsForTests();
    GLApiGLES& api = device->GetApi();
    pthread_t ended{};
    std::thread([&] {
        SetGLContextOwnerThread();
        ended = pthread_self();
    }).join();
    int reused = 0;
    for (int i = 0; i < 64 && reused == 0; ++i)
        std::thread([&] {
            if (!pthread_equal(pthread_self(), ended))
                return;
            ++reused;
            EXPECT_FALSE(device->IsContextOwnerThread());
            FlushFromFirstCaller(api);
        }).join();
    // And the next thread started (its id most likely the same again).
    std::thread([&] { EXPECT_FALSE(device->IsContextOwnerThread()); }).join();
    std::vector<std::string> reports = OwnerReports::Take();
    SetGLContextOwnerThread();
    SetGLCallOwnerReportForTests(nullptr);
    ForgetGLCallOwnerPathsForTests();
    if (reused == 0)
        GTEST_SKIP() << "no thread of 64 got the ended thread's id";
    EXPECT_EQ(reports, (std::vector<std::string>{"glFlush"}));
}

// --- Render states ---

TEST_F(GLESDeviceTest, EqualDescriptionsShareOneStateObject)
{
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0] = {15, 5, 6, 1, 0, 0, 0, 0};
    EXPECT_EQ(device->CreateBlendState(blend), device->CreateBlendState(blend));
    GfxDepthState depth = {1, 4};
    EXPECT_EQ(device->CreateDepthState(depth), device->CreateDepthState(depth));
    GfxRasterState raster = {2, 0, 0.0f};
    EXPECT_EQ(device->CreateRasterState(raster), device->CreateRasterState(raster));
    GfxRasterState other = {1, 0, 0.0f};
    EXPECT_NE(device->CreateRasterState(raster), device->CreateRasterState(other));
}

TEST_F(GLESDeviceTest, BlendWithoutColourWritesBindsTheNoColourRecord)
{
    SetBackBufferTarget();
    GfxBlendState blend;
    std::memset(&blend, 0, sizeof(blend));
    blend.renderTarget[0] = {0, 1, 0, 1, 0, 0, 0, 0};
    device->SetBlendState(device->CreateBlendState(blend));
    EXPECT_EQ(device->GetCurrentBlendState(), device->GetNoColorBlendState());
    // The zero colour mask reaches GL: a clear through raw GL leaves the back buffer as the
    // device's own clear (with its temporary full mask) left it.
    ClearColor(1, 0, 0, 1);
    device->SetBlendState(device->CreateBlendState(blend));
    Api().gl.glClearColor(0, 1, 0, 1);
    Api().gl.glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(AllPixels(Screenshot(kSize, kSize), 255, 0, 0, 255));
}

TEST_F(GLESDeviceTest, GlobalDepthBiasIsAddedAndForcedCullReplacesTheMode)
{
    device->SetGlobalDepthBias(1.5f, 0.0f);
    GfxRasterState raster = {2, 2, 0.0f};
    DeviceRasterState* object = device->CreateRasterState(raster);
    device->SetRasterState(object);
    EXPECT_EQ(device->GetCurrentRasterState()->sourceState.depthBias, 3);
    EXPECT_TRUE(Api().gl.glIsEnabled(GL_POLYGON_OFFSET_FILL));
    EXPECT_EQ(Api().GetInteger(GL_POLYGON_OFFSET_UNITS), 3);
    device->SetGlobalDepthBias(0.0f, 0.0f);
    device->SetRasterState(object);
    EXPECT_EQ(Api().GetInteger(GL_POLYGON_OFFSET_UNITS), 2);
    object = device->CreateRasterState(GfxRasterState{2, 0, 0.0f});
    device->SetRasterState(object);
    device->SetForceCullMode(0);
    EXPECT_EQ(device->GetCurrentRasterState()->sourceState.cullMode, 0);
    EXPECT_FALSE(Api().gl.glIsEnabled(GL_CULL_FACE));
    device->SetForceCullMode(-1);
    EXPECT_EQ(device->GetCurrentRasterState(), object);
    EXPECT_TRUE(Api().gl.glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(Api().gl.glIsEnabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(GLESDeviceTest, ScissorAndViewportAreStoredAndApplied)
{
    SetBackBufferTarget();
    const RectInt rect = {2, 3, 10, 11};
    device->SetScissorRect(rect);
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_TRUE(Api().gl.glIsEnabled(GL_SCISSOR_TEST));
    device->DisableScissor();
    EXPECT_FALSE(device->IsScissorEnabled());
    EXPECT_FALSE(Api().gl.glIsEnabled(GL_SCISSOR_TEST));
    const RectInt stored = device->GetScissorRect();
    EXPECT_EQ(std::memcmp(&stored, &rect, sizeof(rect)), 0);
    device->SetViewport(rect);
    ClearColor(0, 0, 0, 1); // applies the pending setup
    GLint viewport[4] = {0};
    Api().gl.glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 2);
    EXPECT_EQ(viewport[3], 11);
}

TEST_F(GLESDeviceTest, ScissoredClearOnlyTouchesTheRectangle)
{
    SetBackBufferTarget();
    ClearColor(0, 0, 0, 1);
    device->SetScissorRect(RectInt{0, 0, 4, 4});
    ClearColor(1, 1, 1, 1);
    device->DisableScissor();
    const std::vector<uint8_t> p = Screenshot(kSize, kSize);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[(5 * kSize + 5) * 4], 0);
}

// --- Clears, render textures, framebuffers ---

GLES_TEST_COUNTER(glClear, void, (GLbitfield bits), (bits))
struct ClearBits
{
    static inline GLbitfield last = 0;
    static void GL_APIENTRY Record(GLbitfield bits)
    {
        last = bits;
        Count_glClear::real(bits);
    }
};

TEST_F(GLESDeviceTest, BackBufferClearsColourDepthAndStencilWithTemporaryStates)
{
    SetBackBufferTarget();
    // A depth state without writes and a stencil state without write mask: the clears must
    // still reach the buffers through the temporary states.
    device->SetDepthState(device->CreateDepthState(GfxDepthState{0, 4}));
    Count_glClear::Install(Api());
    Api().gl.glClear = &ClearBits::Record;
    const float color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    device->Clear(7, color, 0.5f, 3);
    EXPECT_EQ(ClearBits::last, GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    Api().gl.glClear = Count_glClear::real;
    EXPECT_EQ(Api().GetInteger(GL_DEPTH_WRITEMASK), 1);
    EXPECT_EQ(Api().GetInteger(GL_STENCIL_CLEAR_VALUE), 3);
    EXPECT_EQ(Api().GetInteger(GL_STENCIL_WRITEMASK) & 0xFF, 0xFF);
    EXPECT_EQ(device->GetCurrentDepthState()->sourceState.depthWrite, 1);
    EXPECT_TRUE(AllPixels(Screenshot(kSize, kSize), 0, 255, 0, 255));
}

TEST_F(GLESDeviceTest, RenderTextureClearReadsBackThroughReadbackImage)
{
    RenderSurfaceHandle rt = MakeColor(8, 8);
    SetTarget(rt);
    ClearColor(1, 0, 0, 1);
    Image image(8, 8, kTexFormatRGBA32);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 8, 8, 0, 0));
    const uint8_t* p = image.GetImageData();
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(std::memcmp(p + i * 4, "\xFF\x00\x00\xFF", 4), 0) << i;
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);
}

TEST_F(GLESDeviceTest, DepthOnlyKeyForStoragelessColourAndSharedFramebuffers)
{
    RenderSurfaceHandle color = MakeColor(8, 8, 1, 0, 0x40);
    RenderSurfaceHandle depth = device->CreateRenderDepthSurface(device->CreateTextureID(), 8, 8, 1, 2, 2, 0);
    AttachmentSetupGLES setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.color[0] = static_cast<RenderSurfaceGLES*>(color);
    setup.colorCount = 1;
    setup.depth = static_cast<RenderSurfaceGLES*>(depth);
    setup.cubeFace = -1;
    EXPECT_EQ(FramebufferKeyGLES::FromSetup(setup).colorCount, 0u);
    FramebufferManagerGLES& fbm = device->GetFramebufferManager();
    const size_t before = fbm.GetCachedFramebufferCount();
    const GLObjectRef a = fbm.GetFramebuffer(setup);
    const GLObjectRef b = fbm.GetFramebuffer(setup);
    EXPECT_EQ(a, b);
    EXPECT_EQ(fbm.GetCachedFramebufferCount(), before + 1);
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(depth);
    EXPECT_EQ(fbm.GetCachedFramebufferCount(), before);
}

TEST_F(GLESDeviceTest, MipLevelsAreClampedAndWarnedWithoutRenderToMip)
{
    RenderSurfaceHandle rt = MakeColor(16, 16, 1, 0, 0x02); // 5 mips
    GLTextureGLES* texture = FindGLTexture(rt->textureID);
    ASSERT_NE(texture, nullptr);
    texture->mipCount = 3;
    SetTarget(rt, nullptr, 5);
    ClearColor(0, 0, 0, 1);
    const GLint level = [&] {
        GLint v = -1;
        Api().gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                       GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &v);
        return v;
    }();
    EXPECT_EQ(level, 2);
    EXPECT_FALSE(GfxLogCapture::Contains("Rendering to mipmap levels"));

    RenderSurfaceHandle second = MakeColor(16, 16, 1, 0, 0x02);
    GetGLESCapsData(GetGraphicsCaps()).hasRenderToMipLevel = 0;
    SetTarget(second, nullptr, 2);
    ClearColor(0, 0, 0, 1);
    EXPECT_EQ(GfxLogCapture::Count("Warning: Rendering to mipmap levels other than zero is not supported on this device"),
              1);
    GLint v = -1;
    Api().gl.glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                   GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &v);
    EXPECT_EQ(v, 0);
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);
    device->DestroyRenderSurface(second);
}

TEST_F(GLESDeviceTest, DestroyingTheActiveTargetSwitchesToMain)
{
    RenderSurfaceHandle rt = MakeColor(8, 8);
    SetTarget(rt);
    ClearColor(0, 0, 0, 1);
    device->DestroyRenderSurface(rt);
    EXPECT_EQ(GfxLogCapture::Count("RenderTexture warning: Destroying active render texture. Switching to main context."),
              1);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), backBuffer.color);
}

TEST_F(GLESDeviceTest, DeleteFramebufferRebindsTheFallback)
{
    GLObjectRef fb = Api().GenFramebuffer();
    Api().BindFramebuffer(0, fb.name, fb.context);
    Api().BindFramebuffer(1, fb.name, fb.context);
    const GLObjectRef fallback = {0, Api().GetContext()};
    Api().DeleteFramebuffer(fb, fallback);
    EXPECT_EQ(fb.name, kGLDeletedName);
    EXPECT_EQ(Api().GetFramebufferBinding(0).name, 0u);
    EXPECT_EQ(Api().GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(Api().GetInteger(GL_READ_FRAMEBUFFER_BINDING), 0);
}

TEST_F(GLESDeviceTest, MultisampledRenderTextureResolves)
{
    RenderSurfaceHandle msaa = MakeColor(16, 16, 4, 0, 0, false);
    ASSERT_NE(static_cast<RenderSurfaceGLES*>(msaa)->renderbuffer, 0u);
    RenderSurfaceHandle resolved = MakeColor(16, 16);
    SetTarget(msaa);
    ClearColor(0, 0, 1, 1);
    // Read back straight from the multisampled target: resolved through a temporary surface.
    Image image(16, 16, kTexFormatRGBA32);
    device->ReadbackImage(image, 0, 0, 16, 16, 0, 0);
    EXPECT_EQ(std::memcmp(image.GetImageData() + 4 * 100, "\x00\x00\xFF\xFF", 4), 0);
    device->ResolveColorSurface(msaa, resolved);
    const std::vector<uint8_t> p = ReadTexture(FindGLTexture(resolved->textureID)->name, 16, 16);
    EXPECT_TRUE(AllPixels(p, 0, 0, 255, 255));
    SetBackBufferTarget();
    device->DestroyRenderSurface(msaa);
    device->DestroyRenderSurface(resolved);
}

TEST_F(GLESDeviceTest, ResolveWarnings)
{
    RenderSurfaceHandle depth = device->CreateRenderDepthSurface(device->CreateTextureID(), 8, 8, 1, 2, 2, 0);
    RenderSurfaceHandle color = MakeColor(8, 8);
    device->ResolveColorSurface(depth, color);
    EXPECT_EQ(GfxLogCapture::Count("RenderTexture: Resolving non-color surfaces."), 1);
    RenderSurfaceHandle empty = MakeColor(8, 8, 1, 0, 0x40, false);
    device->ResolveColorSurface(empty, color);
    EXPECT_EQ(GfxLogCapture::Count("RenderTexture: Resolving NULL buffers."), 1);
    device->DestroyRenderSurface(depth);
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(empty);
}

// --- Surfaces: sharing, external surfaces, contexts ---

TEST_F(GLESDeviceTest, SharedStorageLivesUntilTheLastSurface)
{
    RenderSurfaceHandle first = MakeColor(8, 8);
    const uint32_t name = FindGLTexture(first->textureID)->name;
    RenderSurfaceBase* second = device->CloneRenderSurface(device->CreateTextureID(), first);
    EXPECT_EQ(*static_cast<RenderSurfaceGLES*>(first)->sharedStorageCount, 2);
    ASSERT_NE(FindGLTexture(second->textureID), nullptr);
    EXPECT_EQ(FindGLTexture(second->textureID)->name, name);
    // Rendering into the clone shows in the original's texture.
    SetTarget(second);
    ClearColor(1, 1, 0, 1);
    SetBackBufferTarget();
    EXPECT_TRUE(AllPixels(ReadTexture(name, 8, 8), 255, 255, 0, 255));
    device->DestroyRenderSurface(first);
    EXPECT_TRUE(IsTexture(name));
    device->DestroyRenderSurface(second);
    EXPECT_FALSE(IsTexture(name));
}

TEST_F(GLESDeviceTest, AdoptedAndExternalSurfaces)
{
    const uint32_t name = Api().GenTexture();
    const TextureID id = surfacegles::AdoptGLTexture(*device, nullptr, name);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(device->GetNativeTexturePointer(id), intptr_t(name));
    EXPECT_EQ(FindGLTexture(id)->format, 8u);
    EXPECT_EQ(surfacegles::AdoptGLTexture(*device, nullptr, 0), 0u);
    RenderSurfaceGLES* external = surfacegles::CreateExternalSurface(*device, true, 20, 10, false);
    EXPECT_EQ(external->flags, 0x40u);
    EXPECT_EQ(external->width, 20);
    EXPECT_EQ(*external->sharedStorageCount, 1);
    device->DestroySurfaceInAllContexts(external);
    device->DeallocRenderSurface(external);
    device->DeleteTexture(id);
    EXPECT_EQ(device->GetNativeTexturePointer(id), 0);
}

TEST_F(GLESDeviceTest, TwoContextsShareASurface)
{
    void* second = headlessgles::CreateSharedContext();
    ASSERT_NE(second, nullptr);
    RenderSurfaceHandle rt = MakeColor(8, 8);
    headlessgles::MakeCurrent(second);
    device->SetActiveContext(second);
    SetTarget(rt);
    ClearColor(0, 1, 1, 1);
    device->FlushRendering();
    device->FinishRendering();
    headlessgles::MakeCurrent(headlessgles::GetMasterContext());
    device->SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    SetTarget(rt);
    Image image(8, 8, kTexFormatRGBA32);
    device->ReadbackImage(image, 0, 0, 8, 8, 0, 0);
    EXPECT_EQ(std::memcmp(image.GetImageData(), "\x00\xFF\xFF\xFF", 4), 0);
    // Destroyed in the master context: the second context forgets it and drops its
    // framebuffer when it becomes current again.
    SetBackBufferTarget();
    headlessgles::MakeCurrent(second);
    device->SetActiveContext(second);
    const size_t cachedBefore = device->GetFramebufferManager().GetCachedFramebufferCount();
    headlessgles::MakeCurrent(headlessgles::GetMasterContext());
    device->SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    device->DestroyRenderSurface(rt);
    headlessgles::MakeCurrent(second);
    device->SetActiveContext(second);
    EXPECT_EQ(device->GetFramebufferManager().GetCachedFramebufferCount(), cachedBefore - 1);
    ASSERT_NE(device->GetActiveRenderColorSurface(0), nullptr);
    EXPECT_TRUE(device->GetActiveRenderColorSurface(0)->backBuffer);
    headlessgles::MakeCurrent(headlessgles::GetMasterContext());
    device->SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    headlessgles::DestroyContext(second);
}

// --- Textures: uploads, copies, grabs, read-backs ---

TEST_F(GLESDeviceTest, UploadedTextureReadsBack)
{
    const TextureID id = device->CreateTextureID();
    std::vector<uint8_t> data(4 * 4 * 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 3);
    device->UploadTexture2D(id, 2, data.data(), int(data.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0);
    const GLTextureGLES* texture = FindGLTexture(id);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(ReadTexture(texture->name, 4, 4), data);
    device->DeleteTexture(id);
}

TEST_F(GLESDeviceTest, ShortDataUploadsOnlyTheLevelsThatFit)
{
    const TextureID id = device->CreateTextureID();
    // Level 0 of 8 x 8 RGBA8 is 256 bytes; the chain claims 4 levels (340 bytes).
    std::vector<uint8_t> data(256, 0x7F);
    device->UploadTexture2D(id, 2, data.data(), int(data.size()), 8, 8, kTexFormatRGBA32, 4, 0, 0);
    EXPECT_TRUE(GfxLogCapture::Contains("were not uploaded"));
    EXPECT_TRUE(AllPixels(ReadTexture(FindGLTexture(id)->name, 8, 8), 0x7F, 0x7F, 0x7F, 0x7F));
    GfxLogCapture::Clear();
    device->UploadTextureSubData2D(id, data.data(), 16, 0, 0, 0, 8, 8, kTexFormatRGBA32);
    EXPECT_TRUE(GfxLogCapture::Contains("bytes of data for a 8 x 8 rectangle"));
    device->DeleteTexture(id);
}

TEST_F(GLESDeviceTest, CompressedUploadsTakenAndConverted)
{
    // ETC2 is core in OpenGL ES 3: uploaded as is. PVRTC is not on llvmpipe: decoded first.
    const uint32_t etc2 = TextureFormatFor(kGfxFormatRGB_ETC2_UNorm);
    const uint32_t pvrtc = TextureFormatFor(kGfxFormatRGB_PVRTC_4Bpp_UNorm);
    ASSERT_NE(etc2, 0u);
    ASSERT_NE(pvrtc, 0u);
    std::vector<uint8_t> blocks(8 * 4, 0);
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t(0x35 + i * 7);
    const TextureID taken = device->CreateTextureID();
    device->UploadTexture2D(taken, 2, blocks.data(), 32, 8, 8, TextureFormat(etc2), 1, 0, 0);
    EXPECT_EQ(FindGLTexture(taken)->format, uint32_t(kGfxFormatRGB_ETC2_UNorm));
    std::vector<uint8_t> expected(8 * 8 * 4);
    ConvertGfxFormatImage(kGfxFormatRGB_ETC2_UNorm, blocks.data(), kGfxFormatR8G8B8A8_UNorm, expected.data(), 8, 8, 1,
                          blocks.size());
    // A compressed texture is not renderable: sample it into a render texture point by point.
    GfxTextureSamplingParams point = {2, 0, 1, 1, 1, 1, 0.0f, false, 0, 1};
    device->SetTextureSamplingParams(taken, point);
    RenderSurfaceHandle rt = MakeColor(8, 8);
    SetTarget(rt);
    ClearColor(0, 0, 0, 0);
    BlitProgramGLES* blit = device->GetFramebufferManager().GetBlitProgram();
    ASSERT_NE(blit, nullptr);
    blit->DrawFull(device->GetStateBlock(), FindGLTexture(taken)->name, GL_TEXTURE_2D);
    EXPECT_EQ(ReadTexture(FindGLTexture(rt->textureID)->name, 8, 8), expected);
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);

    if (GetGraphicsCaps().GetFormatCapabilities(kGfxFormatRGB_PVRTC_4Bpp_UNorm) & kFormatUsageSample)
        GTEST_SKIP() << "the driver samples PVRTC";
    const TextureID converted = device->CreateTextureID();
    ConsoleCapture::Text().clear();
    SetConsoleHook(&ConsoleCapture::Hook);
    device->UploadTexture2D(converted, 2, blocks.data(), 32, 8, 8, TextureFormat(pvrtc), 1, 0, 0);
    SetConsoleHook(nullptr);
    const GLTextureGLES* texture = FindGLTexture(converted);
    EXPECT_NE(texture->format, uint32_t(kGfxFormatRGB_PVRTC_4Bpp_UNorm));
    EXPECT_NE(ConsoleCapture::Text().find("decompressing texture"), std::string::npos);
    ConvertGfxFormatImage(kGfxFormatRGB_PVRTC_4Bpp_UNorm, blocks.data(), kGfxFormatR8G8B8A8_UNorm, expected.data(), 8,
                          8, 1, blocks.size());
    EXPECT_EQ(ReadTexture(texture->name, 8, 8), expected);
    device->DeleteTexture(taken);
    device->DeleteTexture(converted);
}

TEST_F(GLESDeviceTest, CopiesBetweenTexturesAndArrayElements)
{
    const TextureID a = device->CreateTextureID(), b = device->CreateTextureID();
    std::vector<uint8_t> red(16 * 4), blank(16 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        std::memcpy(&red[i], "\xFF\x00\x00\xFF", 4);
    device->UploadTexture2D(a, 2, red.data(), int(red.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0);
    device->UploadTexture2D(b, 2, blank.data(), int(blank.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0);
    device->CopyTexture(a, b);
    EXPECT_EQ(ReadTexture(FindGLTexture(b)->name, 4, 4), red);

    // Element 1 of a two-slice array into element 0 of another.
    const TextureID arrayA = device->CreateTextureID(), arrayB = device->CreateTextureID();
    std::vector<uint8_t> slices(2 * 16 * 4, 0);
    std::memcpy(slices.data() + 16 * 4, red.data(), red.size());
    device->UploadTexture2DArray(arrayA, slices.data(), 16 * 4, 4, 4, 2, kTexFormatRGBA32, 1, 0, 0);
    std::vector<uint8_t> zeros(2 * 16 * 4, 0);
    device->UploadTexture2DArray(arrayB, zeros.data(), 16 * 4, 4, 4, 2, kTexFormatRGBA32, 1, 0, 0);
    device->CopyTextureElement(arrayA, 1, 0, arrayB, 0, 0);
    EXPECT_EQ(ReadTexture(FindGLTexture(arrayB)->name, 4, 4, 0), red);

    const TextureID half = device->CreateTextureID();
    std::vector<uint8_t> halfData(16 * 8, 0);
    device->UploadTexture2D(half, 2, halfData.data(), int(halfData.size()), 4, 4, kTexFormatRGBAHalf, 1, 0, 0);
    device->CopyTexture(a, half);
    EXPECT_TRUE(GfxLogCapture::Contains("Graphics.CopyTexture can only copy between same texture format groups (OpenGL "
                                        "internal formats: src=32856, blockSize=4 ; dst=34842, blockSize=8)"));
    device->CopyTexture(12345, b);
    EXPECT_EQ(GfxLogCapture::Count("Graphics.CopyTexture could not find source GL texture object. Maybe it is a "
                                   "RenderTexture that is not created yet?"),
              1);
    device->CopyTexture(a, 12345);
    EXPECT_EQ(GfxLogCapture::Count("Graphics.CopyTexture could not find destination GL texture object. Maybe it is a "
                                   "RenderTexture that is not created yet?"),
              1);
    for (TextureID id : {a, b, arrayA, arrayB, half})
        device->DeleteTexture(id);
}

TEST_F(GLESDeviceTest, UnregisterLeavesTheGLTextureAlive)
{
    const uint32_t name = Api().GenTexture();
    Api().BindTexture(0, name, GL_TEXTURE_2D); // a generated name becomes a texture when bound
    const TextureID id = device->CreateTextureID();
    device->RegisterNativeTexture(id, name, 2);
    EXPECT_EQ(device->GetNativeTexturePointer(id), intptr_t(name));
    EXPECT_TRUE(device->UnregisterNativeTexture(id));
    device->DeleteTexture(id);
    EXPECT_TRUE(IsTexture(name));
    uint32_t n = name;
    Api().DeleteTexture(n);
}

TEST_F(GLESDeviceTest, BackBufferGrabIntoTexture)
{
    SetBackBufferTarget();
    ClearColor(0, 0, 1, 1);
    device->SetScissorRect(RectInt{0, 0, 2, 2});
    ClearColor(1, 0, 0, 1);
    device->DisableScissor();
    RenderSurfaceHandle rt = MakeColor(4, 4);
    device->GrabIntoRenderTexture(rt, nullptr, 0, 0, 4, 4);
    const std::vector<uint8_t> p = ReadTexture(FindGLTexture(rt->textureID)->name, 4, 4);
    EXPECT_EQ(std::memcmp(&p[0], "\xFF\x00\x00\xFF", 4), 0);
    EXPECT_EQ(std::memcmp(&p[(3 * 4 + 3) * 4], "\x00\x00\xFF\xFF", 4), 0);
    device->DestroyRenderSurface(rt);
}

TEST_F(GLESDeviceTest, ReadbackRectanglesAreClippedToImageAndTarget)
{
    SetBackBufferTarget();
    ClearColor(1, 1, 1, 1);
    // A 4 x 4 image in a buffer with guard bytes on both sides.
    std::vector<uint8_t> memory(16 + 4 * 4 * 4 + 16, 0xAA);
    ImageReference image(4, 4, 16, kTexFormatRGBA32, memory.data() + 16);
    struct Case
    {
        int x, y, w, h, dx, dy;
    } cases[] = {{0, 0, 100, 100, 2, 2}, {-5, -5, 8, 8, 0, 0}, {30, 30, 10, 10, 0, 0}, {0, 0, 4, 4, -3, 1},
                 {0, 0, 4, 4, 1000000, 0}, {0, 0, 0x7FFFFFF0, 4, 0, 0}, {INT32_MIN, 0, INT32_MAX, 4, 2, 0},
                 {0, INT32_MIN, 4, INT32_MAX, 0, INT32_MAX}, {0, 0, INT32_MIN, INT32_MIN, 0, 0}};
    for (const Case& c : cases)
        EXPECT_TRUE(device->ReadbackImage(image, c.x, c.y, c.w, c.h, c.dx, c.dy));
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(memory[i], 0xAA);
        EXPECT_EQ(memory[memory.size() - 1 - i], 0xAA);
    }
    // The first case wrote the 2 x 2 corner at (2, 2).
    EXPECT_EQ(memory[16 + (2 * 4 + 2) * 4], 0xFF);
}

TEST_F(GLESDeviceTest, SparseTexturesWithoutDriverSupportReportOneTexelTiles)
{
    if (Api().gl.glTexPageCommitment)
        GTEST_SKIP() << "the driver has sparse textures";
    const TextureID id = device->CreateTextureID();
    const RectInt tile = device->CreateSparseTexture(id, 256, 256, kTexFormatRGBA32, 1);
    EXPECT_EQ(tile.width, 1);
    EXPECT_EQ(tile.height, 1);
    EXPECT_EQ(surfacegles::GetSparseTextureCount(), 0u);
    std::vector<uint8_t> data(64, 1);
    device->UploadSparseTextureTile(id, 0, 0, 0, data.data(), int(data.size()), 4);
    device->DeleteTexture(id);
}

// --- Vertex declarations ---

TEST_F(GLESDeviceTest, EqualChannelDescriptionsShareOneDeclaration)
{
    ChannelLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    layout.channels[2] = ChannelInfo{0, 12, 2, 4};
    VertexDeclaration* a = device->GetVertexDeclaration(layout.channels);
    VertexDeclaration* b = device->GetVertexDeclaration(layout.channels);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(device->GetVertexDeclarationCount(), 1u);
    const VertexDeclarationGLES* gles = static_cast<const VertexDeclarationGLES*>(a);
    EXPECT_EQ(std::memcmp(&gles->channels, &layout, sizeof(layout)), 0);
    layout.channels[0].dimension = 0;
    EXPECT_NE(device->GetVertexDeclaration(layout.channels), a);
    EXPECT_EQ(device->GetVertexDeclarationCount(), 2u);
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
TEST_F(GLESDeviceTest, GrabIntoAnotherFormatBlitsOrReadsBack)
{
    SetBackBufferTarget();
    ClearColor(1, 0, 1, 1);
    // RGBA8 into RGB565 through a blit; RGBA8 into sRGB RGBA8 through a blit, and without
    // framebuffer blits through a read-back uploaded as RGBA8.
    struct Case
    {
        int rtFormat;
        uint32_t flags;
        int32_t format;
        uint8_t blit;
    } cases[] = {{4, 0, 53, 1}, {0, 0x4, 4, 1}, {0, 0x4, 4, 0}};
    for (const Case& c : cases)
    {
        GetGLESCapsData(GetGraphicsCaps()).hasBlitFramebuffer = c.blit;
        RenderSurfaceHandle rt = MakeColor(4, 4, 1, c.rtFormat, c.flags);
        ASSERT_EQ(static_cast<RenderSurfaceGLES*>(rt)->format, c.format);
        device->GrabIntoRenderTexture(rt, nullptr, 0, 0, 4, 4);
        EXPECT_TRUE(AllPixels(ReadTexture(FindGLTexture(rt->textureID)->name, 4, 4), 255, 0, 255, 255))
            << c.format << " blit " << int(c.blit);
        EXPECT_EQ(Api().gl.glGetError(), GLenum(GL_NO_ERROR));
        device->DestroyRenderSurface(rt);
    }
    GetGLESCapsData(GetGraphicsCaps()).hasBlitFramebuffer = 1;
}

TEST_F(GLESDeviceTest, RegisteredFactoryCreatesTheDevice)
{
    RegisterGLESDevice();
    GfxDevice* second = CreateRealGfxDevice(11, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetRenderer(), 11);
    QUARN_DELETE(second, kMemGfxDevice);
    headlessgles::MakeCurrent(headlessgles::GetMasterContext());
}

GLES_TEST_COUNTER(glDrawBuffers, void, (GLsizei n, const GLenum* b), (n, b))

TEST_F(GLESDeviceTest, StereoEyesSelectTheBackBuffersOnce)
{
    Count_glDrawBuffers::Install(Api());
    auto savedDrawBuffer = Api().gl.glDrawBuffer;
    Api().gl.glDrawBuffer = nullptr;
    device->BeginStereoEye(1);
    device->BeginStereoEye(1);
    EXPECT_EQ(Count_glDrawBuffers::calls, 1);
    device->BeginStereoEye(0);
    EXPECT_EQ(Count_glDrawBuffers::calls, 2);
    Api().gl.glDrawBuffers = Count_glDrawBuffers::real;
    Api().gl.glDrawBuffer = savedDrawBuffer;
    Api().gl.glGetError(); // the ES default framebuffer refuses BACK_LEFT/RIGHT
    Api().gl.glGetError();
}

TEST_F(GLESDeviceTest, FramebufferTakesTheAttachmentsLabel)
{
    if (!Api().GetGLESCaps().hasDebugLabel)
        GTEST_SKIP() << "no debug labels";
    RenderSurfaceHandle rt = MakeColor(4, 4);
    device->SetRenderSurfaceName(rt, "ShadowTarget");
    SetTarget(rt);
    ClearColor(0, 0, 0, 1);
    char label[128] = {0};
    int32_t length = 0;
    Api().GetObjectLabel(9, Api().GetFramebufferBinding(0).name, sizeof(label), &length, label);
    EXPECT_STREQ(label, "ShadowTarget");
    const GLApiGLES::FramebufferInfo info = Api().GetFramebufferInfo();
    EXPECT_EQ(info.red, 8);
    EXPECT_EQ(info.alpha, 8);
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
struct RecordedCalls
{
    static inline std::vector<uint32_t> values;
    static void GL_APIENTRY Blit(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum filter)
    {
        values.push_back(filter);
    }
    static void GL_APIENTRY Invalidate(GLenum, GLsizei count, const GLenum* list)
    {
        for (GLsizei i = 0; i < count; ++i)
            values.push_back(list[i]);
    }
    static void GL_APIENTRY Equation(GLenum rgb, GLenum alpha)
    {
        values.push_back(rgb);
        values.push_back(alpha);
    }
    static void GL_APIENTRY SingleEquation(GLenum mode) { values.push_back(mode); }
};

TEST_F(GLESDeviceTest, BlitFiltersAndTheTwoStepResolve)
{
    RenderSurfaceHandle msaa = MakeColor(256, 256, 4, 0, 0, false);
    RenderSurfaceHandle small = MakeColor(128, 128);
    RenderSurfaceHandle same = MakeColor(256, 256);
    RenderSurfaceHandle temp = MakeColor(256, 256);
    auto fbOf = [&](RenderSurfaceHandle s) {
        AttachmentSetupGLES setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = static_cast<RenderSurfaceGLES*>(s);
        setup.colorCount = 1;
        setup.cubeFace = -1;
        return device->GetFramebufferManager().GetFramebuffer(setup);
    };
    GetGLESCapsData(GetGraphicsCaps()).hasMSAABlitScaled = 0;
    auto real = Api().gl.glBlitFramebuffer;
    Api().gl.glBlitFramebuffer = &RecordedCalls::Blit;
    RecordedCalls::values.clear();
    Api().BlitFramebuffer(fbOf(same), 3, fbOf(temp), {0, 0}, RectInt32{0, 0, 256, 256}, RectInt32{0, 0, 256, 256}, 0);
    EXPECT_EQ(RecordedCalls::values, std::vector<uint32_t>({GL_NEAREST}));
    RecordedCalls::values.clear();
    Api().BlitFramebuffer(fbOf(msaa), 3, fbOf(small), fbOf(temp), RectInt32{0, 0, 256, 256},
                          RectInt32{0, 0, 128, 128}, 0);
    EXPECT_EQ(RecordedCalls::values, std::vector<uint32_t>({GL_NEAREST, GL_LINEAR}));
    Api().gl.glBlitFramebuffer = real;
    for (RenderSurfaceHandle s : {msaa, small, same, temp})
        device->DestroyRenderSurface(s);
}

TEST_F(GLESDeviceTest, DiscardAllOnTheDefaultFramebufferNamesItsBuffers)
{
    headlessgles::DestroyBackBuffer(*device, backBuffer); // back to the context's default framebuffer
    auto real = Api().gl.glInvalidateFramebuffer;
    Api().gl.glInvalidateFramebuffer = &RecordedCalls::Invalidate;
    RecordedCalls::values.clear();
    ClearColor(0, 0, 0, 1); // binds the main setup
    ASSERT_EQ(Api().GetFramebufferBinding(0).name, 0u);
    RecordedCalls::values.clear();
    device->EndFrame();
    EXPECT_EQ(RecordedCalls::values, std::vector<uint32_t>({GL_COLOR, GL_DEPTH, GL_STENCIL}));
    Api().gl.glInvalidateFramebuffer = real;
}

// A discard names only colour attachments the device can have: API 2's discard extension
// refuses a whole list (GL_INVALID_ENUM, nothing discarded) that names one past the first.
TEST_F(GLESDeviceTest, DiscardAllNamesNoMoreColourAttachmentsThanTheDeviceHas)
{
    RenderSurfaceHandle rt = MakeColor(8, 8);
    SetTarget(rt);
    ClearColor(0, 0, 0, 1); // binds it
    ASSERT_NE(Api().GetFramebufferBinding(0).name, 0u);
    auto real = Api().gl.glInvalidateFramebuffer;
    Api().gl.glInvalidateFramebuffer = &RecordedCalls::Invalidate;
    const int savedMRTs = GetGraphicsCaps().maxMRTs;
    GLESCapsData& gles = GetGLESCapsData(GetGraphicsCaps());
    const int32_t savedLevel = gles.glesLevel;
    // The API 2 level's discard (the extension's) knows only the first colour attachment, even
    // with the draw-buffers extensions' eight.
    struct Case
    {
        int32_t level;
        int mrts, listed;
    };
    for (Case c : {Case{savedLevel, 1, 1}, Case{savedLevel, 4, 4}, Case{savedLevel, 8, 8}, Case{1, 8, 1}})
    {
        GetGraphicsCaps().maxMRTs = c.mrts;
        gles.glesLevel = c.level;
        RecordedCalls::values.clear();
        device->GetFramebufferManager().DiscardAll(false);
        std::vector<uint32_t> colours, expected;
        for (uint32_t v : RecordedCalls::values)
            if (v >= GL_COLOR_ATTACHMENT0 && v < GL_COLOR_ATTACHMENT0 + 16)
                colours.push_back(v);
        for (int i = 0; i < c.listed; ++i)
            expected.push_back(GL_COLOR_ATTACHMENT0 + uint32_t(i));
        EXPECT_EQ(colours, expected) << c.mrts << " colour attachments, level " << c.level;
    }
    gles.glesLevel = savedLevel;
    GetGraphicsCaps().maxMRTs = savedMRTs;
    Api().gl.glInvalidateFramebuffer = real;
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);
}

TEST_F(GLESDeviceTest, BlendEquationsTheDriverLacksAreNotSent)
{
    SetBackBufferTarget();
    auto realSeparate = Api().gl.glBlendEquationSeparate;
    auto realSingle = Api().gl.glBlendEquation;
    Api().gl.glBlendEquationSeparate = &RecordedCalls::Equation;
    Api().gl.glBlendEquation = &RecordedCalls::SingleEquation;
    GLESCapsData& caps = GetGLESCapsData(GetGraphicsCaps());
    struct Case
    {
        uint8_t op;
        uint8_t minMax, advanced;
        size_t calls;
    } cases[] = {{0, 0, 0, 2}, {3, 0, 0, 0}, {3, 1, 0, 2}, {21, 1, 0, 0}, {21, 1, 1, 1}};
    for (const Case& c : cases)
    {
        caps.hasBlendMinMax = c.minMax;
        caps.hasAdvancedBlend = c.advanced;
        GfxBlendState blend;
        std::memset(&blend, 0, sizeof(blend));
        blend.renderTarget[0] = {15, 5, 6, 1, 0, c.op, c.op, 0};
        device->InvalidateState(); // no bound record: every blend call is sent
        RecordedCalls::values.clear();
        device->SetBlendState(device->CreateBlendState(blend));
        EXPECT_EQ(RecordedCalls::values.size(), c.calls) << int(c.op);
    }
    Api().gl.glBlendEquationSeparate = realSeparate;
    Api().gl.glBlendEquation = realSingle;
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
TEST_F(GLESDeviceTest, HalfFloatTargetReadsBackIntoAFloatImage)
{
    RenderSurfaceHandle rt = MakeColor(4, 4, 1, 2); // RGBA half
    ASSERT_EQ(static_cast<RenderSurfaceGLES*>(rt)->format, 48);
    SetTarget(rt);
    const float color[4] = {0.5f, 0.25f, 2.0f, 1.0f};
    device->Clear(1, color, 1.0f, 0);
    Image image(4, 4, kTexFormatRGBAFloat);
    ASSERT_TRUE(device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
    const float* p = reinterpret_cast<const float*>(image.GetImageData());
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c)
            ASSERT_EQ(p[i * 4 + c], color[c]) << i << "/" << c;
    // The same target read into an 8-bit image is converted (and clamped).
    Image bytes(4, 4, kTexFormatRGBA32);
    device->ReadbackImage(bytes, 0, 0, 4, 4, 0, 0);
    EXPECT_EQ(bytes.GetImageData()[2], 255);
    EXPECT_NEAR(bytes.GetImageData()[0], 128, 1);
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
TEST_F(GLESDeviceTest, DepthAndStencilClearsReachTheBackBuffer)
{
    if (!Api().QueryExtension("GL_NV_read_depth_stencil"))
        GTEST_SKIP() << "the driver cannot read depth and stencil back";
    SetBackBufferTarget();
    // States that would block the clears: no depth writes, no stencil writes.
    device->SetDepthState(device->CreateDepthState(GfxDepthState{0, 4}));
    GfxStencilState noWrites;
    std::memset(&noWrites, 0, sizeof(noWrites));
    noWrites.stencilEnable = 1;
    noWrites.readMask = 255;
    noWrites.stencilFuncFront = noWrites.stencilFuncBack = 8;
    device->SetStencilState(device->CreateStencilState(noWrites), 0);
    const float color[4] = {0, 0, 0, 1};
    device->Clear(7, color, 0.25f, 3);
    const GLObjectRef draw = Api().GetFramebufferBinding(0);
    Api().BindFramebuffer(1, draw.name, draw.context);
    // Packed reads: depth in the top 24 bits, stencil in the low 8.
    std::vector<uint32_t> packed(kSize * kSize, 0xEEEEEEEEu);
    auto readPacked = [&] {
        Api().gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        Api().gl.glReadPixels(0, 0, kSize, kSize, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, packed.data());
    };
    readPacked();
    ASSERT_EQ(Api().gl.glGetError(), GLenum(GL_NO_ERROR));
    for (uint32_t v : {packed[0], packed[kSize * kSize - 1]})
    {
        EXPECT_NEAR(double(v >> 8) / 16777215.0, 0.25, 1e-6);
        EXPECT_EQ(v & 0xFF, 3u);
    }
    // Only the depth flag: the stencil stays.
    device->Clear(2, color, 0.75f, 9);
    readPacked();
    EXPECT_NEAR(double(packed[5] >> 8) / 16777215.0, 0.75, 1e-6);
    EXPECT_EQ(packed[5] & 0xFF, 3u);
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
TEST_F(GLESDeviceTest, AutoMipmapsAreGeneratedWhenTheTargetChanges)
{
    RenderSurfaceHandle rt = MakeColor(8, 8, 1, 0, 0x80 | 0x02);
    SetTarget(rt);
    ClearColor(1, 0, 0, 1);
    // Leaving the target queues it; the next setup (or a context activation) generates.
    SetBackBufferTarget();
    ClearColor(0, 0, 0, 1);
    EXPECT_EQ(device->GetPendingMipmapCount(), 0u);
    const uint32_t name = FindGLTexture(rt->textureID)->name;
    EXPECT_TRUE(AllPixels(ReadTexture(name, 2, 2, -1, 2), 255, 0, 0, 255));

    SetTarget(rt);
    ClearColor(0, 1, 0, 1);
    device->QueueMipmapGeneration(static_cast<RenderSurfaceGLES*>(rt));
    EXPECT_EQ(device->GetPendingMipmapCount(), 1u);
    device->SetActiveContext(reinterpret_cast<void*>(uintptr_t(1)));
    EXPECT_EQ(device->GetPendingMipmapCount(), 0u);
    EXPECT_TRUE(AllPixels(ReadTexture(name, 4, 4, -1, 1), 0, 255, 0, 255));
    // A destroyed surface leaves the queue.
    device->QueueMipmapGeneration(static_cast<RenderSurfaceGLES*>(rt));
    device->DestroyRenderSurface(rt);
    EXPECT_EQ(device->GetPendingMipmapCount(), 0u);
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
TEST_F(GLESDeviceTest, ReloadResourcesRebuildsTheContextState)
{
    RenderSurfaceHandle rt = MakeColor(4, 4);
    SetTarget(rt);
    ClearColor(0, 0, 1, 1);
    device->ReloadResources();
    EXPECT_EQ(GfxLogCapture::Count("Cannot reload shaders on this platform"), 1);
    // The framebuffer cache was forgotten: the target is built again and still renders.
    SetTarget(rt);
    ClearColor(1, 1, 1, 1);
    EXPECT_TRUE(AllPixels(ReadTexture(FindGLTexture(rt->textureID)->name, 4, 4), 255, 255, 255, 255));
    SetBackBufferTarget();
    device->DestroyRenderSurface(rt);
}
} // namespace gfxdevicegles_tests

namespace gfxdevicegles_tests
{
TEST_F(GLESDeviceTest, AssetSizesOutsideTheirRangeAreRefused)
{
    const TextureID id = device->CreateTextureID();
    std::vector<uint8_t> data(4 * 4 * 4 * 2, 0x40);
    device->UploadTexture2D(id, 2, data.data(), int(data.size()), -4, 4, kTexFormatRGBA32, 1, 0, 0);
    EXPECT_TRUE(GfxLogCapture::Contains("Texture upload: invalid size -4 x 4 x 1"));
    // A mip count beyond the chain stops at the chain's last level (1 x 1).
    GfxLogCapture::Clear();
    device->UploadTexture2D(id, 2, data.data(), int(data.size()), 4, 4, kTexFormatRGBA32, 1000, 0, 0);
    EXPECT_FALSE(GfxLogCapture::Contains("were not uploaded"));
    EXPECT_EQ(FindGLTexture(id)->mipCount, 3u);
    device->UploadTextureSubData2D(id, data.data(), int(data.size()), 40, 0, 0, 1, 1, kTexFormatRGBA32);
    device->DeleteTexture(id);
}
} // namespace gfxdevicegles_tests

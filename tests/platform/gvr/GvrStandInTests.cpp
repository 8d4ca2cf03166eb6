#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "engine/vr/VRDeviceTypes.h"
#include "engine/vr/VRStereoRendering.h"
#include "engine/vr/cardboard/CardboardDevice.h"
#include "platform/gvr/GvrStandIn.h"
#include "platform/pal/Folders.h"
#include "platform/pal/testing/RecordingLog.h"

namespace gvrtests
{
const char kProfile[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>ViewerVendor</key><string>Quarn Optics</string>
<key>ViewerModel</key><string>Holder Two</string>
<key>FieldOfView</key><array><real>50</real><real>45</real><real>48</real><real>47</real></array>
<key>MaxRenderTargetWidth</key><integer>256</integer>
<key>MaxRenderTargetHeight</key><integer>128</integer>
<key>InterLensDistance</key><real>0.06</real>
<key>DistortionK1</key><real>0.25</real>
<key>DistortionK2</key><real>0.1</real>
<key>HeadPoseYaw</key><array><real>0</real><real>30</real></array>
</dict></plist>)";

struct Egl
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    bool available = false;
};

Egl& Display()
{
    static Egl egl;
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("LP_NUM_THREADS", "0", 0);
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            egl.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (egl.display == EGL_NO_DISPLAY || !eglInitialize(egl.display, &major, &minor))
            return;
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_NONE};
        EGLint count = 0;
        egl.available = eglChooseConfig(egl.display, attributes, &egl.config, 1, &count) && count > 0;
    });
    return egl;
}

std::vector<uint8_t> ReadPixel(GLuint framebuffer, int x, int y)
{
    std::vector<uint8_t> pixel(4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

void ExpectColor(const std::vector<uint8_t>& pixel, int r, int g, int b, const char* where)
{
    EXPECT_NEAR(pixel[0], r, 3) << where;
    EXPECT_NEAR(pixel[1], g, 3) << where;
    EXPECT_NEAR(pixel[2], b, 3) << where;
}

class GvrTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundle = std::filesystem::temp_directory_path() / ("gvr-bundle-" + std::to_string(getpid()));
        std::filesystem::create_directories(bundle);
        std::ofstream(bundle / "Cardboard.plist") << kProfile;
        pal::FolderOptions options;
        options.bundle = bundle.string();
        folders.reset(new pal::ConfiguredFolders(options));
        pal::SetFolders(folders.get());
        gvr::FunctionTable empty = {};
        table = empty;
        ASSERT_TRUE(QuarnGvrLoad(&table));
    }
    void TearDown() override
    {
        if (context != EGL_NO_CONTEXT)
        {
            eglMakeCurrent(Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(Display().display, context);
        }
        pal::SetFolders(nullptr);
        std::error_code error;
        std::filesystem::remove_all(bundle, error);
    }
    bool MakeContext()
    {
        if (!Display().available)
            return false;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
        context = eglCreateContext(Display().display, Display().config, EGL_NO_CONTEXT, attributes);
        return context != EGL_NO_CONTEXT &&
               eglMakeCurrent(Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
    template <typename F>
    F Get(gvr::TableIndex i)
    {
        return table.Get<F>(i);
    }
    std::filesystem::path bundle;
    std::unique_ptr<pal::ConfiguredFolders> folders;
    gvr::FunctionTable table;
    EGLContext context = EGL_NO_CONTEXT;
};

TEST_F(GvrTest, ViewerProfileFromTheBundleAndItsBounds)
{
    gvr::ViewerProfile p = gvr::LoadViewerProfile();
    EXPECT_EQ(p.vendor, "Quarn Optics");
    EXPECT_EQ(p.model, "Holder Two");
    EXPECT_FLOAT_EQ(p.fov[0], 50.0f);
    EXPECT_FLOAT_EQ(p.fov[3], 47.0f);
    EXPECT_EQ(p.maxWidth, 256);
    EXPECT_EQ(p.maxHeight, 128);
    EXPECT_FLOAT_EQ(p.interLensDistance, 0.06f);
    EXPECT_FLOAT_EQ(p.k1, 0.25f);
    EXPECT_EQ(p.yawScript.size(), 2u);

    // Malformed or out-of-range values keep the defaults.
    const gvr::ViewerProfile defaults;
    const char* bad[] = {"", "<plist><dict><key>", "not a plist at all",
                         "<plist version=\"1.0\"><dict><key>MaxRenderTargetWidth</key><integer>-5</integer>"
                         "<key>FieldOfView</key><array><real>120</real><real>1</real></array>"
                         "<key>DistortionK1</key><string>x</string></dict></plist>"};
    for (const char* text : bad)
    {
        gvr::ViewerProfile q = gvr::ParseViewerProfile(text, std::strlen(text));
        EXPECT_EQ(q.maxWidth, defaults.maxWidth) << text;
        EXPECT_FLOAT_EQ(q.fov[0], defaults.fov[0]) << text;
        EXPECT_FLOAT_EQ(q.k1, defaults.k1) << text;
    }

    void* sdk = Get<gvr::CreateContextFn>(gvr::kCreateContext)(nullptr);
    ASSERT_NE(sdk, nullptr);
    EXPECT_STREQ(Get<gvr::GetViewerTextFn>(gvr::kGetViewerVendor)(sdk), "Quarn Optics");
    gvr::Sizei size = Get<gvr::GetMaximumRenderTargetSizeFn>(gvr::kGetMaximumRenderTargetSize)(sdk);
    EXPECT_EQ(size.width, 256);
    gvr::Mat4f left = Get<gvr::GetEyeFromHeadMatrixFn>(gvr::kGetEyeFromHeadMatrix)(sdk, 0);
    EXPECT_FLOAT_EQ(left.m[0][3], 0.03f);
    // The head-pose script advances with each submitted frame; recentering takes the current yaw.
    gvr::Mat4f pose = Get<gvr::GetHeadPoseAtTimeFn>(gvr::kGetHeadPoseAtTime)(sdk, 0);
    EXPECT_FLOAT_EQ(pose.m[0][0], 1.0f);
    Get<gvr::DestroyContextFn>(gvr::kDestroyContext)(&sdk);
    EXPECT_EQ(sdk, nullptr);
}

// Each field-of-view angle is kept only when the stored float is within [1, 89) degrees.
TEST(GvrProfile, FieldOfViewAnglesOutsideTheirRangeKeepTheDefault)
{
    const gvr::ViewerProfile defaults;
    const struct
    {
        const char* text;
        float stored;
    } cases[] = {
        {"45", 45.0f},
        {"1", 1.0f},
        {"88.99", 88.99f},
        {"88.9999999999", defaults.fov[0]}, // below 89 as a double, 89 as a float
        {"89", defaults.fov[0]},
        {"0.999", defaults.fov[0]},
        {"1e-40", defaults.fov[0]},
        {"5e-324", defaults.fov[0]}, // a double's smallest: 0 as a float
        {"0", defaults.fov[0]},
        {"-0", defaults.fov[0]},
        {"-45", defaults.fov[0]},
        {"1e300", defaults.fov[0]},
        {"nan", defaults.fov[0]},
        {"inf", defaults.fov[0]},
        {"-inf", defaults.fov[0]},
    };
    for (const auto& c : cases)
    {
        const std::string text = std::string("<plist version=\"1.0\"><dict><key>FieldOfView</key><array><real>") +
                                 c.text + "</real><real>30</real><real>30</real><real>30</real></array></dict></plist>";
        const gvr::ViewerProfile p = gvr::ParseViewerProfile(text.data(), text.size());
        EXPECT_EQ(p.fov[0], c.stored) << c.text;
        EXPECT_EQ(p.fov[1], 30.0f) << c.text;
        EXPECT_TRUE(p.fov[0] > 0.0f && p.fov[0] < 89.0f) << c.text;
    }
}

TEST_F(GvrTest, EyesClearedInTheSwapChainReachBothHalvesOfTheSubmittedFrame)
{
    if (!MakeContext())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    void* sdk = Get<gvr::CreateContextFn>(gvr::kCreateContext)(nullptr);
    Get<gvr::InitializeGraphicsFn>(gvr::kInitializeGraphics)(sdk);
    void* descs[2];
    for (int i = 0; i < 2; ++i)
    {
        descs[i] = Get<gvr::CreateBufferDescFn>(gvr::kCreateBufferDesc)(sdk);
        Get<gvr::SetBufferDescSizeFn>(gvr::kSetBufferDescSize)(descs[i], gvr::Sizei{64, 64});
        Get<gvr::SetBufferDescIntFn>(gvr::kSetBufferDescColorFormat)(descs[i], gvr::kColorFormatRGBA8888);
    }
    void* chain = Get<gvr::CreateSwapChainFn>(gvr::kCreateSwapChain)(sdk, (const void**)descs, 2);
    ASSERT_NE(chain, nullptr);
    for (void*& s : descs)
        Get<gvr::DestroyBufferDescFn>(gvr::kDestroyBufferDesc)(&s);
    void* list = Get<gvr::CreateViewportListFn>(gvr::kCreateViewportList)(sdk);
    Get<gvr::GetRecommendedViewportsFn>(gvr::kGetRecommendedViewports)(sdk, list);

    // The window: a 128 x 64 texture framebuffer.
    GLuint windowTexture = 0, window = 0;
    glGenTextures(1, &windowTexture);
    glBindTexture(GL_TEXTURE_2D, windowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &window);
    glBindFramebuffer(GL_FRAMEBUFFER, window);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, windowTexture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    QuarnGvrSetTargetFramebuffer(window);

    std::vector<int32_t> seen;
    for (int frameNumber = 0; frameNumber < 4; ++frameNumber)
    {
        void* frame = Get<gvr::AcquireFrameFn>(gvr::kAcquireFrame)(chain);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Get<gvr::AcquireFrameFn>(gvr::kAcquireFrame)(chain), nullptr) << "one frame held at a time";
        const float colors[2][3] = {{1, 0, 0}, {0, 1, 0}};
        GLuint eyeFramebuffers[2];
        for (int eye = 0; eye < 2; ++eye)
        {
            Get<gvr::BindFrameBufferFn>(gvr::kBindFrameBuffer)(frame, eye);
            glClearColor(colors[eye][0], colors[eye][1], colors[eye][2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            eyeFramebuffers[eye] = GLuint(Get<gvr::GetFrameFramebufferObjectFn>(gvr::kGetFrameFramebufferObject)(frame, eye));
            EXPECT_NE(eyeFramebuffers[eye], 0u);
        }
        seen.push_back(int32_t(eyeFramebuffers[0]));
        // Read back from the swap-chain images.
        ExpectColor(ReadPixel(eyeFramebuffers[0], 32, 32), 255, 0, 0, "left eye image");
        ExpectColor(ReadPixel(eyeFramebuffers[1], 32, 32), 0, 255, 0, "right eye image");

        glBindFramebuffer(GL_FRAMEBUFFER, window);
        glViewport(0, 0, 128, 64);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        Get<gvr::SubmitFrameFn>(gvr::kSubmitFrame)(&frame, list, gvr::Mat4f{});
        EXPECT_EQ(frame, nullptr);
        ExpectColor(ReadPixel(window, 32, 32), 255, 0, 0, "left half of the window");
        ExpectColor(ReadPixel(window, 96, 32), 0, 255, 0, "right half of the window");
        // Barrel distortion: the outer corners show nothing of the eye image.
        ExpectColor(ReadPixel(window, 0, 0), 0, 0, 0, "corner");
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Three images in turn.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[0], seen[3]);

    QuarnGvrSetTargetFramebuffer(kQuarnGvrBoundFramebuffer);
    Get<gvr::DestroyViewportListFn>(gvr::kDestroyViewportList)(&list);
    Get<gvr::DestroySwapChainFn>(gvr::kDestroySwapChain)(&chain);
    Get<gvr::DestroyContextFn>(gvr::kDestroyContext)(&sdk);
    glDeleteFramebuffers(1, &window);
    glDeleteTextures(1, &windowTexture);
}

uint32_t RawColorAttachment(int32_t framebuffer)
{
    GLint previous = 0, name = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &name);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return uint32_t(name);
}
bool NotMetal()
{
    return false;
}
void NoInvalidate() {}

// A swap chain's GL objects live in the EGL context current when it was made: a thread where
// that context is not current (none, or another context) has its calls refused with an error,
// and no GL call reaches the context it has.
TEST_F(GvrTest, CallsOnAThreadWithoutTheSwapChainsContextAreRefused)
{
    if (!MakeContext())
        GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
    pal::RecordingLog log;
    void* sdk = Get<gvr::CreateContextFn>(gvr::kCreateContext)(nullptr);
    Get<gvr::InitializeGraphicsFn>(gvr::kInitializeGraphics)(sdk);
    void* desc = Get<gvr::CreateBufferDescFn>(gvr::kCreateBufferDesc)(sdk);
    Get<gvr::SetBufferDescSizeFn>(gvr::kSetBufferDescSize)(desc, gvr::Sizei{16, 16});
    void* chain = Get<gvr::CreateSwapChainFn>(gvr::kCreateSwapChain)(sdk, (const void**)&desc, 1);
    Get<gvr::DestroyBufferDescFn>(gvr::kDestroyBufferDesc)(&desc);
    ASSERT_NE(chain, nullptr);
    EXPECT_TRUE(log.Lines().empty()) << "the owner's own calls";

    struct Row
    {
        const char* what;
        bool otherContext;
    };
    const Row rows[] = {{"a thread without a context", false}, {"a thread with a context of its own", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        GLenum strangerError = GL_NO_ERROR;
        GLint strangerFramebuffer = -1;
        std::thread([&] {
            EGLContext own = EGL_NO_CONTEXT;
            if (row.otherContext)
            {
                const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
                own = eglCreateContext(Display().display, Display().config, EGL_NO_CONTEXT, attributes);
                ASSERT_TRUE(eglMakeCurrent(Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, own));
            }
            void* frame = Get<gvr::AcquireFrameFn>(gvr::kAcquireFrame)(chain);
            ASSERT_NE(frame, nullptr);
            Get<gvr::BindFrameBufferFn>(gvr::kBindFrameBuffer)(frame, 0);
            Get<gvr::SubmitFrameFn>(gvr::kSubmitFrame)(&frame, nullptr, gvr::Mat4f{});
            EXPECT_EQ(frame, nullptr) << "the frame is given back all the same";
            if (own != EGL_NO_CONTEXT)
            {
                // The chain's framebuffer names are not this context's: a call reaching it would
                // have bound one or raised an error.
                glGetIntegerv(GL_FRAMEBUFFER_BINDING, &strangerFramebuffer);
                strangerError = glGetError();
                eglMakeCurrent(Display().display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroyContext(Display().display, own);
            }
        }).join();
        if (row.otherContext)
        {
            EXPECT_EQ(strangerFramebuffer, 0);
            EXPECT_EQ(strangerError, GLenum(GL_NO_ERROR));
        }
    }
    bool bindRefused = false, submitRefused = false;
    for (const pal::RecordingLog::Line& line : log.Lines())
    {
        EXPECT_EQ(line.level, pal::LogLevel::kError) << line.message;
        bindRefused = bindRefused || line.message.find("BindFrameBuffer on a thread where") != std::string::npos;
        submitRefused = submitRefused || line.message.find("SubmitFrame on a thread where") != std::string::npos;
    }
    EXPECT_TRUE(bindRefused && submitRefused);
    EXPECT_EQ(log.Lines().size(), 2u) << "once per entry";
    // Back on the owner the chain still works and goes.
    void* frame = Get<gvr::AcquireFrameFn>(gvr::kAcquireFrame)(chain);
    Get<gvr::BindFrameBufferFn>(gvr::kBindFrameBuffer)(frame, 0);
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_NE(bound, 0);
    Get<gvr::SubmitFrameFn>(gvr::kSubmitFrame)(&frame, nullptr, gvr::Mat4f{});
    Get<gvr::DestroySwapChainFn>(gvr::kDestroySwapChain)(&chain);
    Get<gvr::DestroyContextFn>(gvr::kDestroyContext)(&sdk);
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(GvrTest, TheCardboardDeviceLoadsTheStandInAndDrawsThroughIt)
{
    InstallDefaultVRIntegrationClass();
    VRDeviceInfo info;
    std::memset(&info, 0, sizeof(info));
    ASSERT_TRUE(CreateCardboardDevice(&info));
    CardboardDeviceInfo(&info);
    EXPECT_STREQ(info.model, "Quarn Optics - Holder Two");

    // Each vertex of a 10 x 10 mesh distorts to its texture coordinate.
    std::vector<float> positions(200), uvs(200);
    std::vector<uint32_t> indices(9 * 9 * 6);
    VRDistortionMeshRequest request = {0, 10, 10, positions.data(), uvs.data(), indices.data()};
    CardboardDistortionMesh(&request);
    gvr::ViewerProfile profile = gvr::LoadViewerProfile();
    for (int v = 0; v < 100; ++v)
    {
        gvr::Vec2f d = gvr::DistortPoint(profile, gvr::Vec2f{positions[v * 2], positions[v * 2 + 1]});
        EXPECT_NEAR(d.x, uvs[v * 2], 0.001f) << v;
        EXPECT_NEAR(d.y, uvs[v * 2 + 1], 0.001f) << v;
    }

    if (MakeContext())
    {
        CardboardGraphicsHooks hooks;
        hooks.rendererIsMetal = &NotMetal;
        hooks.invalidateState = &NoInvalidate;
        hooks.colorAttachmentOf = &RawColorAttachment;
        SetCardboardGraphicsHooks(hooks);
        CardboardRenderEvent(4, 0);
        CardboardState s = GetCardboardState();
        EXPECT_EQ(s.eyeWidth, 128);
        EXPECT_EQ(s.height, 128);
        VREyeSurfaceRecord record = {};
        const int32_t values[4] = {128, 128, 0, 1};
        std::memcpy(record.surface, values, sizeof(values));
        CardboardEyeSurface(&record);
        EXPECT_NE(record.result, 0);
        GLboolean isTexture = glIsTexture(GLuint(record.result));
        EXPECT_TRUE(isTexture) << "the eye texture is the image's colour attachment";
        CardboardRenderEvent(2, 0);
        EXPECT_NE(GetCardboardState().frame, nullptr);
        CardboardRenderEvent(5, 0);
        SetCardboardGraphicsHooks(CardboardGraphicsHooks());
    }
    CardboardEvent(15, 0);
    EXPECT_FALSE(GetCardboardState().exists);
}
} // namespace gvrtests

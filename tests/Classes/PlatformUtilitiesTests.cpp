// Lower-casing in place, and the GL debug marker checked on a headless OpenGL ES context through
// a GL_KHR_debug callback.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES3/gl32.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Classes/PlatformUtilities.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLEntryPointsGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "platform/pal/GLContext.h"

namespace platformutilitiestests
{
TEST(ToLowerASCIIInPlace, OnlyTheLettersAToZChange)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Assets/Prefabs/UI_Main2.Template", "assets/prefabs/ui_main2.template"},
        {"", ""},
        {"@[`{", "@[`{"}, // the neighbours of the letter ranges
        {"\xC3\x84QZ\xFF", "\xC3\x84qz\xFF"}, // bytes above 127 stay
    };
    for (const Case& c : cases)
    {
        core::string text(c.in);
        ToLowerASCIIInPlace(text);
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}

struct DebugMessage
{
    GLenum source, type, severity;
    GLuint id;
    std::string text;
};
std::vector<DebugMessage>& Messages()
{
    static std::vector<DebugMessage> m;
    return m;
}
void GL_APIENTRY Record(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar* message,
                        const void*)
{
    Messages().push_back({source, type, severity, id, std::string(message, size_t(length))});
}

class GLDebugMarkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("LP_NUM_THREADS", "0", 0);
        if (!pal::IsGLAvailable())
            GTEST_SKIP() << "no EGL display on this machine";
        m_Context = pal::GLContext::Create(3);
        if (!m_Context || !pal::GLContext::SetCurrent(m_Context.get()))
            GTEST_SKIP() << "no OpenGL ES 3 context";
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (extensions == nullptr || std::strstr(extensions, "GL_KHR_debug") == nullptr)
            GTEST_SKIP() << "the context has no GL_KHR_debug";
        // Listed extension: its entry points come from EGL's lookup.
        std::memset(static_cast<void*>(&m_Gl), 0, sizeof(m_Gl));
        m_Gl.glDebugMessageInsert =
            reinterpret_cast<decltype(m_Gl.glDebugMessageInsert)::Proc>(eglGetProcAddress("glDebugMessageInsertKHR"));
        auto callback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKKHRPROC>(eglGetProcAddress("glDebugMessageCallbackKHR"));
        auto control = reinterpret_cast<PFNGLDEBUGMESSAGECONTROLKHRPROC>(eglGetProcAddress("glDebugMessageControlKHR"));
        ASSERT_NE(m_Gl.glDebugMessageInsert, nullptr);
        ASSERT_NE(callback, nullptr);
        ASSERT_NE(control, nullptr);
        glEnable(GL_DEBUG_OUTPUT_KHR);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_KHR);
        control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        callback(&Record, nullptr);
        Messages().clear();
        GetGraphicsCaps().ResetToDefaults();
    }
    void TearDown() override
    {
        GetGraphicsCaps().ResetToDefaults();
        pal::GLContext::SetCurrent(nullptr);
        m_Context.reset();
    }
    std::unique_ptr<pal::GLContext> m_Context;
    GLEntryPointsGLES m_Gl;
};

TEST_F(GLDebugMarkerTest, MarkerReachesTheDebugLogOnlyWithDebugOutput)
{
    InsertGLDebugMarker(m_Gl, "without debug output");
    EXPECT_TRUE(Messages().empty());

    GetGLESCapsData(GetGraphicsCaps()).hasDebugOutput = 1;
    InsertGLDebugMarker(m_Gl, "frame 12 begins");
    ASSERT_EQ(Messages().size(), 1u);
    const DebugMessage& m = Messages()[0];
    EXPECT_EQ(m.source, GLenum(0x824A));
    EXPECT_EQ(m.type, GLenum(0x8251));
    EXPECT_EQ(m.severity, GLenum(0x826B));
    EXPECT_EQ(m.id, 0u);
    EXPECT_EQ(m.text, "frame 12 begins");

    GLEntryPointsGLES none;
    std::memset(static_cast<void*>(&none), 0, sizeof(none));
    InsertGLDebugMarker(none, "no entry point"); // nothing, no crash
    EXPECT_EQ(Messages().size(), 1u);
}
} // namespace platformutilitiestests

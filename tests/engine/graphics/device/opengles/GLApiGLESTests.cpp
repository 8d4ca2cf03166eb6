#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

#include "engine/graphics/device/opengles/GLESCapsInit.h"
#include "engine/graphics/device/opengles/DataBufferGLES.h"
#include "engine/graphics/device/opengles/GLIncludesGLES.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"

using graphics_tests::GfxLogCapture;
using gles_tests::RecordedDriver;

namespace glapi_tests
{
GLES_TEST_COUNTER(glEnable, void, (GLenum cap), (cap))
GLES_TEST_COUNTER(glDisable, void, (GLenum cap), (cap))
GLES_TEST_COUNTER(glStencilFuncSeparate, void, (GLenum f, GLenum fn, GLint ref, GLuint mask), (f, fn, ref, mask))
GLES_TEST_COUNTER(glColorMask, void, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
GLES_TEST_COUNTER(glDrawArrays, void, (GLenum m, GLint f, GLsizei c), (m, f, c))
GLES_TEST_COUNTER(glDrawArraysInstanced, void, (GLenum m, GLint f, GLsizei c, GLsizei i), (m, f, c, i))
GLES_TEST_COUNTER(glDrawElements, void, (GLenum m, GLsizei c, GLenum t, const void* o), (m, c, t, o))
GLES_TEST_COUNTER(glDrawElementsBaseVertex, void, (GLenum m, GLsizei c, GLenum t, const void* o, GLint b),
                  (m, c, t, o, b))
GLES_TEST_COUNTER(glUseProgram, void, (GLuint p), (p))
GLES_TEST_COUNTER(glBindTexture, void, (GLenum t, GLuint n), (t, n))
GLES_TEST_COUNTER(glBindBuffer, void, (GLenum t, GLuint n), (t, n))

struct FramebufferCalls
{
    static inline std::vector<GLuint> names;
    static inline PFNGLBINDFRAMEBUFFERPROC real = nullptr;
    static void GL_APIENTRY Wrapper(GLenum target, GLuint name)
    {
        names.push_back(name);
        real(target, name);
    }
};
} // namespace glapi_tests

class GLApiTest : public gles_tests::GLESTest
{
protected:
    std::unique_ptr<GraphicsCaps> caps = std::make_unique<GraphicsCaps>();
    std::unique_ptr<GLApiGLES> api;
    void SetUp() override
    {
        gles_tests::GLESTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        api = std::make_unique<GLApiGLES>();
        api->Init(*caps, 4);
    }
    void TearDown() override
    {
        api.reset();
        gles_tests::GLESTest::TearDown();
    }
};

TEST(GLLevelTable, InfoAndDescriptions)
{
    EXPECT_EQ(GetGLLevelInfo(1).shaderFeatures, 0xE3u);
    EXPECT_EQ(GetGLLevelInfo(8).major, 4);
    EXPECT_EQ(GetGLLevelInfo(8).minor, 1);
    EXPECT_EQ(GetGLLevelInfo(0).major, 0);
    EXPECT_STREQ(GetGLLevelDescription(0), " <OpenGL>");
    EXPECT_STREQ(GetGLLevelDescription(4), " <OpenGL ES 3.1 AEP>");
    const char* args[] = {"client", "-force-clamped"};
    SetupCommandLine(2, args);
    EXPECT_STREQ(GetGLLevelDescription(2), " <OpenGL ES 3.0 (no extensions)>");
    SetupCommandLine(0, nullptr);
}

TEST(GLApiRecorded, ExtensionQueries)
{
    RecordedDriver driver;
    driver.extensions = {"GL_OES_texture_float_linear", "GL_EXT_foo"};
    GLApiGLES api;
    driver.Install(api);
    auto caps = std::make_unique<GraphicsCaps>();
    api.SetCapsAndLevel(*caps, 1);
    EXPECT_TRUE(api.QueryExtension("GL_EXT_foo"));
    EXPECT_TRUE(api.QueryExtension("GL_OES_texture_float_linear"));
    EXPECT_FALSE(api.QueryExtension("GL_OES_texture_float")); // only the start of a longer name
    EXPECT_FALSE(api.QueryExtension("GL_EXT"));
    EXPECT_EQ(api.GetExtensionString(), core::string("GL_OES_texture_float_linear GL_EXT_foo"));
    api.SetCapsAndLevel(*caps, 2);
    EXPECT_TRUE(api.QueryExtension("GL_EXT_foo"));
    EXPECT_FALSE(api.QueryExtension("GL_OES_texture_float"));
    EXPECT_EQ(api.GetExtensionString(), core::string(" GL_OES_texture_float_linear GL_EXT_foo"));
    const char* args[] = {"client", "-no-extensions"};
    SetupCommandLine(2, args);
    EXPECT_FALSE(api.QueryExtension("GL_EXT_foo"));
    SetupCommandLine(0, nullptr);
    driver.nullStrings = true;
    api.SetCapsAndLevel(*caps, 1);
    EXPECT_FALSE(api.QueryExtension("GL_EXT_foo"));
}

TEST(GLApiRecorded, SetContextRejectsTheMarker)
{
    GLApiGLES api;
    EXPECT_EQ(api.GetContext(), kGLInvalidContext);
    EXPECT_TRUE(api.SetContext(42));
    EXPECT_FALSE(api.SetContext(kGLInvalidContext));
    EXPECT_EQ(api.GetContext(), 42u);
}

TEST_F(GLApiTest, EntryPointsComeFromTheProcessAndAbsentOnesReadNull)
{
    EXPECT_NE(api->gl.glDrawElementsBaseVertex, nullptr);
    EXPECT_NE(api->gl.glTexStorage2D, nullptr);
    EXPECT_NE(api->gl.glDebugMessageControl, nullptr); // GL_KHR_debug is listed
    EXPECT_NE(api->gl.glTexBuffer, nullptr);           // GL_EXT_texture_buffer on level 4
    // Not provided by OpenGL ES 3.2 on llvmpipe nor by a listed extension: EGL's stub is not taken.
    if (!api->QueryExtension("GL_EXT_sparse_texture"))
    {
        EXPECT_EQ(api->gl.glTexPageCommitment, nullptr);
    }
    if (!api->QueryExtension("GL_OVR_multiview"))
    {
        EXPECT_EQ(api->gl.glFramebufferTextureMultiviewOVR, nullptr);
    }
    EXPECT_EQ(api->gl.glResolveMultisampleFramebuffer, nullptr);
    EXPECT_NE(api->GetDriverString(1), nullptr);
    EXPECT_EQ(GetCurrentGLApi(), api.get());
    api->Submit(2); // nothing
    api->Submit(0);
    api->Submit(1);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
}

TEST_F(GLApiTest, CacheSkipsRedundantCallsOnlyAfterReset)
{
    glapi_tests::Count_glEnable::Install(*api);
    api->Enable(kGLCapScissorTest);
    api->Enable(kGLCapScissorTest);
    EXPECT_EQ(glapi_tests::Count_glEnable::calls, 2); // no valid cache before the first reset

    api->ResetState(nullptr);
    EXPECT_TRUE(api->IsCacheValid());
    glapi_tests::Count_glEnable::calls = 0;
    api->Enable(kGLCapDepthTest); // the reset enabled it
    EXPECT_EQ(glapi_tests::Count_glEnable::calls, 0);
    api->Enable(kGLCapScissorTest);
    api->Enable(kGLCapScissorTest);
    EXPECT_EQ(glapi_tests::Count_glEnable::calls, 1);

    glapi_tests::Count_glUseProgram::Install(*api);
    api->UseProgram(0, false);
    EXPECT_EQ(glapi_tests::Count_glUseProgram::calls, 0);
    glapi_tests::Count_glBindTexture::Install(*api);
    api->BindTexture(3, 0, GL_TEXTURE_2D);
    EXPECT_EQ(glapi_tests::Count_glBindTexture::calls, 0);
    GLuint texture = api->GenTexture();
    api->BindTexture(3, texture, GL_TEXTURE_2D);
    api->BindTexture(3, texture, GL_TEXTURE_2D);
    EXPECT_EQ(glapi_tests::Count_glBindTexture::calls, 1);
    // Deletion unbinds it from the unit.
    api->DeleteTexture(texture);
    EXPECT_EQ(texture, kGLDeletedName);
    EXPECT_EQ(api->GetBoundTexture(3), 0u);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
}

TEST_F(GLApiTest, FramebufferBindingsAndContextSubstitution)
{
    glapi_tests::FramebufferCalls::names.clear();
    glapi_tests::FramebufferCalls::real = api->gl.glBindFramebuffer.Unchecked();
    api->gl.glBindFramebuffer = &glapi_tests::FramebufferCalls::Wrapper;
    // Before any reset the cached draw binding is 0: binding 0 makes no call.
    api->BindFramebuffer(0, 0, api->GetContext());
    EXPECT_TRUE(glapi_tests::FramebufferCalls::names.empty());

    api->ResetState(nullptr);
    glapi_tests::FramebufferCalls::names.clear();
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    api->BindFramebuffer(0, fbo, api->GetContext());
    api->BindFramebuffer(0, fbo, api->GetContext());
    api->BindFramebuffer(0, fbo, 0x1234); // created on another context
    ASSERT_EQ(glapi_tests::FramebufferCalls::names.size(), 2u);
    EXPECT_EQ(glapi_tests::FramebufferCalls::names[0], fbo);
    EXPECT_EQ(glapi_tests::FramebufferCalls::names[1], 0xFFFFFFFFu);
    CheckGLError(*api, nullptr, __FILE__, __LINE__); // whatever the driver made of the foreign name
    api->BindFramebuffer(0, 0, api->GetContext());
    glDeleteFramebuffers(1, &fbo);
}

TEST_F(GLApiTest, StencilStateReachesGLAgainAfterReset)
{
    api->ResetState(nullptr);
    glapi_tests::Count_glStencilFuncSeparate::Install(*api);
    static const GfxStencilState state = {1, 0xFF, 0xFF, 0, 3, 2, 0, 0, 3, 2, 0, 0};
    api->SetStencilState(&state, 1);
    EXPECT_EQ(glapi_tests::Count_glStencilFuncSeparate::calls, 2);
    EXPECT_TRUE(api->IsEnabledCached(kGLCapStencilTest));
    api->SetStencilState(&state, 1);
    EXPECT_EQ(glapi_tests::Count_glStencilFuncSeparate::calls, 2);
    // The reset disabled the stencil test; the same state must be applied again.
    api->ResetState(nullptr);
    EXPECT_FALSE(api->IsEnabledCached(kGLCapStencilTest));
    api->SetStencilState(&state, 1);
    EXPECT_EQ(glapi_tests::Count_glStencilFuncSeparate::calls, 6); // reset's two + the new two
    EXPECT_TRUE(api->IsEnabledCached(kGLCapStencilTest));
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_TRUE);
}

TEST_F(GLApiTest, DrawsChooseInstancedAndBaseVertexCallsByCaps)
{
    api->ResetState(nullptr);
    glapi_tests::Count_glDrawArrays::Install(*api);
    glapi_tests::Count_glDrawArraysInstanced::Install(*api);
    glapi_tests::Count_glDrawElements::Install(*api);
    glapi_tests::Count_glDrawElementsBaseVertex::Install(*api);
    // Recorded calls only: the real ones are not needed to see the choice.
    api->gl.glDrawArrays = [](GLenum, GLint, GLsizei) { ++glapi_tests::Count_glDrawArrays::calls; };
    api->gl.glDrawArraysInstanced = [](GLenum, GLint, GLsizei, GLsizei) { ++glapi_tests::Count_glDrawArraysInstanced::calls; };
    api->gl.glDrawElements = [](GLenum, GLsizei, GLenum, const void*) { ++glapi_tests::Count_glDrawElements::calls; };
    api->gl.glDrawElementsBaseVertex = [](GLenum, GLsizei, GLenum, const void*, GLint) {
        ++glapi_tests::Count_glDrawElementsBaseVertex::calls;
    };
    api->DrawArrays(0, 0, 3, 1);
    api->DrawArrays(0, 0, 3, 2);
    EXPECT_EQ(glapi_tests::Count_glDrawArrays::calls, 1);
    EXPECT_EQ(glapi_tests::Count_glDrawArraysInstanced::calls, 1);
    api->DrawElements(0, 6, 3, 5, 1);
    EXPECT_EQ(glapi_tests::Count_glDrawElementsBaseVertex::calls, 1);
    // Without instancing and base-vertex draws (an ES 2.0 driver).
    caps->shaderCaps &= ~uint32_t(kShaderCapsInstancing);
    GetGLESCapsData(*caps).hasBaseVertex = 0;
    api->DrawArrays(0, 0, 3, 2);
    EXPECT_EQ(glapi_tests::Count_glDrawArrays::calls, 2);
    api->DrawElements(0, 6, 3, 5, 1);
    EXPECT_EQ(glapi_tests::Count_glDrawElements::calls, 1);
    EXPECT_EQ(glapi_tests::Count_glDrawElementsBaseVertex::calls, 1);
}

TEST_F(GLApiTest, ClearWithNoBitsTouchesNothing)
{
    glapi_tests::Count_glColorMask::Install(*api);
    const float color[4] = {0, 0, 0, 1};
    api->Clear(0, color, true, 0, 1.0f);
    EXPECT_EQ(glapi_tests::Count_glColorMask::calls, 0);
    api->Clear(GL_COLOR_BUFFER_BIT, color, true, 0, 1.0f);
    EXPECT_EQ(glapi_tests::Count_glColorMask::calls, 2);
}

TEST_F(GLApiTest, ShaderAndProgramChecksReportTheDriverLog)
{
    GfxLogCapture capture;
    uint32_t good = api->CreateShader(0, "#version 300 es\nin vec4 p; void main() { gl_Position = p; }\n");
    EXPECT_TRUE(api->CheckShader(good));
    uint32_t bad = api->CreateShader(4, "#version 300 es\nvoid main() { nonsense; }\n");
    EXPECT_FALSE(api->CheckShader(bad));
    EXPECT_EQ(bad, kGLDeletedName);

    // A program whose fragment stage is missing a declared output input fails to link.
    uint32_t vs = api->CreateShader(0, "#version 300 es\nin vec4 p; out vec4 v; void main() { gl_Position = p; v = p; }\n");
    uint32_t fs = api->CreateShader(4, "#version 300 es\nprecision mediump float; in vec3 w; out vec4 c; void main() { c = vec4(w, 1.0); }\n");
    ASSERT_TRUE(api->CheckShader(vs));
    ASSERT_TRUE(api->CheckShader(fs));
    uint32_t program = api->CreateProgram(vs, 0, 0, 0, fs);
    api->LinkProgram(program);
    EXPECT_FALSE(api->CheckProgram(program));
    EXPECT_EQ(program, kGLDeletedName);
    EXPECT_TRUE(GfxLogCapture::Contains("-------- GLSL link error: "));
    api->DeleteShader(vs);
    api->DeleteShader(fs);
    EXPECT_EQ(vs, kGLDeletedName);
    api->DeleteShader(vs); // ignored

    // Deleting the current program unbinds it first.
    api->ResetState(nullptr);
    uint32_t vs2 = api->CreateShader(0, "#version 300 es\nin vec4 p; void main() { gl_Position = p; }\n");
    uint32_t fs2 = api->CreateShader(4, "#version 300 es\nprecision mediump float; out vec4 c; void main() { c = vec4(1.0); }\n");
    uint32_t linked = api->CreateProgram(vs2, 0, 0, 0, fs2);
    api->LinkProgram(linked);
    ASSERT_TRUE(api->CheckProgram(linked));
    api->UseProgram(linked, false);
    glapi_tests::Count_glUseProgram::Install(*api);
    api->DeleteProgram(linked);
    EXPECT_EQ(glapi_tests::Count_glUseProgram::calls, 1);
    EXPECT_EQ(api->GetCurrentProgram(), 0u);
    api->DeleteShader(vs2);
    api->DeleteShader(fs2);
}

TEST(GLApiRecorded, ShaderWithoutInfoLogAndErrorDrain)
{
    GfxLogCapture capture;
    GLApiGLES api;
    static int errorsLeft = 0;
    api.gl.glGetShaderiv = [](GLuint, GLenum, GLint* v) { *v = 0; };
    api.gl.glDeleteShader = [](GLuint) {};
    uint32_t shader = 7;
    EXPECT_FALSE(api.CheckShader(shader));
    EXPECT_EQ(GfxLogCapture::Count("GLSL compilation failed, no infolog provided"), 1);
    EXPECT_EQ(shader, kGLDeletedName);

    api.gl.glGetProgramiv = [](GLuint, GLenum, GLint* v) { *v = 0; };
    api.gl.glDeleteProgram = [](GLuint) {};
    uint32_t program = 9;
    EXPECT_FALSE(api.CheckProgram(program));
    EXPECT_EQ(GfxLogCapture::Count("-------- GLSL link failed, no info log provided."), 1);

    EXPECT_TRUE(CheckGLError(api, nullptr, __FILE__, __LINE__)); // no glGetError entry point
    api.gl.glGetError = []() -> GLenum { return errorsLeft > 0 ? (--errorsLeft, GLenum(GL_INVALID_ENUM)) : GLenum(GL_NO_ERROR); };
    GfxLogCapture::Clear();
    errorsLeft = 1;
    EXPECT_FALSE(CheckGLError(api, "Draw", __FILE__, __LINE__));
    EXPECT_EQ(GfxLogCapture::Count("Draw: GL_INVALID_ENUM: enum argument out of range"), 1);
    GfxLogCapture::Clear();
    errorsLeft = 20;
    EXPECT_FALSE(CheckGLError(api, nullptr, __FILE__, __LINE__));
    EXPECT_EQ(GfxLogCapture::Count("GL_INVALID_ENUM: enum argument out of range"), 11);
    EXPECT_EQ(errorsLeft, 9);
    EXPECT_TRUE(CheckGLError(api, nullptr, __FILE__, __LINE__) == false);
    EXPECT_EQ(errorsLeft, 0);
}

TEST_F(GLApiTest, ContextMapActivation)
{
    GLContextMapGLES map;
    // The master value before any context: a record keyed by 1 becomes current and master.
    GLContextRecordGLES* master = map.Activate(*api, 1);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->context, 1u);
    EXPECT_EQ(map.Master(), master);
    EXPECT_TRUE(api->IsCacheValid());
    EXPECT_NE(master->defaultVertexArray.name, 0u);
    GLContextRecordGLES* other = map.Activate(*api, 77);
    EXPECT_NE(other, master);
    EXPECT_EQ(map.Count(), 2u);
    EXPECT_EQ(map.Activate(*api, 1), master); // the master again
    EXPECT_EQ(map.Activate(*api, 77), other);
    map.ReleaseAll();
    EXPECT_EQ(map.Current(), nullptr);
}

TEST_F(GLApiTest, ResetStatePutsTheDefaultGLState)
{
    glEnable(GL_BLEND);
    glDepthFunc(GL_LESS);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLContextMapGLES map;
    GLContextRecordGLES* record = map.Activate(*api, api->GetContext());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), GL_TRUE);
    EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
    GLint value = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &value);
    EXPECT_EQ(value, GL_ALWAYS);
    glGetIntegerv(GL_CULL_FACE_MODE, &value);
    EXPECT_EQ(value, GL_BACK);
    glGetIntegerv(GL_FRONT_FACE, &value);
    EXPECT_EQ(value, GL_CW);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 1);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(GLuint(value), record->defaultVertexArray.name);
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(api->GetActiveTextureUnit(), 0);
    EXPECT_EQ(api->GetFramebufferBinding(0).name, 0u);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
    // A deleted default vertex array is made again on the next reset.
    glDeleteVertexArrays(1, &record->defaultVertexArray.name);
    api->ResetState(&map);
    EXPECT_NE(record->defaultVertexArray.name, 0u);
    EXPECT_EQ(glIsVertexArray(record->defaultVertexArray.name), GL_TRUE);
}

TEST_F(GLApiTest, BuffersAndVertexAttributesGoThroughTheCache)
{
    api->ResetState(nullptr);
    glapi_tests::Count_glBindBuffer::Install(*api);
    const float data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t buffer = api->CreateBuffer(kGLBufferVertex, sizeof(data), data, GL_STATIC_DRAW);
    EXPECT_EQ(api->GetBufferBinding(kGLBufferCopyWrite), buffer); // uploads use the copy-write target
    api->EnableVertexArrayAttrib(0, buffer, 0, 4, 16, 0);
    api->EnableVertexArrayAttrib(0, buffer, 0, 4, 16, 0);
    EXPECT_EQ(glapi_tests::Count_glBindBuffer::calls, 2); // upload target, then the array buffer once
    GLint bound = 0;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), buffer);
    api->BindUniformBuffer(3, buffer);
    api->BindUniformBuffer(3, buffer);
    EXPECT_EQ(api->GetBufferBinding(kGLSingleBufferSlots + 3), buffer);
    api->DeleteBuffer(buffer);
    EXPECT_EQ(buffer, kGLDeletedName);
    EXPECT_EQ(api->GetBufferBinding(kGLBufferVertex), 0u);
    EXPECT_EQ(api->GetBufferBinding(kGLSingleBufferSlots + 3), 0u);
    glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 3, &bound);
    EXPECT_EQ(bound, 0);
    api->DeleteBuffer(buffer); // ignored
    api->DisableVertexArrayAttrib(0);
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
}

TEST_F(GLApiTest, NoExtensionsTakesOnlyTheLevelFallbacks)
{
    EXPECT_NE(api->gl.glTextureView, nullptr); // GL_OES_texture_view or GL_EXT_texture_view is listed
    const char* args[] = {"client", "-no-extensions"};
    SetupCommandLine(2, args);
    GLApiGLES bare;
    bare.LoadEntryPoints(4);
    SetupCommandLine(0, nullptr);
    EXPECT_EQ(bare.gl.glTextureView, nullptr);
    EXPECT_EQ(bare.gl.glBlendBarrier, nullptr) << "glBlendBarrierKHR needs its listed extension";
    EXPECT_NE(bare.gl.glDrawElements, nullptr); // core names stay
    EXPECT_NE(bare.gl.glTexStorage2D, nullptr);
    // A desktop level takes the buffer-texture function by its core name.
    GLApiGLES desktop;
    desktop.LoadEntryPoints(10);
    EXPECT_NE(desktop.gl.glTexBuffer, nullptr);
}

// The GL library exports the API 3 discard to every context; an API 2 context answers it with
// "unsupported function" and discards nothing, so that level takes the extension's function.
TEST_F(GLApiTest, AnES2LevelDiscardsThroughTheExtensionNotTheAPI3Name)
{
    void* process = dlopen(nullptr, RTLD_LAZY);
    ASSERT_NE(process, nullptr);
    void* api3Name = dlsym(process, "glInvalidateFramebuffer");
    ASSERT_NE(api3Name, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(api->gl.glInvalidateFramebuffer.Unchecked()), api3Name); // level 4 keeps it
    GLApiGLES es2;
    es2.LoadEntryPoints(kGLLevelES20);
    EXPECT_NE(reinterpret_cast<void*>(es2.gl.glInvalidateFramebuffer.Unchecked()), api3Name);
    EXPECT_EQ(es2.gl.glInvalidateFramebuffer != nullptr, api->QueryExtension("GL_EXT_discard_framebuffer"));
    dlclose(process);
}

TEST_F(GLApiTest, ProcessWidePoolLifecycle)
{
    DataBufferPoolGLES& pool = DataBufferPoolGLES::GetPool();
    EXPECT_EQ(&DataBufferPoolGLES::GetPool(), &pool);
    DataBufferGLES* b = pool.Acquire(32, 8, true);
    EXPECT_EQ(b->GetSize(), 64u);
    EXPECT_TRUE(b->HasStorage());
    pool.Release(b);
    DataBufferPoolGLES::DestroyPool();
    EXPECT_TRUE(CheckGLError(*api, nullptr, __FILE__, __LINE__));
}

TEST_F(GLApiTest, ArrayBufferIsBoundAgainAfterAnIndexBufferWhereTheDriverNeedsIt)
{
    auto quirkCaps = std::make_unique<GraphicsCaps>();
    GetGLESCapsData(*quirkCaps).rebindArrayBufferAfterIndexBind = 1;
    GLApiGLES quirky;
    quirky.Init(*quirkCaps, 4);
    EXPECT_TRUE(GetGLESCapsData(*quirkCaps).rebindArrayBufferAfterIndexBind);
    quirky.ResetState(nullptr);
    quirky.gl.glBindBuffer(GL_ARRAY_BUFFER, 0); // through the wrapper: the real driver call
    GLuint buffers[2] = {};
    glGenBuffers(2, buffers);
    quirky.gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    quirky.gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    GLint bound = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), buffers[0]);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    quirky.gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), buffers[0]); // the remembered name is bound again
    quirky.ResetState(nullptr);                // forgets it
    quirky.gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    glDeleteBuffers(2, buffers);
}

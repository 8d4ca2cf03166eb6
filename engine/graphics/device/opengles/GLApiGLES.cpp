#include "engine/graphics/device/opengles/GLApiGLES.h"

#include <dlfcn.h>
#include <EGL/egl.h>

#include <cstring>

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/threads/Thread.h"
#include "engine/core/utility/CommandLine.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/device/opengles/GLESCapsInit.h"
#include "engine/graphics/device/opengles/GLTranslationGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/GraphicsCaps.h"

namespace glapi_detail
{
GLApiGLES* g_CurrentApi = nullptr;

void* ProcessHandle()
{
    static void* handle = dlopen(nullptr, RTLD_LOCAL | RTLD_LAZY);
    return handle;
}

void* Lookup(const char* name)
{
    void* handle = ProcessHandle();
    return handle ? dlsym(handle, name) : nullptr;
}

// The array-buffer rebind some drivers need after an index-buffer bind.
PFNGLBINDBUFFERPROC g_RealBindBuffer = nullptr;
GLuint g_RememberedArrayBuffer = 0;
void GL_APIENTRY RebindingBindBuffer(GLenum target, GLuint buffer)
{
    g_RealBindBuffer(target, buffer);
    if (target == GL_ARRAY_BUFFER)
        g_RememberedArrayBuffer = buffer;
    else if (target == GL_ELEMENT_ARRAY_BUFFER)
        g_RealBindBuffer(GL_ARRAY_BUFFER, g_RememberedArrayBuffer);
}

const GLLevelInfo kLevelInfo[12] = {
    {2, 0, 0xE3},     {3, 0, 0xFF7},    {3, 1, 0xCFF7},   {3, 1, 0xCFF7},
    {3, 2, 0x201FFF}, {3, 3, 0x201FFF}, {4, 0, 0x201FFF}, {4, 1, 0x233FFF},
    {4, 2, 0x233FFF}, {4, 3, 0x23FFFF}, {4, 4, 0x23FFFF}, {4, 5, 0x23FFFF}};
const char* const kLevelText[12] = {" <OpenGL ES 2.0>", " <OpenGL ES 3.0>", " <OpenGL ES 3.1>", " <OpenGL ES 3.1 AEP>",
                                    " <OpenGL 3.2>", " <OpenGL 3.3>", " <OpenGL 4.0>", " <OpenGL 4.1>",
                                    " <OpenGL 4.2>", " <OpenGL 4.3>", " <OpenGL 4.4>", " <OpenGL 4.5>"};
const char* const kLevelTextClamped[12] = {
    " <OpenGL ES 2.0 (no extensions)>", " <OpenGL ES 3.0 (no extensions)>", " <OpenGL ES 3.1 (no extensions)>",
    " <OpenGL ES 3.1 AEP (no extensions)>", " <OpenGL 3.2 (no extensions)>", " <OpenGL 3.3 (no extensions)>",
    " <OpenGL 4.0 (no extensions)>", " <OpenGL 4.1 (no extensions)>", " <OpenGL 4.2 (no extensions)>",
    " <OpenGL 4.3 (no extensions)>", " <OpenGL 4.4 (no extensions)>", " <OpenGL 4.5 (no extensions)>"};

const GLESCapsData& EmptyGLESCaps()
{
    static const GLESCapsData empty = {};
    return empty;
}

const int32_t kLogModeGLError = 2; // the assert kind of log entry
} // namespace glapi_detail

GLLevelInfo GetGLLevelInfo(int32_t level)
{
    if (level < 1 || level > 12)
        return {0, 0, 0};
    return glapi_detail::kLevelInfo[level - 1];
}

const char* GetGLLevelDescription(int32_t level)
{
    if (level < 1 || level > 12)
        return " <OpenGL>";
    return HasCommandLineArgument("force-clamped") ? glapi_detail::kLevelTextClamped[level - 1]
                                                   : glapi_detail::kLevelText[level - 1];
}

GLApiGLES* GetCurrentGLApi()
{
    return glapi_detail::g_CurrentApi;
}

GLApiGLES::GLApiGLES()
{
    std::memset(static_cast<void*>(&gl), 0, sizeof(gl));
    m_Translation = QUARN_NEW(GLTranslationGLES, kMemGfxDevice)();
    uintptr_t* markers = static_cast<uintptr_t*>(QUARN_MALLOC(kMemGfxDevice, sizeof(uintptr_t) * 4));
    markers[0] = reinterpret_cast<uintptr_t>(this);
    markers[1] = markers[2] = markers[3] = 0;
    m_DebugMarkers = markers;
    m_Caps = nullptr;
    m_Level = 0;
    m_Program = 0;
    m_ProgramDrawsPatches = false;
    m_Framebuffer[0] = m_Framebuffer[1] = {0, uint64_t(-1)};
    m_ProbeFramebuffer = {kGLDeletedName, kGLInvalidContext};
    std::memset(m_BufferBinding, 0, sizeof(m_BufferBinding));
    m_VertexArray = {0, uint64_t(-1)};
    m_DefaultVertexArray = {0, uint64_t(-1)};
    m_EnabledAttributes = 0;
    std::memset(m_Attribs, 0, sizeof(m_Attribs));
    m_EnabledCaps = 0;
    m_CullMode = 0;
    m_PatchVertices = 0;
    m_StencilState = nullptr;
    m_StencilReference = 0;
    m_StencilApplied = false;
    m_Wireframe = false;
    m_ClipDistances = 0;
    m_ActiveUnit = -1;
    std::memset(m_TextureName, 0, sizeof(m_TextureName));
    std::memset(m_TextureTarget, 0, sizeof(m_TextureTarget));
    std::memset(m_Sampler, 0, sizeof(m_Sampler));
    m_Context = kGLInvalidContext;
    m_CacheValid = false;
}

GLApiGLES::~GLApiGLES()
{
    QUARN_DELETE(m_Translation, kMemGfxDevice);
    QUARN_FREE(kMemGfxDevice, m_DebugMarkers);
    if (glapi_detail::g_CurrentApi == this)
        glapi_detail::g_CurrentApi = nullptr;
}

const GLESCapsData& GLApiGLES::GetGLESCaps() const
{
    return m_Caps ? GetGLESCapsData(*m_Caps) : glapi_detail::EmptyGLESCaps();
}

void GLApiGLES::SetCapsAndLevel(GraphicsCaps& caps, int32_t level)
{
    m_Caps = &caps;
    m_Level = level;
}

void* GLApiGLES::LookupProvided(const char* name, bool provided) const
{
    void* p = glapi_detail::Lookup(name);
    // EGL answers a stub for any "gl" name, so it is asked only for what the context provides.
    if (!p && provided)
        p = reinterpret_cast<void*>(eglGetProcAddress(name));
    return p;
}

void GLApiGLES::LoadEntryPoints(int32_t level)
{
    m_Level = level;
#define GLES_LOAD_SLOT(name, type) gl.name = reinterpret_cast<type>(glapi_detail::Lookup(#name));
    GLES_CORE_ENTRY_POINTS(GLES_LOAD_SLOT)
#undef GLES_LOAD_SLOT
#define GLES_FILL(slot, glName, provided)                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!gl.slot)                                                                                                  \
            gl.slot = reinterpret_cast<decltype(gl.slot)::Proc>(LookupProvided(glName, provided));                     \
    } while (0)

    const bool es = level >= 1 && level <= 4;
    // 1. Per-target blending.
    if (QueryExtension("GL_ARB_draw_buffers_blend"))
    {
        GLES_FILL(glBlendFuncSeparatei, "glBlendFuncSeparateiARB", true);
        GLES_FILL(glBlendEquationi, "glBlendEquationiARB", true);
        GLES_FILL(glBlendEquationSeparatei, "glBlendEquationSeparateiARB", true);
    }
    // 2. Multisampling.
    {
        const bool ext = QueryExtension("GL_EXT_multisampled_render_to_texture");
        const bool img = QueryExtension("GL_IMG_multisampled_render_to_texture");
        if (void* p = LookupProvided("glRenderbufferStorageMultisampleEXT", ext))
            gl.glRenderbufferStorageMultisample = reinterpret_cast<PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC>(p);
        GLES_FILL(glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleEXT", ext);
        GLES_FILL(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleIMG", img);
        GLES_FILL(glFramebufferTexture2DMultisample, "glFramebufferTexture2DMultisampleIMG", img);
        const bool apple = QueryExtension("GL_APPLE_framebuffer_multisample");
        GLES_FILL(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleAPPLE", apple);
        GLES_FILL(glResolveMultisampleFramebuffer, "glResolveMultisampleFramebufferAPPLE", apple);
        if (apple)
            GLES_FILL(glRenderbufferStorageMultisampleAPPLE, "glRenderbufferStorageMultisampleAPPLE", true);
        GLES_FILL(glRenderbufferStorageMultisample, "glRenderbufferStorageMultisampleNV",
                  QueryExtension("GL_NV_framebuffer_multisample"));
    }
    // 3. Debug output.
    {
        const bool khr = QueryExtension("GL_KHR_debug");
        const bool provided = khr || level >= kGLLevelGL43;
        const char* suffix = es ? "KHR" : "";
        const char* names[7] = {"glDebugMessageControl", "glDebugMessageCallback", "glDebugMessageInsert",
                                "glObjectLabel", "glGetObjectLabel", "glPushDebugGroup", "glPopDebugGroup"};
        void** slots[7] = {gl.glDebugMessageControl.Address(),
                           gl.glDebugMessageCallback.Address(),
                           gl.glDebugMessageInsert.Address(),
                           gl.glObjectLabel.Address(),
                           gl.glGetObjectLabel.Address(),
                           gl.glPushDebugGroup.Address(),
                           gl.glPopDebugGroup.Address()};
        for (int i = 0; i < 7; ++i)
        {
            char name[64];
            std::snprintf(name, sizeof(name), "%s%s", names[i], suffix);
            if (!*slots[i])
                *slots[i] = LookupProvided(name, es ? khr : provided);
        }
    }
    // 4. Markers and labels.
    {
        const bool marker = QueryExtension("GL_EXT_debug_marker");
        const bool label = QueryExtension("GL_EXT_debug_label");
        GLES_FILL(glPushGroupMarker, "glPushGroupMarkerEXT", marker);
        GLES_FILL(glPopGroupMarker, "glPopGroupMarkerEXT", marker);
        GLES_FILL(glLabelObject, "glLabelObjectEXT", label);
        GLES_FILL(glGetObjectLabelEXT, "glGetObjectLabelEXT", label);
    }
    // 5. Queries.
    {
        const bool occlusion = QueryExtension("GL_EXT_occlusion_query_boolean");
        const bool timer = QueryExtension("GL_EXT_disjoint_timer_query");
        GLES_FILL(glGenQueries, "glGenQueriesEXT", occlusion || timer);
        GLES_FILL(glDeleteQueries, "glDeleteQueriesEXT", occlusion || timer);
        GLES_FILL(glBeginQuery, "glBeginQueryEXT", occlusion || timer);
        GLES_FILL(glEndQuery, "glEndQueryEXT", occlusion || timer);
        GLES_FILL(glGetQueryObjectui64v, "glGetQueryObjectui64vEXT", timer);
        GLES_FILL(glGetQueryObjectui64v, "glGetQueryObjectui64vNV", QueryExtension("GL_NV_timer_query"));
    }
    // 6. Buffer textures.
    if (level == 3 || level == 4)
        GLES_FILL(glTexBuffer, "glTexBufferEXT", QueryExtension("GL_EXT_texture_buffer"));
    else if (level >= 10)
        GLES_FILL(glTexBuffer, "glTexBuffer", true);
    // 7. Texture views.
    {
        const char* name = nullptr;
        if (level >= 10 || QueryExtension("GL_ARB_texture_view"))
            name = "glTextureView";
        else if (QueryExtension("GL_OES_texture_view"))
            name = "glTextureViewOES";
        else if (QueryExtension("GL_EXT_texture_view"))
            name = "glTextureViewEXT";
        if (name)
            GLES_FILL(glTextureView, name, true);
    }
    // 8-21. Extension names of core functions.
    if (QueryExtension("GL_OES_texture_3D"))
    {
        GLES_FILL(glTexImage3D, "glTexImage3DOES", true);
        GLES_FILL(glTexSubImage3D, "glTexSubImage3DOES", true);
    }
    if (QueryExtension("GL_OES_vertex_array_object"))
    {
        GLES_FILL(glBindVertexArray, "glBindVertexArrayOES", true);
        GLES_FILL(glDeleteVertexArrays, "glDeleteVertexArraysOES", true);
        GLES_FILL(glGenVertexArrays, "glGenVertexArraysOES", true);
    }
    if (QueryExtension("GL_EXT_draw_buffers"))
        GLES_FILL(glDrawBuffers, "glDrawBuffersEXT", true);
    else if (QueryExtension("GL_NV_draw_buffers"))
        GLES_FILL(glDrawBuffers, "glDrawBuffersNV", true);
    if (QueryExtension("GL_NV_read_buffer"))
        GLES_FILL(glReadBuffer, "glReadBufferNV", true);
    if (QueryExtension("GL_NV_framebuffer_blit"))
        GLES_FILL(glBlitFramebuffer, "glBlitFramebufferNV", true);
    // The library exports the API 3 name to every context, but an API 2 context answers it with
    // an error and no discard: there the slot is the extension's function or none.
    if (level == kGLLevelES20)
        gl.glInvalidateFramebuffer = nullptr;
    if (QueryExtension("GL_EXT_discard_framebuffer"))
    {
        GLES_FILL(glInvalidateFramebuffer, "glDiscardFramebufferEXT", true);
        GLES_FILL(glDiscardFramebufferEXT, "glDiscardFramebufferEXT", true);
    }
    if (QueryExtension("GL_EXT_map_buffer_range"))
    {
        GLES_FILL(glMapBufferRange, "glMapBufferRangeEXT", true);
        GLES_FILL(glFlushMappedBufferRange, "glFlushMappedBufferRangeEXT", true);
        GLES_FILL(glUnmapBuffer, "glUnmapBufferOES", QueryExtension("GL_OES_mapbuffer"));
        GLES_FILL(glUnmapBuffer, "glUnmapBufferEXT", true);
    }
    if (QueryExtension("GL_OES_get_program_binary"))
    {
        GLES_FILL(glGetProgramBinary, "glGetProgramBinaryOES", true);
        GLES_FILL(glProgramBinary, "glProgramBinaryOES", true);
    }
    if (QueryExtension("GL_OES_copy_image"))
        GLES_FILL(glCopyImageSubData, "glCopyImageSubDataOES", true);
    else if (QueryExtension("GL_EXT_copy_image"))
        GLES_FILL(glCopyImageSubData, "glCopyImageSubDataEXT", true);
    if (QueryExtension("GL_OES_tessellation_shader"))
        GLES_FILL(glPatchParameteri, "glPatchParameteriOES", true);
    else if (QueryExtension("GL_EXT_tessellation_shader"))
        GLES_FILL(glPatchParameteri, "glPatchParameteriEXT", true);
    if (QueryExtension("GL_OES_draw_elements_base_vertex"))
    {
        GLES_FILL(glDrawElementsBaseVertex, "glDrawElementsBaseVertexOES", true);
        GLES_FILL(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexOES", true);
    }
    else if (QueryExtension("GL_EXT_draw_elements_base_vertex"))
    {
        GLES_FILL(glDrawElementsBaseVertex, "glDrawElementsBaseVertexEXT", true);
        GLES_FILL(glDrawElementsInstancedBaseVertex, "glDrawElementsInstancedBaseVertexEXT", true);
    }
    if (QueryExtension("GL_ARB_sparse_texture"))
        GLES_FILL(glTexPageCommitment, "glTexPageCommitmentARB", true);
    else if (QueryExtension("GL_EXT_sparse_texture"))
        GLES_FILL(glTexPageCommitment, "glTexPageCommitmentEXT", true);
    if (QueryExtension("GL_EXT_texture_storage"))
    {
        GLES_FILL(glTexStorage2D, "glTexStorage2DEXT", true);
        GLES_FILL(glTexStorage3D, "glTexStorage3DEXT", true);
    }
    if (QueryExtension("GL_KHR_blend_equation_advanced"))
        GLES_FILL(glBlendBarrier, "glBlendBarrierKHR", true);
    else if (QueryExtension("GL_NV_blend_equation_advanced"))
        GLES_FILL(glBlendBarrier, "glBlendBarrierNV", true);
    if (level >= 2 && level <= 4 && QueryExtension("GL_OVR_multiview"))
    {
        GLES_FILL(glFramebufferTextureMultiviewOVR, "glFramebufferTextureMultiviewOVR", true);
        if (QueryExtension("GL_OVR_multiview_multisampled_render_to_texture"))
            GLES_FILL(glFramebufferTextureMultisampleMultiviewOVR, "glFramebufferTextureMultisampleMultiviewOVR", true);
    }
    if (QueryExtension("GL_ARB_direct_state_access"))
        GLES_FILL(glGetTextureParameteriv, "glGetTextureParameteriv", true);
#undef GLES_FILL
}

bool GLApiGLES::QueryExtension(const char* name) const
{
    if (!name || HasCommandLineArgument("no-extensions"))
        return false;
    if (m_Level == kGLLevelES20)
    {
        if (!gl.glGetString)
            return false;
        const char* all = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
        if (!all)
            return false;
        const size_t length = std::strlen(name);
        if (length == 0)
            return false;
        for (const char* p = std::strstr(all, name); p; p = std::strstr(p + 1, name))
        {
            const bool startOk = p == all || p[-1] == ' ';
            const bool endOk = p[length] == ' ' || p[length] == '\0';
            if (startOk && endOk)
                return true;
        }
        return false;
    }
    if (!gl.glGetIntegerv || !gl.glGetStringi)
        return false;
    GLint count = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* ext = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (ext && std::strcmp(ext, name) == 0)
            return true;
    }
    return false;
}

core::string GLApiGLES::GetExtensionString() const
{
    core::string result;
    if (m_Level == kGLLevelES20)
    {
        const char* all = gl.glGetString ? reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS)) : nullptr;
        if (all)
            result = all;
        return result;
    }
    if (!gl.glGetIntegerv || !gl.glGetStringi)
        return result;
    GLint count = 0;
    gl.glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* ext = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, GLuint(i)));
        result += " ";
        if (ext)
            result += ext;
    }
    return result;
}

const char* GLApiGLES::GetDriverString(int32_t which) const
{
    if (!gl.glGetString || which < 0 || which > 3)
        return nullptr;
    return reinterpret_cast<const char*>(gl.glGetString(GLenum(GL_VENDOR + which)));
}

void GLApiGLES::Submit(int32_t mode)
{
    if (mode == 0)
        gl.glFlush();
    else if (mode == 1)
        gl.glFinish();
}

bool GLApiGLES::SetContext(uint64_t handle)
{
    if (handle == kGLInvalidContext)
        return false;
    m_Context = handle;
    return true;
}

uint64_t GLApiGLES::GetCurrentContextHandle()
{
    const GfxPlatformFunctions& platform = GetGfxPlatformFunctions();
    void* context = platform.getCurrentEAGLContext ? platform.getCurrentEAGLContext() : nullptr;
    return context ? uint64_t(reinterpret_cast<uintptr_t>(context)) : kGLInvalidContext;
}

void GLApiGLES::Init(GraphicsCaps& caps, int32_t level)
{
    m_Context = GetCurrentContextHandle();
    glapi_detail::g_CurrentApi = this;
    m_Caps = &caps;
    caps.glLevel = level;
    LoadEntryPoints(level);
    InitGLESCaps(*this, caps, level);
    m_Level = level;
    caps.glLevel = level;
    m_Translation->Fill(caps, level);
    for (int i = 0; i < kGLMaxTextureUnits; ++i)
        m_TextureTarget[i] = GL_TEXTURE_2D;
    const GLESCapsData& g = GetGLESCapsData(caps);
    if (g.rebindArrayBufferAfterIndexBind && gl.glBindBuffer != &glapi_detail::RebindingBindBuffer)
    {
        glapi_detail::g_RealBindBuffer = gl.glBindBuffer.Unchecked();
        gl.glBindBuffer = &glapi_detail::RebindingBindBuffer;
    }
    for (uint32_t tf = 0; tf < kTextureFormatCount; ++tf)
    {
        const GfxFormat format = GetGfxFormatForTextureFormat(tf, false);
        caps.supportsTextureFormat[tf] = (caps.GetFormatCapabilities(format) & kFormatUsageSample) != 0;
    }
    for (int32_t rt = 0; rt < kRenderTextureFormatCount; ++rt)
    {
        uint32_t linear, srgb;
        gltables::LegacyRenderTextureFormat(rt, linear, srgb);
        const uint32_t usage = caps.GetFormatCapabilities(GfxFormat(linear));
        caps.supportsRenderTextureFormat[rt] = (usage & kFormatUsageRender) != 0;
        caps.supportsRandomWriteOnRenderTextureFormat[rt] = (usage & kFormatUsageRandomWrite) != 0;
    }
}

void GLApiGLES::ResetState(GLContextMapGLES* contextMap)
{
    m_Context = GetCurrentContextHandle();
    m_CacheValid = false;
    m_EnabledCaps = 0;
    // The reset disables the stencil test: the next SetStencilState must reach GL again.
    m_StencilState = nullptr;
    m_StencilApplied = false;
    const GLESCapsData& g = GetGLESCaps();
    const uint32_t shaderCaps = m_Caps ? m_Caps->shaderCaps : 0;
    const bool desktop = m_Level >= kGLLevelGL32;

    Disable(kGLCapDepthTest);
    Disable(kGLCapBlend);
    Disable(kGLCapSampleAlphaToCoverage);
    Disable(kGLCapStencilTest);
    Disable(kGLCapPolygonOffsetFill);
    Disable(kGLCapScissorTest);
    if (g.hasFramebufferSRGBControl)
        Disable(kGLCapFramebufferSRGB);
    Enable(kGLCapDither);
    if (desktop && g.hasMultiSample)
        Enable(kGLCapMultisample);
    if (desktop)
    {
        Enable(kGLCapTextureCubeMapSeamless);
        Enable(kGLCapProgramPointSize);
    }

    gl.glDepthMask(GL_FALSE);
    Enable(kGLCapDepthTest);
    gl.glDepthFunc(GL_ALWAYS);
    gl.glColorMask(1, 1, 1, 1);
    gl.glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
    gl.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    for (GLenum face : {GLenum(GL_FRONT), GLenum(GL_BACK)})
    {
        gl.glStencilFuncSeparate(face, GL_ALWAYS, 0, 0xFF);
        gl.glStencilOpSeparate(face, GL_KEEP, GL_KEEP, GL_KEEP);
    }
    gl.glStencilMask(0xFF);

    SetCulling(2);
    gl.glFrontFace(GL_CW);
    if (g.hasWireframe && gl.glPolygonMode)
    {
        m_Wireframe = false;
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    m_ClipDistances = 0;

    const int32_t units = m_Caps ? (m_Caps->maxTexUnits < kGLMaxTextureUnits ? m_Caps->maxTexUnits : kGLMaxTextureUnits) : 0;
    for (int i = 0; i < kGLMaxTextureUnits; ++i)
        m_Sampler[i] = uint32_t(-1);
    if (g.hasSamplerObjects && gl.glBindSampler)
        for (int32_t i = 0; i < units; ++i)
        {
            gl.glBindSampler(GLuint(i), 0);
            m_Sampler[i] = 0;
        }

    glapi_detail::g_RememberedArrayBuffer = 0;
    for (int i = 0; i < kGLSingleBufferSlots; ++i)
        m_BufferBinding[i] = uint32_t(-1);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (g.hasDrawIndirect)
        gl.glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    if (g.hasCopyBuffer)
    {
        gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    auto resetIndexed = [&](GLenum target, uint32_t base, int32_t count, int32_t limit) {
        if (count > limit)
            count = limit;
        for (int32_t i = 0; i < count; ++i)
        {
            m_BufferBinding[base + i] = uint32_t(-1);
            gl.glBindBufferBase(target, GLuint(i), 0);
        }
    };
    const uint32_t uboBase = kGLSingleBufferSlots;
    const uint32_t tfBase = uboBase + kGLUniformBufferSlots;
    const uint32_t ssboBase = tfBase + kGLTransformFeedbackSlots;
    const uint32_t acBase = ssboBase + kGLShaderStorageSlots;
    if (g.hasUniformBuffers)
        resetIndexed(GL_UNIFORM_BUFFER, uboBase, g.maxUniformBufferBindings, kGLUniformBufferSlots);
    m_PatchVertices = -1;
    if (g.maxTransformFeedbackBuffers > 0)
        resetIndexed(GL_TRANSFORM_FEEDBACK_BUFFER, tfBase, g.maxTransformFeedbackBuffers, kGLTransformFeedbackSlots);
    if (shaderCaps & kShaderCapsCompute)
    {
        resetIndexed(GL_SHADER_STORAGE_BUFFER, ssboBase, g.maxShaderStorageBufferBindings, kGLShaderStorageSlots);
        resetIndexed(GL_ATOMIC_COUNTER_BUFFER, acBase, g.maxAtomicCounterBufferBindings, kGLAtomicCounterSlots);
        gl.glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    }

    m_Program = 0;
    m_ProgramDrawsPatches = false;
    gl.glUseProgram(0);

    m_ActiveUnit = -1;
    for (int32_t unit = units - 1; unit >= 0; --unit)
    {
        m_TextureName[unit] = 0;
        BindTexture(uint32_t(unit), 0, GL_TEXTURE_2D);
    }

    if (m_Level >= kGLLevelES30)
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    m_Framebuffer[0] = m_Framebuffer[1] = {kGLDeletedName, kGLInvalidContext};
    const GLObjectRef defaultFramebuffer =
        contextMap && contextMap->Current() ? contextMap->CurrentDefaultFramebuffer() : GLObjectRef{0, m_Context};
    BindFramebuffer(0, defaultFramebuffer.name, defaultFramebuffer.context);
    BindFramebuffer(1, 0, m_Context);

    if (g.hasVertexArrayObjects)
    {
        const GLObjectRef vao = contextMap && contextMap->Current() ? contextMap->CurrentDefaultVertexArray()
                                                                     : m_DefaultVertexArray;
        m_VertexArray = {kGLDeletedName, kGLInvalidContext};
        BindVertexArray(vao.name, vao.context);
    }

    const int32_t attributes = g.maxVertexAttributes < kGLMaxVertexAttributes ? g.maxVertexAttributes : kGLMaxVertexAttributes;
    for (int32_t i = 0; i < attributes; ++i)
        gl.glDisableVertexAttribArray(GLuint(i));
    m_EnabledAttributes = 0;
    std::memset(m_Attribs, 0, sizeof(m_Attribs));

    m_CacheValid = true;
}

// --- State cache ---

void GLApiGLES::Enable(uint32_t capability)
{
    const uint32_t bit = 1u << capability;
    if (m_CacheValid && (m_EnabledCaps & bit))
        return;
    m_EnabledCaps |= bit;
    gl.glEnable(gltables::Capability(capability));
}

void GLApiGLES::Disable(uint32_t capability)
{
    const uint32_t bit = 1u << capability;
    if (m_CacheValid && !(m_EnabledCaps & bit))
        return;
    m_EnabledCaps &= ~bit;
    gl.glDisable(gltables::Capability(capability));
}

void GLApiGLES::UseProgram(uint32_t program, bool drawsPatches)
{
    if (m_CacheValid && m_Program == program)
    {
        m_ProgramDrawsPatches = drawsPatches;
        return;
    }
    m_Program = program;
    m_ProgramDrawsPatches = drawsPatches;
    gl.glUseProgram(program);
}

uint32_t GLApiGLES::ContextName(uint32_t name, uint64_t context) const
{
    // A name of another context must not bind an unrelated object of this one.
    return name != 0 && context != m_Context ? kGLDeletedName : name;
}

void GLApiGLES::BindFramebuffer(int32_t target, uint32_t name, uint64_t context)
{
    const int32_t index = target & 1;
    if (name == 0 && m_Framebuffer[index].name == 0)
        return;
    const GLObjectRef pair = {name, context};
    if (m_Framebuffer[index] == pair)
        return;
    const uint32_t glTarget = m_Translation->GetFramebufferTarget(index);
    const uint32_t effectiveTarget = glTarget ? glTarget : GL_FRAMEBUFFER;
    if (effectiveTarget == GL_FRAMEBUFFER)
        m_Framebuffer[0] = m_Framebuffer[1] = pair;
    else
        m_Framebuffer[index] = pair;
    gl.glBindFramebuffer(effectiveTarget, ContextName(name, context));
}

uint32_t GLApiGLES::SubstituteBufferTarget(uint32_t targetIndex) const
{
    const GLESCapsData& g = GetGLESCaps();
    if (g.isMaliQuirks || g.bufferCopyMode == 0)
        return targetIndex;
    return uint32_t(g.bufferCopyMode);
}

void GLApiGLES::SetBufferSlot(uint32_t slot, uint32_t glTarget, uint32_t name)
{
    if (m_CacheValid && m_BufferBinding[slot] == name)
        return;
    m_BufferBinding[slot] = name;
    gl.glBindBuffer(glTarget, name);
}

uint32_t GLApiGLES::BindBuffer(uint32_t name, uint32_t targetIndex)
{
    const uint32_t index = SubstituteBufferTarget(targetIndex);
    if (index >= kGLSingleBufferSlots)
    {
        // The invalid upload target of a bad usage: GL rejects it.
        gl.glBindBuffer(0xDEADDEAD, name);
        return 0xDEADDEAD;
    }
    const uint32_t target = gltables::BufferTarget(index);
    SetBufferSlot(index, target, name);
    return target;
}

void GLApiGLES::UnbindBuffer(uint32_t targetIndex)
{
    const uint32_t index = SubstituteBufferTarget(targetIndex);
    if (index >= kGLSingleBufferSlots)
        return;
    m_BufferBinding[index] = 0;
    gl.glBindBuffer(gltables::BufferTarget(index), 0);
}

void GLApiGLES::BindElementArrayBuffer(uint32_t name)
{
    if (m_CacheValid && m_BufferBinding[kGLBufferIndex] == name)
        return;
    m_BufferBinding[kGLBufferIndex] = name;
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    vertexInputDirty = true;
}

void GLApiGLES::BindIndexedBuffer(uint32_t glTarget, uint32_t slotBase, uint32_t slotCount, uint32_t index, uint32_t name)
{
    if (index >= slotCount)
        return;
    uint32_t& slot = m_BufferBinding[slotBase + index];
    if (m_CacheValid && slot == name)
        return;
    slot = name;
    gl.glBindBufferBase(glTarget, index, name);
}

void GLApiGLES::BindUniformBuffer(uint32_t index, uint32_t name)
{
    BindIndexedBuffer(GL_UNIFORM_BUFFER, kGLSingleBufferSlots, kGLUniformBufferSlots, index, name);
}
void GLApiGLES::BindTransformFeedbackBuffer(uint32_t index, uint32_t name)
{
    BindIndexedBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, kGLSingleBufferSlots + kGLUniformBufferSlots,
                      kGLTransformFeedbackSlots, index, name);
}
void GLApiGLES::BindShaderStorageBuffer(uint32_t index, uint32_t name)
{
    BindIndexedBuffer(GL_SHADER_STORAGE_BUFFER, kGLSingleBufferSlots + kGLUniformBufferSlots + kGLTransformFeedbackSlots,
                      kGLShaderStorageSlots, index, name);
}
void GLApiGLES::BindAtomicCounterBuffer(uint32_t index, uint32_t name)
{
    BindIndexedBuffer(GL_ATOMIC_COUNTER_BUFFER,
                      kGLSingleBufferSlots + kGLUniformBufferSlots + kGLTransformFeedbackSlots + kGLShaderStorageSlots,
                      kGLAtomicCounterSlots, index, name);
}

GLObjectRef GLApiGLES::GenVertexArray()
{
    GLuint name = 0;
    gl.glGenVertexArrays(1, &name);
    return {name, m_Context};
}

void GLApiGLES::BindVertexArray(uint32_t name, uint64_t context)
{
    const GLObjectRef pair = {name, context};
    if (m_CacheValid && (m_VertexArray == pair || (name == 0 && m_VertexArray.name == 0)))
        return;
    m_VertexArray = pair;
    gl.glBindVertexArray(ContextName(name, context));
}

bool GLApiGLES::IsVertexArray(uint32_t name, uint64_t context)
{
    return gl.glIsVertexArray && gl.glIsVertexArray(ContextName(name, context)) == GL_TRUE;
}

void GLApiGLES::EnableVertexArrayAttrib(uint32_t attribute, uint32_t buffer, uint32_t format, uint32_t components,
                                        uint32_t stride, uintptr_t offset)
{
    if (attribute >= kGLMaxVertexAttributes)
        return;
    const uint32_t bit = 1u << attribute;
    GLAttribRecord& record = m_Attribs[attribute];
    if (!m_CacheValid || !(m_EnabledAttributes & bit))
    {
        gl.glEnableVertexAttribArray(attribute);
        m_EnabledAttributes |= bit;
    }
    if (m_CacheValid && record.buffer == buffer && record.format == format && record.components == components &&
        record.stride == stride && record.offset == offset)
        return;
    record = {buffer, uint16_t(format), uint8_t(components), stride, offset};
    const GLVertexFormatDesc desc = m_Translation->GetVertexFormatDesc(format);
    SetBufferSlot(kGLBufferVertex, GL_ARRAY_BUFFER, buffer);
    const void* pointer = reinterpret_cast<const void*>(offset);
    if (desc.flags & kGLVertexFormatInteger)
        gl.glVertexAttribIPointer(attribute, GLint(components), desc.type, GLsizei(stride), pointer);
    else
        gl.glVertexAttribPointer(attribute, GLint(components), desc.type,
                                 (desc.flags & kGLVertexFormatNormalized) ? GL_TRUE : GL_FALSE, GLsizei(stride), pointer);
}

void GLApiGLES::DisableVertexArrayAttrib(uint32_t attribute)
{
    if (attribute >= kGLMaxVertexAttributes)
        return;
    const uint32_t bit = 1u << attribute;
    if (m_CacheValid && !(m_EnabledAttributes & bit))
        return;
    m_EnabledAttributes &= ~bit;
    gl.glDisableVertexAttribArray(attribute);
}

void GLApiGLES::SetPatchVertices(int32_t count)
{
    if (m_CacheValid && m_PatchVertices == count)
        return;
    m_PatchVertices = count;
    if (gl.glPatchParameteri)
        gl.glPatchParameteri(GL_PATCH_VERTICES, count);
}

void GLApiGLES::SetStencilState(const GfxStencilState* state, int32_t reference)
{
    if (!state)
        return;
    if (m_StencilApplied && m_StencilState == state && m_StencilReference == reference)
        return;
    m_StencilApplied = true;
    m_StencilState = state;
    m_StencilReference = reference;
    if (state->stencilEnable)
        Enable(kGLCapStencilTest);
    else
        Disable(kGLCapStencilTest);
    const GLStencilStateTranslation t = TranslateStencilState(*state);
    gl.glStencilFuncSeparate(GL_FRONT, t.frontCompare, reference, state->readMask);
    gl.glStencilOpSeparate(GL_FRONT, t.frontFail, t.frontDepthFail, t.frontPass);
    gl.glStencilFuncSeparate(GL_BACK, t.backCompare, reference, state->readMask);
    gl.glStencilOpSeparate(GL_BACK, t.backFail, t.backDepthFail, t.backPass);
    gl.glStencilMask(state->writeMask);
}

void GLApiGLES::SetPolygonMode(bool wireframe)
{
    if (!GetGLESCaps().hasWireframe || !gl.glPolygonMode)
        return;
    if (m_CacheValid && m_Wireframe == wireframe)
        return;
    m_Wireframe = wireframe;
    if (wireframe)
    {
        Enable(kGLCapPolygonOffsetLine);
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    }
    else
    {
        Disable(kGLCapPolygonOffsetLine);
        gl.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

void GLApiGLES::SetCulling(int32_t mode)
{
    if (m_CacheValid && m_CullMode == mode)
        return;
    m_CullMode = mode;
    if (mode == 0)
    {
        Disable(kGLCapCullFace);
        return;
    }
    gl.glCullFace(mode == 1 ? GL_FRONT : GL_BACK);
    Enable(kGLCapCullFace);
}

void GLApiGLES::SetClipDistances(uint32_t mask)
{
    if (!GetGLESCaps().hasClipDistance)
        return;
    if (m_CacheValid && m_ClipDistances == mask)
        return;
    // With an invalid cache every distance the engine uses (8) is sent.
    const uint32_t old = m_CacheValid ? m_ClipDistances : (~mask & 0xFFu);
    m_ClipDistances = mask;
    for (uint32_t i = 0; i < 32 && ((old | mask) >> i) != 0; ++i)
    {
        const uint32_t bit = 1u << i;
        if ((old ^ mask) & bit)
        {
            if (mask & bit)
                gl.glEnable(GL_CLIP_DISTANCE0 + i);
            else
                gl.glDisable(GL_CLIP_DISTANCE0 + i);
        }
    }
}

void GLApiGLES::ActiveTexture(uint32_t unit)
{
    if (m_CacheValid && m_ActiveUnit == int32_t(unit))
        return;
    m_ActiveUnit = int32_t(unit);
    gl.glActiveTexture(GL_TEXTURE0 + unit);
}

void GLApiGLES::BindTexture(uint32_t unit, uint32_t name, uint32_t target)
{
    if (unit >= kGLMaxTextureUnits)
        return;
    if (m_CacheValid && m_ActiveUnit == int32_t(unit))
    {
        if (m_TextureName[unit] == name)
            return;
    }
    else
    {
        gl.glActiveTexture(GL_TEXTURE0 + unit);
        m_ActiveUnit = int32_t(unit);
        if (m_CacheValid && m_TextureName[unit] == name)
            return;
    }
    gl.glBindTexture(target, name);
    m_TextureName[unit] = name;
    m_TextureTarget[unit] = target;
}

void GLApiGLES::BindTextureOnActiveUnit(uint32_t name, uint32_t target)
{
    const int32_t unit = m_ActiveUnit < 0 ? 0 : m_ActiveUnit;
    if (m_CacheValid && m_ActiveUnit >= 0 && m_TextureName[unit] == name && m_TextureTarget[unit] == target)
        return;
    m_TextureName[unit] = name;
    m_TextureTarget[unit] = target;
    gl.glBindTexture(target, name);
}

void GLApiGLES::BindSampler(uint32_t unit, uint32_t sampler)
{
    if (unit >= kGLMaxTextureUnits)
        return;
    if (m_CacheValid && m_Sampler[unit] == sampler)
        return;
    m_Sampler[unit] = sampler;
    if (gl.glBindSampler)
        gl.glBindSampler(unit, sampler);
}

void GLApiGLES::Clear(uint32_t bits, const float color[4], bool alphaOnly, int32_t stencil, float depth)
{
    if (bits == 0)
        return;
    if (alphaOnly)
        gl.glColorMask(0, 0, 0, 1);
    if (bits & GL_COLOR_BUFFER_BIT)
        gl.glClearColor(color[0], color[1], color[2], color[3]);
    if (bits & GL_DEPTH_BUFFER_BIT)
    {
        if (GetGLESCaps().hasES2Compatibility || !gl.glClearDepth)
            gl.glClearDepthf(depth);
        else
            gl.glClearDepth(depth);
    }
    if (bits & GL_STENCIL_BUFFER_BIT)
        gl.glClearStencil(stencil);
    gl.glClear(bits);
    if (alphaOnly)
        gl.glColorMask(1, 1, 1, 1);
}

uint32_t GLApiGLES::PrimitiveFor(uint32_t topology) const
{
    return m_ProgramDrawsPatches ? GL_PATCHES : gltables::Topology(topology);
}

void GLApiGLES::DrawArrays(uint32_t topology, int32_t first, int32_t count, int32_t instances)
{
    const uint32_t prim = PrimitiveFor(topology);
    const bool instancing = m_Caps && (m_Caps->shaderCaps & kShaderCapsInstancing);
    if (instances > 1 && instancing)
        gl.glDrawArraysInstanced(prim, first, count, instances);
    else
        gl.glDrawArrays(prim, first, count);
}

void GLApiGLES::DrawElements(uint32_t topology, uintptr_t indexOffset, int32_t count, int32_t baseVertex, int32_t instances)
{
    const uint32_t prim = PrimitiveFor(topology);
    const bool instancing = m_Caps && (m_Caps->shaderCaps & kShaderCapsInstancing) && instances >= 2;
    const void* offset = reinterpret_cast<const void*>(indexOffset);
    if (baseVertex != 0 && GetGLESCaps().hasBaseVertex)
    {
        if (instancing)
            gl.glDrawElementsInstancedBaseVertex(prim, count, GL_UNSIGNED_SHORT, offset, instances, baseVertex);
        else
            gl.glDrawElementsBaseVertex(prim, count, GL_UNSIGNED_SHORT, offset, baseVertex);
        return;
    }
    if (instancing)
        gl.glDrawElementsInstanced(prim, count, GL_UNSIGNED_SHORT, offset, instances);
    else
        gl.glDrawElements(prim, count, GL_UNSIGNED_SHORT, offset);
}

void GLApiGLES::DrawCapture(uint32_t topology, int32_t vertexCount)
{
    gl.glBeginTransformFeedback(gltables::Topology(topology));
    gl.glDrawArrays(PrimitiveFor(topology), 0, vertexCount);
    gl.glEndTransformFeedback();
}

void GLApiGLES::DrawArraysIndirect(uint32_t topology, uint32_t buffer, uintptr_t offset)
{
    SetBufferSlot(kGLBufferDrawIndirect, GL_DRAW_INDIRECT_BUFFER, buffer);
    gl.glDrawArraysIndirect(gltables::Topology(topology), reinterpret_cast<const void*>(offset));
}

void GLApiGLES::DrawElementsIndirect(uint32_t topology, uint32_t buffer, uintptr_t offset)
{
    SetBufferSlot(kGLBufferDrawIndirect, GL_DRAW_INDIRECT_BUFFER, buffer);
    gl.glDrawElementsIndirect(gltables::Topology(topology), GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset));
}

void GLApiGLES::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    gl.glDispatchCompute(x, y, z);
}

void GLApiGLES::DispatchIndirect(uint32_t buffer, uintptr_t offset)
{
    SetBufferSlot(kGLBufferDispatchIndirect, GL_DISPATCH_INDIRECT_BUFFER, buffer);
    gl.glDispatchComputeIndirect(GLintptr(offset));
}

int32_t GLApiGLES::GetInteger(uint32_t pname) const
{
    GLint value = 0;
    if (gl.glGetIntegerv)
        gl.glGetIntegerv(pname, &value);
    return value;
}

void GLApiGLES::SetObjectLabel(uint32_t kind, uint32_t name, const char* label)
{
    if (!GetGLESCaps().hasDebugLabel && !gl.glObjectLabel)
        return;
    const uint32_t id = m_Translation->GetLabelIdentifier(kind);
    if (gl.glObjectLabel && !GetGLESCaps().hasDebugLabel)
        gl.glObjectLabel(id, name, -1, label);
    else if (gl.glLabelObject)
        gl.glLabelObject(id, name, 0, label);
}

void GLApiGLES::GetObjectLabel(uint32_t kind, uint32_t name, int32_t bufferSize, int32_t* length, char* label)
{
    if (!GetGLESCaps().hasDebugLabel && !gl.glGetObjectLabel)
        return;
    const uint32_t id = m_Translation->GetLabelIdentifier(kind);
    if (gl.glGetObjectLabel && !GetGLESCaps().hasDebugLabel)
        gl.glGetObjectLabel(id, name, bufferSize, length, label);
    else if (gl.glGetObjectLabelEXT)
        gl.glGetObjectLabelEXT(id, name, bufferSize, length, label);
}

// --- Shaders and programs ---

uint32_t GLApiGLES::CreateShader(uint32_t stage, const char* source)
{
    const GLuint shader = gl.glCreateShader(gltables::ShaderStage(stage));
    gl.glShaderSource(shader, 1, &source, nullptr);
    gl.glCompileShader(shader);
    return shader;
}

bool GLApiGLES::CheckShader(uint32_t& shader)
{
    GLint status = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    gl.glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        char* log = static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, size_t(length) + 1));
        gl.glGetShaderInfoLog(shader, length, nullptr, log);
        log[length] = '\0';
        ConsolePrintf("%s\n", log);
        QUARN_FREE(kMemTempAlloc, log);
    }
    else
        WriteLogEntry("GLSL compilation failed, no infolog provided", 0, __FILE__, __LINE__, kLogModeError, 0);
    DeleteShader(shader);
    return false;
}

void GLApiGLES::DeleteShader(uint32_t& shader)
{
    if (shader == 0 || shader == kGLDeletedName)
        return;
    gl.glDeleteShader(shader);
    shader = kGLDeletedName;
}

uint32_t GLApiGLES::CreateProgram(uint32_t vertex, uint32_t hull, uint32_t domain, uint32_t geometry, uint32_t fragment)
{
    const GLuint program = gl.glCreateProgram();
    if (GetGLESCaps().programBinaryRetrievable && gl.glProgramParameteri)
        gl.glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    for (uint32_t shader : {vertex, hull, domain, geometry, fragment})
        if (shader != 0)
            gl.glAttachShader(program, shader);
    return program;
}

uint32_t GLApiGLES::CreateComputeProgram(uint32_t compute)
{
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, compute);
    gl.glLinkProgram(program);
    return program;
}

void GLApiGLES::LinkProgram(uint32_t program)
{
    gl.glLinkProgram(program);
}

bool GLApiGLES::CheckProgram(uint32_t& program)
{
    GLint status = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 1)
        return true;
    GLint length = 0;
    gl.glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        char* log = static_cast<char*>(QUARN_MALLOC(kMemTempAlloc, size_t(length) + 1));
        gl.glGetProgramInfoLog(program, length, nullptr, log);
        log[length] = '\0';
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, 0, "-------- GLSL link error: %s\n\n", log);
        QUARN_FREE(kMemTempAlloc, log);
    }
    else
        WriteLogEntry("-------- GLSL link failed, no info log provided.", 0, __FILE__, __LINE__, kLogModeError, 0);
    DeleteProgram(program);
    return false;
}

void GLApiGLES::DeleteProgram(uint32_t& program)
{
    if (program == 0 || program == kGLDeletedName)
        return;
    if (m_Program == program)
    {
        m_Program = 0;
        m_ProgramDrawsPatches = false;
        gl.glUseProgram(0);
    }
    gl.glDeleteProgram(program);
    program = kGLDeletedName;
}

// --- Buffer objects ---

uint32_t GLApiGLES::CreateBuffer(uint32_t targetIndex, size_t size, const void* data, uint32_t glUsage)
{
    GLuint name = 0;
    gl.glGenBuffers(1, &name);
    const uint32_t target = BindBuffer(name, targetIndex);
    gl.glBufferData(target, GLsizeiptr(size), data, glUsage);
    return name;
}

void GLApiGLES::BufferData(uint32_t name, uint32_t targetIndex, size_t size, const void* data, uint32_t glUsage)
{
    const uint32_t target = BindBuffer(name, targetIndex);
    gl.glBufferData(target, GLsizeiptr(size), data, glUsage);
    if (GetGLESCaps().unbindBuffersAfterUse)
        UnbindBuffer(targetIndex);
}

void GLApiGLES::BufferSubData(uint32_t name, uint32_t targetIndex, size_t offset, size_t size, const void* data)
{
    const uint32_t target = BindBuffer(name, targetIndex);
    gl.glBufferSubData(target, GLintptr(offset), GLsizeiptr(size), data);
    if (GetGLESCaps().unbindBuffersAfterUse)
        UnbindBuffer(targetIndex);
}

void* GLApiGLES::MapBuffer(uint32_t name, uint32_t targetIndex, size_t offset, size_t length, uint32_t access)
{
    const uint32_t target = BindBuffer(name, targetIndex);
    void* p = gl.glMapBufferRange(target, GLintptr(offset), GLsizeiptr(length), access);
    if (GetGLESCaps().unbindBuffersAfterUse)
        UnbindBuffer(targetIndex);
    return p;
}

void GLApiGLES::UnmapBuffer(uint32_t name, uint32_t targetIndex)
{
    const uint32_t target = BindBuffer(name, targetIndex);
    gl.glUnmapBuffer(target);
    if (GetGLESCaps().unbindBuffersAfterUse)
        UnbindBuffer(targetIndex);
}

void GLApiGLES::FlushBuffer(uint32_t name, uint32_t targetIndex, size_t offset, size_t length)
{
    const uint32_t target = BindBuffer(name, targetIndex);
    gl.glFlushMappedBufferRange(target, GLintptr(offset), GLsizeiptr(length));
    if (GetGLESCaps().unbindBuffersAfterUse)
        UnbindBuffer(targetIndex);
}

void GLApiGLES::CopyBufferSubData(uint32_t source, uint32_t destination, size_t sourceOffset, size_t destinationOffset,
                                  size_t size)
{
    BindBuffer(destination, kGLBufferCopyWrite);
    SetBufferSlot(kGLBufferCopyRead, GL_COPY_READ_BUFFER, source);
    const uint32_t writeTarget = gltables::BufferTarget(SubstituteBufferTarget(kGLBufferCopyWrite));
    gl.glCopyBufferSubData(GL_COPY_READ_BUFFER, writeTarget, GLintptr(sourceOffset), GLintptr(destinationOffset),
                           GLsizeiptr(size));
}

void GLApiGLES::ClearBuffer(uint32_t name, uint32_t targetIndex, size_t offset, size_t length)
{
    void* p = MapBuffer(name, targetIndex, offset, length, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (p)
        std::memset(p, 0, length);
    UnmapBuffer(name, targetIndex);
}

void GLApiGLES::DeleteBuffer(uint32_t& name)
{
    if (name == 0 || name == kGLDeletedName)
        return;
    const GLESCapsData& g = GetGLESCaps();
    const uint32_t shaderCaps = m_Caps ? m_Caps->shaderCaps : 0;
    if (m_BufferBinding[kGLBufferVertex] == name)
    {
        m_BufferBinding[kGLBufferVertex] = 0;
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (m_BufferBinding[kGLBufferIndex] == name)
    {
        m_BufferBinding[kGLBufferIndex] = 0;
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        vertexInputDirty = true;
    }
    auto unbindSingle = [&](uint32_t slot, GLenum target, bool exists) {
        if (exists && m_BufferBinding[slot] == name)
        {
            m_BufferBinding[slot] = 0;
            gl.glBindBuffer(target, 0);
        }
    };
    unbindSingle(kGLBufferCopyRead, GL_COPY_READ_BUFFER, g.hasCopyBuffer);
    unbindSingle(kGLBufferCopyWrite, GL_COPY_WRITE_BUFFER, g.hasCopyBuffer);
    unbindSingle(kGLBufferDispatchIndirect, GL_DISPATCH_INDIRECT_BUFFER, (shaderCaps & kShaderCapsCompute) != 0);
    unbindSingle(kGLBufferDrawIndirect, GL_DRAW_INDIRECT_BUFFER, g.hasDrawIndirect);
    auto unbindIndexed = [&](uint32_t base, uint32_t count, GLenum target) {
        for (uint32_t i = 0; i < count; ++i)
            if (m_BufferBinding[base + i] == name)
            {
                m_BufferBinding[base + i] = 0;
                gl.glBindBufferBase(target, i, 0);
            }
    };
    uint32_t base = kGLSingleBufferSlots;
    unbindIndexed(base, kGLUniformBufferSlots, GL_UNIFORM_BUFFER);
    base += kGLUniformBufferSlots;
    unbindIndexed(base, kGLTransformFeedbackSlots, GL_TRANSFORM_FEEDBACK_BUFFER);
    base += kGLTransformFeedbackSlots;
    unbindIndexed(base, kGLShaderStorageSlots, GL_SHADER_STORAGE_BUFFER);
    base += kGLShaderStorageSlots;
    unbindIndexed(base, kGLAtomicCounterSlots, GL_ATOMIC_COUNTER_BUFFER);
    GLuint n = name;
    gl.glDeleteBuffers(1, &n);
    name = kGLDeletedName;
}

// --- Samplers and textures ---

// --- Context map ---

GLContextMapGLES::GLContextMapGLES()
    : m_CurrentHandle(kGLInvalidContext), m_CurrentRecord(nullptr), m_MasterHandle(kGLInvalidContext), m_MasterRecord(nullptr)
{
}

GLContextMapGLES::~GLContextMapGLES()
{
    for (auto& entry : m_Records)
    {
        QUARN_DELETE(entry.second->framebuffers, kMemGfxDevice);
        QUARN_DELETE(entry.second, kMemGfxDevice);
    }
}

GLContextRecordGLES* GLContextMapGLES::Activate(GLApiGLES& api, uint64_t handle)
{
    bool haveRecord = false;
    if (handle == 1)
    {
        const uint64_t current = GLApiGLES::GetCurrentContextHandle();
        api.SetContext(current);
        if (!m_Records.empty())
        {
            m_CurrentHandle = m_MasterHandle;
            m_CurrentRecord = m_MasterRecord;
            haveRecord = true;
        }
    }
    else
        api.SetContext(handle);
    if (!haveRecord && !(handle == m_CurrentHandle && m_CurrentRecord))
    {
        auto it = m_Records.find(handle);
        if (it != m_Records.end())
        {
            m_CurrentHandle = handle;
            m_CurrentRecord = it->second;
        }
        else
        {
            const bool first = m_Records.empty();
            GLContextRecordGLES* record = QUARN_NEW(GLContextRecordGLES, kMemGfxDevice)();
            record->context = handle;
            record->api = &api;
            record->defaultFramebuffer = {0, api.GetContext()};
            record->defaultVertexArray = {0, uint64_t(-1)};
            if (api.GetGLESCaps().hasVertexArrayObjects && api.gl.glGenVertexArrays)
                record->defaultVertexArray = api.GenVertexArray();
            m_Records[handle] = record;
            m_CurrentHandle = handle;
            m_CurrentRecord = record;
            if (first)
            {
                m_MasterHandle = handle;
                m_MasterRecord = record;
            }
        }
    }
    api.ResetState(this);
    return m_CurrentRecord;
}

GLObjectRef GLContextMapGLES::CurrentDefaultVertexArray()
{
    if (!m_CurrentRecord)
        return {0, uint64_t(-1)};
    GLApiGLES& api = *m_CurrentRecord->api;
    GLObjectRef& vao = m_CurrentRecord->defaultVertexArray;
    if (api.GetGLESCaps().hasVertexArrayObjects && api.gl.glIsVertexArray && !api.IsVertexArray(vao.name, vao.context))
        vao = api.GenVertexArray();
    return vao;
}

GLObjectRef GLContextMapGLES::CurrentDefaultFramebuffer() const
{
    return m_CurrentRecord ? m_CurrentRecord->defaultFramebuffer : GLObjectRef{0, kGLInvalidContext};
}

void GLContextMapGLES::ReleaseAll()
{
    for (auto& entry : m_Records)
    {
        GLContextRecordGLES* record = entry.second;
        record->api->BindVertexArray(record->defaultVertexArray.name, record->defaultVertexArray.context);
    }
    m_CurrentHandle = 0;
    m_CurrentRecord = nullptr;
}

// --- Errors ---

void LogGLError(const char* prefix, const char* text, const char* file, int32_t line)
{
    if (prefix)
        WriteLogEntryFormat(0, file, line, glapi_detail::kLogModeGLError, 0, "%s: %s", prefix, text);
    else
        WriteLogEntry(text, 0, file, line, glapi_detail::kLogModeGLError, 0);
}

bool CheckGLError(GLApiGLES& api, const char* prefix, const char* file, int32_t line)
{
    if (!api.gl.glGetError)
        return true;
    bool clean = true;
    int32_t logged = 0;
    for (;;)
    {
        const GLenum error = api.gl.glGetError();
        if (error == GL_NO_ERROR)
            return clean;
        clean = false;
        const char* text = "Unknown error";
        switch (error)
        {
        case 1280: text = "GL_INVALID_ENUM: enum argument out of range"; break;
        case 1281: text = "GL_INVALID_VALUE: Numeric argument out of range"; break;
        case 1282: text = "GL_INVALID_OPERATION: Operation illegal in current state"; break;
        case 1283: text = "GL_STACK_OVERFLOW_KHR: OpenGL stack overflow"; break;
        case 1284: text = "GL_STACK_UNDERFLOW_KHR: OpenGL stack underflow"; break;
        case 1285: text = "GL_OUT_OF_MEMORY: Not enough memory left to execute command"; break;
        case 1286: text = "GL_INVALID_FRAMEBUFFER_OPERATION: Framebuffer is not complete or incompatible with command"; break;
        default: break;
        }
        LogGLError(prefix, text, file, line);
        if (++logged == 11)
        {
            ConsolePrintf("GLES: error count exceeds %i, stop reporting errors\n", 10);
            return false;
        }
    }
}

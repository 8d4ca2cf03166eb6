#pragma once
// The entry-point table of the GL call layer: one slot per GL function, named after its
// OpenGL ES name (the desktop name of the same function shares the slot). Slots are typed from
// the ES 3.2 prototypes; the desktop-only and extension ones carry their own types. Included
// only by the OpenGL ES back end.
#include <pthread.h>

#include <atomic>
#include <cstddef>

#include "engine/graphics/device/opengles/GLIncludesGLES.h"

// The GL context has one owner thread (set by the device that makes, takes or destroys it;
// none while no device holds it). Every call through an entry-point slot compares the calling
// thread with it: a call from another thread is reported (GLCallOwnerReport) with the GL
// function, the slot's call site and a short backtrace of the callers above it. What does not
// go through a slot is not seen here: a raw ::gl call or a GL name looked up (the layering check
// refuses a GL symbol outside platform/pal and platform/gvr, whose own contexts their READMEs give
// an owner, and a lookup of a GL name outside them and this folder) and a slot's pointer taken
// with Unchecked() (for a layer wrapper that a checked slot calls).
namespace glcall_detail
{
// pthread_t of the owner; 0: no owner, nothing is checked; 1: the owner thread ended, every call
// is reported (a later thread may get its pthread_t).
extern std::atomic<unsigned long> g_ContextOwner;
// The call site comes from the compilers' __builtin_FILE / __builtin_LINE (as default
// arguments they name the caller's line): the fuzz build's clang has no std::source_location.
[[gnu::cold, gnu::noinline]] void ReportWrongThreadCall(const void* proc, const char* file, unsigned line);

inline void CheckCallThread(const void* proc, const char* file, unsigned line)
{
    const unsigned long owner = g_ContextOwner.load(std::memory_order_acquire);
    if (owner != 0 && owner != static_cast<unsigned long>(pthread_self())) [[unlikely]]
        ReportWrongThreadCall(proc, file, line);
}
} // namespace glcall_detail

// One slot: the driver's function, called through a thread check. Holds only the pointer
// (trivial, so the table is cleared and copied as plain memory); compares with and is assigned
// from plain function pointers, so tests may put counting wrappers in a slot.
template <typename P>
struct GLEntryPoint;
template <typename R, typename... A>
struct GLEntryPoint<R(GL_APIENTRYP)(A...)>
{
    using Proc = R(GL_APIENTRYP)(A...);

    GLEntryPoint() = default;
    constexpr GLEntryPoint(Proc p) : proc(p) {}
    GLEntryPoint& operator=(Proc p)
    {
        proc = p;
        return *this;
    }
    explicit operator bool() const { return proc != nullptr; }
    bool operator==(Proc p) const { return proc == p; }
    R operator()(A... a, const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) const
    {
        glcall_detail::CheckCallThread(reinterpret_cast<const void*>(proc), file, line);
        return proc(a...);
    }
    // The driver's function without the check: only for a wrapper put in a checked slot (the
    // check ran when the slot called it) and for filling the slot by address.
    Proc Unchecked() const { return proc; }
    void** Address() { return reinterpret_cast<void**>(&proc); }

private:
    Proc proc;
};

typedef void(GL_APIENTRYP GLDrawBufferProc)(GLenum);
typedef void(GL_APIENTRYP GLClearDepthProc)(double);
typedef void(GL_APIENTRYP GLGetTextureParameterivProc)(GLuint, GLenum, GLint*);
typedef void(GL_APIENTRYP GLGetTextureLevelParameterivProc)(GLuint, GLint, GLenum, GLint*);

// Phase-1 names: looked up unconditionally.
#define GLES_CORE_ENTRY_POINTS(X) \
    X(glActiveTexture, decltype(&::glActiveTexture)) \
    X(glAttachShader, decltype(&::glAttachShader)) \
    X(glBindAttribLocation, decltype(&::glBindAttribLocation)) \
    X(glBindBuffer, decltype(&::glBindBuffer)) \
    X(glBindFramebuffer, decltype(&::glBindFramebuffer)) \
    X(glBindRenderbuffer, decltype(&::glBindRenderbuffer)) \
    X(glBindTexture, decltype(&::glBindTexture)) \
    X(glBlendEquation, decltype(&::glBlendEquation)) \
    X(glBlendEquationSeparate, decltype(&::glBlendEquationSeparate)) \
    X(glBlendFuncSeparate, decltype(&::glBlendFuncSeparate)) \
    X(glBufferData, decltype(&::glBufferData)) \
    X(glBufferSubData, decltype(&::glBufferSubData)) \
    X(glCheckFramebufferStatus, decltype(&::glCheckFramebufferStatus)) \
    X(glClear, decltype(&::glClear)) \
    X(glClearColor, decltype(&::glClearColor)) \
    X(glClearDepthf, decltype(&::glClearDepthf)) \
    X(glClearStencil, decltype(&::glClearStencil)) \
    X(glColorMask, decltype(&::glColorMask)) \
    X(glCompileShader, decltype(&::glCompileShader)) \
    X(glCompressedTexImage2D, decltype(&::glCompressedTexImage2D)) \
    X(glCompressedTexSubImage2D, decltype(&::glCompressedTexSubImage2D)) \
    X(glCopyTexImage2D, decltype(&::glCopyTexImage2D)) \
    X(glCopyTexSubImage2D, decltype(&::glCopyTexSubImage2D)) \
    X(glCreateProgram, decltype(&::glCreateProgram)) \
    X(glCreateShader, decltype(&::glCreateShader)) \
    X(glCullFace, decltype(&::glCullFace)) \
    X(glDeleteBuffers, decltype(&::glDeleteBuffers)) \
    X(glDeleteFramebuffers, decltype(&::glDeleteFramebuffers)) \
    X(glDeleteProgram, decltype(&::glDeleteProgram)) \
    X(glDeleteRenderbuffers, decltype(&::glDeleteRenderbuffers)) \
    X(glDeleteShader, decltype(&::glDeleteShader)) \
    X(glDeleteTextures, decltype(&::glDeleteTextures)) \
    X(glDepthFunc, decltype(&::glDepthFunc)) \
    X(glDepthMask, decltype(&::glDepthMask)) \
    X(glDisable, decltype(&::glDisable)) \
    X(glDisableVertexAttribArray, decltype(&::glDisableVertexAttribArray)) \
    X(glDrawArrays, decltype(&::glDrawArrays)) \
    X(glDrawElements, decltype(&::glDrawElements)) \
    X(glIsEnabled, decltype(&::glIsEnabled)) \
    X(glEnable, decltype(&::glEnable)) \
    X(glEnableVertexAttribArray, decltype(&::glEnableVertexAttribArray)) \
    X(glFinish, decltype(&::glFinish)) \
    X(glFlush, decltype(&::glFlush)) \
    X(glFramebufferRenderbuffer, decltype(&::glFramebufferRenderbuffer)) \
    X(glGetRenderbufferParameteriv, decltype(&::glGetRenderbufferParameteriv)) \
    X(glFramebufferTexture2D, decltype(&::glFramebufferTexture2D)) \
    X(glFramebufferTexture3D, PFNGLFRAMEBUFFERTEXTURE3DOESPROC) \
    X(glFrontFace, decltype(&::glFrontFace)) \
    X(glGenBuffers, decltype(&::glGenBuffers)) \
    X(glGenerateMipmap, decltype(&::glGenerateMipmap)) \
    X(glGenFramebuffers, decltype(&::glGenFramebuffers)) \
    X(glGenRenderbuffers, decltype(&::glGenRenderbuffers)) \
    X(glGenTextures, decltype(&::glGenTextures)) \
    X(glGetActiveAttrib, decltype(&::glGetActiveAttrib)) \
    X(glGetActiveUniform, decltype(&::glGetActiveUniform)) \
    X(glGetAttribLocation, decltype(&::glGetAttribLocation)) \
    X(glGetError, decltype(&::glGetError)) \
    X(glGetFramebufferAttachmentParameteriv, decltype(&::glGetFramebufferAttachmentParameteriv)) \
    X(glGetIntegerv, decltype(&::glGetIntegerv)) \
    X(glGetProgramiv, decltype(&::glGetProgramiv)) \
    X(glGetProgramInfoLog, decltype(&::glGetProgramInfoLog)) \
    X(glValidateProgram, decltype(&::glValidateProgram)) \
    X(glGetShaderiv, decltype(&::glGetShaderiv)) \
    X(glGetShaderSource, decltype(&::glGetShaderSource)) \
    X(glGetShaderInfoLog, decltype(&::glGetShaderInfoLog)) \
    X(glGetShaderPrecisionFormat, decltype(&::glGetShaderPrecisionFormat)) \
    X(glGetString, decltype(&::glGetString)) \
    X(glGetTexParameteriv, decltype(&::glGetTexParameteriv)) \
    X(glGetUniformiv, decltype(&::glGetUniformiv)) \
    X(glGetUniformLocation, decltype(&::glGetUniformLocation)) \
    X(glGetVertexAttribiv, decltype(&::glGetVertexAttribiv)) \
    X(glLinkProgram, decltype(&::glLinkProgram)) \
    X(glPixelStorei, decltype(&::glPixelStorei)) \
    X(glPolygonOffset, decltype(&::glPolygonOffset)) \
    X(glReadPixels, decltype(&::glReadPixels)) \
    X(glRenderbufferStorage, decltype(&::glRenderbufferStorage)) \
    X(glScissor, decltype(&::glScissor)) \
    X(glShaderSource, decltype(&::glShaderSource)) \
    X(glStencilFuncSeparate, decltype(&::glStencilFuncSeparate)) \
    X(glStencilMask, decltype(&::glStencilMask)) \
    X(glStencilOpSeparate, decltype(&::glStencilOpSeparate)) \
    X(glTexImage2D, decltype(&::glTexImage2D)) \
    X(glTexParameterf, decltype(&::glTexParameterf)) \
    X(glTexParameteri, decltype(&::glTexParameteri)) \
    X(glTexParameteriv, decltype(&::glTexParameteriv)) \
    X(glTexSubImage2D, decltype(&::glTexSubImage2D)) \
    X(glUniform1fv, decltype(&::glUniform1fv)) \
    X(glUniform1i, decltype(&::glUniform1i)) \
    X(glUniform1iv, decltype(&::glUniform1iv)) \
    X(glUniform1uiv, decltype(&::glUniform1uiv)) \
    X(glUniform2fv, decltype(&::glUniform2fv)) \
    X(glUniform2iv, decltype(&::glUniform2iv)) \
    X(glUniform2uiv, decltype(&::glUniform2uiv)) \
    X(glUniform3fv, decltype(&::glUniform3fv)) \
    X(glUniform3iv, decltype(&::glUniform3iv)) \
    X(glUniform3uiv, decltype(&::glUniform3uiv)) \
    X(glUniform4fv, decltype(&::glUniform4fv)) \
    X(glUniform4iv, decltype(&::glUniform4iv)) \
    X(glUniform4uiv, decltype(&::glUniform4uiv)) \
    X(glUniformMatrix3fv, decltype(&::glUniformMatrix3fv)) \
    X(glUniformMatrix4fv, decltype(&::glUniformMatrix4fv)) \
    X(glUseProgram, decltype(&::glUseProgram)) \
    X(glVertexAttrib4f, decltype(&::glVertexAttrib4f)) \
    X(glVertexAttribPointer, decltype(&::glVertexAttribPointer)) \
    X(glViewport, decltype(&::glViewport)) \
    X(glGenQueries, decltype(&::glGenQueries)) \
    X(glDeleteQueries, decltype(&::glDeleteQueries)) \
    X(glBeginQuery, decltype(&::glBeginQuery)) \
    X(glEndQuery, decltype(&::glEndQuery)) \
    X(glBindVertexArray, decltype(&::glBindVertexArray)) \
    X(glIsVertexArray, decltype(&::glIsVertexArray)) \
    X(glDeleteVertexArrays, decltype(&::glDeleteVertexArrays)) \
    X(glGenVertexArrays, decltype(&::glGenVertexArrays)) \
    X(glBeginTransformFeedback, decltype(&::glBeginTransformFeedback)) \
    X(glEndTransformFeedback, decltype(&::glEndTransformFeedback)) \
    X(glTransformFeedbackVaryings, decltype(&::glTransformFeedbackVaryings)) \
    X(glBindTransformFeedback, decltype(&::glBindTransformFeedback)) \
    X(glDeleteTransformFeedbacks, decltype(&::glDeleteTransformFeedbacks)) \
    X(glGenTransformFeedbacks, decltype(&::glGenTransformFeedbacks)) \
    X(glTexImage3D, decltype(&::glTexImage3D)) \
    X(glTexSubImage3D, decltype(&::glTexSubImage3D)) \
    X(glCompressedTexSubImage3D, decltype(&::glCompressedTexSubImage3D)) \
    X(glTexStorage2D, decltype(&::glTexStorage2D)) \
    X(glTexStorage3D, decltype(&::glTexStorage3D)) \
    X(glBlitFramebuffer, decltype(&::glBlitFramebuffer)) \
    X(glRenderbufferStorageMultisample, decltype(&::glRenderbufferStorageMultisample)) \
    X(glGetStringi, decltype(&::glGetStringi)) \
    X(glGetIntegeri_v, decltype(&::glGetIntegeri_v)) \
    X(glMapBufferRange, decltype(&::glMapBufferRange)) \
    X(glUnmapBuffer, decltype(&::glUnmapBuffer)) \
    X(glFlushMappedBufferRange, decltype(&::glFlushMappedBufferRange)) \
    X(glInvalidateFramebuffer, decltype(&::glInvalidateFramebuffer)) \
    X(glDrawArraysInstanced, decltype(&::glDrawArraysInstanced)) \
    X(glDrawElementsInstanced, decltype(&::glDrawElementsInstanced)) \
    X(glCopyBufferSubData, decltype(&::glCopyBufferSubData)) \
    X(glDrawBuffers, decltype(&::glDrawBuffers)) \
    X(glReadBuffer, decltype(&::glReadBuffer)) \
    X(glFramebufferTextureLayer, decltype(&::glFramebufferTextureLayer)) \
    X(glFramebufferTexture, decltype(&::glFramebufferTexture)) \
    X(glBindBufferBase, decltype(&::glBindBufferBase)) \
    X(glGetActiveUniformsiv, decltype(&::glGetActiveUniformsiv)) \
    X(glGetUniformBlockIndex, decltype(&::glGetUniformBlockIndex)) \
    X(glGetActiveUniformBlockiv, decltype(&::glGetActiveUniformBlockiv)) \
    X(glGetActiveUniformBlockName, decltype(&::glGetActiveUniformBlockName)) \
    X(glUniformBlockBinding, decltype(&::glUniformBlockBinding)) \
    X(glVertexAttribIPointer, decltype(&::glVertexAttribIPointer)) \
    X(glGetProgramBinary, decltype(&::glGetProgramBinary)) \
    X(glProgramBinary, decltype(&::glProgramBinary)) \
    X(glProgramParameteri, decltype(&::glProgramParameteri)) \
    X(glGenSamplers, decltype(&::glGenSamplers)) \
    X(glDeleteSamplers, decltype(&::glDeleteSamplers)) \
    X(glBindSampler, decltype(&::glBindSampler)) \
    X(glSamplerParameteri, decltype(&::glSamplerParameteri)) \
    X(glGetInternalformativ, decltype(&::glGetInternalformativ)) \
    X(glFenceSync, decltype(&::glFenceSync)) \
    X(glClientWaitSync, decltype(&::glClientWaitSync)) \
    X(glDeleteSync, decltype(&::glDeleteSync)) \
    X(glProgramUniform1fv, decltype(&::glProgramUniform1fv)) \
    X(glProgramUniform1iv, decltype(&::glProgramUniform1iv)) \
    X(glProgramUniform2fv, decltype(&::glProgramUniform2fv)) \
    X(glProgramUniform2iv, decltype(&::glProgramUniform2iv)) \
    X(glProgramUniform3fv, decltype(&::glProgramUniform3fv)) \
    X(glProgramUniform3iv, decltype(&::glProgramUniform3iv)) \
    X(glProgramUniform4fv, decltype(&::glProgramUniform4fv)) \
    X(glProgramUniform4iv, decltype(&::glProgramUniform4iv)) \
    X(glProgramUniformMatrix2fv, decltype(&::glProgramUniformMatrix2fv)) \
    X(glProgramUniformMatrix3fv, decltype(&::glProgramUniformMatrix3fv)) \
    X(glProgramUniformMatrix4fv, decltype(&::glProgramUniformMatrix4fv)) \
    X(glProgramUniformMatrix2x3fv, decltype(&::glProgramUniformMatrix2x3fv)) \
    X(glProgramUniformMatrix3x2fv, decltype(&::glProgramUniformMatrix3x2fv)) \
    X(glProgramUniformMatrix2x4fv, decltype(&::glProgramUniformMatrix2x4fv)) \
    X(glProgramUniformMatrix4x2fv, decltype(&::glProgramUniformMatrix4x2fv)) \
    X(glProgramUniformMatrix3x4fv, decltype(&::glProgramUniformMatrix3x4fv)) \
    X(glProgramUniformMatrix4x3fv, decltype(&::glProgramUniformMatrix4x3fv)) \
    X(glProgramUniform1uiv, decltype(&::glProgramUniform1uiv)) \
    X(glProgramUniform2uiv, decltype(&::glProgramUniform2uiv)) \
    X(glProgramUniform3uiv, decltype(&::glProgramUniform3uiv)) \
    X(glProgramUniform4uiv, decltype(&::glProgramUniform4uiv)) \
    X(glBindImageTexture, decltype(&::glBindImageTexture)) \
    X(glDispatchCompute, decltype(&::glDispatchCompute)) \
    X(glDispatchComputeIndirect, decltype(&::glDispatchComputeIndirect)) \
    X(glGetProgramInterfaceiv, decltype(&::glGetProgramInterfaceiv)) \
    X(glGetProgramResourceName, decltype(&::glGetProgramResourceName)) \
    X(glGetProgramResourceiv, decltype(&::glGetProgramResourceiv)) \
    X(glDrawArraysIndirect, decltype(&::glDrawArraysIndirect)) \
    X(glDrawElementsIndirect, decltype(&::glDrawElementsIndirect)) \
    X(glMemoryBarrier, decltype(&::glMemoryBarrier)) \
    X(glPatchParameteri, decltype(&::glPatchParameteri)) \
    X(glCopyImageSubData, decltype(&::glCopyImageSubData)) \
    X(glGetQueryObjectui64v, PFNGLGETQUERYOBJECTUI64VEXTPROC) \
    X(glDrawBuffer, GLDrawBufferProc) \
    X(glPolygonMode, PFNGLPOLYGONMODENVPROC) \
    X(glClearDepth, GLClearDepthProc) \
    X(glDrawElementsBaseVertex, decltype(&::glDrawElementsBaseVertex)) \
    X(glDrawElementsInstancedBaseVertex, decltype(&::glDrawElementsInstancedBaseVertex)) \
    X(glBlendFuncSeparatei, decltype(&::glBlendFuncSeparatei)) \
    X(glBlendEquationi, decltype(&::glBlendEquationi)) \
    X(glBlendEquationSeparatei, decltype(&::glBlendEquationSeparatei)) \
    X(glColorMaski, decltype(&::glColorMaski)) \
    X(glGetTextureParameteriv, GLGetTextureParameterivProc) \
    X(glGetTextureLevelParameteriv, GLGetTextureLevelParameterivProc)

// Slots filled only by the fallbacks of the second phase. The two named with their extension's
// suffix are the API 2 display surfaces' own (storage resolved by the APPLE call, discard of an
// API 2 context): filled only when the context lists the extension, never by a core function.
#define GLES_EXTRA_ENTRY_POINTS(X) \
    X(glFramebufferTexture2DMultisample, PFNGLFRAMEBUFFERTEXTURE2DMULTISAMPLEEXTPROC) \
    X(glResolveMultisampleFramebuffer, PFNGLRESOLVEMULTISAMPLEFRAMEBUFFERAPPLEPROC) \
    X(glRenderbufferStorageMultisampleAPPLE, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEAPPLEPROC) \
    X(glDiscardFramebufferEXT, PFNGLDISCARDFRAMEBUFFEREXTPROC) \
    X(glDebugMessageControl, decltype(&::glDebugMessageControl)) \
    X(glDebugMessageCallback, decltype(&::glDebugMessageCallback)) \
    X(glDebugMessageInsert, decltype(&::glDebugMessageInsert)) \
    X(glObjectLabel, decltype(&::glObjectLabel)) \
    X(glGetObjectLabel, decltype(&::glGetObjectLabel)) \
    X(glPushDebugGroup, decltype(&::glPushDebugGroup)) \
    X(glPopDebugGroup, decltype(&::glPopDebugGroup)) \
    X(glPushGroupMarker, PFNGLPUSHGROUPMARKEREXTPROC) \
    X(glPopGroupMarker, PFNGLPOPGROUPMARKEREXTPROC) \
    X(glLabelObject, PFNGLLABELOBJECTEXTPROC) \
    X(glGetObjectLabelEXT, PFNGLGETOBJECTLABELEXTPROC) \
    X(glTexBuffer, decltype(&::glTexBuffer)) \
    X(glTextureView, PFNGLTEXTUREVIEWEXTPROC) \
    X(glTexPageCommitment, PFNGLTEXPAGECOMMITMENTEXTPROC) \
    X(glBlendBarrier, decltype(&::glBlendBarrier)) \
    X(glFramebufferTextureMultiviewOVR, PFNGLFRAMEBUFFERTEXTUREMULTIVIEWOVRPROC) \
    X(glFramebufferTextureMultisampleMultiviewOVR, PFNGLFRAMEBUFFERTEXTUREMULTISAMPLEMULTIVIEWOVRPROC)

struct GLEntryPointsGLES
{
#define GLES_DECLARE_SLOT(name, type) GLEntryPoint<type> name;
    GLES_CORE_ENTRY_POINTS(GLES_DECLARE_SLOT)
    GLES_EXTRA_ENTRY_POINTS(GLES_DECLARE_SLOT)
#undef GLES_DECLARE_SLOT
};

// The owner of the GL context: the calling thread (Set), or none (Clear: no check until a
// device sets one again). Clear only if `thread` is still the owner.
void SetGLContextOwnerThread();
void ClearGLContextOwnerThread(pthread_t thread);
bool IsGLContextOwnerThread();

// A call through a slot on a thread other than the owner: an error in the log naming the GL
// function, its call site and the callers above it. Debug and sanitizer builds then stop
// (abort); other builds log each GL function once per thread and path of callers and go on,
// and the client tests read the log. A test's report takes the log's place (the same calls, with
// the GL function's name; null: the build's default).
// The paths reported are kept in a fixed table: once it is full, the next new path is reported
// as kGLCallOwnerTableFull (in the log, an error saying so), once, and later new paths not at all.
typedef void (*GLCallOwnerReport)(const char* glFunction);
bool GLCallOwnerCheckStops();
void SetGLCallOwnerReportForTests(GLCallOwnerReport report);
extern const char* const kGLCallOwnerTableFull;
// Empties the table of reported paths; answers how many paths it holds.
size_t ForgetGLCallOwnerPathsForTests();

// The core slots looked up by name in the process once, for callers that reach GL without the
// device's call layer (display surfaces made before the device exists). Checked as every slot.
const GLEntryPointsGLES& ProcessGL();

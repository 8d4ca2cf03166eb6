#include "platform/gvr/GvrStandIn.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/pal/PalLog.h"

namespace gvrstandin
{
using namespace gvr;

// kQuarnGvrBoundFramebuffer: the framebuffer bound when the frame is submitted.
GLuint g_TargetFramebuffer = kQuarnGvrBoundFramebuffer;

struct Viewport
{
    Rectf fov{};
    Rectf source{0.0f, 1.0f, 0.0f, 1.0f};
    int32_t buffer = 0;
    int32_t layer = 0;
};

struct ViewportList
{
    Viewport items[2];
};

struct BufferDesc
{
    Sizei size{0, 0};
    int32_t samples = 0;
    int32_t color = kColorFormatRGBA8888;
    int32_t depth = kDepthStencilFormatNone;
    int32_t layers = 1;
};

const int kImageCount = 3;

struct SwapChain;

struct Frame
{
    SwapChain* chain = nullptr;
};

struct SwapChain
{
    struct Buffer
    {
        Sizei size{0, 0};
        GLuint textures[kImageCount] = {};
        GLuint framebuffers[kImageCount] = {};
    };
    Buffer buffers[2];
    int32_t count = 0;
    int32_t image = 0;
    bool held = false;
    Frame frame;
    struct Context* context = nullptr;
    EGLContext gl = EGL_NO_CONTEXT; // where its textures and framebuffers live
};

struct Context
{
    ViewerProfile profile;
    bool paused = false;
    float yawOffset = 0.0f;
    uint64_t submitted = 0;
    GLuint program = 0;
    GLint samplerLocation = -1;
    EGLContext gl = EGL_NO_CONTEXT; // where the program lives
};

// The GL objects of a swap chain and the context's program live in the EGL context current when
// they were made, and EGL lets one thread at a time have a context current: finding it current
// is finding the calling thread its owner. A call anywhere else is refused, logged once per
// entry, and makes no GL call (they would reach another thread's context, or none).
enum GLEntry
{
    kEntryInitializeGraphics,
    kEntryDestroyContext,
    kEntryCreateSwapChain,
    kEntryDestroySwapChain,
    kEntryBindFrameBuffer,
    kEntrySubmitFrame,
    kGLEntryCount
};

bool OnOwnerThread(EGLContext owner, GLEntry entry)
{
    if (owner != EGL_NO_CONTEXT && eglGetCurrentContext() == owner)
        return true;
    static const char* const kNames[kGLEntryCount] = {"InitializeGraphics", "DestroyContext", "CreateSwapChain",
                                                      "DestroySwapChain",   "BindFrameBuffer", "SubmitFrame"};
    static std::atomic<bool> logged[kGLEntryCount];
    if (!logged[entry].exchange(true))
        pal::Log(pal::LogLevel::kError,
                 "QuarnGvr: %s on a thread where the EGL context that holds its GL objects is not current; refused",
                 kNames[entry]);
    return false;
}

Mat4f Identity()
{
    Mat4f m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

float CurrentYawDegrees(const Context& c)
{
    const std::vector<float>& script = c.profile.yawScript;
    if (script.empty())
        return 0.0f;
    return script[size_t(c.submitted % script.size())];
}

// ---- the table's entries ----

void* CreateContext(void*)
{
    Context* c = new Context();
    c->profile = LoadViewerProfile();
    return c;
}

void DestroyContext(void** context)
{
    if (context == nullptr || *context == nullptr)
        return;
    Context* c = static_cast<Context*>(*context);
    // Elsewhere the program goes with its EGL context.
    if (c->program != 0 && OnOwnerThread(c->gl, kEntryDestroyContext))
        glDeleteProgram(c->program);
    delete c;
    *context = nullptr;
}

GLuint Compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

void InitializeGraphics(void* context)
{
    Context* c = static_cast<Context*>(context);
    if (c == nullptr || c->program != 0)
        return;
    c->gl = eglGetCurrentContext();
    if (!OnOwnerThread(c->gl, kEntryInitializeGraphics))
        return;
    // GLSL ES 1.00: the device may run an OpenGL ES 2 context.
    static const char* const kVertex = "attribute vec2 a_Position;\n"
                                       "attribute vec2 a_TexCoord;\n"
                                       "varying vec2 v_TexCoord;\n"
                                       "void main() { v_TexCoord = a_TexCoord; gl_Position = vec4(a_Position, 0.0, 1.0); }\n";
    static const char* const kFragment = "precision mediump float;\n"
                                         "uniform sampler2D u_Eye;\n"
                                         "varying vec2 v_TexCoord;\n"
                                         "void main() {\n"
                                         "  if (any(lessThan(v_TexCoord, vec2(0.0))) || any(greaterThan(v_TexCoord, vec2(1.0))))\n"
                                         "    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
                                         "  else\n"
                                         "    gl_FragColor = texture2D(u_Eye, v_TexCoord);\n"
                                         "}\n";
    GLuint vertex = Compile(GL_VERTEX_SHADER, kVertex);
    GLuint fragment = Compile(GL_FRAGMENT_SHADER, kFragment);
    if (vertex == 0 || fragment == 0)
        return;
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "a_Position");
    glBindAttribLocation(program, 1, "a_TexCoord");
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        glDeleteProgram(program);
        return;
    }
    c->program = program;
    c->samplerLocation = glGetUniformLocation(program, "u_Eye");
}

void GetRecommendedViewports(void* context, void* list)
{
    Context* c = static_cast<Context*>(context);
    ViewportList* l = static_cast<ViewportList*>(list);
    if (c == nullptr || l == nullptr)
        return;
    const float* f = c->profile.fov;
    l->items[0].fov = Rectf{f[0], f[1], f[2], f[3]};
    l->items[1].fov = Rectf{f[1], f[0], f[2], f[3]};
    for (int eye = 0; eye < 2; ++eye)
    {
        l->items[eye].source = Rectf{0.0f, 1.0f, 0.0f, 1.0f};
        l->items[eye].buffer = eye;
        l->items[eye].layer = 0;
    }
}

Sizei GetMaximumRenderTargetSize(void* context)
{
    Context* c = static_cast<Context*>(context);
    return c != nullptr ? Sizei{c->profile.maxWidth, c->profile.maxHeight} : Sizei{0, 0};
}

bool IsFeatureSupported(void*, int32_t)
{
    return false; // no multiview
}

void* CreateBufferViewport(void*)
{
    return new Viewport();
}
void DestroyBufferViewport(void** viewport)
{
    if (viewport == nullptr)
        return;
    delete static_cast<Viewport*>(*viewport);
    *viewport = nullptr;
}
Rectf GetViewportSourceRect(const void* viewport)
{
    return viewport != nullptr ? static_cast<const Viewport*>(viewport)->source : Rectf{0, 0, 0, 0};
}
void SetViewportSourceRect(void* viewport, Rectf rect)
{
    if (viewport != nullptr)
        static_cast<Viewport*>(viewport)->source = rect;
}
Rectf GetViewportSourceFov(const void* viewport)
{
    return viewport != nullptr ? static_cast<const Viewport*>(viewport)->fov : Rectf{0, 0, 0, 0};
}
void SetViewportSourceBuffer(void* viewport, int32_t buffer)
{
    if (viewport != nullptr)
        static_cast<Viewport*>(viewport)->buffer = buffer;
}
void SetViewportSourceLayer(void* viewport, int32_t layer)
{
    if (viewport != nullptr)
        static_cast<Viewport*>(viewport)->layer = layer;
}
void* CreateViewportList(void*)
{
    return new ViewportList();
}
void DestroyViewportList(void** list)
{
    if (list == nullptr)
        return;
    delete static_cast<ViewportList*>(*list);
    *list = nullptr;
}
void GetViewportListItem(const void* list, size_t index, void* viewport)
{
    if (list != nullptr && viewport != nullptr && index < 2)
        *static_cast<Viewport*>(viewport) = static_cast<const ViewportList*>(list)->items[index];
}
void SetViewportListItem(void* list, size_t index, const void* viewport)
{
    if (list != nullptr && viewport != nullptr && index < 2)
        static_cast<ViewportList*>(list)->items[index] = *static_cast<const Viewport*>(viewport);
}
void* CreateBufferDesc(void*)
{
    return new BufferDesc();
}
void DestroyBufferDesc(void** desc)
{
    if (desc == nullptr)
        return;
    delete static_cast<BufferDesc*>(*desc);
    *desc = nullptr;
}
void SetBufferDescSize(void* desc, Sizei size)
{
    if (desc != nullptr)
        static_cast<BufferDesc*>(desc)->size = size;
}
void SetBufferDescSamples(void* desc, int32_t value)
{
    if (desc != nullptr)
        static_cast<BufferDesc*>(desc)->samples = value;
}
void SetBufferDescColorFormat(void* desc, int32_t value)
{
    if (desc != nullptr)
        static_cast<BufferDesc*>(desc)->color = value;
}
void SetBufferDescDepthStencilFormat(void* desc, int32_t value)
{
    if (desc != nullptr)
        static_cast<BufferDesc*>(desc)->depth = value;
}
void SetBufferDescMultiviewLayers(void* desc, int32_t value)
{
    if (desc != nullptr)
        static_cast<BufferDesc*>(desc)->layers = value;
}

void DestroySwapChain(void** swapChain)
{
    if (swapChain == nullptr || *swapChain == nullptr)
        return;
    SwapChain* chain = static_cast<SwapChain*>(*swapChain);
    // Elsewhere the names go with their EGL context.
    for (int32_t b = 0; b < chain->count && OnOwnerThread(chain->gl, kEntryDestroySwapChain); ++b)
    {
        glDeleteFramebuffers(kImageCount, chain->buffers[b].framebuffers);
        glDeleteTextures(kImageCount, chain->buffers[b].textures);
    }
    delete chain;
    *swapChain = nullptr;
}

// Three images per buffer: each a texture (the colour) attached to a framebuffer of its own.
void* CreateSwapChain(void* context, const void** descs, int32_t count)
{
    if (descs == nullptr || count < 1 || count > 2)
        return nullptr;
    const EGLContext current = eglGetCurrentContext();
    if (!OnOwnerThread(current, kEntryCreateSwapChain))
        return nullptr;
    SwapChain* chain = new SwapChain();
    chain->gl = current;
    chain->context = static_cast<Context*>(context);
    chain->count = count;
    chain->frame.chain = chain;
    GLint previousFramebuffer = 0, previousTexture = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    for (int32_t b = 0; b < count; ++b)
    {
        const BufferDesc* desc = static_cast<const BufferDesc*>(descs[b]);
        SwapChain::Buffer& buffer = chain->buffers[b];
        buffer.size = desc != nullptr ? desc->size : Sizei{0, 0};
        const bool rgb565 = desc != nullptr && desc->color == kColorFormatRGB565;
        glGenTextures(kImageCount, buffer.textures);
        glGenFramebuffers(kImageCount, buffer.framebuffers);
        for (int i = 0; i < kImageCount; ++i)
        {
            glBindTexture(GL_TEXTURE_2D, buffer.textures[i]);
            // Unsized formats: valid in OpenGL ES 2 and 3 alike.
            glTexImage2D(GL_TEXTURE_2D, 0, rgb565 ? GL_RGB : GL_RGBA, buffer.size.width, buffer.size.height, 0,
                         rgb565 ? GL_RGB : GL_RGBA, rgb565 ? GL_UNSIGNED_SHORT_5_6_5 : GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffers[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.textures[i], 0);
        }
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    return chain;
}

void* AcquireFrame(void* swapChain)
{
    SwapChain* chain = static_cast<SwapChain*>(swapChain);
    if (chain == nullptr || chain->held)
        return nullptr;
    chain->held = true;
    return &chain->frame;
}

void BindFrameBuffer(void* frame, int32_t index)
{
    Frame* f = static_cast<Frame*>(frame);
    if (f == nullptr || index < 0 || index >= f->chain->count || !OnOwnerThread(f->chain->gl, kEntryBindFrameBuffer))
        return;
    const SwapChain::Buffer& buffer = f->chain->buffers[index];
    glBindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffers[f->chain->image]);
    glViewport(0, 0, buffer.size.width, buffer.size.height);
}

int32_t GetFrameFramebufferObject(const void* frame, int32_t index)
{
    const Frame* f = static_cast<const Frame*>(frame);
    if (f == nullptr || index < 0 || index >= f->chain->count)
        return 0;
    return int32_t(f->chain->buffers[index].framebuffers[f->chain->image]);
}

// Both eye halves of the target, each drawn from its source buffer through the lens
// distortion: a screen point shows the eye texture at its distorted coordinate.
void DrawEyes(Context& c, SwapChain& chain, const ViewportList* list)
{
    if (c.program == 0)
        InitializeGraphics(&c);
    if (c.program == 0)
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint previousFramebuffer = 0, previousProgram = 0;
    GLint previousVertexArray = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previousVertexArray);
    // The vertices are client arrays: the caller's vertex array object must not take them.
    glBindVertexArray(0);
    if (g_TargetFramebuffer != kQuarnGvrBoundFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, g_TargetFramebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLint targetWidth = viewport[2], targetHeight = viewport[3];
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glUseProgram(c.program);
    glUniform1i(c.samplerLocation, 0);
    glActiveTexture(GL_TEXTURE0);
    const int grid = 16;
    std::vector<float> vertices;
    vertices.reserve(size_t(grid * grid * 6 * 4));
    for (int eye = 0; eye < 2; ++eye)
    {
        const Viewport& v = list != nullptr ? list->items[eye] : Viewport();
        const int32_t source = v.buffer >= 0 && v.buffer < chain.count ? v.buffer : 0;
        vertices.clear();
        auto push = [&](int gx, int gy) {
            const float u = float(gx) / float(grid), w = float(gy) / float(grid);
            const Vec2f d = DistortPoint(c.profile, Vec2f{u, w});
            // The source rectangle selects the part of the eye buffer the eye shows.
            const float tu = v.source.left + d.x * (v.source.right - v.source.left);
            const float tv = v.source.bottom + d.y * (v.source.top - v.source.bottom);
            vertices.push_back((float(eye) + u) - 1.0f); // left half -1..0, right half 0..1
            vertices.push_back(w * 2.0f - 1.0f);
            vertices.push_back(tu);
            vertices.push_back(tv);
        };
        for (int gy = 0; gy < grid; ++gy)
            for (int gx = 0; gx < grid; ++gx)
            {
                push(gx, gy);
                push(gx + 1, gy);
                push(gx + 1, gy + 1);
                push(gx, gy);
                push(gx + 1, gy + 1);
                push(gx, gy + 1);
            }
        glBindTexture(GL_TEXTURE_2D, chain.buffers[source].textures[chain.image]);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices.data());
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), vertices.data() + 2);
        glViewport(0, 0, targetWidth, targetHeight);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 4));
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
    }
    glUseProgram(GLuint(previousProgram));
    glBindVertexArray(GLuint(previousVertexArray));
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
}

void SubmitFrame(void** frame, const void* list, Mat4f)
{
    if (frame == nullptr || *frame == nullptr)
        return;
    Frame* f = static_cast<Frame*>(*frame);
    SwapChain& chain = *f->chain;
    if (chain.context != nullptr && OnOwnerThread(chain.gl, kEntrySubmitFrame))
    {
        DrawEyes(*chain.context, chain, static_cast<const ViewportList*>(list));
        ++chain.context->submitted;
    }
    chain.image = (chain.image + 1) % kImageCount;
    chain.held = false;
    *frame = nullptr;
}

int64_t GetTimeNow()
{
    return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

Mat4f GetHeadPoseAtTime(void* context, int64_t)
{
    Context* c = static_cast<Context*>(context);
    Mat4f m = Identity();
    if (c == nullptr)
        return m;
    const float yaw = (CurrentYawDegrees(*c) - c->yawOffset) * 3.14159265f / 180.0f;
    m.m[0][0] = std::cos(yaw);
    m.m[0][2] = std::sin(yaw);
    m.m[2][0] = -std::sin(yaw);
    m.m[2][2] = std::cos(yaw);
    return m;
}

// The eyes sit above and in front of the neck's pivot: the rotation moves them.
Mat4f ApplyNeckModel(void*, Mat4f pose, float factor)
{
    const float neck[3] = {0.0f, 0.075f, -0.08f};
    for (int i = 0; i < 3; ++i)
    {
        float moved = 0.0f;
        for (int j = 0; j < 3; ++j)
            moved += pose.m[i][j] * neck[j];
        pose.m[i][3] += (moved - neck[i]) * factor;
    }
    return pose;
}

void PauseTracking(void* context)
{
    if (Context* c = static_cast<Context*>(context))
        c->paused = true;
}
void ResumeTracking(void* context)
{
    if (Context* c = static_cast<Context*>(context))
        c->paused = false;
}
void RefreshViewerProfile(void* context)
{
    if (Context* c = static_cast<Context*>(context))
        c->profile = LoadViewerProfile();
}
void RecenterTracking(void* context)
{
    if (Context* c = static_cast<Context*>(context))
        c->yawOffset = CurrentYawDegrees(*c);
}
const char* GetViewerVendor(void* context)
{
    Context* c = static_cast<Context*>(context);
    return c != nullptr ? c->profile.vendor.c_str() : nullptr;
}
const char* GetViewerModel(void* context)
{
    Context* c = static_cast<Context*>(context);
    return c != nullptr && !c->profile.model.empty() ? c->profile.model.c_str() : nullptr;
}
Mat4f GetEyeFromHeadMatrix(void* context, int32_t eye)
{
    Context* c = static_cast<Context*>(context);
    Mat4f m = Identity();
    const float half = (c != nullptr ? c->profile.interLensDistance : 0.064f) * 0.5f;
    m.m[0][3] = eye == kLeftEye ? half : -half;
    return m;
}
Vec2f ComputeDistortedPoint(void* context, int32_t, Vec2f point)
{
    Context* c = static_cast<Context*>(context);
    return c != nullptr ? DistortPoint(c->profile, point) : point;
}

template <typename F>
void Put(FunctionTable* table, TableIndex index, F function)
{
    table->entries[index] = reinterpret_cast<void*>(function);
}
} // namespace gvrstandin


extern "C" {
bool QuarnGvrLoad(gvr::FunctionTable* table)
{
    using namespace gvrstandin;
    if (table == nullptr)
        return false;
    Put(table, kCreateContext, &CreateContext);
    Put(table, kDestroyContext, &DestroyContext);
    Put(table, kInitializeGraphics, &InitializeGraphics);
    Put(table, kGetRecommendedViewports, &GetRecommendedViewports);
    Put(table, kGetMaximumRenderTargetSize, &GetMaximumRenderTargetSize);
    Put(table, kIsFeatureSupported, &IsFeatureSupported);
    Put(table, kCreateBufferViewport, &CreateBufferViewport);
    Put(table, kDestroyBufferViewport, &DestroyBufferViewport);
    Put(table, kGetViewportSourceRect, &GetViewportSourceRect);
    Put(table, kSetViewportSourceRect, &SetViewportSourceRect);
    Put(table, kGetViewportSourceFov, &GetViewportSourceFov);
    Put(table, kSetViewportSourceBuffer, &SetViewportSourceBuffer);
    Put(table, kSetViewportSourceLayer, &SetViewportSourceLayer);
    Put(table, kCreateViewportList, &CreateViewportList);
    Put(table, kDestroyViewportList, &DestroyViewportList);
    Put(table, kGetViewportListItem, &GetViewportListItem);
    Put(table, kSetViewportListItem, &SetViewportListItem);
    Put(table, kCreateBufferDesc, &CreateBufferDesc);
    Put(table, kDestroyBufferDesc, &DestroyBufferDesc);
    Put(table, kSetBufferDescSize, &SetBufferDescSize);
    Put(table, kSetBufferDescSamples, &SetBufferDescSamples);
    Put(table, kSetBufferDescColorFormat, &SetBufferDescColorFormat);
    Put(table, kSetBufferDescDepthStencilFormat, &SetBufferDescDepthStencilFormat);
    Put(table, kSetBufferDescMultiviewLayers, &SetBufferDescMultiviewLayers);
    Put(table, kCreateSwapChain, &CreateSwapChain);
    Put(table, kDestroySwapChain, &DestroySwapChain);
    Put(table, kAcquireFrame, &AcquireFrame);
    Put(table, kBindFrameBuffer, &BindFrameBuffer);
    Put(table, kGetFrameFramebufferObject, &GetFrameFramebufferObject);
    Put(table, kSubmitFrame, &SubmitFrame);
    Put(table, kGetTimeNow, &GetTimeNow);
    Put(table, kGetHeadPoseAtTime, &GetHeadPoseAtTime);
    Put(table, kApplyNeckModel, &ApplyNeckModel);
    Put(table, kPauseTracking, &PauseTracking);
    Put(table, kRefreshViewerProfile, &RefreshViewerProfile);
    Put(table, kRecenterTracking, &RecenterTracking);
    Put(table, kResumeTracking, &ResumeTracking);
    Put(table, kGetViewerVendor, &GetViewerVendor);
    Put(table, kGetViewerModel, &GetViewerModel);
    Put(table, kGetEyeFromHeadMatrix, &GetEyeFromHeadMatrix);
    Put(table, kComputeDistortedPoint, &ComputeDistortedPoint);
    return true;
}

void QuarnGvrSetTargetFramebuffer(unsigned int framebuffer)
{
    gvrstandin::g_TargetFramebuffer = framebuffer;
}
}

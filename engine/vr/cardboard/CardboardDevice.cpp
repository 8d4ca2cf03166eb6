#include "engine/vr/cardboard/CardboardDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/opengles/GLApiGLES.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/scripting/PluginInterfaces.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRSplashScreen.h"
#include "engine/vr/VRStereoRendering.h"

const char* const kVRIntegrationClassName = "QuarnVRIntegration";

namespace cardboard_detail
{
using gvr::FunctionTable;
using gvr::Mat4f;

const float kPi = 3.1415927f;
const uint32_t kDeviceIdSeed = 0x8f37154bu;
const uint32_t kDeviceIdWithoutModel = 9;
const int64_t kEarlyUpdatePrediction = 50000000;
const int64_t kRenderPrediction = 33000000;

std::map<std::string, const VRIntegrationClass*>& IntegrationClasses()
{
    static std::map<std::string, const VRIntegrationClass*> classes;
    return classes;
}

CardboardGraphicsHooks g_Graphics;

// Copied as one block into the process-wide copy the render state reads.
struct RenderSettings
{
    const FunctionTable* table = nullptr;
    void* context = nullptr;
    bool daydream = false;
    float eyeTextureScale = 1.0f;
    int32_t sampleCount = -1;
    bool use32BitDisplayBuffer = false;
    bool scaleChanged = false;
    bool multiviewRequested = false;
    Mat4f renderPose = {};
    int64_t predictedTime = 0;
};
RenderSettings g_SharedSettings;

struct RenderState
{
    const RenderSettings* settings = nullptr;
    void* viewportList = nullptr;
    void* eyeViewports[2] = {nullptr, nullptr};
    void* swapChain = nullptr;
    void* frame = nullptr;
    int32_t eyeWidth = 0;
    int32_t height = 0;
    gvr::Sizei lastSize = {0, 0};
    bool sizeChanged = false;
    int32_t imageIndex = 0;
    int32_t framebuffers[3] = {0, 0, 0};
    int32_t swapChainSamples = -1;
    bool paused = false;
    bool multiview = false;
    bool graphicsInitialized = false;
    float fov[2][4] = {};
};

struct CardboardContext
{
    float scaleOffsets[2] = {-0.3f, -0.3f};
    VRDeviceInfo* info = nullptr;
    FunctionTable table = {};
    bool sdkLoaded = false;
    void* sdk = nullptr;
    float fov[2][4] = {};
    RenderState render;
    RenderSettings settings;
    Mat4f headPose = {};
    bool daydream = false;
    bool pendingTrigger = false;
    uint32_t deviceId = 0;
};
CardboardContext* g_Context = nullptr;

template <typename F>
F Entry(const FunctionTable& table, gvr::TableIndex index)
{
    return table.Get<F>(index);
}

// Calls entry `index` when the SDK offers it, else answers `fallback`.
template <typename F, typename R, typename... A>
R CallOr(const FunctionTable& table, gvr::TableIndex index, R fallback, A... args)
{
    F f = table.Get<F>(index);
    return f != nullptr ? f(args...) : fallback;
}
template <typename F, typename... A>
void Call(const FunctionTable& table, gvr::TableIndex index, A... args)
{
    F f = table.Get<F>(index);
    if (f != nullptr)
        f(args...);
}

Mat4f Identity()
{
    Mat4f m = {};
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1.0f;
    return m;
}

Mat4f Multiply(const Mat4f& a, const Mat4f& b)
{
    Mat4f r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// The inverse of a rotation-and-translation matrix.
Mat4f InvertRigid(const Mat4f& a)
{
    Mat4f r = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[j][i];
    for (int i = 0; i < 3; ++i)
        r.m[i][3] = -(r.m[i][0] * a.m[0][3] + r.m[i][1] * a.m[1][3] + r.m[i][2] * a.m[2][3]);
    return r;
}

// The head pose the SDK reports for a moment, or the one held when its answer is no pose (a
// sensor not settled yet): a number that is not finite, or a rotation part that turns nothing
// (all zeros, a collapsed or mirrored axis: its determinant is 1 for a turn). The eyes, the nodes
// and the submitted frame would all take it on.
Mat4f PoseOr(const Mat4f& pose, const Mat4f& held)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(pose.m[i][j]))
                return held;
    const auto& m = pose.m;
    const double det = double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
                       double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
                       double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
    return det > 1e-3 ? pose : held;
}

// x, y, z, w of the rotation part.
void ToQuaternion(const Mat4f& a, float q[4])
{
    const float trace = a.m[0][0] + a.m[1][1] + a.m[2][2];
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q[3] = 0.25f * s;
        q[0] = (a.m[2][1] - a.m[1][2]) / s;
        q[1] = (a.m[0][2] - a.m[2][0]) / s;
        q[2] = (a.m[1][0] - a.m[0][1]) / s;
    }
    else if (a.m[0][0] > a.m[1][1] && a.m[0][0] > a.m[2][2])
    {
        const float s = std::sqrt(1.0f + a.m[0][0] - a.m[1][1] - a.m[2][2]) * 2.0f;
        q[3] = (a.m[2][1] - a.m[1][2]) / s;
        q[0] = 0.25f * s;
        q[1] = (a.m[0][1] + a.m[1][0]) / s;
        q[2] = (a.m[0][2] + a.m[2][0]) / s;
    }
    else if (a.m[1][1] > a.m[2][2])
    {
        const float s = std::sqrt(1.0f + a.m[1][1] - a.m[0][0] - a.m[2][2]) * 2.0f;
        q[3] = (a.m[0][2] - a.m[2][0]) / s;
        q[0] = (a.m[0][1] + a.m[1][0]) / s;
        q[1] = 0.25f * s;
        q[2] = (a.m[1][2] + a.m[2][1]) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + a.m[2][2] - a.m[0][0] - a.m[1][1]) * 2.0f;
        q[3] = (a.m[1][0] - a.m[0][1]) / s;
        q[0] = (a.m[0][2] + a.m[2][0]) / s;
        q[1] = (a.m[1][2] + a.m[2][1]) / s;
        q[2] = 0.25f * s;
    }
}

bool RendererIsMetal()
{
    if (g_Graphics.rendererIsMetal != nullptr)
        return g_Graphics.rendererIsMetal();
    return IsGfxDevice() && GetGfxDevice()->GetRenderer() == kGfxRendererMetal;
}

void InvalidateState()
{
    if (g_Graphics.invalidateState != nullptr)
        g_Graphics.invalidateState();
    else if (IsGfxDevice())
        GetGfxDevice()->InvalidateState();
}

uint32_t ColorAttachmentOf(int32_t framebuffer)
{
    if (g_Graphics.colorAttachmentOf != nullptr)
        return g_Graphics.colorAttachmentOf(framebuffer);
    GLApiGLES* api = GetCurrentGLApi();
    if (api == nullptr || api->gl.glBindFramebuffer == nullptr || api->gl.glGetFramebufferAttachmentParameteriv == nullptr)
        return 0;
    GLint previous = 0;
    api->gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    api->gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(framebuffer));
    GLint name = 0;
    api->gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, 0x8CE0 /* GL_COLOR_ATTACHMENT0 */,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
    api->gl.glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return uint32_t(name);
}

// The engine's targets while the window's back buffer is bound for the SDK's submit.
struct SavedTargets
{
    GfxDevice* device = nullptr;
    RenderSurfaceHandle colors[kMaxSupportedRenderTargets] = {};
    RenderSurfaceHandle depth = nullptr;
    int count = 0;
    RectInt viewport;
};

RenderTargetSetup TargetSetup(RenderSurfaceHandle* colors, int count, RenderSurfaceHandle depth)
{
    RenderTargetSetup setup;
    std::memset(&setup, 0, sizeof(setup));
    setup.colorCount = count;
    for (int i = 0; i < count; ++i)
        setup.color[i] = colors[i];
    setup.depth = depth;
    setup.cubemapFace = -1;
    return setup;
}

SavedTargets BindWindowTarget()
{
    SavedTargets saved;
    if (g_Graphics.bindWindowTarget != nullptr)
    {
        g_Graphics.bindWindowTarget();
        return saved;
    }
    // Render events run where the real device lives (the render thread when threaded).
    GfxDevice* device = IsGfxDevice() ? GetRealGfxDevice() : nullptr;
    if (device == nullptr || device->GetBackBufferColorSurface() == nullptr)
        return saved;
    saved.device = device;
    saved.count = std::clamp(device->GetActiveRenderTargets(saved.colors, &saved.depth), 0,
                             int(kMaxSupportedRenderTargets));
    saved.viewport = device->GetViewport();
    RenderSurfaceHandle window = device->GetBackBufferColorSurface();
    device->SetRenderTargets(TargetSetup(&window, 1, device->GetBackBufferDepthSurface()));
    device->SetViewport(RectInt{0, 0, window->width, window->height});
    // Binds the pending target before outside GL code runs.
    device->BeforePluginRender();
    return saved;
}

// The engine's own targets again, so that its idea of the active target stays true.
void RestoreTargets(SavedTargets& saved)
{
    if (saved.device == nullptr || saved.count == 0)
        return;
    saved.device->SetRenderTargets(TargetSetup(saved.colors, saved.count, saved.depth));
    saved.device->SetViewport(saved.viewport);
}

void SleepSeconds(double seconds)
{
    if (g_Graphics.sleepSeconds != nullptr)
        g_Graphics.sleepSeconds(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int32_t QualitySampleCount(int32_t fallback)
{
    QualitySettings* quality = GetQualitySettingsPtr();
    return quality != nullptr ? quality->GetCurrent().antiAliasing : fallback;
}

const VRIntegrationClass* Integration()
{
    return FindVRIntegrationClass(kVRIntegrationClassName);
}

void FreeContext()
{
    CardboardContext* context = g_Context;
    g_Context = nullptr;
    if (context != nullptr)
        QUARN_DELETE(context, kMemVR);
}

void DestroySdk(CardboardContext& c)
{
    if (c.sdkLoaded && c.sdk != nullptr)
        Call<gvr::DestroyContextFn>(c.table, gvr::kDestroyContext, &c.sdk);
    c.sdk = nullptr;
}

// ---- render state (render thread) ----

void ApplySourceRects(RenderState& r)
{
    const RenderSettings& s = *r.settings;
    const FunctionTable& t = *s.table;
    if (r.viewportList == nullptr)
        return;
    for (int eye = 0; eye < 2; ++eye)
    {
        if (r.eyeViewports[eye] == nullptr)
            continue;
        Call<gvr::GetViewportListItemFn>(t, gvr::kGetViewportListItem, (const void*)r.viewportList, size_t(eye),
                                         r.eyeViewports[eye]);
        gvr::Rectf read = CallOr<gvr::GetViewportRectFn>(t, gvr::kGetViewportSourceRect, gvr::Rectf{0, 0, 0, 0},
                                                          (const void*)r.eyeViewports[eye]);
        gvr::Rectf rect = {0.0f, s.eyeTextureScale + read.left, 0.0f, s.eyeTextureScale};
        Call<gvr::SetViewportRectFn>(t, gvr::kSetViewportSourceRect, r.eyeViewports[eye], rect);
        Call<gvr::SetViewportListItemFn>(t, gvr::kSetViewportListItem, r.viewportList, size_t(eye),
                                         (const void*)r.eyeViewports[eye]);
    }
}

void RefreshEyeViewports(RenderState& r)
{
    const RenderSettings& s = *r.settings;
    const FunctionTable& t = *s.table;
    Call<gvr::GetRecommendedViewportsFn>(t, gvr::kGetRecommendedViewports, s.context, r.viewportList);
    const bool metal = RendererIsMetal();
    for (int eye = 0; eye < 2; ++eye)
    {
        Call<gvr::GetViewportListItemFn>(t, gvr::kGetViewportListItem, (const void*)r.viewportList, size_t(eye),
                                         r.eyeViewports[eye]);
        gvr::Rectf fov = CallOr<gvr::GetViewportRectFn>(t, gvr::kGetViewportSourceFov, gvr::Rectf{0, 0, 0, 0},
                                                         (const void*)r.eyeViewports[eye]);
        r.fov[eye][0] = fov.left;
        r.fov[eye][1] = fov.right;
        r.fov[eye][2] = fov.bottom;
        r.fov[eye][3] = fov.top;
        if (metal)
            continue;
        if (r.multiview)
        {
            Call<gvr::SetViewportIndexFn>(t, gvr::kSetViewportSourceBuffer, r.eyeViewports[eye], int32_t(0));
            Call<gvr::SetViewportIndexFn>(t, gvr::kSetViewportSourceLayer, r.eyeViewports[eye], int32_t(eye));
        }
        else
            Call<gvr::SetViewportIndexFn>(t, gvr::kSetViewportSourceBuffer, r.eyeViewports[eye], int32_t(eye));
        Call<gvr::SetViewportListItemFn>(t, gvr::kSetViewportListItem, r.viewportList, size_t(eye),
                                         (const void*)r.eyeViewports[eye]);
    }
}

void MakeViewports(RenderState& r)
{
    const RenderSettings& s = *r.settings;
    const FunctionTable& t = *s.table;
    if (r.viewportList == nullptr)
        r.viewportList = CallOr<gvr::CreateViewportListFn>(t, gvr::kCreateViewportList, (void*)nullptr, s.context);
    for (int eye = 0; eye < 2; ++eye)
        if (r.eyeViewports[eye] == nullptr)
            r.eyeViewports[eye] =
                CallOr<gvr::CreateBufferViewportFn>(t, gvr::kCreateBufferViewport, (void*)nullptr, s.context);
}

void UpdateRenderSize(RenderState& r)
{
    const RenderSettings& s = *r.settings;
    gvr::Sizei size =
        CallOr<gvr::GetMaximumRenderTargetSizeFn>(*s.table, gvr::kGetMaximumRenderTargetSize, gvr::Sizei{0, 0}, s.context);
    if (size.width == r.lastSize.width && size.height == r.lastSize.height)
        return;
    r.eyeWidth = size.width / 2;
    r.height = size.height;
    r.sizeChanged = true;
    MakeViewports(r);
    RefreshEyeViewports(r);
    r.lastSize = size;
}

void SubmitHeldFrame(RenderState& r)
{
    if (r.frame == nullptr)
        return;
    const RenderSettings& s = *r.settings;
    SavedTargets saved = BindWindowTarget();
    Call<gvr::SubmitFrameFn>(*s.table, gvr::kSubmitFrame, &r.frame, (const void*)r.viewportList, s.renderPose);
    r.frame = nullptr; // the SDK clears it; a stand-in that does not must not be submitted twice
    InvalidateState();
    RestoreTargets(saved);
}

void AcquireFrame(RenderState& r, bool bind)
{
    const FunctionTable& t = *r.settings->table;
    if (r.swapChain == nullptr)
        return;
    if (r.frame == nullptr)
    {
        r.frame = CallOr<gvr::AcquireFrameFn>(t, gvr::kAcquireFrame, (void*)nullptr, r.swapChain);
        while (r.frame == nullptr)
        {
            SleepSeconds(0.01);
            r.frame = CallOr<gvr::AcquireFrameFn>(t, gvr::kAcquireFrame, (void*)nullptr, r.swapChain);
        }
    }
    if (!bind)
        return;
    const int32_t id = CallOr<gvr::GetFrameFramebufferObjectFn>(t, gvr::kGetFrameFramebufferObject, int32_t(0),
                                                                (const void*)r.frame, int32_t(0));
    Call<gvr::BindFrameBufferFn>(t, gvr::kBindFrameBuffer, r.frame, int32_t(0));
    InvalidateState();
    for (int i = 0; i < 3; ++i)
        if (r.framebuffers[i] == id)
        {
            r.imageIndex = i;
            break;
        }
}

void DestroyViewports(RenderState& r)
{
    const FunctionTable& t = *r.settings->table;
    for (int eye = 0; eye < 2; ++eye)
        if (r.eyeViewports[eye] != nullptr)
            Call<gvr::DestroyBufferViewportFn>(t, gvr::kDestroyBufferViewport, &r.eyeViewports[eye]);
    r.eyeViewports[0] = r.eyeViewports[1] = nullptr;
    if (r.viewportList != nullptr)
        Call<gvr::DestroyViewportListFn>(t, gvr::kDestroyViewportList, &r.viewportList);
    r.viewportList = nullptr;
}

// The SDK objects of the render state, without submitting (shutdown).
void DestroyRenderObjects(RenderState& r)
{
    if (r.settings == nullptr)
        return;
    r.frame = nullptr;
    if (r.swapChain != nullptr)
        Call<gvr::DestroySwapChainFn>(*r.settings->table, gvr::kDestroySwapChain, &r.swapChain);
    r.swapChain = nullptr;
    DestroyViewports(r);
}

void Release(RenderState& r)
{
    SubmitHeldFrame(r);
    if (r.swapChain != nullptr)
        Call<gvr::DestroySwapChainFn>(*r.settings->table, gvr::kDestroySwapChain, &r.swapChain);
    r.swapChain = nullptr;
    DestroyViewports(r);
    r.lastSize = gvr::Sizei{0, 0};
    for (int i = 0; i < 3; ++i)
        r.framebuffers[i] = 0;
}

void CreateSwapChain(RenderState& r, int32_t width, int32_t height, int32_t samples)
{
    if (RendererIsMetal())
        return;
    const RenderSettings& s = *r.settings;
    const FunctionTable& t = *s.table;
    if (samples != r.swapChainSamples)
        Release(r);
    if (r.swapChain != nullptr)
        Call<gvr::DestroySwapChainFn>(t, gvr::kDestroySwapChain, &r.swapChain);
    r.swapChain = nullptr;
    const int32_t count = r.multiview ? 1 : 2;
    void* descs[2] = {nullptr, nullptr};
    for (int32_t i = 0; i < count; ++i)
    {
        descs[i] = CallOr<gvr::CreateBufferDescFn>(t, gvr::kCreateBufferDesc, (void*)nullptr, s.context);
        Call<gvr::SetBufferDescSizeFn>(t, gvr::kSetBufferDescSize, descs[i], gvr::Sizei{width, height});
        Call<gvr::SetBufferDescIntFn>(t, gvr::kSetBufferDescSamples, descs[i], samples);
        Call<gvr::SetBufferDescIntFn>(t, gvr::kSetBufferDescColorFormat, descs[i],
                                      s.use32BitDisplayBuffer ? gvr::kColorFormatRGBA8888 : gvr::kColorFormatRGB565);
        Call<gvr::SetBufferDescIntFn>(t, gvr::kSetBufferDescDepthStencilFormat, descs[i], gvr::kDepthStencilFormatNone);
        if (r.multiview)
            Call<gvr::SetBufferDescIntFn>(t, gvr::kSetBufferDescMultiviewLayers, descs[i], int32_t(2));
    }
    r.swapChain =
        CallOr<gvr::CreateSwapChainFn>(t, gvr::kCreateSwapChain, (void*)nullptr, s.context, (const void**)descs, count);
    r.swapChainSamples = samples;
    for (int32_t i = 0; i < count; ++i)
        Call<gvr::DestroyBufferDescFn>(t, gvr::kDestroyBufferDesc, &descs[i]);
    MakeViewports(r);
    RefreshEyeViewports(r);
    ApplySourceRects(r);
}
} // namespace cardboard_detail

// ---- integration class registry ----

void RegisterVRIntegrationClass(const char* name, const VRIntegrationClass* integration)
{
    auto& classes = cardboard_detail::IntegrationClasses();
    if (integration == nullptr)
        classes.erase(name);
    else
        classes[name] = integration;
}

const VRIntegrationClass* FindVRIntegrationClass(const char* name)
{
    auto& classes = cardboard_detail::IntegrationClasses();
    auto found = classes.find(name);
    return found != classes.end() ? found->second : nullptr;
}

void SetCardboardGraphicsHooks(const CardboardGraphicsHooks& hooks)
{
    cardboard_detail::g_Graphics = hooks;
}

// ---- descriptor and creation ----

namespace cardboard_detail
{
bool AlwaysAvailable()
{
    return true;
}

VRSplashScreen* MakeSplash()
{
    return QUARN_NEW(VRSplashScreen, kMemVR)(CardboardSplashSettings());
}

void CopyName(char* slot, const char* text)
{
    std::strncpy(slot, text, 63);
    slot[63] = 0;
}

bool Create(VRDeviceInfo* info, bool daydream)
{
    if (g_Context == nullptr)
    {
        g_Context = QUARN_NEW(CardboardContext, kMemVR)();
        g_Context->render.swapChainSamples = -1;
    }
    CardboardContext& c = *g_Context;
    c.daydream = daydream;
    c.info = info;
    const VRIntegrationClass* integration = Integration();
    c.sdkLoaded = integration != nullptr && integration->loadPlugin != nullptr && integration->loadPlugin(&c.table, "gvr");
    if (!c.sdkLoaded)
    {
        FreeContext();
        return false;
    }
    PlayerSettings* player = GetPlayerSettingsPtr();
    if (integration->setEnableTransitionView != nullptr)
        integration->setEnableTransitionView(!daydream && player != nullptr &&
                                             player->vrSettings.cardboard.enableTransitionView);
    c.sdk = CallOr<gvr::CreateContextFn>(c.table, gvr::kCreateContext, (void*)nullptr, (void*)nullptr);
    if (c.sdk == nullptr)
    {
        DestroySdk(c);
        FreeContext();
        return false;
    }

    // The device record. The VR core's meaning of each setting: frame sync 2 with mirror mode 0,
    // the engine tracks the nodes and takes the device's field of view, aspect and frames, the
    // render scale is offset by the first float; Metal takes the array layout, daydream both
    // layouts, cardboard separate eye buffers; 32-bit colour (0) or 16-bit (4).
    if (info != nullptr)
    {
        info->backEndHandle = c.sdk;
        info->eventCallback = &CardboardEvent;
        info->renderEventCallback = &CardboardRenderEvent;
        info->updateNodes = &CardboardUpdateNodes;
        info->deviceInfo = &CardboardDeviceInfo;
        info->createEyeSurface = &CardboardEyeSurface;
        info->releaseEyeSurface = &CardboardReleaseEyeSurface;
        info->projection = &CardboardProjection;
        info->distortionMesh = &CardboardDistortionMesh;
        info->syncMode = 2;
        info->mirrorMode = 0;
        info->trackNodes = 1;
        info->deviceFieldOfView = 1;
        info->deviceAspect = 1;
        // The SDK paces the frames (a frame is acquired before each is drawn) and its submit draws
        // the distorted eyes into the window's back buffer, which the engine presents as usual.
        info->controlsFrameRate = 1;
        info->presentsFrames = 0;
        info->renderScaleOffset = daydream ? c.scaleOffsets[0] : c.scaleOffsets[1];
        if (RendererIsMetal())
            info->textureFlags |= kVRTextureFlagArrayLayout;
        info->supportedLayouts = daydream ? 3 : 1;
        // The swap chain's three images are the eye texture buffers the VR layer cycles through
        // (eye surface callback: buffer index 0 to 2).
        info->bufferCount = kCardboardSwapChainImages;
        info->colorFormat = player != nullptr && player->use32BitDisplayBuffer ? 0 : 4;
        const int32_t depth = player == nullptr ? 0
                              : daydream        ? player->vrSettings.daydream.depthFormat
                                                : player->vrSettings.cardboard.depthFormat;
        info->depthCode = CardboardDepthSetting(depth);
    }
    if (VRDevice* device = GetVRDevice())
        device->SetSplashFactory(&MakeSplash);

    c.settings = RenderSettings();
    c.settings.table = &c.table;
    c.settings.context = c.sdk;
    c.settings.daydream = daydream;
    c.settings.renderPose = Identity();
    c.headPose = Identity();
    void* list = CallOr<gvr::CreateViewportListFn>(c.table, gvr::kCreateViewportList, (void*)nullptr, c.sdk);
    Call<gvr::GetRecommendedViewportsFn>(c.table, gvr::kGetRecommendedViewports, c.sdk, list);
    for (int eye = 0; eye < 2; ++eye)
    {
        void* viewport = CallOr<gvr::CreateBufferViewportFn>(c.table, gvr::kCreateBufferViewport, (void*)nullptr, c.sdk);
        Call<gvr::GetViewportListItemFn>(c.table, gvr::kGetViewportListItem, (const void*)list, size_t(eye), viewport);
        gvr::Rectf fov = CallOr<gvr::GetViewportRectFn>(c.table, gvr::kGetViewportSourceFov, gvr::Rectf{0, 0, 0, 0},
                                                         (const void*)viewport);
        c.fov[eye][0] = fov.left;
        c.fov[eye][1] = fov.right;
        c.fov[eye][2] = fov.bottom;
        c.fov[eye][3] = fov.top;
        c.render.fov[eye][0] = fov.left;
        c.render.fov[eye][1] = fov.right;
        c.render.fov[eye][2] = fov.bottom;
        c.render.fov[eye][3] = fov.top;
        if (viewport != nullptr)
            Call<gvr::DestroyBufferViewportFn>(c.table, gvr::kDestroyBufferViewport, &viewport);
    }
    if (list != nullptr)
        Call<gvr::DestroyViewportListFn>(c.table, gvr::kDestroyViewportList, &list);
    c.settings.sampleCount = QualitySampleCount(c.settings.sampleCount);
    c.settings.use32BitDisplayBuffer = player != nullptr && player->use32BitDisplayBuffer;
    c.settings.multiviewRequested = player != nullptr && player->m_StereoRenderingPath != 0;
    g_SharedSettings = c.settings;
    c.render.settings = &g_SharedSettings;

    const char* model = CallOr<gvr::GetViewerTextFn>(c.table, gvr::kGetViewerModel, (const char*)nullptr, c.sdk);
    c.deviceId = model != nullptr ? ComputeXXHash32(model, std::strlen(model), kDeviceIdSeed) : kDeviceIdWithoutModel;
    if (info != nullptr)
        info->frameCounter = 0;
    return true;
}
} // namespace cardboard_detail

VRSplashSettings CardboardSplashSettings()
{
    VRSplashSettings settings;
    settings.followHeadMode = 0;
    settings.loadFirstScene = 1;
    settings.displayDuration = 4.5f;
    settings.backgroundColor[0] = settings.backgroundColor[1] = settings.backgroundColor[2] = 77.0f / 255.0f;
    settings.backgroundColor[3] = 1.0f;
    settings.distance = 2.0f;
    settings.fadeDuration = 1.5f;
    settings.allowQuit = 1;
    return settings;
}

uint32_t CardboardDepthSetting(int32_t depthFormat)
{
    return depthFormat >= 0 && depthFormat <= 2 ? uint32_t(2 - depthFormat) : 3u;
}

VRDeviceDefinition MakeCardboardDescriptor()
{
    namespace d = cardboard_detail;
    VRDeviceDefinition descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    d::CopyName(descriptor.name, "cardboard");
    d::CopyName(descriptor.displayName, "Cardboard");
    d::CopyName(descriptor.libraries[0], "gvr");
    d::CopyName(descriptor.libraries[1], "libprotobuf-java-nano");
    d::CopyName(descriptor.libraries[2], "quarngvr");
    descriptor.libraryCount = 3;
    descriptor.optionA = 1;
    descriptor.initialize = &CreateCardboardDevice;
    descriptor.isPresent = &d::AlwaysAvailable;
    return descriptor;
}

const char* RegisterCardboardDevice()
{
    const VRDeviceDefinition descriptor = MakeCardboardDescriptor();
    IQuarnInterfaces* interfaces = GetPluginInterfaces();
    VRDeviceRegistrationInterface* registration =
        interfaces != nullptr ? static_cast<VRDeviceRegistrationInterface*>(interfaces->GetInterfaceSplit(
                                    kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow))
                              : nullptr;
    if (registration != nullptr && registration->RegisterDevice != nullptr)
    {
        VRDeviceDefinition copy = descriptor;
        registration->RegisterDevice(&copy);
    }
    return "cardboard";
}

bool CreateCardboardDevice(VRDeviceInfo* info)
{
    return cardboard_detail::Create(info, false);
}

bool CreateDaydreamDevice(VRDeviceInfo* info)
{
    return cardboard_detail::Create(info, true);
}

// ---- callbacks ----

void CardboardEvent(int32_t eventId, intptr_t argument)
{
    namespace d = cardboard_detail;
    if (d::g_Context == nullptr || eventId >= 17 || eventId < 0)
        return;
    d::CardboardContext& c = *d::g_Context;
    const gvr::FunctionTable& t = c.table;
    switch (eventId)
    {
        case 0:
        {
            const int64_t now = d::CallOr<gvr::GetTimeNowFn>(t, gvr::kGetTimeNow, int64_t(0));
            gvr::Mat4f pose = d::CallOr<gvr::GetHeadPoseAtTimeFn>(t, gvr::kGetHeadPoseAtTime, d::Identity(), c.sdk,
                                                                 now + d::kEarlyUpdatePrediction);
            c.headPose =
                d::PoseOr(d::CallOr<gvr::ApplyNeckModelFn>(t, gvr::kApplyNeckModel, pose, c.sdk, pose, 1.0f), c.headPose);
            break;
        }
        case 2:
        {
            if (GetQualitySettingsPtr() != nullptr)
                c.settings.sampleCount = d::QualitySampleCount(c.settings.sampleCount);
            const int64_t now = d::CallOr<gvr::GetTimeNowFn>(t, gvr::kGetTimeNow, int64_t(0));
            c.settings.predictedTime = now + d::kRenderPrediction;
            gvr::Mat4f pose = d::CallOr<gvr::GetHeadPoseAtTimeFn>(t, gvr::kGetHeadPoseAtTime, d::Identity(), c.sdk,
                                                                 c.settings.predictedTime);
            pose = d::PoseOr(d::CallOr<gvr::ApplyNeckModelFn>(t, gvr::kApplyNeckModel, pose, c.sdk, pose, 1.0f),
                               c.headPose);
            c.settings.renderPose = pose;
            c.headPose = pose;
            d::g_SharedSettings = c.settings;
            c.settings.scaleChanged = false;
            std::memcpy(c.fov, c.render.fov, sizeof(c.fov));
            if (c.info != nullptr)
            {
                c.info->eyeWidth = uint32_t(c.render.eyeWidth);
                c.info->eyeHeight = uint32_t(c.render.height);
                c.info->frameCounter = uint32_t(c.render.imageIndex);
                if (c.render.multiview)
                    c.info->textureFlags |= kVRTextureFlagArrayLayout;
            }
            if (c.render.sizeChanged)
            {
                if (IQuarnInterfaces* interfaces = GetPluginInterfaces())
                    if (auto* registration = static_cast<VRDeviceRegistrationInterface*>(interfaces->GetInterfaceSplit(
                            kVRDeviceRegistrationInterfaceGUIDHigh, kVRDeviceRegistrationInterfaceGUIDLow)))
                        if (registration->RefreshDevice != nullptr)
                            registration->RefreshDevice();
                c.render.sizeChanged = false;
            }
            break;
        }
        case 4:
        {
            const uint32_t bits = uint32_t(uint64_t(argument));
            float scale;
            std::memcpy(&scale, &bits, sizeof(scale));
            c.settings.eyeTextureScale = scale;
            c.settings.scaleChanged = true;
            break;
        }
        case 10:
        case 11:
            if (const VRIntegrationClass* integration = d::Integration())
                if (integration->onVRChangedEnableStatus != nullptr)
                    integration->onVRChangedEnableStatus(eventId == 10);
            break;
        case 14: d::Call<gvr::ContextActionFn>(t, gvr::kRecenterTracking, c.sdk); break;
        case 15:
            // What the render thread did not release yet goes with the SDK context.
            d::DestroyRenderObjects(c.render);
            d::DestroySdk(c);
            d::FreeContext();
            break;
        case 16:
            if (argument == 0)
                c.pendingTrigger = true;
            break;
        default: break;
    }
}

void CardboardRenderEvent(int32_t eventId, intptr_t argument)
{
    namespace d = cardboard_detail;
    if (d::g_Context == nullptr)
        return;
    d::CardboardContext& c = *d::g_Context;
    d::RenderState& r = c.render;
    if (r.settings == nullptr)
        return;
    const gvr::FunctionTable& t = c.table;
    switch (eventId)
    {
        case 0:
            if (!r.paused && r.settings->scaleChanged)
                d::ApplySourceRects(r);
            break;
        case 2:
            if (r.paused)
                break;
            d::SubmitHeldFrame(r);
            d::AcquireFrame(r, true);
            d::UpdateRenderSize(r);
            break;
        case 4:
            if (!r.graphicsInitialized && !d::RendererIsMetal())
            {
                r.graphicsInitialized = true;
                d::Call<gvr::InitializeGraphicsFn>(t, gvr::kInitializeGraphics, c.sdk);
                if (r.settings->multiviewRequested)
                    r.multiview = d::CallOr<gvr::IsFeatureSupportedFn>(t, gvr::kIsFeatureSupported, false, c.sdk,
                                                                        gvr::kFeatureMultiview);
            }
            d::UpdateRenderSize(r);
            r.sizeChanged = false;
            d::CreateSwapChain(r, r.eyeWidth, r.height, r.settings->sampleCount);
            break;
        case 5: d::Release(r); break;
        case 6:
            if (argument == 1)
            {
                r.paused = true;
                d::Call<gvr::ContextActionFn>(t, gvr::kPauseTracking, c.sdk);
            }
            else
            {
                r.paused = false;
                d::Call<gvr::ContextActionFn>(t, gvr::kResumeTracking, c.sdk);
                d::UpdateRenderSize(r);
                d::Call<gvr::ContextActionFn>(t, gvr::kRefreshViewerProfile, c.sdk);
            }
            break;
        default: break;
    }
}

void CardboardUpdateNodes(VRNodeState* nodes, uint32_t count)
{
    namespace d = cardboard_detail;
    if (d::g_Context == nullptr || nodes == nullptr)
        return;
    d::CardboardContext& c = *d::g_Context;
    float position[2][3];
    float rotation[2][4];
    for (int eye = 0; eye < 2; ++eye)
    {
        gvr::Mat4f eyeFromHead =
            d::CallOr<gvr::GetEyeFromHeadMatrixFn>(c.table, gvr::kGetEyeFromHeadMatrix, d::Identity(), c.sdk, int32_t(eye));
        gvr::Mat4f m = d::InvertRigid(d::Multiply(eyeFromHead, c.headPose));
        for (int i = 0; i < 4; ++i)
        {
            m.m[2][i] = -m.m[2][i];
            m.m[i][2] = -m.m[i][2];
        }
        position[eye][0] = m.m[0][3];
        position[eye][1] = m.m[1][3];
        position[eye][2] = m.m[2][3];
        d::ToQuaternion(m, rotation[eye]);
    }
    float center[3], centerRotation[4];
    for (int i = 0; i < 3; ++i)
        center[i] = (position[0][i] + position[1][i]) * 0.5f;
    float dot = 0.0f;
    for (int i = 0; i < 4; ++i)
        dot += rotation[0][i] * rotation[1][i];
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    float length = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        centerRotation[i] = (rotation[0][i] + sign * rotation[1][i]) * 0.5f;
        length += centerRotation[i] * centerRotation[i];
    }
    length = std::sqrt(length);
    for (int i = 0; i < 4; ++i)
        centerRotation[i] = length > 0.0f ? centerRotation[i] / length : (i == 3 ? 1.0f : 0.0f);

    static const char* const kNames[4] = {"Left Eye", "Right Eye", "Center Eye", "Head"};
    for (uint32_t n = 0; n < count && n < 4; ++n)
    {
        VRNodeState& node = nodes[n];
        std::memset(&node, 0, sizeof(node));
        std::strncpy(node.name, kNames[n], sizeof(node.name) - 1);
        node.uniqueId = c.deviceId;
        node.type = n;
        node.trackingFlags = 3;
        const float* p = n < 2 ? position[n] : center;
        const float* q = n < 2 ? rotation[n] : centerRotation;
        std::memcpy(node.position, p, sizeof(node.position));
        std::memcpy(node.rotation, q, sizeof(node.rotation));
        node.tracked = 1;
    }
}

void CardboardDeviceInfo(VRDeviceInfo* info)
{
    namespace d = cardboard_detail;
    if (d::g_Context == nullptr || info == nullptr)
        return;
    d::CardboardContext& c = *d::g_Context;
    const char* vendor = d::CallOr<gvr::GetViewerTextFn>(c.table, gvr::kGetViewerVendor, (const char*)nullptr, c.sdk);
    const char* model = d::CallOr<gvr::GetViewerTextFn>(c.table, gvr::kGetViewerModel, (const char*)nullptr, c.sdk);
    std::snprintf(info->model, sizeof(info->model), "%s - %s", vendor != nullptr ? vendor : "",
                  model != nullptr ? model : "");
    info->refreshRate = 60.0f;
    const float toRadians = d::kPi / 180.0f;
    float vertical = 0.0f;
    for (int eye = 0; eye < 2; ++eye)
        vertical = std::fmax(vertical, std::fmax(c.fov[eye][2], c.fov[eye][3]));
    vertical *= 2.0f;
    info->fieldOfView = vertical;
    const float horizontal = (c.fov[0][0] + c.fov[1][1]) * 0.5f * toRadians;
    const float denominator = std::tan(vertical * 0.5f * toRadians);
    info->aspectRatio = denominator != 0.0f ? std::tan(horizontal) / denominator : 0.0f;
}

void CardboardEyeSurface(void* recordPointer)
{
    namespace d = cardboard_detail;
    VREyeSurfaceRecord* record = static_cast<VREyeSurfaceRecord*>(recordPointer);
    if (record == nullptr)
        return;
    record->result = 0;
    if (d::g_Context == nullptr || d::RendererIsMetal())
        return;
    d::CardboardContext& c = *d::g_Context;
    d::RenderState& r = c.render;
    if (r.settings == nullptr)
        return;
    const int32_t buffer = record->eye;
    const int32_t texture = record->bufferIndex;
    int32_t values[4];
    std::memcpy(values, record->surface, sizeof(values));
    if (buffer == 0 || r.frame == nullptr)
    {
        d::SubmitHeldFrame(r);
        if (buffer == 0 && texture == 0)
            d::CreateSwapChain(r, values[0], values[1], values[3]);
        d::AcquireFrame(r, false);
    }
    if (r.frame == nullptr)
        return;
    const int32_t framebuffer = d::CallOr<gvr::GetFrameFramebufferObjectFn>(
        c.table, gvr::kGetFrameFramebufferObject, int32_t(0), (const void*)r.frame, buffer);
    d::InvalidateState();
    record->result = intptr_t(d::ColorAttachmentOf(framebuffer));
    if (buffer == 0 && texture >= 0 && texture < 3)
        r.framebuffers[texture] = framebuffer;
}

bool CardboardReleaseEyeSurface(int32_t, int32_t, void*)
{
    return true;
}

bool CardboardProjection(int32_t eye, float* matrixOut, float nearPlane, float farPlane)
{
    namespace d = cardboard_detail;
    if (d::g_Context == nullptr || matrixOut == nullptr || eye < 0 || eye > 2)
        return false;
    const d::CardboardContext& c = *d::g_Context;
    float fov[4];
    if (eye < 2)
        std::memcpy(fov, c.fov[eye], sizeof(fov));
    else
    {
        fov[0] = std::fmax(c.fov[0][0], c.fov[1][0]);
        fov[1] = std::fmax(c.fov[0][1], c.fov[1][1]);
        fov[2] = c.fov[0][2];
        fov[3] = c.fov[0][3];
    }
    const float toRadians = d::kPi / 180.0f;
    Matrix4x4f m;
    m.SetFrustum(-std::tan(fov[0] * toRadians) * nearPlane, std::tan(fov[1] * toRadians) * nearPlane,
                 -std::tan(fov[2] * toRadians) * nearPlane, std::tan(fov[3] * toRadians) * nearPlane, nearPlane,
                 farPlane);
    std::memcpy(matrixOut, m.m_Data, sizeof(m.m_Data));
    return true;
}

gvr::Vec2f CardboardUndistort(const gvr::FunctionTable& table, void* context, int32_t eye, gvr::Vec2f target,
                              int* stepsOut)
{
    namespace d = cardboard_detail;
    gvr::ComputeDistortedPointFn distort = table.Get<gvr::ComputeDistortedPointFn>(gvr::kComputeDistortedPoint);
    int steps = 0;
    if (distort == nullptr)
    {
        if (stepsOut != nullptr)
            *stepsOut = 0;
        return target;
    }
    const float dx0 = target.x - 0.5f, dy0 = target.y - 0.5f;
    const bool nearCentre = dx0 * dx0 + dy0 * dy0 < 0.1f;
    float guess[2] = {target.x, target.y};
    float previous[2] = {nearCentre ? 0.7f : 0.5f, nearCentre ? 0.7f : 0.5f};
    gvr::Vec2f pd = distort(context, eye, gvr::Vec2f{previous[0], previous[1]});
    float previousDistorted[2] = {pd.x, pd.y};
    gvr::Vec2f gd = distort(context, eye, gvr::Vec2f{guess[0], guess[1]});
    float distorted[2] = {gd.x, gd.y};
    const float want[2] = {target.x, target.y};
    const float tolerance = 0.001f * 0.001f;
    // A lens profile whose iteration does not converge would hold the render thread for ever:
    // after the cap the last guess stands.
    while (steps < kCardboardDistortionMaxSteps)
    {
        const float ex = distorted[0] - want[0], ey = distorted[1] - want[1];
        if (!(ex * ex + ey * ey > tolerance))
            break;
        ++steps;
        float step[2];
        for (int a = 0; a < 2; ++a)
        {
            const float delta = guess[a] - previous[a];
            if (std::fabs(delta / guess[a]) < 1e-8f || !std::isfinite(delta / guess[a]))
                step[a] = 0.01f;
            else
            {
                float s = 0.7f * delta / (distorted[a] - previousDistorted[a]);
                if (!std::isfinite(s))
                    s = 0.01f;
                step[a] = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
            }
        }
        for (int a = 0; a < 2; ++a)
        {
            previous[a] = guess[a];
            previousDistorted[a] = distorted[a];
            guess[a] = guess[a] + step[a] * (want[a] - distorted[a]);
        }
        gd = distort(context, eye, gvr::Vec2f{guess[0], guess[1]});
        distorted[0] = gd.x;
        distorted[1] = gd.y;
    }
    (void)d::kPi;
    if (stepsOut != nullptr)
        *stepsOut = steps;
    return gvr::Vec2f{guess[0], guess[1]};
}

void CardboardDistortionMesh(void* requestPointer)
{
    namespace d = cardboard_detail;
    VRDistortionMeshRequest* request = static_cast<VRDistortionMeshRequest*>(requestPointer);
    if (d::g_Context == nullptr || request == nullptr || request->columns < 2 || request->rows < 2)
        return;
    const d::CardboardContext& c = *d::g_Context;
    const int32_t columns = request->columns, rows = request->rows;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t k = 0; k < columns; ++k)
        {
            const int32_t v = i * columns + k;
            const gvr::Vec2f uv = {float(k) / float(columns - 1), float(i) / float(rows - 1)};
            const gvr::Vec2f p = CardboardUndistort(c.table, c.sdk, request->eye, uv);
            if (request->texCoords != nullptr)
            {
                request->texCoords[v * 2] = uv.x;
                request->texCoords[v * 2 + 1] = uv.y;
            }
            if (request->positions != nullptr)
            {
                request->positions[v * 2] = p.x;
                request->positions[v * 2 + 1] = p.y;
            }
        }
    if (request->indices == nullptr)
        return;
    uint32_t* out = request->indices;
    for (int32_t i = 1; i < rows; ++i)
        for (int32_t k = 1; k < columns; ++k)
        {
            const uint32_t v = uint32_t(i * columns + k), cc = uint32_t(columns);
            const uint32_t tri[6] = {v, v - cc, v - cc - 1, v - cc - 1, v - 1, v};
            std::memcpy(out, tri, sizeof(tri));
            out += 6;
        }
}

bool CardboardTriggerQuery()
{
    namespace d = cardboard_detail;
    if (d::g_Context == nullptr)
        return false;
    const bool pending = d::g_Context->pendingTrigger;
    d::g_Context->pendingTrigger = false;
    return pending;
}

CardboardState GetCardboardState()
{
    namespace d = cardboard_detail;
    CardboardState s;
    std::memset(&s, 0, sizeof(s));
    if (d::g_Context == nullptr)
        return s;
    const d::CardboardContext& c = *d::g_Context;
    s.exists = true;
    s.sdkLoaded = c.sdkLoaded;
    s.paused = c.render.paused;
    s.multiview = c.render.multiview;
    s.pendingTrigger = c.pendingTrigger;
    s.scaleChanged = c.settings.scaleChanged;
    s.sizeChanged = c.render.sizeChanged;
    s.eyeTextureScale = c.settings.eyeTextureScale;
    s.sampleCount = c.settings.sampleCount;
    s.swapChainSamples = c.render.swapChainSamples;
    s.eyeWidth = c.render.eyeWidth;
    s.height = c.render.height;
    s.imageIndex = c.render.imageIndex;
    std::memcpy(s.framebuffers, c.render.framebuffers, sizeof(s.framebuffers));
    s.deviceId = c.deviceId;
    std::memcpy(s.fov, c.fov, sizeof(s.fov));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            s.headPose[i * 4 + j] = c.headPose.m[i][j];
    s.swapChain = c.render.swapChain;
    s.frame = c.render.frame;
    return s;
}

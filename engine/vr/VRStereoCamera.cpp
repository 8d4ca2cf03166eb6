// Per-eye camera set-up of the VR device (viewports, view and projection matrices, combined
// culling, eye aspect, the occlusion mesh) and the hook table that routes the device to it.
#include <algorithm>
#include <cmath>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraStack.h"
#include "engine/graphics/camera/CullResults.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRNodeTracker.h"
#include "engine/vr/VRStereoRendering.h"

namespace vrstereocamera_detail
{
const int32_t kRenderingExtensionOwnOcclusion = 4;
const float kPi = 3.14159265358979f;

int CurrentLayout(VRDevice& device)
{
    VREyeTextureSet* set = device.GetEyeTextureSet();
    return set != nullptr && set->current != nullptr ? set->current->layout : 0;
}

Transform* TransformOf(Camera& camera)
{
    GameObject* go = camera.GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<Transform>() : nullptr;
}

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f t;
    t.SetTranslate(Vector3f(x, y, z));
    return t;
}

Matrix4x4f NodeViewMatrix(const VRNodeTracker& tracker, int eye, Transform* transform)
{
    const VRNodeState* eyeNode = eye >= 0 && eye <= 2 ? tracker.FirstOfType(uint32_t(eye)) : nullptr;
    const VRNodeState* center = tracker.FirstOfType(kVRNodeCenterEye);
    Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (eyeNode != nullptr && center != nullptr)
    {
        const Quaternionf cr(center->rotation[0], center->rotation[1], center->rotation[2], center->rotation[3]);
        const Quaternionf er(eyeNode->rotation[0], eyeNode->rotation[1], eyeNode->rotation[2], eyeNode->rotation[3]);
        rotation = Conjugate(cr) * er;
        const Vector3f delta(eyeNode->position[0] - center->position[0], eyeNode->position[1] - center->position[1],
                             eyeNode->position[2] - center->position[2]);
        position = RotateVectorByQuat(Conjugate(cr), delta);
    }
    if (transform != nullptr)
    {
        const Matrix4x4f world = transform->GetLocalToWorldMatrix();
        position = transform->GetPosition() + world.MultiplyVector3(position);
        rotation = Normalize(transform->GetRotation() * rotation);
    }
    const Quaternionf inverse = Conjugate(rotation);
    Matrix4x4f view;
    QuaternionToMatrix(inverse, view);
    const Vector3f t = RotateVectorByQuat(inverse, position);
    view.Get(0, 3) = -t.x;
    view.Get(1, 3) = -t.y;
    view.Get(2, 3) = -t.z;
    for (int c = 0; c < 4; ++c)
        view.Get(2, c) = -view.Get(2, c);
    return view;
}

// --- hook adapters ---
bool HookSetUp(VRDevice& device, VREyeTextureSet*& set)
{
    return VRSetupEyeTextures(device, set);
}
void HookRelease(VRDevice& device, VREyeTextureSet*& set)
{
    VRReleaseEyeTextures(device, set);
}
void HookSelect(VRDevice& device, VREyeTextureSet& set)
{
    VRSelectFrameBuffer(set, device.GetInfo().frameCounter);
}
void HookResolve(VRDevice&, VREyeTextureSet& set)
{
    VRResolveEyeTextures(set);
}
bool HookFit(VRDevice&, VREyeTextureSet& set, float scale)
{
    const RenderTexture* texture = set.current != nullptr ? set.current->texture[0] : nullptr;
    if (texture == nullptr && !set.buffers.empty())
        texture = set.buffers[0].texture[0];
    return texture == nullptr || VREyeTexturesFit(set, *texture, scale) != 0;
}
bool HookHasTexture(VREyeTextureSet& set)
{
    return (set.current != nullptr && set.current->texture[0] != nullptr) ||
           (!set.buffers.empty() && set.buffers[0].texture[0] != nullptr);
}
int HookDepthFormat(VREyeTextureSet& set)
{
    return set.MappedDepthFormat();
}
bool HookShared(VREyeTextureSet& set)
{
    return set.current != nullptr &&
           (set.current->layout == kVREyeLayoutDoubleWide || set.current->layout == kVREyeLayoutArray);
}
bool HookArray(VREyeTextureSet& set)
{
    return (set.requestedLayout & kVREyeLayoutArray) != 0;
}
bool HookDoubleWide(VRDevice& device)
{
    return device.IsActive() && CurrentLayout(device) == kVREyeLayoutDoubleWide;
}
RenderTexture* HookEyeTexture(VREyeTextureSet& set, int eye)
{
    return VRGetEyeTexture(&set, eye);
}
bool HookDesc(VRDevice& device, RenderTextureDescriptor& out)
{
    if (VREyeTextureSet* set = device.GetEyeTextureSet())
        out = VREyeTextureDescFromSet(*set, -1, -1);
    else
    {
        out = RenderTextureDescriptor();
        out.width = device.GetEyeTextureWidth();
        out.height = device.GetEyeTextureHeight();
    }
    return true;
}
void HookSurface(VRDevice& device, void* request, bool create)
{
    VREyeTextureSet* set = device.GetEyeTextureSet();
    if (set == nullptr || request == nullptr)
        return;
    VREyeSurfaceRequest& r = *static_cast<VREyeSurfaceRequest*>(request);
    if (create)
        VRCreateEyeSurface(device, *set, r);
    else
        r.result = VRReleaseEyeSurface(device, *set, r.surface) ? 1 : 0;
}
void HookBeginEye(VRDevice& device, Camera& camera, int eye)
{
    VRBeginEye(device, camera, eye, 0);
}
void HookEndEye(VRDevice& device, Camera& camera, int eye)
{
    VREndEye(device, camera, eye);
}
void HookAfterCamera(VRDevice& device, RenderTexture*)
{
    if (CameraManager* cameras = GetCameraManagerPtr())
        if (Camera* camera = cameras->GetCurrentCamera())
            VRAfterCameraRender(device, *camera);
}
void HookOcclusion(VRDevice& device, Camera& camera, int)
{
    VRDrawOcclusionMesh(device, camera.GetNormalizedViewportRect());
}
void HookView(VRDevice& device, Camera& camera, int eye, Matrix4x4f& out)
{
    out = VRGetStereoViewMatrix(device, camera, eye);
}
void HookProjection(VRDevice& device, Camera& camera, int eye, Matrix4x4f& out)
{
    out = VREyeProjection(device, camera, eye, 0.0f, 0.0f);
}
void HookCulling(VRDevice& device, Camera& camera, void* parameters)
{
    if (parameters != nullptr)
        VRGetCullingParameters(device, camera, *static_cast<VRCullingParameters*>(parameters));
}
float HookAspect(VRDevice& device, const Rectf& rect)
{
    return VRGetEyeAspect(device, rect, 0, 0);
}
void HookMirror(VRDevice& device, RenderTexture*)
{
    VRDrawMirrorView(device);
}
// The render manager hands stereo cameras to their two-eye render while the device is active.
bool FrameIsStereoCamera(Camera& camera)
{
    VRDevice* device = GetVRDevice();
    return device != nullptr && device->IsActive() && camera.IsStereoEnabled();
}
void FrameRenderStereo(Camera& camera, int32_t flags, PerformEyeRenderFunction& eye)
{
    camera.RenderStereo(flags, kCullFlagNeedsLighting, &eye);
}
// A camera's stereo numbers come from scripts and stored scenes as given: a separation that is no
// distance is taken as none, so that the eye views stay finite (the views then coincide).
float CameraSeparation(const Camera& camera)
{
    const float separation = camera.GetStereoSeparation();
    return std::isfinite(separation) ? separation : 0.0f;
}

// The frustum shift toward the convergence plane; none when the convergence is 0 or the shift is
// no number (a NaN convergence, or one so small the shift overflows).
float ConvergenceShift(const Camera& camera, float nearPlane, float offset)
{
    const float convergence = camera.GetStereoConvergence();
    if (convergence == 0.0f)
        return 0.0f;
    const float shift = nearPlane * (offset * CameraSeparation(camera)) / convergence;
    return std::isfinite(shift) ? shift : 0.0f;
}
} // namespace vrstereocamera_detail

Rectf VREyeViewport(VRDevice& device, const Rectf& rect, int eye, int mode, int layout)
{
    const VRDeviceInfo& info = device.GetInfo();
    Rectf r;
    if (info.deviceViewport != 0)
        r = Rectf(info.eyeViewport[0], info.eyeViewport[1], info.eyeViewport[2], info.eyeViewport[3]);
    else
    {
        const float s = device.GetRenderViewportScale();
        r = Rectf(rect.x * s, rect.y * s, rect.width * s, rect.height * s);
    }
    const bool sideBySide = device.GetDefinition().leftRightBackBuffers == 0 && info.bufferCount == 0;
    if (layout == kVREyeLayoutDoubleWide || sideBySide)
    {
        const float s = mode == 1 ? 1.0f : 0.5f;
        const float offset = mode == 1 ? 0.0f : 0.5f * float(eye);
        r.x = offset + s * r.x;
        r.width = s * r.width;
    }
    return r;
}

void VRBeginEye(VRDevice& device, Camera& camera, int eye, int mode)
{
    if (!device.IsActive())
        return;
    if (GfxDevice* gfx = GetGfxDevice())
        gfx->SetStereoEyeIndex(eye);
    if (device.GetInfo().bufferCount >= 1)
    {
        if (CameraManager* cameras = GetCameraManagerPtr())
            if (CameraStackState* stack = static_cast<CameraStackState*>(cameras->GetCurrentStack()))
                stack->stereoEye = eye;
    }
    camera.SetNormalizedViewportRect(
        VREyeViewport(device, camera.GetNormalizedViewportRect(), eye, mode, vrstereocamera_detail::CurrentLayout(device)));
}

void VREndEye(VRDevice& device, Camera&, int)
{
    if (!device.IsActive())
        return;
    if (GfxDevice* gfx = GetGfxDevice())
        gfx->SetStereoEyeIndex(0);
}

void VRDrawOcclusionMesh(VRDevice& device, const Rectf& rect)
{
    const VRDeviceInfo& info = device.GetInfo();
    if (!device.IsActive() || device.GetCurrentEye() < 0 ||
        PluginExtensions::Query(vrstereocamera_detail::kRenderingExtensionOwnOcclusion, kRenderingExtQueryAny))
        return;
    Rectf full;
    if (info.deviceViewport != 0)
        full = Rectf(info.eyeViewport[0], info.eyeViewport[1], info.eyeViewport[2], info.eyeViewport[3]);
    else
    {
        const float s = device.GetRenderViewportScale();
        full = Rectf(0.0f, 0.0f, s, s);
    }
    const float eps = 1e-6f;
    if (std::fabs(rect.x - full.x) > eps || std::fabs(rect.y - full.y) > eps ||
        std::fabs(rect.width - full.width) > eps || std::fabs(rect.height - full.height) > eps)
        return;
    const int eye = device.GetCurrentEye();
    if (info.occlusionBegin != nullptr)
        info.occlusionBegin(eye);
    GfxDevice* gfx = GetGfxDevice();
    if (info.occlusionMesh == nullptr || gfx == nullptr)
        return;
    VROcclusionMesh mesh;
    info.occlusionMesh(eye, &mesh);
    DeviceMVPMatricesState saved(*gfx);
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, -1.0f, 100.0f);
    gfx->SetProjectionMatrix(ortho);
    Matrix4x4f identity;
    identity.SetIdentity();
    gfx->SetViewMatrix(identity);
    if (mesh.indexCount == 0 || mesh.indices == nullptr || mesh.vertices == nullptr)
        return;
    Shader* clear = GetClearShader();
    ShaderKit::RuntimeShader* runtime = clear != nullptr ? clear->GetRuntimeShader() : nullptr;
    ShaderKit::SubShader* sub = runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
    if (sub == nullptr || sub->GetPassCount() <= 7)
        return;
    ShaderPassContext context;
    const int32_t channels = sub->GetPass(7)->ApplyPass(0, nullptr, context, nullptr, 7, nullptr, nullptr);
    const float k = device.GetOcclusionMeshScale();
    const float shift = (k - 1.0f) / 2.0f;
    gfx->ImmediateBegin(kPrimitiveTriangles, uint32_t(channels));
    gfx->ImmediateColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Whole triangles only, and only indices that name a vertex the back end gave.
    const uint32_t count = mesh.indexCount - mesh.indexCount % 3;
    for (uint32_t i = 0; i < count; i += 3)
    {
        if (mesh.indices[i] >= mesh.vertexCount || mesh.indices[i + 1] >= mesh.vertexCount ||
            mesh.indices[i + 2] >= mesh.vertexCount)
            continue;
        for (uint32_t j = 0; j < 3; ++j)
        {
            const float* v = mesh.vertices + 2 * mesh.indices[i + j];
            gfx->ImmediateVertex(v[0] * k - shift, v[1] * k - shift, 0.1f);
        }
    }
    gfx->ImmediateEnd();
}

void VRAfterCameraRender(VRDevice& device, Camera& camera)
{
    if (!device.IsActive())
        return;
    if (camera.GetStereoMirrorMode())
    {
        if (VREyeTextureSet* set = device.GetEyeTextureSet())
            VRCopyLeftEyeToRight(*set);
        device.EndEye(camera, 1);
    }
    CameraManager* cameras = GetCameraManagerPtr();
    CameraStackState* stack = cameras != nullptr ? static_cast<CameraStackState*>(cameras->GetCurrentStack()) : nullptr;
    VREyeTextureSet* set = device.GetEyeTextureSet();
    if (camera.GetAllowMSAA() && stack != nullptr && stack->kind == kCameraStackStereoEyeTexture && set != nullptr)
    {
        QualitySettings* quality = GetQualitySettingsPtr();
        const int32_t aa = std::max(quality != nullptr ? quality->GetCurrent().antiAliasing : 1, 1);
        if (aa != set->samples)
            device.RequestEyeTextureRebuild();
    }
}

Matrix4x4f VRGetStereoViewMatrix(VRDevice& device, Camera& camera, int eye)
{
    if (VRNodeTracker* tracker = device.GetNodeTracker())
        return vrstereocamera_detail::NodeViewMatrix(*tracker, eye, vrstereocamera_detail::TransformOf(camera));
    const Matrix4x4f m = camera.GetWorldToCameraMatrix();
    if (eye != 0 && eye != 1)
        return m;
    float o = eye == 0 ? -0.5f : 0.5f;
    if (device.GetInfo().mirroredEyeOffset != 0)
        o = -o;
    const float t = -(vrstereocamera_detail::CameraSeparation(camera) * o);
    Matrix4x4f out;
    MultiplyMatrices4x4(m, vrstereocamera_detail::Translation(t, 0.0f, 0.0f), out);
    return out;
}

Matrix4x4f VREyeProjection(VRDevice& device, Camera& camera, int eye, float nearOffset, float farOffset)
{
    namespace d = vrstereocamera_detail;
    const float nearPlane = camera.GetNear() + nearOffset;
    const float farPlane = camera.GetFar() + farOffset;
    const VRDeviceInfo& info = device.GetInfo();
    Matrix4x4f out;
    if (info.projection != nullptr && info.projection(eye, out.m_Data, nearPlane, farPlane))
        return out;
    const float fov = device.OverridesFieldOfView() ? device.GetFieldOfView() : camera.GetFov();
    const float aspect = VRGetEyeAspect(device, camera.GetNormalizedViewportRect(), eye, 0);
    const float top = nearPlane * std::tan(fov * 0.5f * d::kPi / 180.0f);
    float right = aspect * top, left = -right;
    const float bottom = -top;
    if (eye == 0 || eye == 1)
    {
        const float o = eye == 0 ? -0.5f : 0.5f;
        const float shift = d::ConvergenceShift(camera, nearPlane, o);
        left -= shift;
        right -= shift;
    }
    out.SetFrustum(left, right, bottom, top, nearPlane, farPlane);
    return out;
}

void VRGetCullingParameters(VRDevice& device, Camera& camera, VRCullingParameters& out)
{
    namespace d = vrstereocamera_detail;
    Matrix4x4f view = VRGetStereoViewMatrix(device, camera, 2);
    VRNodeTracker* tracker = device.GetNodeTracker();
    out.separation = tracker != nullptr ? tracker->EyeSeparation() : d::CameraSeparation(camera);
    Vector3f parentScale(1.0f, 1.0f, 1.0f);
    if (Transform* transform = d::TransformOf(camera))
        if (Transform* parent = transform->GetParent())
        {
            const Matrix4x4f w = parent->GetLocalToWorldMatrix();
            parentScale = Vector3f(Magnitude(w.GetAxisX()), Magnitude(w.GetAxisY()), Magnitude(w.GetAxisZ()));
        }
    const float tanHalf = std::tan(camera.GetFov() * 0.5f * d::kPi / 180.0f);
    const float pull = tanHalf != 0.0f ? out.separation * 0.5f / tanHalf : 0.0f;
    const Vector3f p(pull * parentScale.x, pull * parentScale.y, pull * parentScale.z);
    Matrix4x4f moved;
    MultiplyMatrices4x4(view, d::Translation(-(view[2] * p.x), -(view[6] * p.y), -(view[10] * p.z)), moved);
    out.view = moved;
    const float length = Magnitude(p);
    out.projection = VREyeProjection(device, camera, 2, length, length);
}

float VRGetEyeAspect(VRDevice& device, const Rectf& rect, int eye, int mode)
{
    const VRDeviceInfo& info = device.GetInfo();
    if (device.IsActive() && info.deviceAspect != 0)
        return info.aspectRatio;
    const Rectf r = VREyeViewport(device, rect, eye, mode, vrstereocamera_detail::CurrentLayout(device));
    const float h = r.height * float(device.GetEyeTextureHeight());
    return h != 0.0f ? (r.width * float(device.GetEyeTextureWidth())) / h : 0.0f;
}

void InstallVRStereoRendering()
{
    namespace d = vrstereocamera_detail;
    VRStereoHooks h;
    h.setUpEyeTextures = &d::HookSetUp;
    h.releaseEyeTextures = &d::HookRelease;
    h.selectFrameBuffer = &d::HookSelect;
    h.resolveEyeTextures = &d::HookResolve;
    h.eyeTexturesFit = &d::HookFit;
    h.frameBufferHasTexture = &d::HookHasTexture;
    h.eyeDepthFormat = &d::HookDepthFormat;
    h.usesSharedEyeTexture = &d::HookShared;
    h.requestedArrayLayout = &d::HookArray;
    h.doubleWidePath = &d::HookDoubleWide;
    h.eyeTexture = &d::HookEyeTexture;
    h.eyeTextureDesc = &d::HookDesc;
    h.eyeSurface = &d::HookSurface;
    h.beginEye = &d::HookBeginEye;
    h.endEye = &d::HookEndEye;
    h.afterCameraRender = &d::HookAfterCamera;
    h.drawOcclusionMesh = &d::HookOcclusion;
    h.stereoViewMatrix = &d::HookView;
    h.stereoProjectionMatrix = &d::HookProjection;
    h.cullingParameters = &d::HookCulling;
    h.eyeAspect = &d::HookAspect;
    h.drawMirrorView = &d::HookMirror;
    SetVRStereoHooks(h);
    CameraFrameHooks& frame = GetCameraFrameHooks();
    frame.isStereoCamera = &d::FrameIsStereoCamera;
    frame.renderStereo = &d::FrameRenderStereo;
}

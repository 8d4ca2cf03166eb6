#include "engine/graphics/camera/CameraStack.h"

#include <algorithm>
#include <cmath>
#include "engine/core/log/Log.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"

namespace camerastack_detail
{
bool FormatSupported(int32_t format)
{
    return format >= 0 && format < kRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format];
}

bool TierAllowsHDR()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr && settings->GetCurrentTierSettings().useHDR;
}

int32_t TierHDRMode()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    return settings != nullptr ? settings->GetCurrentTierSettings().hdrMode : 0;
}

bool IsEnabledCamera(Camera* camera)
{
    return camera != nullptr && camera->IsAttached() && camera->GetGameObject().IsActive() && camera->GetEnabled();
}

void ReleaseTemp(RenderTexture*& texture)
{
    if (texture != nullptr && GetRenderBufferManagerPtr() != nullptr)
        GetRenderBufferManager().ReleaseTempBuffer(texture);
    texture = nullptr;
}
IVRDevice* ActiveVRDevice()
{
    IVRDevice* device = GetIVRDevice();
    return device != nullptr && device->IsActive() ? device : nullptr;
}

RenderTexture* VREyeTexture(const CameraStackState& stack)
{
    IVRDevice* device = ActiveVRDevice();
    return device != nullptr ? device->GetEyeTexture(stack.stereoEye) : nullptr;
}

int32_t RoundHalfUp(float value)
{
    return int32_t(std::floor(value + 0.5f));
}

bool FullViewport(const Rectf& r)
{
    const float eps = 0.000001f;
    return std::fabs(r.x) <= eps && std::fabs(r.y) <= eps && std::fabs(r.width - 1.0f) <= eps &&
           std::fabs(r.height - 1.0f) <= eps;
}

// The stereo intermediate of kinds 3 (one per eye) and 5 (one two-slice array): the VR eye size
// times the stack viewport's size.
RenderTexture* StereoIntermediate(CameraStackState& stack, int32_t slot)
{
    if (stack.intermediate[slot] != nullptr || GetRenderBufferManagerPtr() == nullptr)
        return stack.intermediate[slot];
    IVRDevice* device = ActiveVRDevice();
    if (device == nullptr)
        return nullptr;
    const int32_t width = std::max(1, RoundHalfUp(float(device->GetEyeTextureWidth()) * stack.key.viewport.width));
    const int32_t height = std::max(1, RoundHalfUp(float(device->GetEyeTextureHeight()) * stack.key.viewport.height));
    const int32_t format = ChooseIntermediateFormat(stack.hdr, stack.deferred, true);
    const bool array = stack.kind == kCameraStackStereoArray;
    const int32_t samples = stack.msaa ? std::max(1, std::clamp(GetQualitySettingsPtr() != nullptr
                                                                    ? GetQualitySettings().GetCurrent().antiAliasing
                                                                    : 1,
                                                                1, 8))
                                       : 1;
    stack.intermediate[slot] = GetRenderBufferManager().GetTempBuffer(width, height, 2, format, array ? 0xA2u : 0x82u,
                                                                      0, samples, 0, array ? 2 : 1);
    return stack.intermediate[slot];
}
} // namespace camerastack_detail

bool CameraStackKey::operator==(const CameraStackKey& o) const
{
    if (targetDisplay != o.targetDisplay || stereo != o.stereo || target != o.target || depth != o.depth ||
        nonBackBufferCount != o.nonBackBufferCount)
        return false;
    if (viewport.x != o.viewport.x || viewport.y != o.viewport.y || viewport.width != o.viewport.width ||
        viewport.height != o.viewport.height)
        return false;
    for (int i = 0; i < 8; ++i)
        if (colors[i] != o.colors[i])
            return false;
    return true;
}

CameraStackKey CameraStackKey::Of(Camera& camera)
{
    CameraStackKey key;
    key.targetDisplay = camera.GetTargetDisplay();
    key.stereo = camera.GetStereoEnabled();
    key.viewport = camera.GetNormalizedViewportRect();
    key.target = camera.GetTargetTexturePtr();
    for (int i = 0; i < 8; ++i)
    {
        key.colors[i] = camera.GetTargetColorBuffer(i);
        if (i < camera.GetTargetColorBufferCount() && key.colors[i] != nullptr && !key.colors[i]->backBuffer)
            ++key.nonBackBufferCount;
    }
    key.depth = camera.GetTargetDepthBuffer();
    return key;
}

void BuildCameraStacks(const dynamic_array<Camera*>& cameras, dynamic_array<CameraStack>& stacks)
{
    namespace d = camerastack_detail;
    stacks.clear();
    CameraStackKey previous;
    for (Camera* camera : cameras)
    {
        if (!d::IsEnabledCamera(camera))
            continue;
        const CameraStackKey key = CameraStackKey::Of(*camera);
        if (stacks.empty() || !(key == previous))
        {
            stacks.push_back(CameraStack());
            stacks.back().key = key;
        }
        previous = key;
        CameraStack& stack = stacks.back();
        stack.cameras.push_back(camera->GetInstanceID());
        if (camera->HasImageEffects() || camera->GetForceIntoRenderTexture())
            stack.needsIntermediate = true;
        stack.hdr |= camera->GetAllowHDR();
        stack.msaa |= camera->GetAllowMSAA();
        for (void* list : camera->GetRenderEvents())
            stack.hasCommandBuffers |= list != nullptr;
        const int32_t path = camera->GetActualRenderingPath();
        stack.deferred |= path == 2 || path == 3;
    }
    QualitySettings* quality = GetQualitySettingsPtr();
    int32_t aa = quality != nullptr ? std::clamp(quality->GetCurrent().antiAliasing, 1, 8) : 1;
    if (!GetRenderTextureCaps().hasMultisample)
        aa = 1;
    for (CameraStack& stack : stacks)
    {
        if (stack.deferred || aa <= 1)
            stack.msaa = false;
        if (!d::TierAllowsHDR())
            stack.hdr = false;
    }
}

int32_t ChooseIntermediateFormat(bool hdr, bool deferred, bool stereo)
{
    namespace d = camerastack_detail;
    const int32_t renderer = GetGfxDevice() != nullptr ? GetGfxDevice()->GetRenderer() : kGfxRendererNone;
    if (hdr && d::TierAllowsHDR() && !(renderer == 8 && deferred))
    {
        const int32_t mode = d::TierHDRMode();
        if (mode == 1 && d::FormatSupported(2))
            return 2;
        if (mode == 2 && d::FormatSupported(22))
            return 22;
        if (d::FormatSupported(2))
            return 2;
    }
    if (!stereo && d::FormatSupported(8))
        return 8;
    if (IVRDevice* device = GetIVRDevice())
    {
        RenderTextureDescriptor desc;
        if (device->GetEyeTextureDesc(desc))
            return desc.colorFormat;
    }
    return 7;
}

CameraStackState::~CameraStackState()
{
    ReleaseTemporaries();
}

void CameraStackState::Begin(const CameraStack& stack, bool isFirst)
{
    namespace d = camerastack_detail;
    key = stack.key;
    needsIntermediate = stack.needsIntermediate;
    hdr = stack.hdr;
    deferred = stack.deferred;
    msaa = stack.msaa;
    hasCommandBuffers = stack.hasCommandBuffers;
    isFirstStack = isFirst;
    firstCamera = lastCamera = currentCamera = nullptr;
    if (!stack.cameras.empty())
    {
        Object* first = FindObjectInInstanceIDMap(stack.cameras[0]);
        Object* last = FindObjectInInstanceIDMap(stack.cameras.back());
        firstCamera = first != nullptr && first->Is<Camera>() ? static_cast<Camera*>(first) : nullptr;
        lastCamera = last != nullptr && last->Is<Camera>() ? static_cast<Camera*>(last) : nullptr;
    }
    leftEyeCamera = rightEyeCamera = nullptr;
    if (lastCamera != nullptr)
    {
        const int32_t targetEye = lastCamera->GetStereoTargetEye();
        if (targetEye == 1)
            leftEyeCamera = lastCamera;
        else if (targetEye == 2)
            rightEyeCamera = lastCamera;
        if (stack.cameras.size() >= 2 && (leftEyeCamera != nullptr || rightEyeCamera != nullptr))
        {
            Object* o = FindObjectInInstanceIDMap(stack.cameras[stack.cameras.size() - 2]);
            Camera* before = o != nullptr && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr;
            if (before != nullptr && before->GetStereoEnabled())
                (leftEyeCamera != nullptr ? rightEyeCamera : leftEyeCamera) = before;
        }
    }
    if (key.stereo)
    {
        // Straight into the VR device's eye textures when nothing needs a stack texture of its own.
        if (d::FullViewport(key.viewport) && !needsIntermediate && !hdr && !deferred && !hasCommandBuffers && isFirst)
        {
            kind = kCameraStackStereoEyeTexture;
            IVRDevice* device = GetIVRDevice();
            const RenderTextureCaps& rc = GetRenderTextureCaps();
            if (msaa && device != nullptr)
            {
                const int32_t dimension = device->GetEyeTextureDimension();
                if ((dimension == kTextureDimension2DArray && !rc.has2DArrayMultisample) ||
                    (dimension == kTextureDimension2D && !rc.hasMultisample))
                    kind = kCameraStackStereoArray;
            }
        }
        else
            kind = kCameraStackStereoIntermediate;
        return;
    }
    if (key.target != nullptr)
    {
        const int32_t format = key.target->GetColorFormat();
        if (hdr && !IsHDRRTFormat(RenderTextureFormat(format)) && format != 9 && format != 1 && format != 3)
            kind = kCameraStackIntermediate;
        else if (deferred && key.target->GetAntiAliasing() > 1)
            kind = kCameraStackIntermediate;
        else
            kind = kCameraStackTargetDirect;
        return;
    }
    if (key.nonBackBufferCount > 0)
    {
        kind = deferred ? kCameraStackIntermediate : kCameraStackTargetDirect;
        return;
    }
    kind = (!needsIntermediate && !hdr && !deferred) ? kCameraStackBackBufferDirect : kCameraStackIntermediate;
}

void CameraStackState::End()
{
    if (kind < kCameraStackStereoIntermediate)
        return;
    IVRDevice* device = camerastack_detail::ActiveVRDevice();
    if (device == nullptr)
        return;
    // The array intermediate's slices go into the device's two eye textures (the second only
    // when the right eye is not a copy of the left).
    GfxDevice* gfx = GetGfxDevice();
    if (kind == kCameraStackStereoArray && intermediate[0] != nullptr && gfx != nullptr)
    {
        const bool mirror = lastCamera != nullptr && lastCamera->GetStereoMirrorMode();
        for (int eye = 0; eye < (mirror ? 1 : 2); ++eye)
            if (RenderTexture* target = device->GetEyeTexture(eye))
                if (intermediate[0]->IsCreated() && target->IsCreated())
                    gfx->CopyTextureElement(intermediate[0]->GetTextureID(), eye, 0, target->GetTextureID(),
                                            target->GetDimension() == kTextureDimension2DArray ? eye : 0, 0);
    }
    device->AfterCameraRender(GetStackFinalTarget(*this));
}

void CameraStackState::ReleaseTemporaries()
{
    for (RenderTexture*& texture : builtinTextures)
        camerastack_detail::ReleaseTemp(texture);
    for (RenderTexture*& texture : intermediate)
        camerastack_detail::ReleaseTemp(texture);
}

RenderTexture* GetStackTarget(CameraStackState& stack)
{
    switch (stack.kind)
    {
        case kCameraStackTargetDirect:
            return stack.key.target;
        case kCameraStackBackBufferDirect:
            return nullptr;
        case kCameraStackStereoEyeTexture:
            return camerastack_detail::VREyeTexture(stack);
        case kCameraStackStereoIntermediate:
            return camerastack_detail::StereoIntermediate(stack, stack.stereoEye & 1);
        case kCameraStackStereoArray:
            return camerastack_detail::StereoIntermediate(stack, 0);
        default:
            break;
    }
    if (stack.intermediate[0] == nullptr && GetRenderBufferManagerPtr() != nullptr)
    {
        const int32_t samples = stack.msaa ? std::max(1, std::clamp(GetQualitySettingsPtr() != nullptr
                                                                        ? GetQualitySettings().GetCurrent().antiAliasing
                                                                        : 1,
                                                                    1, 8))
                                           : 1;
        const int32_t format = ChooseIntermediateFormat(stack.hdr, stack.deferred, false);
        stack.intermediate[0] = GetRenderBufferManager().GetTempBuffer(-1, -1, 2, format, 134, 0, samples, 0);
    }
    return stack.intermediate[0];
}

RenderTexture* GetStackImageEffectTarget(CameraStackState& stack, bool source)
{
    switch (stack.kind)
    {
        case kCameraStackBackBufferDirect:
            return nullptr;
        case kCameraStackTargetDirect:
            if (stack.key.target != nullptr)
                return stack.key.target;
            if (stack.currentCamera != nullptr && stack.currentCamera != stack.lastCamera)
            {
                Object* o = FindObjectInInstanceIDMap(stack.currentCamera->GetTargetColorTexture(0));
                return o != nullptr && o->Is<RenderTexture>() ? static_cast<RenderTexture*>(o) : nullptr;
            }
            return nullptr;
        case kCameraStackIntermediate:
            if (!source && stack.currentCamera != nullptr && stack.currentCamera == stack.lastCamera)
                return stack.currentCamera->GetTargetTexturePtr();
            return GetStackTarget(stack);
        case kCameraStackStereoArray:
        case kCameraStackStereoEyeTexture:
            return GetStackTarget(stack);
        case kCameraStackStereoIntermediate:
            if (!source && stack.currentCamera != nullptr &&
                (stack.currentCamera == stack.leftEyeCamera || stack.currentCamera == stack.rightEyeCamera ||
                 stack.currentCamera == stack.lastCamera))
                return camerastack_detail::VREyeTexture(stack);
            return GetStackTarget(stack);
        default:
            WriteLogEntry(Format("Unknown camera stack stereo target type: %d.", int(stack.kind)).c_str(), 0, __FILE__,
                          __LINE__, kLogModeError, 0);
            return nullptr;
    }
}

RenderTexture* GetStackFinalTarget(CameraStackState& stack)
{
    if (stack.kind == kCameraStackBackBufferDirect)
        return nullptr;
    if (stack.kind >= kCameraStackStereoIntermediate)
        return camerastack_detail::VREyeTexture(stack);
    return stack.currentCamera != nullptr ? stack.currentCamera->GetTargetTexturePtr() : nullptr;
}

RenderTexture* GetTemporaryBuiltinTexture(CameraStackState* stack, int32_t type, int32_t width, int32_t height,
                                          int32_t depthFormat, int32_t colorFormat, uint32_t flags,
                                          int32_t colorSpaceMode, int32_t antiAliasing)
{
    if (type == 1)
        return RenderTexture::GetActive(0);
    // The type comes from scripts and command buffers: only the 20 slots exist.
    if (stack == nullptr || type < 0 || type >= kCameraBuiltinTextureCount)
        return nullptr;
    if (stack->builtinTextures[type] != nullptr)
        return stack->builtinTextures[type];
    RenderTexture* texture = nullptr;
    int32_t slices = 1;
    if (stack->kind == kCameraStackStereoIntermediate)
        if (IVRDevice* device = camerastack_detail::ActiveVRDevice())
        {
            if (width == -1)
                width = camerastack_detail::RoundHalfUp(float(device->GetEyeTextureWidth()) * stack->key.viewport.width);
            if (height == -1)
                height =
                    camerastack_detail::RoundHalfUp(float(device->GetEyeTextureHeight()) * stack->key.viewport.height);
            if (device->GetEyeTextureDimension() == kTextureDimension2DArray)
            {
                flags |= 0x20u;
                slices = 2;
            }
        }
    if (GetRenderBufferManagerPtr() != nullptr)
        texture = GetRenderBufferManager().GetTempBuffer(width, height, depthFormat, colorFormat, flags, colorSpaceMode,
                                                         antiAliasing, 0, slices);
    if (texture == nullptr)
        WriteLogEntry(Format("Failed to create temporary builtin render texture (type %i size %ix%i color format %i depth format %i)",
                             int(type), int(width), int(height), int(colorFormat), int(depthFormat))
                          .c_str(),
                      0, __FILE__, __LINE__, kLogModeWarning, 0);
    stack->builtinTextures[type] = texture;
    return texture;
}

RenderTexture* GetBuiltinRenderTexture(int32_t type)
{
    CameraManager* manager = GetCameraManagerPtr();
    Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    switch (type)
    {
        case 4:
            return camera != nullptr ? static_cast<RenderTexture*>(camera->m_DepthNormalsTexture) : nullptr;
        case 3:
            return camera != nullptr ? static_cast<RenderTexture*>(camera->m_DepthTexture) : nullptr;
        case 2:
            return camera != nullptr ? camera->GetCurrentTargetTexture() : nullptr;
        case 1:
            return RenderTexture::GetActive(0);
        default:
            break;
    }
    if (type < 0 || type >= kCameraBuiltinTextureCount || manager == nullptr || manager->GetCurrentStack() == nullptr)
        return nullptr;
    return static_cast<CameraStackState*>(manager->GetCurrentStack())->builtinTextures[type];
}

void CopyFinalTargetIntoIntermediate(Camera& camera)
{
    RenderTexture* destination = camera.GetCurrentTargetTexture();
    RenderTexture* source = camera.GetTargetTexturePtr();
    if (destination == nullptr || destination == source || GetGfxDevice() == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    RenderTexture* previous = RenderTexture::GetActive(0);
    RectInt r = camera.GetScreenViewportRect();
    r.width = std::min(r.width, destination->GetWidth() - r.x);
    r.height = std::min(r.height, destination->GetHeight() - r.y);
    if (r.width <= 0 || r.height <= 0)
        return;
    RenderTexture::SetActive(source);
    if (destination->GetColorSurface() != nullptr)
        device.GrabIntoRenderTexture(destination->GetColorSurface(), nullptr, r.x, r.y, r.width, r.height);
    RenderTexture::SetActive(previous);
}

CameraStackScope::CameraStackScope(Camera& camera)
{
    CameraManager& manager = GetCameraManager();
    Camera* saved = manager.GetCurrentCamera();
    m_SavedCamera = saved != nullptr ? saved->GetInstanceID() : 0;
    m_SavedStack = manager.GetCurrentStack();
    dynamic_array<Camera*> one(kMemTempAlloc);
    one.push_back(&camera);
    dynamic_array<CameraStack> stacks(kMemTempAlloc);
    BuildCameraStacks(one, stacks);
    CameraStack stack;
    if (!stacks.empty())
        stack = stacks[0];
    else
    {
        // A disabled camera rendered from a script still gets its own stack.
        stack.key = CameraStackKey::Of(camera);
        stack.cameras.push_back(camera.GetInstanceID());
    }
    m_State.Begin(stack, true);
    m_State.currentCamera = &camera;
    manager.SetCurrentCamera(&camera, &m_State);
}

CameraStackScope::~CameraStackScope()
{
    m_State.ReleaseTemporaries();
    CameraManager* manager = GetCameraManagerPtr();
    if (manager == nullptr)
        return;
    Object* o = m_SavedCamera != 0 ? FindObjectInInstanceIDMap(m_SavedCamera) : nullptr;
    manager->SetCurrentCamera(o != nullptr && o->Is<Camera>() ? static_cast<Camera*>(o) : nullptr, m_SavedStack);
}

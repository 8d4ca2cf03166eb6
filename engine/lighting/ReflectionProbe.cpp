#include "engine/lighting/ReflectionProbe.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include "engine/core/log/Log.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Rectf.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/TextureDecodeValues.h"
#include "engine/lighting/LightingColor.h"
#include "engine/lighting/LightingFieldProxies.h"
#include "engine/lighting/ReflectionProbes.h"
#include "engine/lighting/RenderSettings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

namespace reflectionprobe_detail
{
Object* ProduceReflectionProbe(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ReflectionProbe(label);
}

using TextureReference = lightingfields::ReferenceField<lightingfields::kTextureReference>;

// Texture colour formats that hold values above 1.
bool IsHDRColorFormat(int32_t format)
{
    return format == 2 || format == 11 || format == 12 || format == 13 || format == 14 || format == 15 ||
           format == 22;
}

// The time manager's frame count (0 before the project settings exist).
int32_t FrameCount()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

float ClampNonNegative(float v)
{
    return v >= 0.0f ? v : 0.0f; // NaN becomes 0 too
}

Vector4f DecodeValuesOf(const Texture* texture, float intensity)
{
    const int colorSpace = LightingActiveColorSpace();
    if (texture == nullptr)
        return GetTextureDecodeValuesWithIntensity(0, 0, colorSpace, intensity);
    return GetTextureDecodeValuesWithIntensity(texture->GetUsageMode(),
                                               colorSpace == 1 ? texture->GetStoredColorSpace() : 0, colorSpace,
                                               intensity);
}

// Camera rotation for each cube face is the capture hook's business; the probe places the
// camera and sets its values.
void SetupCaptureCamera(Camera& camera, const ReflectionProbeFields& f)
{
    const ColorRGBA32 c8(f.m_BackGroundColor);
    const ColorRGBAf background(c8.r / 255.0f, c8.g / 255.0f, c8.b / 255.0f, 1.0f);
    camera.SetBackgroundColor(background);
    camera.SetNear(f.m_NearClip);
    camera.SetFar(f.m_FarClip);
    camera.SetClearFlags(f.m_ClearFlags);
    camera.SetCullingMask(f.m_CullingMask);
    camera.SetUseOcclusionCulling(f.m_UseOcclusionCulling);
}
} // namespace reflectionprobe_detail

void ReflectionProbeFields::ApplyLimits()
{
    if (!(m_Resolution >= 2))
        m_Resolution = 2;
    if (m_UpdateFrequency < 0)
        m_UpdateFrequency = 0;
    if (!(m_NearClip > 0.01f))
        m_NearClip = 0.01f;
    if (!(m_FarClip > m_NearClip + 0.00001f))
        m_FarClip = m_NearClip + 0.00001f;
    m_ShadowDistance = reflectionprobe_detail::ClampNonNegative(m_ShadowDistance);
    m_IntensityMultiplier = reflectionprobe_detail::ClampNonNegative(m_IntensityMultiplier);
    m_BlendDistance = reflectionprobe_detail::ClampNonNegative(m_BlendDistance);
    if (m_Importance < 0)
        m_Importance = 0;
}

ReflectionProbe::ReflectionProbe(MemLabelId label) : Behaviour(label)
{
    m_LastRequestID = reflectionprobe_detail::FrameCount();
}

ReflectionProbe::~ReflectionProbe()
{
    ReleaseRealtimeTexture();
}

const Type* ReflectionProbe::GetTypeRecord() const
{
    return &TypeStorage::ReflectionProbe;
}
const Type* ReflectionProbe::GetTypeStatic()
{
    return &TypeStorage::ReflectionProbe;
}

void ReflectionProbe::Reset()
{
    Behaviour::Reset();
    const int32_t custom = m_Fields.m_CustomBakedTexture;
    const int32_t baked = m_Fields.m_BakedTexture;
    m_Fields = ReflectionProbeFields();
    m_Fields.m_CustomBakedTexture = custom;
    m_Fields.m_BakedTexture = baked;
}

void ReflectionProbe::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_Fields.ApplyLimits();
}

int32_t ReflectionProbe::GetTexture() const
{
    switch (m_Fields.m_Mode)
    {
    case 0:
        return m_Fields.m_BakedTexture;
    case 2:
        return m_Fields.m_CustomBakedTexture;
    case 1:
        if (m_RealtimeTexture != nullptr && m_RealtimeTextureValid)
            return m_RealtimeTexture->GetInstanceID();
        return m_Fields.m_BakedTexture;
    default:
        ErrorStringMsg("Unknown probe mode: %d", m_Fields.m_Mode);
        return 0;
    }
}

Vector4f ReflectionProbe::GetDecodeValues() const
{
    const Texture* texture = PPtr<Texture>(GetTexture()).Dereference();
    return reflectionprobe_detail::DecodeValuesOf(texture, m_Fields.m_IntensityMultiplier);
}

bool ReflectionProbe::UseHDR() const
{
    if (!m_Fields.m_HDR)
        return false;
    GfxDevice* device = GetGfxDevice();
    const int32_t format = device != nullptr ? device->GetDefaultHDRRTFormat() : 2;
    return format >= 0 && format < kRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format];
}

AABB ReflectionProbe::GetBounds() const
{
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (GameObject* go = GetGameObjectPtr())
        if (Transform* t = go->QueryTransform())
            position = t->GetPosition();
    const Vector3f& s = m_Fields.m_BoxSize;
    return AABB(position + m_Fields.m_BoxOffset,
                Vector3f(std::fabs(s.x * 0.5f), std::fabs(s.y * 0.5f), std::fabs(s.z * 0.5f)));
}

int32_t ReflectionProbe::RenderProbe(int32_t timeSlicingMode, bool force)
{
    if (m_RefreshPending && !force)
        return m_LastRequestID;
    ReflectionProbes* manager = GetReflectionProbes();
    m_RefreshPending = false;
    if (manager != nullptr && m_Pair != nullptr)
        manager->ReleasePair(m_Pair);
    m_Pair = nullptr;
    m_NeedsRefresh = true;
    m_CapturedThisRefresh = false;
    if (manager != nullptr)
    {
        typedef ReflectionProbeRefreshRecord R;
        if (timeSlicingMode == 1)
        {
            for (uint32_t face = 0; face < 6; ++face)
                manager->QueueRefresh(*this, 1u << face, R::kRender);
            manager->QueueRefresh(*this, 63, R::kFilter);
            manager->QueueRefresh(*this, 63, R::kFilterAndFinish);
            m_RefreshPending = true;
        }
        else if (timeSlicingMode == 2)
            manager->QueueRefresh(*this, 63, R::kAllAtOnce);
        else
        {
            manager->QueueRefresh(*this, 63, R::kRender);
            manager->QueueRefresh(*this, 63, R::kFilter);
            manager->QueueRefresh(*this, 63, R::kFilterAndFinish);
            m_RefreshPending = true;
        }
    }
    m_LastRequestID = reflectionprobe_detail::FrameCount();
    return m_LastRequestID;
}

RenderTexture* ReflectionProbe::CreateProbeRenderTexture(bool mipmapped) const
{
    const bool hdr = UseHDR();
    GfxDevice* device = GetGfxDevice();
    const int32_t format =
        device == nullptr ? (hdr ? 2 : 0) : (hdr ? device->GetDefaultHDRRTFormat() : device->GetDefaultRTFormat());
    int32_t resolution = m_Fields.m_Resolution;
    if (resolution < kMinResolution)
    {
        WarningStringMsg("The minimum cubemap resolution is %d. The reflection probe '%s' will use this resolution "
                         "instead when baking the cubemap.",
                         int(kMinResolution), GetName());
        resolution = kMinResolution;
    }
    else if (resolution > kMaxResolution)
    {
        WarningStringMsg("The maximum cubemap resolution is %d. The reflection probe '%s' will use this resolution "
                         "instead when baking the cubemap.",
                         int(kMaxResolution), GetName());
        resolution = kMaxResolution;
    }
    Object* o = Object::Produce(&TypeStorage::RenderTexture, 0, kMemRenderer, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    RenderTexture* texture = static_cast<RenderTexture*>(o);
    texture->Reset();
    texture->SetHideFlags(61);
    texture->SetName(GetName());
    texture->SetWidth(resolution);
    texture->SetHeight(resolution);
    texture->SetColorFormat(format);
    texture->SetDepthFormat(0);
    texture->SetDimension(m_Fields.m_Type == 0 ? kTextureDimensionCube : kTextureDimension2D);
    texture->SetSRGBReadWrite(!hdr && LightingActiveColorSpace() == 1);
    texture->SetMipMap(mipmapped);
    texture->SetGenerateMips(false);
    if (mipmapped)
        texture->SetFilterMode(2);
    texture->SetAnisoLevel(0);
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->Create();
    return texture;
}

void ReflectionProbe::CaptureFaces(uint32_t faceMask)
{
    namespace d = reflectionprobe_detail;
    ReflectionProbes* manager = GetReflectionProbes();
    if (manager == nullptr || GetGameObjectPtr() == nullptr)
        return;
    RenderSettings* settings = GetRenderSettings();
    if (settings != nullptr && settings->GetReflectionBounces() == 1)
        manager->BlackOutProbeRecords();
    if (m_Fields.m_Type != 0 && m_Fields.m_Type != 1)
        return;
    if (m_Pair == nullptr)
        m_Pair = manager->AcquirePair(*this);
    if (m_Pair == nullptr || m_Pair->capture == nullptr)
        return;
    Camera* camera = manager->GetCaptureCamera();
    const ReflectionProbeCaptureHooks& hooks = GetReflectionProbeCaptureHooks();
    Transform* transform = GetGameObject().QueryTransform();
    if (camera == nullptr || transform == nullptr)
        return;
    Transform* cameraTransform = camera->GetGameObject().QueryTransform();
    QualitySettings* quality = GetQualitySettingsPtr();
    const float savedShadowDistance = GetQualityShadowDistance();
    if (quality != nullptr)
        quality->SetShadowDistance(m_Fields.m_ShadowDistance);
    d::SetupCaptureCamera(*camera, m_Fields);
    ReflectionProbes::ChangeCaptureDepth(1);
    if (m_Fields.m_Type == 0)
    {
        if (faceMask == 63)
            m_Pair->capture->DiscardContents();
        if (cameraTransform != nullptr)
        {
            cameraTransform->SetRotation(Quaternionf::identity());
            cameraTransform->SetPosition(transform->GetPosition());
        }
        camera->SetOrthographic(false);
        camera->SetAllowHDR(d::IsHDRColorFormat(m_Pair->capture->GetColorFormat()));
        camera->SetAspect(1.0f);
        if (hooks.renderCubeFaces != nullptr && hooks.renderCubeFaces(*camera, *m_Pair->capture, faceMask))
            m_CapturedThisRefresh = true;
    }
    else
    {
        const Vector3f forward = transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
        const Vector3f up = transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f));
        if (cameraTransform != nullptr)
        {
            cameraTransform->SetPosition(transform->GetPosition() + forward * m_Fields.m_NearClip);
            Quaternionf rotation = Quaternionf::identity();
            if (!LookRotationToQuaternion(-forward, -up, rotation))
                rotation = Quaternionf::identity();
            cameraTransform->SetRotation(rotation);
        }
        const Vector3f scale = transform->GetWorldScale();
        const float size = std::max(scale.y, 0.01f);
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(size);
        camera->SetAspect(std::max(scale.x, 0.01f) / size);
        camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
        camera->SetTargetTexture(m_Pair->capture->GetInstanceID());
        if (hooks.renderCamera != nullptr && hooks.renderCamera(*camera))
            m_CapturedThisRefresh = true;
        camera->SetTargetTexture(0);
    }
    ReflectionProbes::ChangeCaptureDepth(-1);
    if (quality != nullptr)
        quality->SetShadowDistance(savedShadowDistance);
}

void ReflectionProbe::FilterStep(uint32_t faceMask, bool lastStep)
{
    const ReflectionProbeCaptureHooks& hooks = GetReflectionProbeCaptureHooks();
    if (m_Pair != nullptr && m_Pair->capture != nullptr && m_Pair->filtered != nullptr &&
        hooks.filterTexture != nullptr && hooks.filterTexture(*m_Pair->capture, lastStep ? 63u : faceMask) &&
        hooks.filterCube != nullptr)
        hooks.filterCube(*m_Pair->capture, *m_Pair->filtered, lastStep ? 63u : faceMask, lastStep);
    if (lastStep)
        FinishRefresh();
}

void ReflectionProbe::FinishRefresh()
{
    ReflectionProbes* manager = GetReflectionProbes();
    const ReflectionProbeCaptureHooks& hooks = GetReflectionProbeCaptureHooks();
    // Without a capture there is nothing new to show: the probe keeps its previous texture.
    if (m_CapturedThisRefresh && m_Pair != nullptr && m_Pair->capture != nullptr)
    {
        if (m_RealtimeTexture == nullptr)
            m_RealtimeTexture = CreateProbeRenderTexture(m_Pair->capture->HasMipMap());
        if (m_RealtimeTexture != nullptr)
        {
            if (hooks.copyTexture != nullptr)
                hooks.copyTexture(*m_Pair->capture, *m_RealtimeTexture);
            else if (GfxDevice* device = GetGfxDevice())
                device->CopyTexture(m_Pair->capture->GetTextureID(), m_RealtimeTexture->GetTextureID());
            m_RealtimeTextureValid = true;
        }
    }
    m_CapturedThisRefresh = false;
    m_RefreshPending = false;
    m_LastRefreshFrame = reflectionprobe_detail::FrameCount();
    if (manager != nullptr)
        manager->UpdateProbeRecord(*this);
    m_NeedsRefresh = false;
    if (manager != nullptr && m_Pair != nullptr)
        manager->ReleasePair(m_Pair);
    m_Pair = nullptr;
}

void ReflectionProbe::ReleaseRealtimeTexture()
{
    if (m_RealtimeTexture != nullptr)
    {
        RenderTexture* texture = m_RealtimeTexture;
        m_RealtimeTexture = nullptr;
        DestroyObjectImmediate(texture);
    }
    m_RealtimeTextureValid = false;
    m_Pair = nullptr;
}

void ReflectionProbe::AddToManager()
{
    ReflectionProbes* manager = GetReflectionProbes();
    if (manager == nullptr)
        return;
    manager->AddProbe(this);
    m_NeedsRefresh = true;
    if (m_Fields.m_Mode == 1 && m_Fields.m_RefreshMode == 1)
        manager->QueueRefresh(*this, 63, ReflectionProbeRefreshRecord::kAllAtOnce);
}

void ReflectionProbe::RemoveFromManager()
{
    if (ReflectionProbes* manager = GetReflectionProbes())
        manager->RemoveProbe(this);
    ReleaseRealtimeTexture();
}

void ReflectionProbe::PostLoad(int mode)
{
    Behaviour::PostLoad(mode);
    m_NeedsRefresh = true;
    ReflectionProbes* manager = GetReflectionProbes();
    if (IsWorldPlayingThisFrame())
    {
        if (manager != nullptr && m_Fields.m_Mode == 1 && m_Fields.m_RefreshMode == 0)
            manager->QueueRefresh(*this, 63, ReflectionProbeRefreshRecord::kAllAtOnce);
    }
    else
    {
        ReleaseRealtimeTexture();
        if (manager != nullptr)
        {
            if (m_DataIndex >= 0)
                manager->UpdateProbeRecord(*this);
            manager->QueueRefresh(*this, 63, ReflectionProbeRefreshRecord::kAllAtOnce);
        }
    }
    if (m_Fields.m_Mode == 1 && m_Fields.m_HDR)
    {
        GfxDevice* device = GetGfxDevice();
        const int32_t format = device != nullptr ? device->GetDefaultHDRRTFormat() : 2;
        if (format < 0 || format >= kRenderTextureFormatCount || !GetGraphicsCaps().supportsRenderTextureFormat[format])
        {
            WarningString("HDR Render Texture not supported, disabling HDR on reflection probe.");
            m_Fields.m_HDR = false;
        }
    }
}

template <class TransferFunction>
void ReflectionProbe::TransferFields(TransferFunction& transfer)
{
    namespace d = reflectionprobe_detail;
    transfer.SetVersion(kSerializedVersion);
    Behaviour::Transfer(transfer);
    ReflectionProbeFields& f = m_Fields;
    transfer.Transfer(f.m_Type, "m_Type");
    transfer.Transfer(f.m_Mode, "m_Mode");
    transfer.Transfer(f.m_RefreshMode, "m_RefreshMode");
    transfer.Transfer(f.m_TimeSlicingMode, "m_TimeSlicingMode");
    transfer.Transfer(f.m_Resolution, "m_Resolution");
    transfer.Transfer(f.m_UpdateFrequency, "m_UpdateFrequency");
    transfer.Transfer(f.m_BoxSize, "m_BoxSize");
    transfer.Transfer(f.m_BoxOffset, "m_BoxOffset");
    transfer.Transfer(f.m_NearClip, "m_NearClip");
    transfer.Transfer(f.m_FarClip, "m_FarClip");
    transfer.Transfer(f.m_ShadowDistance, "m_ShadowDistance");
    transfer.Transfer(f.m_ClearFlags, "m_ClearFlags");
    transfer.Transfer(f.m_BackGroundColor, "m_BackGroundColor");
    lightingfields::BitFieldValue mask{&f.m_CullingMask};
    transfer.Transfer(mask, "m_CullingMask");
    transfer.Transfer(f.m_IntensityMultiplier, "m_IntensityMultiplier");
    transfer.Transfer(f.m_BlendDistance, "m_BlendDistance");
    transfer.Transfer(f.m_HDR, "m_HDR");
    transfer.Transfer(f.m_BoxProjection, "m_BoxProjection");
    transfer.Transfer(f.m_RenderDynamicObjects, "m_RenderDynamicObjects");
    transfer.Transfer(f.m_UseOcclusionCulling, "m_UseOcclusionCulling");
    transfer.Transfer(f.m_Importance, "m_Importance");
    transfer.Align();
    d::TextureReference custom{&f.m_CustomBakedTexture};
    transfer.Transfer(custom, "m_CustomBakedTexture");
    d::TextureReference baked{&f.m_BakedTexture};
    transfer.Transfer(baked, "m_BakedTexture");
    if constexpr (std::is_same_v<TransferFunction, TypeTreeReadTransfer>)
    {
        if (transfer.IsVersionAtMost(1))
            f.m_IntensityMultiplier = LightingLinearToGamma(f.m_IntensityMultiplier);
    }
}

void ReflectionProbe::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void ReflectionProbe::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void ReflectionProbe::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void ReflectionProbe::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void ReflectionProbe::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void ReflectionProbe::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

Camera* GetReflectionProbesCamera()
{
    ReflectionProbes* manager = GetReflectionProbes();
    return manager != nullptr ? manager->GetCaptureCamera() : nullptr;
}

void RegisterReflectionProbeClass()
{
    ClassImplementation probe;
    probe.factory = reflectionprobe_detail::ProduceReflectionProbe;
    probe.size = int32_t(sizeof(ReflectionProbe));
    SetClassImplementation(TypeStorage::ReflectionProbe, probe);
}

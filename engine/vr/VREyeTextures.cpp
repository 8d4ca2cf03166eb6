// The VR eye texture set: layout choice, buffers of device-allocated textures, the engine's
// intermediate pair and its resolve into the device's buffer of the frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/QualitySettings.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/PluginExtensions.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/vr/VRDevice.h"
#include "engine/vr/VRStereoRendering.h"

#include <mutex>

namespace vreyetextures_detail
{
VRStereoCaps g_Caps;
const int32_t kRenderingExtensionStereoTarget = 32;

int32_t SinglePassForm()
{
    PlayerSettings* settings = GetPlayerSettingsPtr();
    const int32_t path = settings != nullptr ? settings->m_StereoRenderingPath : 0;
    if (path == 1)
        return g_Caps.singlePassForm != nullptr ? g_Caps.singlePassForm() : 0;
    if (path == 2)
        return (GetGraphicsCaps().shaderCaps & kShaderCapsInstancing) != 0 ? 2 : 0;
    return 0;
}

bool CanAllocate(int32_t width, int32_t height, int32_t colorFormat, int32_t depthFormat)
{
    if (g_Caps.canAllocate != nullptr)
        return g_Caps.canAllocate(width, height, colorFormat, depthFormat);
    const int32_t limit = GetGraphicsCaps().maxRenderTextureSize;
    return width > 0 && height > 0 && (limit <= 0 || (width <= limit && height <= limit));
}

void ClearTexture(RenderTexture* texture)
{
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr || !texture->IsCreated() || device == nullptr)
        return;
    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const int32_t slices = texture->GetDimension() == kTextureDimension2DArray ? texture->GetVolumeDepth() : 1;
    for (int32_t slice = 0; slice < slices; ++slice)
    {
        RenderTexture::SetActive(texture, 0, -1, slice);
        device->Clear(7, transparent, 1.0f, 0);
    }
}

// The texture and surface slots of the buffers: the main thread fills and clears them while a
// threaded graphics device's render thread looks surfaces up in them (eye surfaces are made and
// freed there). Never held across a texture's creation or destruction.
std::mutex& SlotLock()
{
    static std::mutex lock;
    return lock;
}

RenderTexture* MakeEyeTexture(VREyeTextureSet& set, RenderTexture*& slot, const char* name, int32_t vrUsage,
                              int32_t width, int32_t height, int eye, bool array, bool deviceAllocated,
                              int32_t samples, bool srgb)
{
    Object* o = Object::Produce(&TypeStorage::RenderTexture, 0, kMemVR, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    RenderTexture* texture = static_cast<RenderTexture*>(o);
    texture->Reset();
    texture->SetWidth(width);
    texture->SetHeight(height);
    texture->SetColorFormat(int32_t(set.colorFormat));
    texture->SetDepthFormat(set.usesIntermediate != 0 && deviceAllocated ? 0 : set.MappedDepthFormat());
    texture->SetSRGBReadWrite(srgb);
    texture->SetAntiAliasing(samples);
    texture->SetHideFlags(61);
    texture->SetVRUsage(vrUsage);
    texture->SetEyeTexture(true);
    texture->SetAllocateWithVRDevice(deviceAllocated);
    uint32_t flags = texture->GetFlags();
    if ((set.textureFlags & kVRTextureFlagNoExtraRenderTextureOption) == 0)
        flags |= kRTFlagAllowVerticalFlip;
    else
        flags &= ~kRTFlagAllowVerticalFlip;
    texture->SetFlags(flags);
    if (array)
    {
        texture->SetDimension(kTextureDimension2DArray);
        texture->SetVolumeDepth(2);
    }
    texture->SetName(name);
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    // Kept before the checks so that a texture that fails is still released with the set.
    {
        std::lock_guard<std::mutex> guard(SlotLock());
        slot = texture;
    }
    if (VREyeTexturesFit(set, *texture, set.scale) == 0)
        return nullptr;
    if (!deviceAllocated)
        return texture->Create() ? texture : nullptr;
    // The render texture has no create from native handles: each texture makes its own surfaces
    // (adopting one eye's surfaces into every buffer would share and free them twice), and the
    // handles record the first buffer's surfaces for the back end.
    if (!texture->Create())
        return nullptr;
    const bool nativeMSAA = GetRenderTextureCaps().hasMultisample;
    if (!nativeMSAA && samples >= 2 && set.colorHandle[eye] == 0)
        set.colorHandle[eye] = uint64_t(uintptr_t(texture->GetResolveSurface()));
    if (set.depthHandle[eye] == 0)
        set.depthHandle[eye] = uint64_t(uintptr_t(texture->GetDepthSurface()));
    return texture;
}

bool AllocateEyeBuffers(VREyeTextureSet& set, int32_t layout, bool deviceAllocated, int32_t samples)
{
    // Textures of dropped buffers were destroyed by the release that preceded the set-up.
    set.buffers.resize_initialized(set.bufferCount, VREyeTextureBuffer());
    const bool srgb = set.linear != 0 && (set.textureFlags & kVRTextureFlagNoSRGB) == 0;
    for (uint32_t i = 0; i < set.bufferCount; ++i)
        if (!VRMakeBufferTextures(set, layout, deviceAllocated, samples, int32_t(i), set.buffers[i], srgb))
            return false;
    return true;
}

void DestroyTexture(RenderTexture*& texture)
{
    if (texture == nullptr)
        return;
    RenderTexture::SetActive(nullptr);
    DestroyObjectImmediate(texture, true);
    std::lock_guard<std::mutex> guard(SlotLock());
    texture = nullptr;
}

void DestroyBuffer(VREyeTextureBuffer& buffer)
{
    DestroyTexture(buffer.texture[0]);
    DestroyTexture(buffer.texture[1]);
    std::lock_guard<std::mutex> guard(SlotLock());
    buffer.surface[0] = buffer.surface[1] = nullptr;
}

TextureID IdOf(const RenderTexture* texture)
{
    return texture != nullptr ? texture->GetTextureID() : 0;
}

// The texture of the extension's stereo target record: the double-wide texture, the second
// eye's texture, or (the array layout has one texture) the array.
TextureID StereoTargetTexture(const VREyeTextureBuffer& buffer)
{
    if (buffer.layout == kVREyeLayoutSeparate)
        return IdOf(buffer.texture[1]);
    return IdOf(buffer.texture[0]);
}
} // namespace vreyetextures_detail

void VRSendStereoTarget(uint32_t textureId, int32_t layout, bool flag)
{
    if (!PluginExtensions::Query(vreyetextures_detail::kRenderingExtensionStereoTarget, kRenderingExtQueryAny))
        return;
    VRStereoTargetRecord record = {int32_t(textureId), 0, 0, layout, uint8_t(flag ? 1 : 0)};
    PluginExtensions::SendEvent(kRenderingExtEventSetStereoTarget, &record);
}

void SetVRStereoCaps(const VRStereoCaps& caps)
{
    vreyetextures_detail::g_Caps = caps;
}

VREyeTextureSet::VREyeTextureSet() : buffers(kMemVR), depthMap(kMemVR)
{
    depthMap.push_back(std::make_pair(0u, 2));
    depthMap.push_back(std::make_pair(1u, 2));
    depthMap.push_back(std::make_pair(2u, 1));
    depthMap.push_back(std::make_pair(3u, 0));
    std::memset(distortionPositions, 0, sizeof(distortionPositions));
    std::memset(distortionTexCoords, 0, sizeof(distortionTexCoords));
    std::memset(distortionIndices, 0, sizeof(distortionIndices));
}

VREyeTextureSet::~VREyeTextureSet() = default;

int32_t VREyeTextureSet::MappedDepthFormat() const
{
    auto it = std::lower_bound(depthMap.begin(), depthMap.end(), depthCode,
                               [](const std::pair<uint32_t, int32_t>& e, uint32_t code) { return e.first < code; });
    if (it != depthMap.end() && it->first == depthCode)
        return it->second;
    ErrorString("The assigned VR depth buffer format is invalid.  Defaulting to a 24 bit depth buffer.");
    return 2;
}

int32_t VREyeTextureSet::ChosenLayout() const
{
    const uint32_t both = uint32_t(requestedLayout) & supportedLayouts;
    if (both != 0)
        return int32_t(both);
    if ((supportedLayouts & kVREyeLayoutSeparate) != 0)
        return kVREyeLayoutSeparate;
    return int32_t(supportedLayouts);
}

int32_t VREyeTextureSet::ScaledEyeWidth(int32_t layout) const
{
    int32_t w = ScaleVREyeSize(eyeWidth, scale);
    if (layout == kVREyeLayoutDoubleWide && (textureFlags & kVRTextureFlagNoDoubleWideAlignment) == 0)
        w = (w + 127) / 128 * 128;
    return w;
}

int32_t VREyeTextureSet::ScaledEyeHeight() const
{
    return ScaleVREyeSize(eyeHeight, scale);
}

bool VREyeTextureSet::AnyTexture() const
{
    if (intermediate.texture[0] != nullptr || intermediate.texture[1] != nullptr)
        return true;
    for (const VREyeTextureBuffer& b : buffers)
        if (b.texture[0] != nullptr || b.texture[1] != nullptr)
            return true;
    return false;
}

bool VRSetupEyeTextures(VRDevice& device, VREyeTextureSet*& set)
{
    namespace d = vreyetextures_detail;
    VRDeviceInfo& info = device.GetInfo();
    const int32_t form = d::SinglePassForm();
    int32_t layout = kVREyeLayoutSeparate;
    bool msaaPossible = d::g_Caps.hasMSAA == nullptr || d::g_Caps.hasMSAA();
    if (form == 3)
    {
        if ((info.textureFlags & kVRTextureFlagArrayLayout) != 0)
        {
            layout = kVREyeLayoutArray;
            msaaPossible = d::g_Caps.hasMultiviewMSAA != nullptr && d::g_Caps.hasMultiviewMSAA();
        }
    }
    else if (form == 2)
        layout = kVREyeLayoutArray;
    else if (form == 1)
        layout = kVREyeLayoutDoubleWide;
    int32_t samples = 1;
    QualitySettings* quality = GetQualitySettingsPtr();
    GraphicsSettings* graphics = GetGraphicsSettingsPtr();
    const int32_t renderingPath = graphics != nullptr ? graphics->GetCurrentTierSettings().renderingPath : 0;
    if (quality != nullptr && quality->GetCurrent().antiAliasing >= 1 && renderingPath != 2 && renderingPath != 3 &&
        msaaPossible)
        samples = quality->GetCurrent().antiAliasing;
    if (info.bufferCount == 0)
        return true;
    if (info.eyeWidth == 0 || info.eyeHeight == 0)
    {
        ScreenManager* screen = GetScreenManagerPtr();
        info.eyeWidth = screen != nullptr ? uint32_t(std::max(screen->GetWidth(), 0) / 2) : 0;
        info.eyeHeight = screen != nullptr ? uint32_t(std::max(screen->GetHeight(), 0)) : 0;
    }
    if (set == nullptr)
        set = QUARN_NEW(VREyeTextureSet, kMemVR)();
    set->requestedLayout = layout;
    set->linear = GetActiveColorSpace() == 1 ? 1 : 0;
    set->samples = std::max(samples, 1);
    set->textureFlags = info.textureFlags;
    set->colorFormat = info.colorFormat;
    set->depthCode = info.depthCode;
    set->supportedLayouts = info.supportedLayouts;
    set->eyeWidth = info.eyeWidth;
    set->eyeHeight = info.eyeHeight;
    set->bufferCount = info.bufferCount;
    const bool result = VRAllocateEyeTextures(device, *set, device.GetRenderScale());
    device.SyncRenderThread();
    return result;
}

bool VRAllocateEyeTextures(VRDevice&, VREyeTextureSet& set, float scale)
{
    namespace d = vreyetextures_detail;
    set.scale = std::clamp(scale, 0.01f, 10.0f);
    set.colorHandle[0] = set.colorHandle[1] = set.depthHandle[0] = set.depthHandle[1] = 0;
    RenderTexture* previous = RenderTexture::GetActive(0);
    const int32_t chosen = set.ChosenLayout();
    bool ok;
    if (chosen != set.requestedLayout || (set.textureFlags & kVRTextureFlagInstancedSinglePass) != 0)
    {
        set.usesIntermediate = 1;
        ok = d::AllocateEyeBuffers(set, chosen, true, 1);
        if (ok)
            ok = VRMakeBufferTextures(set, set.requestedLayout, false, set.samples, 0, set.intermediate,
                                      set.linear != 0);
    }
    else
    {
        set.usesIntermediate = 0;
        ok = d::AllocateEyeBuffers(set, set.requestedLayout, true, set.samples);
    }
    auto clearBuffer = [](VREyeTextureBuffer& buffer) {
        for (int eye = 0; eye < 2; ++eye)
            d::ClearTexture(buffer.texture[eye]);
    };
    for (VREyeTextureBuffer& buffer : set.buffers)
        clearBuffer(buffer);
    clearBuffer(set.intermediate);
    RenderTexture::SetActive(previous);
    return ok;
}

bool VRMakeBufferTextures(VREyeTextureSet& set, int32_t layout, bool deviceAllocated, int32_t samples, int32_t index,
                          VREyeTextureBuffer& buffer, bool srgb)
{
    namespace d = vreyetextures_detail;
    const int32_t w = set.ScaledEyeWidth(layout & kVREyeLayoutSeparate ? kVREyeLayoutSeparate : layout);
    const int32_t h = set.ScaledEyeHeight();
    char name[64];
    if ((layout & kVREyeLayoutSeparate) != 0)
    {
        buffer.layout = kVREyeLayoutSeparate;
        for (int eye = 0; eye < 2; ++eye)
        {
            std::snprintf(name, sizeof(name), "RTEyeTexture%s%d", eye == 0 ? "Left" : "Right", int(index));
            if (d::MakeEyeTexture(set, buffer.texture[eye], name, 1, w, h, eye, false, deviceAllocated, samples,
                                  srgb) == nullptr)
                return false;
        }
        return true;
    }
    if ((layout & kVREyeLayoutDoubleWide) != 0)
    {
        buffer.layout = kVREyeLayoutDoubleWide;
        const int32_t aligned = set.ScaledEyeWidth(kVREyeLayoutDoubleWide);
        std::snprintf(name, sizeof(name), "RTEyeTextureDoubleWide%d", int(index));
        return d::MakeEyeTexture(set, buffer.texture[0], name, 2, aligned * 2, h, 0, false, deviceAllocated, samples,
                                 srgb) != nullptr;
    }
    if ((layout & kVREyeLayoutArray) != 0)
    {
        buffer.layout = kVREyeLayoutArray;
        std::snprintf(name, sizeof(name), "RTEyeTextureArray%d", int(index));
        return d::MakeEyeTexture(set, buffer.texture[0], name, 2, w, h, 0, true, deviceAllocated, samples, srgb) !=
               nullptr;
    }
    buffer.layout = kVREyeLayoutNone;
    return true;
}

int64_t VREyeTexturesFit(const VREyeTextureSet& set, const RenderTexture& texture, float scale)
{
    namespace d = vreyetextures_detail;
    const int64_t w = int64_t(float(set.eyeWidth) * scale);
    const int64_t h = int64_t(float(set.eyeHeight) * scale);
    // The texture's own memory size is linear in its area: scale it to w x h (one sample, then
    // the set's sample count).
    const int64_t texW = std::max(texture.GetWidth(), 1), texH = std::max(texture.GetHeight(), 1);
    const int64_t perSample = texture.GetRuntimeMemorySize() / std::max(texture.GetAntiAliasing(), 1);
    const double perPixel = double(perSample) / double(texW * texH);
    const int64_t size = int64_t(perPixel * double(w) * double(h)) * int64_t(set.samples);
    if (size <= 0 || w > INT32_MAX || h > INT32_MAX)
        return 0;
    return d::CanAllocate(int32_t(w), int32_t(h), texture.GetColorFormat(), texture.GetDepthFormat()) ? size : 0;
}

void VRSelectFrameBuffer(VREyeTextureSet& set, uint32_t frameCounter)
{
    if (set.bufferCount == 0 || set.buffers.size() < set.bufferCount)
        return;
    const uint32_t i = frameCounter % set.bufferCount;
    if (set.usesIntermediate != 0)
    {
        set.current = &set.intermediate;
        set.resolveTarget = &set.buffers[i];
    }
    else
    {
        set.current = &set.buffers[i];
        set.resolveTarget = nullptr;
    }
}

void VRResolveEyeTextures(VREyeTextureSet& set)
{
    namespace d = vreyetextures_detail;
    if (set.resolveTarget == nullptr || set.current == nullptr)
        return;
    VREyeTextureBuffer& src = *set.current;
    VREyeTextureBuffer& dst = *set.resolveTarget;
    VRSendStereoTarget(d::StereoTargetTexture(dst), dst.layout, false);
    if (dst.layout == 0 || set.usesIntermediate == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    const bool srcWide = src.layout == kVREyeLayoutDoubleWide, dstWide = dst.layout == kVREyeLayoutDoubleWide;
    if (srcWide != dstWide)
    {
        if (srcWide && dst.layout == kVREyeLayoutArray)
        {
            RenderTexture* wide = src.texture[0];
            if (wide == nullptr || dst.texture[0] == nullptr)
                return;
            const int32_t half = wide->GetWidth() / 2;
            for (int eye = 0; eye < 2; ++eye)
                device->CopyTextureRegion(wide->GetTextureID(), 0, 0, eye * half, 0, half, wide->GetHeight(),
                                          dst.texture[0]->GetTextureID(), eye, 0, 0, 0);
        }
        else if (srcWide)
        {
            for (int eye = 0; eye < 2; ++eye)
                VRQuadBlit(src.texture[0], Vector2f(eye * 0.5f, 0.0f), Vector2f(eye * 0.5f + 0.5f, 1.0f),
                           dst.texture[eye], Vector2f(0.0f, 0.0f), Vector2f(1.0f, 1.0f), false, false);
        }
        else
            VRSideBySideBlit(src.texture[0], src.texture[1], dst.texture[0]);
        return;
    }
    const int copies = srcWide ? 1 : 2;
    for (int i = 0; i < copies; ++i)
    {
        RenderTexture* from = src.layout == kVREyeLayoutArray ? src.texture[0] : src.texture[i];
        RenderTexture* to = dst.layout == kVREyeLayoutArray ? dst.texture[0] : dst.texture[i];
        if (from == nullptr || to == nullptr)
            continue;
        const int fromSlice = src.layout == kVREyeLayoutArray ? i : 0;
        const int toSlice = dst.layout == kVREyeLayoutArray ? i : 0;
        device->CopyTextureRegion(from->GetTextureID(), fromSlice, 0, 0, 0, from->GetWidth(), from->GetHeight(),
                                  to->GetTextureID(), toSlice, 0, 0, 0);
    }
}

void VRReleaseEyeTextures(VRDevice& device, VREyeTextureSet*& set)
{
    namespace d = vreyetextures_detail;
    if (set == nullptr)
        return;
    if (set->AnyTexture())
    {
        d::DestroyBuffer(set->intermediate);
        for (VREyeTextureBuffer& buffer : set->buffers)
            d::DestroyBuffer(buffer);
        device.SyncRenderThread();
    }
    VRReleaseDistortion(*set);
    QUARN_DELETE(set, kMemVR);
    set = nullptr;
}

intptr_t VRCreateEyeSurface(VRDevice& device, VREyeTextureSet& set, VREyeSurfaceRequest& request)
{
    if (request.surface == nullptr)
        return 0;
    int32_t found = -1, foundEye = -1;
    {
        std::lock_guard<std::mutex> guard(vreyetextures_detail::SlotLock());
        for (size_t b = 0; b < set.buffers.size() && found < 0; ++b)
            for (int eye = 0; eye < 2; ++eye)
            {
                RenderTexture* t = set.buffers[b].texture[eye];
                if (t != nullptr && t->GetTextureID() == request.surface->textureID)
                {
                    found = int32_t(b);
                    foundEye = eye;
                    set.buffers[b].surface[eye] = request.surface;
                    break;
                }
            }
    }
    if (found < 0)
        return 0;
    if (request.usesOwnSurface != nullptr)
        *request.usesOwnSurface = (set.textureFlags & kVRTextureFlagInstancedSinglePass) == 0;
    const VRDeviceInfo& info = device.GetInfo();
    if (info.createEyeSurface == nullptr)
        return 0;
    VREyeSurfaceRecord record = {};
    record.eye = foundEye;
    record.bufferIndex = found;
    record.handle = request.handle;
    record.layout = set.supportedLayouts != 0 ? set.ChosenLayout() : 0;
    const int32_t values[4] = {request.surface->width, request.surface->height, request.surface->depth,
                               request.surface->samples};
    std::memcpy(record.surface, values, sizeof(values));
    record.surface[16] = (request.surface->flags & 4u) != 0 ? 1 : 0;
    record.backEndData = request.backEndData;
    info.createEyeSurface(&record);
    request.result = record.result;
    return record.result;
}

bool VRReleaseEyeSurface(VRDevice& device, VREyeTextureSet& set, RenderSurfaceBase* surface)
{
    if (surface == nullptr)
        return false;
    int32_t found = -1, foundEye = -1;
    {
        std::lock_guard<std::mutex> guard(vreyetextures_detail::SlotLock());
        for (size_t b = 0; b < set.buffers.size() && found < 0; ++b)
            for (int eye = 0; eye < 2; ++eye)
                if (set.buffers[b].surface[eye] == surface)
                {
                    found = int32_t(b);
                    foundEye = eye;
                    break;
                }
    }
    if (found < 0)
        return false;
    const VRDeviceInfo& info = device.GetInfo();
    return info.releaseEyeSurface != nullptr && info.releaseEyeSurface(foundEye, found, surface);
}

RenderTextureDescriptor VREyeTextureDescFromSet(const VREyeTextureSet& set, int32_t width, int32_t height)
{
    RenderTextureDescriptor desc;
    const int32_t layout = set.requestedLayout;
    int32_t w = set.ScaledEyeWidth(layout & kVREyeLayoutSeparate ? kVREyeLayoutSeparate : layout);
    int32_t h = set.ScaledEyeHeight();
    if (width < -1)
        w /= -width;
    if (height < -1)
        h /= -height;
    desc.width = w;
    desc.height = h;
    if ((layout & kVREyeLayoutArray) != 0)
    {
        desc.vrUsage = 2;
        desc.volumeDepth = 2;
        desc.dimension = kTextureDimension2DArray;
    }
    else if ((layout & kVREyeLayoutDoubleWide) != 0)
    {
        desc.vrUsage = 2;
        desc.width = w * 2;
    }
    else if ((layout & kVREyeLayoutSeparate) != 0)
        desc.vrUsage = 1;
    uint32_t flags = kRTFlagEyeTexture;
    if ((set.textureFlags & kVRTextureFlagNoExtraRenderTextureOption) == 0)
        flags |= kRTFlagAllowVerticalFlip;
    if (set.linear != 0)
        flags |= kRTFlagSRGB;
    desc.flags = flags;
    desc.colorFormat = int32_t(set.colorFormat);
    desc.depthFormat = set.MappedDepthFormat();
    return desc;
}

RenderTexture* VRGetEyeTexture(VREyeTextureSet* set, int eye)
{
    if (set == nullptr || set->current == nullptr)
        return nullptr;
    const VREyeTextureBuffer& b = *set->current;
    if (b.layout == kVREyeLayoutDoubleWide || b.layout == kVREyeLayoutArray)
        return b.texture[0];
    return b.texture[eye & 1];
}

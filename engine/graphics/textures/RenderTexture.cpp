#include "engine/graphics/textures/RenderTexture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/settings/TextureImageRecords.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/LowerResBlitTexture.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/settings/PlayerSettings.h"

namespace rendertexture_detail
{
// Non-negative products and sums that stop at the largest value.
int64_t MulSaturated(int64_t a, int64_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    return a > INT64_MAX / b ? INT64_MAX : a * b;
}
int64_t AddSaturated(int64_t a, int64_t b)
{
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

RenderTextureHooks g_Hooks;
RenderTexture* g_ListHead = nullptr;
size_t g_ListCount = 0;
int64_t g_MemoryCounter = 0;
int64_t g_ProcessBudget = kMaxRenderTexturesProcessBytes;
int64_t g_GrabCounter = 0;

const int32_t kColorBytes[26] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8, 16, 8, 4, 4, 2, 1, 16, 8, 4, 4, 4, 4, 4, 8, 2};
const int32_t kDepthBytes[3] = {0, 2, 4};

bool IsPow2(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

int32_t FullMipChain(int32_t width, int32_t height)
{
    int32_t size = std::max(width, height);
    int32_t count = 1;
    while (size > 1)
    {
        size >>= 1;
        ++count;
    }
    return count;
}

bool IsDepthColorFormat(int32_t format)
{
    return (format | 2) == 3;
}

int32_t ResolveFormat(GfxDevice* device, int32_t format)
{
    if (format == 7)
        return device != nullptr ? device->GetDefaultRTFormat() : 0;
    if (format == 9)
        return device != nullptr ? device->GetDefaultHDRRTFormat() : 2;
    return format;
}

int32_t DefaultHDR(GfxDevice* device)
{
    return device != nullptr ? device->GetDefaultHDRRTFormat() : 2;
}

void SetActiveHook(void* texture, int mip, int face, int slice, uint32_t flags)
{
    RenderTexture::SetActive(static_cast<RenderTexture*>(texture), mip, face, slice, flags);
}

void ReleaseAllHook()
{
    RenderTexture::ReleaseAllTextures();
}

Object* ProduceRenderTexture(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) RenderTexture(label);
}

RenderTexture* OwnerOf(const RenderSurfaceBase* surface)
{
    if (surface == nullptr || surface->backBuffer)
        return nullptr;
    const int32_t id = FindRenderTextureOfSurface(surface);
    if (id == 0)
        return nullptr;
    Object* o = FindObjectInInstanceIDMap(id);
    if (o == nullptr || !o->GetTypeRecord()->IsDerivedFrom(&TypeStorage::RenderTexture))
        return nullptr;
    return static_cast<RenderTexture*>(o);
}

void FreeSurface(GfxDevice* device, RenderSurfaceHandle& surface)
{
    if (surface == nullptr)
        return;
    UnregisterRenderSurface(surface);
    if (g_Hooks.surfaceGoingAway != nullptr)
        g_Hooks.surfaceGoingAway(surface);
    if (device != nullptr)
        device->DestroyRenderSurface(surface);
    surface = nullptr;
}
} // namespace rendertexture_detail

RenderTextureCaps::RenderTextureCaps()
{
    // 1, 2 and 4 samples: what every OpenGL ES 3 device renders.
    const uint64_t counts = (1u << 1) | (1u << 2) | (1u << 4);
    for (int i = 0; i < 26; ++i)
    {
        colorSampleMask[i] = counts;
        colorSampleMaskSRGB[i] = counts;
    }
    for (int i = 0; i < 3; ++i)
        depthSampleMask[i] = counts;
}

RenderTextureCaps& GetRenderTextureCaps()
{
    static RenderTextureCaps caps;
    return caps;
}

void SetRenderTextureHooks(const RenderTextureHooks& hooks)
{
    rendertexture_detail::g_Hooks = hooks;
}

const RenderTextureHooks& GetRenderTextureHooks()
{
    return rendertexture_detail::g_Hooks;
}

int64_t GetRenderTextureMemoryCounter()
{
    return rendertexture_detail::g_MemoryCounter;
}

void SetRenderTextureProcessBudgetForTesting(int64_t bytes)
{
    rendertexture_detail::g_ProcessBudget = bytes > 0 ? bytes : kMaxRenderTexturesProcessBytes;
}

RenderTexture::RenderTexture(MemLabelId label) : Texture(label)
{
    m_TextureSettings.m_WrapU = 1;
    m_TextureSettings.m_WrapV = 1;
    m_TextureSettings.m_WrapW = 1;
    m_MipCount = 1;
    m_DepthTexID = CreateNewTextureID();
    m_ResolveTexID = 0;
}

RenderTexture::~RenderTexture()
{
    if (m_DepthTexID != 0)
        if (GfxDevice* device = GetGfxDevice())
            device->FreeTextureID(m_DepthTexID);
    m_DepthTexID = 0;
}

const Type* RenderTexture::GetTypeRecord() const
{
    return &TypeStorage::RenderTexture;
}

const Type* RenderTexture::GetTypeStatic()
{
    return &TypeStorage::RenderTexture;
}

int32_t RenderTexture::GetDataDepth() const
{
    if (m_Dimension == kTextureDimension3D || m_Dimension == kTextureDimension2DArray ||
        m_Dimension == kTextureDimensionCubeArray)
        return m_VolumeDepth;
    if (m_Dimension == kTextureDimensionCube)
        return 6;
    return 1;
}

void RenderTexture::Link()
{
    namespace d = rendertexture_detail;
    if (m_Linked)
        Unlink();
    m_Prev = nullptr;
    m_Next = d::g_ListHead;
    if (d::g_ListHead != nullptr)
        d::g_ListHead->m_Prev = this;
    d::g_ListHead = this;
    m_Linked = true;
    ++d::g_ListCount;
}

void RenderTexture::Unlink()
{
    namespace d = rendertexture_detail;
    if (!m_Linked)
        return;
    if (m_Prev != nullptr)
        m_Prev->m_Next = m_Next;
    else
        d::g_ListHead = m_Next;
    if (m_Next != nullptr)
        m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
    m_Linked = false;
    --d::g_ListCount;
}

size_t RenderTexture::GetLoadedCount()
{
    return rendertexture_detail::g_ListCount;
}

void RenderTexture::PostLoad(int mode)
{
    Texture::PostLoad(mode);
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    m_VolumeDepth = std::max(m_VolumeDepth, 1);
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 32);
    if (IsDepthFormat())
    {
        m_Flags &= ~kRTFlagMipMap;
        m_TextureSettings.m_WrapU = 1;
        m_TextureSettings.m_WrapV = 1;
        m_TextureSettings.m_WrapW = 1;
    }
    if (m_Dimension == kTextureDimensionCube)
        m_Height = m_Width;
    Link();
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagMipMap) != 0);
}

void RenderTexture::CleanupBeforeDestroy()
{
    Release();
    if (rendertexture_detail::g_Hooks.textureDestroyed != nullptr)
        rendertexture_detail::g_Hooks.textureDestroyed(this);
    // The temporary pool keeps pointers to its free textures.
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        pool->OnTextureDestroyed(this);
    Unlink();
    UnregisterFromRegistry(m_DepthTexID);
    Texture::CleanupBeforeDestroy();
}

int64_t RenderTexture::GetRuntimeMemorySize() const
{
    namespace d = rendertexture_detail;
    const RenderTextureCaps& rc = GetRenderTextureCaps();
    int32_t bytes = (m_ColorFormat >= 0 && m_ColorFormat < 26) ? d::kColorBytes[m_ColorFormat] : 0;
    if ((m_ColorFormat == 3 && rc.nativeShadowMaps) || (m_ColorFormat == 1 && rc.nativeDepthTextures))
        bytes = 0;
    // Stored sizes may be anything a file holds: the product saturates instead of overflowing.
    const int64_t area = d::MulSaturated(std::max(m_Width, 0), std::max(m_Height, 0));
    int64_t size = d::MulSaturated(area, bytes);
    if (m_Dimension == kTextureDimension3D || m_Dimension == kTextureDimension2DArray ||
        m_Dimension == kTextureDimensionCubeArray)
        size = d::MulSaturated(size, std::max(m_VolumeDepth, 0));
    else if (m_Dimension == kTextureDimensionCube)
        size = d::MulSaturated(size, 6);
    if ((m_Flags & kRTFlagMipMap) && rc.hasMipMaps)
        size = d::AddSaturated(size, size / 3);
    const int32_t depthBytes = (m_DepthFormat >= 0 && m_DepthFormat < 3) ? d::kDepthBytes[m_DepthFormat] : 0;
    size = d::AddSaturated(size, d::MulSaturated(area, depthBytes));
    return d::MulSaturated(size, std::max(m_AntiAliasing, 0));
}

void RenderTexture::ApplySettings()
{
    if (IsDepthFormat() || m_DepthSampled || (m_Flags & kRTFlagEyeTexture))
        m_TextureSettings.m_Aniso = 0;
    const bool npot = !rendertexture_detail::IsPow2(m_Width) || !rendertexture_detail::IsPow2(m_Height);
    const int32_t colorSpace = GetActiveTextureColorSpace();
    ApplyTextureSettings(m_TextureSettings, m_TexID, m_Dimension, HasMipMap(), colorSpace, m_ShadowSamplingMode,
                         npot);
    if (m_DepthSampled)
        ApplyTextureSettings(m_TextureSettings, m_DepthTexID, m_Dimension, HasMipMap(), colorSpace,
                             m_ShadowSamplingMode, npot);
}

void RenderTexture::UpdateTexelSizeAndMipCount(bool useMips)
{
    m_MipCount = 1;
    if (m_Width != 0 && m_Height != 0)
    {
        m_TexelSize = Vector2f(1.0f / float(m_Width), 1.0f / float(m_Height));
        if (useMips)
            m_MipCount = rendertexture_detail::FullMipChain(m_Width, m_Height);
    }
}

bool RenderTexture::IsCreatedFor(const char* message)
{
    if (!IsCreated())
        return false;
    WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
    return true;
}

void RenderTexture::SetWidth(int32_t width)
{
    if (IsCreatedFor("Setting width of already created render texture is not supported!"))
        return;
    m_Width = width;
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagMipMap) != 0);
}

void RenderTexture::SetHeight(int32_t height)
{
    if (IsCreatedFor("Setting height of already created render texture is not supported!"))
        return;
    m_Height = height;
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagMipMap) != 0);
}

void RenderTexture::SetMipMap(bool mipMap)
{
    if (IsCreatedFor("Setting mipmap mode of already created render texture is not supported!"))
        return;
    const RenderTextureCaps& rc = GetRenderTextureCaps();
    const bool allowed = mipMap && rc.hasMipMaps && !(m_Dimension == kTextureDimension3D && rc.forbidMipsOn3D);
    m_Flags = allowed ? (m_Flags | kRTFlagMipMap) : (m_Flags & ~kRTFlagMipMap);
    UpdateTexelSizeAndMipCount((m_Flags & kRTFlagMipMap) != 0);
}

void RenderTexture::SetColorFormat(int32_t format)
{
    if (format == 7)
        format = rendertexture_detail::ResolveFormat(GetGfxDevice(), 7);
    if (format < 0 || format >= 26)
    {
        WriteLogEntry("Invalid RenderTextureFormat!", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    if (IsCreatedFor("Setting color format of already created render texture is not supported!"))
        return;
    m_ColorFormat = format;
    if (IsDepthFormat() || (m_Flags & kRTFlagEyeTexture))
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetDepthFormat(int32_t format)
{
    if (format < 0 || format > 2)
    {
        WriteLogEntry("Invalid DepthBufferFormat!", 0, __FILE__, __LINE__, kLogModeError, 0);
        return;
    }
    if (format == m_DepthFormat)
        return;
    if (IsCreatedFor("Setting depth format of already created render texture is not supported!"))
        return;
    m_DepthFormat = format;
}

void RenderTexture::SetDimension(int32_t dimension)
{
    if (dimension < 2 || dimension > 6)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, GetInstanceID(),
                            "Setting unsupported RenderTexture dimension %d (only 2D, Cube, 3D, 2DArray, CubeArray "
                            "are supported)",
                            dimension);
        return;
    }
    if (dimension == m_Dimension)
        return;
    if (IsCreatedFor("Setting dimension of already created render texture is not supported!"))
        return;
    m_Dimension = dimension;
}

void RenderTexture::SetVolumeDepth(int32_t depth)
{
    if (depth == m_VolumeDepth)
        return;
    if (IsCreatedFor("Setting volume depth of already created render texture is not supported!"))
        return;
    m_VolumeDepth = depth;
}

void RenderTexture::SetAntiAliasing(int32_t samples)
{
    if (samples < 1)
    {
        WriteLogEntry("Invalid antiAliasing value (must be at least 1)", 0, __FILE__, __LINE__, kLogModeError,
                      GetInstanceID());
        return;
    }
    if (samples == m_AntiAliasing)
        return;
    if (IsCreatedFor("Setting anti-aliasing of already created render texture is not supported!"))
        return;
    m_AntiAliasing = samples;
}

namespace rendertexture_detail
{
// The compare-first flag setters: equal is silent, a change on a created texture is refused.
bool SetFlagBit(RenderTexture& t, uint32_t bit, bool on, bool created, const char* message, uint32_t& flags)
{
    if (((flags & bit) != 0) == on)
        return false;
    if (created)
    {
        WriteLogEntry(message, 0, __FILE__, __LINE__, kLogModeError, t.GetInstanceID());
        return false;
    }
    flags = on ? (flags | bit) : (flags & ~bit);
    return true;
}
} // namespace rendertexture_detail

void RenderTexture::SetGenerateMips(bool generate)
{
    rendertexture_detail::SetFlagBit(
        *this, kRTFlagAutoGenerateMips, generate, IsCreated(),
        "Setting mipmap generation of already created render texture is not supported!", m_Flags);
}

void RenderTexture::SetSRGBReadWrite(bool srgb)
{
    rendertexture_detail::SetFlagBit(*this, kRTFlagSRGB, srgb, IsCreated(),
                                     "Setting sRGB mode of already created render texture is not supported!",
                                     m_Flags);
}

void RenderTexture::SetEyeTexture(bool eye)
{
    rendertexture_detail::SetFlagBit(*this, kRTFlagEyeTexture, eye, IsCreated(),
                                     "Setting eye texture of already created render texture is not supported!",
                                     m_Flags);
}

void RenderTexture::SetRandomWrite(bool randomWrite)
{
    rendertexture_detail::SetFlagBit(
        *this, kRTFlagRandomWrite, randomWrite, IsCreated(),
        "Setting random write mode of already created render texture is not supported!", m_Flags);
}

void RenderTexture::SetVRUsage(int32_t usage)
{
    if (usage == m_VRUsage)
        return;
    if (IsCreatedFor("Setting VR usage of already created render texture is not supported!"))
        return;
    m_VRUsage = usage;
}

void RenderTexture::SetAllocateWithVRDevice(bool allocate)
{
    if (allocate == m_AllocateWithVRDevice)
        return;
    if (IsCreatedFor("Setting allocate with VR device of already created render texture is not supported!"))
        return;
    m_AllocateWithVRDevice = allocate;
}

void RenderTexture::SetMemoryless(int32_t mode)
{
    if (mode == m_MemorylessMode)
        return;
    if (IsCreatedFor("Setting memoryless of already created render texture is not supported!"))
        return;
    m_MemorylessMode = mode;
}

void RenderTexture::SetShadowSamplingMode(int32_t mode)
{
    if (m_ColorFormat != 3 || mode == m_ShadowSamplingMode)
        return;
    m_ShadowSamplingMode = mode;
    ApplySettings();
}

void RenderTexture::ApplyDescriptor(const RenderTextureDescriptor& desc)
{
    if (IsCreatedFor("Setting render texture desc of already created render texture is not supported!"))
        return;
    std::memcpy(static_cast<void*>(&m_Width), static_cast<const void*>(&desc), sizeof(RenderTextureDescriptor));
    SetWidth(desc.width);
    SetHeight(desc.height);
    SetColorFormat(desc.colorFormat);
    SetDepthFormat(desc.depthFormat);
    SetMipMap((desc.flags & kRTFlagMipMap) != 0);
    SetSRGBReadWrite((desc.flags & kRTFlagSRGB) != 0);
    m_Flags = (m_Flags & ~kRTFlagKeepDepthTextureId) | (desc.flags & kRTFlagKeepDepthTextureId);
    SetAntiAliasing(desc.antiAliasing);
    SetShadowSamplingMode(desc.shadowSamplingMode);
    SetDimension(desc.dimension);
}

void RenderTexture::SetRenderTextureDescriptor(const RenderTextureDescriptor& desc)
{
    ApplyDescriptor(desc);
    m_Flags |= kRTFlagCreatedFromScript;
}

RenderTextureDescriptor RenderTexture::GetDescriptor() const
{
    RenderTextureDescriptor desc;
    std::memcpy(static_cast<void*>(&desc), static_cast<const void*>(&m_Width), sizeof(RenderTextureDescriptor));
    return desc;
}

bool RenderTexture::Create()
{
    return Create(nullptr, nullptr);
}

bool RenderTexture::Create(RenderSurfaceHandle adoptedColor, RenderSurfaceHandle adoptedDepth)
{
    if (IsCreated())
        return true;
    return CreateSurfaces(adoptedColor, adoptedDepth);
}

bool RenderTexture::CreateSurfaces(RenderSurfaceHandle adoptedColor, RenderSurfaceHandle adoptedDepth)
{
    namespace d = rendertexture_detail;
    GfxDevice* device = GetGfxDevice();
    const int32_t id = GetInstanceID();
    const GraphicsCaps& caps = GetGraphicsCaps();
    const RenderTextureCaps& rc = GetRenderTextureCaps();
    if (device == nullptr)
        return false;

    if (m_Width < 1 || m_Height < 1)
    {
        WriteLogEntry("RenderTexture.Create failed: width & height must be larger than 0", 0, __FILE__, __LINE__,
                      kLogModeError, id);
        return false;
    }
    if (m_Dimension == kTextureDimensionCube &&
        (!d::IsPow2(m_Width) || !d::IsPow2(m_Height) || m_Width != m_Height))
    {
        WriteLogEntry("RenderTexture.Create failed: cube maps must be power of two and width must match height", 0,
                      __FILE__, __LINE__, kLogModeError, id);
        return false;
    }
    while (!device->IsRenderTargetSizeValid(m_Width, m_Height))
    {
        if (!d::IsPow2(m_Width) || !d::IsPow2(m_Height))
        {
            WriteLogEntry("RenderTexture.Create failed: requested size is too large.", 0, __FILE__, __LINE__,
                          kLogModeError, id);
            return false;
        }
        if (caps.maxRenderTextureSize < 4)
        {
            WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                                "RenderTexture.Create failed: maxRenderTextureSize(%d) is too small",
                                caps.maxRenderTextureSize);
            return false;
        }
        m_Width = std::max(m_Width / 2, 4);
        m_Height = std::max(m_Height / 2, 4);
    }
    const int32_t resolved = d::ResolveFormat(device, m_ColorFormat);
    if (resolved < 0 || resolved >= 26 || !caps.supportsRenderTextureFormat[resolved])
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: format unsupported - %d.", m_ColorFormat);
        return false;
    }
    if (rc.hasRandomWrite && (m_Flags & kRTFlagRandomWrite) && !caps.supportsRandomWriteOnRenderTextureFormat[resolved])
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: format unsupported for random writes - %d.",
                            m_ColorFormat);
        return false;
    }
    const bool pow2 = d::IsPow2(m_Width) && d::IsPow2(m_Height);
    if (!pow2 && rc.npotLevel == 0)
    {
        WriteLogEntry("RenderTexture.Create failed: non-power-of-two sizes not supported.", 0, __FILE__, __LINE__,
                      kLogModeError, id);
        return false;
    }
    if (m_Dimension == kTextureDimensionCube && (!rc.hasCube || IsDepthFormat()))
    {
        WriteLogEntry("RenderTexture.Create failed: cubemap not supported.", 0, __FILE__, __LINE__, kLogModeError, id);
        return false;
    }
    if (m_Dimension == kTextureDimensionCubeArray && !rc.hasCubeArray)
    {
        WriteLogEntry("RenderTexture.Create failed: CubeArray textures are not supported.", 0, __FILE__, __LINE__,
                      kLogModeError, id);
        return false;
    }
    // A cube array's depth counts faces, six a cube (the device's storage takes whole cubes): a
    // depth of 1 would make a texture the device refuses with no word said.
    if (m_Dimension == kTextureDimensionCubeArray && (m_VolumeDepth < 6 || m_VolumeDepth % 6 != 0))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: a cube array's volume depth (%d) must be a whole number of "
                            "cubes, six faces each.",
                            m_VolumeDepth);
        return false;
    }
    if (m_Dimension == kTextureDimension2DArray && !rc.has2DArray)
    {
        WriteLogEntry("RenderTexture.Create failed: 2DArray textures are not supported.", 0, __FILE__, __LINE__,
                      kLogModeError, id);
        return false;
    }
    if (m_Dimension == kTextureDimension3D &&
        (!rc.has3DTextures || (!rc.has3DRenderTextures && !(m_Flags & kRTFlagRandomWrite))))
    {
        WriteLogEntry("RenderTexture.Create failed: volume texture not supported.", 0, __FILE__, __LINE__,
                      kLogModeError, id);
        return false;
    }
    // The stored depth sizes the surface: never past what the device makes.
    if (m_Dimension == kTextureDimension3D &&
        (m_VolumeDepth > rc.maxVolumeSize || m_Width > rc.maxVolumeSize || m_Height > rc.maxVolumeSize))
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: volume size %dx%dx%d is past the device's limit of %d.",
                            m_Width, m_Height, m_VolumeDepth, rc.maxVolumeSize);
        return false;
    }
    if (m_Dimension == kTextureDimension2DArray && m_VolumeDepth > caps.maxTextureArraySlices)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: %d array slices are past the device's limit of %d.",
                            m_VolumeDepth, caps.maxTextureArraySlices);
        return false;
    }
    // Within the device's sides, a volume or array can still ask for more than any device holds
    // (2048 x 2048 x 2048 of RGBA is 32 GiB): its bytes are bounded too.
    if (GetRuntimeMemorySize() > kMaxRenderTextureBytes)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: %lld bytes are more than one render texture may take (%lld).",
                            static_cast<long long>(GetRuntimeMemorySize()), static_cast<long long>(kMaxRenderTextureBytes));
        return false;
    }
    // Summed over the process: what the created render textures hold and this one.
    if (d::AddSaturated(d::g_MemoryCounter - m_CountedMemory, GetRuntimeMemorySize()) > d::g_ProcessBudget)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, id,
                            "RenderTexture.Create failed: %lld bytes with the %lld the render textures hold already "
                            "are more than all may take (%lld).",
                            static_cast<long long>(GetRuntimeMemorySize()),
                            static_cast<long long>(d::g_MemoryCounter - m_CountedMemory),
                            static_cast<long long>(d::g_ProcessBudget));
        return false;
    }
    // Memoryless fix-ups.
    if ((m_Flags & kRTFlagRandomWrite) && (m_MemorylessMode & kRTMemorylessColor))
    {
        WriteLogEntry("RenderTexture.Create: enableRandomWrite and RenderTextureMemoryless.Color are not compatible, "
                      "excluding RenderTextureMemoryles.Color.",
                      0, __FILE__, __LINE__, kLogModeWarning, id);
        m_MemorylessMode &= ~kRTMemorylessColor;
    }
    if ((m_MemorylessMode & kRTMemorylessColor) && m_AntiAliasing >= 2)
        m_MemorylessMode &= ~kRTMemorylessColor;
    if ((m_MemorylessMode & kRTMemorylessMSAA) && (m_AntiAliasing < 2 || !rc.hasMemorylessMSAA))
        m_MemorylessMode &= ~kRTMemorylessMSAA;

    const bool nativeDepth = (m_ColorFormat == 3 && rc.nativeShadowMaps) || (m_ColorFormat == 1 && rc.nativeDepthTextures);
    if (nativeDepth && m_DepthFormat == 0)
    {
        WriteLogEntry("RenderTexture.Create: Depth|ShadowMap RenderTexture requested without a depth buffer. "
                      "Changing to a 16 bit depth buffer.",
                      0, __FILE__, __LINE__, kLogModeWarning, id);
        m_DepthFormat = 1;
    }
    bool useMips = (m_Flags & kRTFlagMipMap) && rc.hasMipMaps &&
                   !(m_Dimension == kTextureDimension3D && rc.forbidMipsOn3D) && (pow2 || rc.npotLevel == 2);

    // Sample count.
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 32);
    const bool srgb = (m_Flags & kRTFlagSRGB) && GetActiveColorSpace() == 1 && resolved != d::DefaultHDR(device);
    int32_t samples = 1;
    const bool msaaDim = m_Dimension == kTextureDimension2D ||
                         (m_Dimension == kTextureDimension2DArray && rc.has2DArrayMultisample);
    if (rc.hasMultisample && msaaDim)
    {
        const uint64_t colorMask = srgb ? rc.colorSampleMaskSRGB[resolved] : rc.colorSampleMask[resolved];
        const uint64_t depthMask = rc.depthSampleMask[std::clamp(m_DepthFormat, 0, 2)];
        for (int32_t n = m_AntiAliasing; n >= 2; --n)
            if ((colorMask & depthMask & (uint64_t(1) << n)) != 0)
            {
                samples = n;
                break;
            }
    }
    bool directSampling = false;
    if (samples > 1)
    {
        useMips = false;
        directSampling = m_Dimension == kTextureDimension2D ? rc.multisampleSampledDirectly
                                                            : rc.multisampleArraySampledDirectly;
    }

    // Texture ids.
    TextureID colorTexID = 0, resolveTexID = 0, depthTexID = 0;
    if (nativeDepth)
    {
        if (samples == 1 || (m_Flags & kRTFlagKeepDepthTextureId))
            depthTexID = m_TexID;
    }
    else if (samples > 1 && !directSampling)
        resolveTexID = m_TexID;
    else
        colorTexID = m_TexID;
    m_DepthSampled = false;
    if (!nativeDepth && m_DepthFormat != 0 && rc.canSampleDepth)
    {
        if ((m_Dimension == kTextureDimension2D && samples == 1) ||
            (m_Dimension == kTextureDimension2DArray && (samples == 1 || (directSampling && m_VRUsage != 0))))
        {
            depthTexID = m_DepthTexID;
            m_DepthSampled = true;
        }
    }

    uint32_t colorFlags = 0;
    if (useMips)
        colorFlags |= 0x2;
    if (m_Flags & kRTFlagAutoGenerateMips)
        colorFlags |= 0x80;
    if (srgb)
        colorFlags |= 0x4;
    if (m_Flags & kRTFlagRandomWrite)
        colorFlags |= 0x10;
    if (m_MemorylessMode & (kRTMemorylessColor | kRTMemorylessMSAA))
        colorFlags |= 0x2000;
    if (nativeDepth || (colorTexID == 0 && samples == 1))
        colorFlags |= 0x40;
    if (m_AllocateWithVRDevice)
        colorFlags |= 0x400;
    if (m_VRUsage != 0)
        colorFlags |= 0x200;

    if (adoptedColor != nullptr)
    {
        adoptedColor->textureID = colorTexID;
        m_ColorSurface = adoptedColor;
    }
    else
        m_ColorSurface = device->CreateRenderColorSurface(colorTexID, m_Width, m_Height, samples, m_VolumeDepth,
                                                          m_Dimension, colorFlags, resolved);
    if (samples > 1 && !directSampling && !(m_Flags & kRTFlagNoResolve) && m_ColorSurface != nullptr)
        m_ResolveSurface = device->CreateRenderColorSurface(resolveTexID, m_Width, m_Height, 1, m_VolumeDepth,
                                                            m_Dimension, colorFlags & ~0x2000u, resolved);

    uint32_t depthFlags = 0;
    if (m_ColorFormat == 3)
    {
        m_ShadowSamplingMode = 0;
        depthFlags |= 0x8;
    }
    if (m_Flags & kRTFlagDepthSurfaceHint)
        depthFlags |= 0x20;
    if (m_MemorylessMode & kRTMemorylessDepth)
        depthFlags |= 0x2000;
    if (depthTexID != 0 && m_DepthFormat == 0)
        depthFlags |= 0x1000;
    if (depthTexID == 0 && m_DepthFormat == 0)
        depthFlags |= 0x40 | 0x1000;
    if (m_VRUsage != 0)
        depthFlags |= 0x200;
    if (adoptedDepth != nullptr)
    {
        adoptedDepth->textureID = depthTexID;
        m_DepthSurface = adoptedDepth;
    }
    else
        m_DepthSurface =
            device->CreateRenderDepthSurface(depthTexID, m_Width, m_Height, samples, m_Dimension, m_DepthFormat, depthFlags);

    if (m_ColorSurface == nullptr || m_DepthSurface == nullptr)
    {
        WriteLogEntry("RenderTexture.Create failed", 0, __FILE__, __LINE__, kLogModeError, id);
        d::FreeSurface(device, m_ColorSurface);
        d::FreeSurface(device, m_ResolveSurface);
        d::FreeSurface(device, m_DepthSurface);
        m_DepthSampled = false;
        return false;
    }

    m_CountedMemory = GetRuntimeMemorySize();
    d::g_MemoryCounter += m_CountedMemory;
    RegisterInRegistry(m_TexID);
    if (m_DepthSampled)
        RegisterInRegistry(m_DepthTexID);
    device->SetRenderSurfaceName(m_ColorSurface, GetName());
    device->SetRenderSurfaceName(m_DepthSurface, GetName());
    // The device layer leaves the registry to its first user.
    if (!HasRenderSurfaceMap())
        CreateRenderSurfaceMap();
    RegisterRenderSurface(m_ColorSurface, id);
    RegisterRenderSurface(m_DepthSurface, id);
    SetStoredColorSpaceNoApply(srgb ? 1 : 0);
    UpdateTexelSizeAndMipCount(useMips);
    ApplySettings();
    return true;
}

void RenderTexture::Release()
{
    namespace d = rendertexture_detail;
    GfxDevice* device = GetGfxDevice();
    if (device != nullptr && IsCreated() && IsAnySurfaceActive(*device))
    {
        WriteLogEntry("Releasing render texture that is set to be RenderTexture.active!", 0, __FILE__, __LINE__,
                      kLogModeError, GetInstanceID());
        SetActive(nullptr);
    }
    if (!IsCreated() && m_ResolveSurface == nullptr)
        return;
    d::g_MemoryCounter -= m_CountedMemory;
    m_CountedMemory = 0;
    d::FreeSurface(device, m_ColorSurface);
    d::FreeSurface(device, m_ResolveSurface);
    d::FreeSurface(device, m_DepthSurface);
}

bool RenderTexture::IsAnySurfaceActive(GfxDevice& device) const
{
    // Any of its surfaces, in any colour slot or as the depth: the device would otherwise lose
    // the target it draws into when the surface goes.
    auto ours = [this](RenderSurfaceHandle s) {
        return s != nullptr && (s == m_ColorSurface || s == m_ResolveSurface || s == m_DepthSurface);
    };
    const int32_t count = std::min(device.GetActiveRenderTargetCount(), int32_t(kMaxSupportedRenderTargets));
    for (int32_t i = 0; i < count; ++i)
        if (ours(device.GetActiveRenderColorSurface(i)))
            return true;
    return ours(device.GetActiveRenderDepthSurface());
}

void RenderTexture::ReleaseAllTextures()
{
    SetActive(nullptr);
    for (RenderTexture* t = rendertexture_detail::g_ListHead; t != nullptr; t = t->m_Next)
        t->Release();
}

void RenderTexture::DiscardContents()
{
    DiscardContents(true, true);
}

void RenderTexture::DiscardContents(bool color, bool depth)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || !IsCreated())
        return;
    if (color)
    {
        if (m_ColorSurface != nullptr)
            device->DiscardContents(m_ColorSurface);
        if (m_ResolveSurface != nullptr)
            device->DiscardContents(m_ResolveSurface);
    }
    if (depth && m_DepthSurface != nullptr)
        device->DiscardContents(m_DepthSurface);
}

void RenderTexture::DiscardBackBufferContents(bool color, bool depth)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    RenderSurfaceHandle c = device->GetBackBufferColorSurface();
    RenderSurfaceHandle z = device->GetBackBufferDepthSurface();
    if (color && c != nullptr)
        device->DiscardContents(c);
    if (depth && z != nullptr)
        device->DiscardContents(z);
}

void RenderTexture::ResolveMultisample()
{
    if (m_ResolveSurface != nullptr)
        if (GfxDevice* device = GetGfxDevice())
            device->ResolveColorSurface(m_ColorSurface, m_ResolveSurface);
}

void RenderTexture::ResolveInto(RenderTexture* target)
{
    if (target == nullptr || target->m_ColorSurface == nullptr || m_ColorSurface == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->ResolveColorSurface(m_ColorSurface, target->m_ColorSurface);
}

void RenderTexture::GenerateMips()
{
    if (m_ColorSurface == nullptr)
    {
        WriteLogEntry("RenderTexture.GenerateMips failed: render texture is not rendered into yet, or does not have "
                      "a color surface.",
                      0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    if (!(m_Flags & kRTFlagMipMap))
    {
        WriteLogEntry("RenderTexture.GenerateMips failed: render texture does not have mip maps (set useMipMap to "
                      "true).",
                      0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    if (m_Flags & kRTFlagAutoGenerateMips)
    {
        WriteLogEntry("RenderTexture.GenerateMips failed:  mipmaps for this render texture are generated "
                      "automatically (set autoGenerateMips to false to disable that behavior).",
                      0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
        return;
    }
    if (GfxDevice* device = GetGfxDevice())
        device->GenerateMips(m_ColorSurface);
}

void RenderTexture::MarkRestoreExpected()
{
    // Neither back end tracks restores: nothing to tell the device.
}

void RenderTexture::ClipRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
}

void RenderTexture::GrabInto(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Create();
    RenderSurfaceHandle target = m_AntiAliasing > 1 ? m_ResolveSurface : m_ColorSurface;
    if (target == nullptr)
        return;
    ClipRect(x, y, width, height);
    GrabIntoSurfaces(target, m_DepthSurface, x, y, width, height);
}

void RenderTexture::GrabIntoSurfaces(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
                                     int32_t width, int32_t height)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || color == nullptr)
        return;
    device->GrabIntoRenderTexture(color, depth, x, y, width, height);
    ++rendertexture_detail::g_GrabCounter;
}

void RenderTexture::SetGlobalShaderProperty(int32_t nameID, ShaderPropertySheet& sheet)
{
    const float scale[2] = {1.0f, 1.0f};
    const float offset[2] = {0.0f, 0.0f};
    TexturePropertyNameSet names(nameID);
    sheet.SetTextureWithScaleAndOffset(names, this, scale, offset);
}

intptr_t RenderTexture::GetNativeDepthBufferPtr() const
{
    if (m_DepthSampled)
        if (GfxDevice* device = GetGfxDevice())
            return device->GetNativeTexturePointer(m_DepthTexID);
    return GetNativeTexturePtr();
}

void RenderTexture::SetTexelFlip(bool flip)
{
    if (!GetRenderTextureCaps().needsTexelFlip)
        return;
    const float h = m_TexelSize.y < 0.0f ? -m_TexelSize.y : m_TexelSize.y;
    m_TexelSize.y = flip ? -h : h;
}

bool RenderTexture::NeedsTexelFlip() const
{
    return (m_Flags & kRTFlagAllowVerticalFlip) && GetRenderTextureCaps().needsTexelFlip;
}

// Render-target activation.

bool RenderTexture::SetActive(RenderTexture* texture, int32_t mipLevel, int32_t cubeFace, int32_t depthSlice,
                              uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return true;
    if (texture != nullptr && !texture->IsCreated() && !texture->Create())
        texture = nullptr;
    RenderSurfaceHandle color;
    RenderSurfaceHandle depth;
    if (texture != nullptr)
    {
        color = texture->m_ColorSurface;
        depth = texture->m_DepthSurface;
        if (!texture->HasMipMap())
            mipLevel = 0;
    }
    else
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
        mipLevel = 0;
    }
    SetActiveSurfaces(1, &color, depth, texture, mipLevel, cubeFace, depthSlice, flags);
    return true;
}

void RenderTexture::SetActiveSurfaces(int32_t colorCount, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                      RenderTexture* texture, int32_t mipLevel, int32_t cubeFace,
                                      int32_t depthSlice, uint32_t flags)
{
    namespace d = rendertexture_detail;
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    colorCount = std::clamp(colorCount, 1, int32_t(kMaxSupportedRenderTargets));
    RenderTargetSetup setup = {};
    setup.colorCount = colorCount;
    for (int32_t i = 0; i < colorCount; ++i)
    {
        RenderSurfaceHandle s = colors != nullptr ? colors[i] : nullptr;
        if (s == nullptr)
            s = device->GetBackBufferColorSurface();
        setup.color[i] = s;
        setup.colorLoadAction[i] = (flags & kRTActivateDontCareColor) ? kGfxRTLoadActionDontCare
                                   : s != nullptr                     ? s->loadAction
                                                                      : 0;
        setup.colorStoreAction[i] = s != nullptr ? s->storeAction : 0;
        if (s != nullptr && !(s->flags & kSurfaceCreateMemoryless))
        {
            s->loadAction = 0;
            s->storeAction = 0;
        }
    }
    if (depth == nullptr)
        depth = device->GetBackBufferDepthSurface();
    setup.depth = depth;
    setup.depthLoadAction = (flags & kRTActivateDontCareDepth) ? kGfxRTLoadActionDontCare
                            : depth != nullptr                 ? depth->loadAction
                                                               : 0;
    setup.depthStoreAction = depth != nullptr ? depth->storeAction : 0;
    if (depth != nullptr && !(depth->flags & kSurfaceCreateMemoryless))
    {
        depth->loadAction = 0;
        depth->storeAction = 0;
    }

    RenderSurfaceHandle first = setup.color[0];
    const bool backBuffer = first == nullptr || first->backBuffer;
    if (backBuffer || mipLevel < 0)
        mipLevel = 0;
    else
        mipLevel = std::min(mipLevel, d::FullMipChain(first->width, first->height) - 1);
    setup.mipLevel = mipLevel;
    setup.cubemapFace = cubeFace;
    setup.depthSlice = depthSlice;
    setup.flags = ((flags & kRTActivateDontCareColor) ? 0x1u : 0u) | ((flags & kRTActivateDontCareDepth) ? 0x2u : 0u) |
                  ((flags & kRTActivateResolveAll) ? 0x8u : 0u) | (flags & 0x30u);

    if (!(flags & kRTActivateNoResolve))
    {
        const int32_t active = device->GetActiveRenderTargetCount();
        for (int32_t i = 0; i < active && i < int32_t(kMaxSupportedRenderTargets); ++i)
        {
            RenderSurfaceHandle old = device->GetActiveRenderColorSurface(i);
            if (old == nullptr)
                continue;
            bool staying = false;
            if (!(flags & kRTActivateResolveAll))
                for (int32_t j = 0; j < colorCount; ++j)
                    staying = staying || setup.color[j] == old;
            if (staying)
                continue;
            RenderTexture* owner = d::OwnerOf(old);
            if (owner != nullptr && owner->m_AntiAliasing >= 2 && !(owner->m_Flags & kRTFlagNoResolve))
                owner->ResolveMultisample();
        }
    }

    device->SetRenderTargets(setup);

    if (!(flags & kRTActivateKeepViewport) && first != nullptr)
    {
        const int32_t w = std::max(first->width >> mipLevel, 1);
        const int32_t h = std::max(first->height >> mipLevel, 1);
        RectInt rect = {0, 0, w, h};
        if (backBuffer)
        {
            // The camera's VR viewport has no VR device to take it from yet: the screen size.
            int32_t sw = first->width, sh = first->height;
            if (d::g_Hooks.getScreenSize != nullptr)
                d::g_Hooks.getScreenSize(&sw, &sh);
            rect = {0, 0, sw, sh};
        }
        else if (RenderBufferManager* pool = GetRenderBufferManagerPtr(); pool != nullptr && pool->GetCameraTargetMode() != 0)
        {
            rect = {0, 0, texture != nullptr ? texture->m_Width : w, texture != nullptr ? texture->m_Height : h};
        }
        device->SetViewport(rect);
    }
    device->SetInvertProjectionMatrix(texture != nullptr && texture->NeedsTexelFlip());
}

RenderTexture* RenderTexture::GetActive(int32_t index)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    RenderSurfaceHandle s = device->GetActiveRenderColorSurface(index);
    if (s == nullptr)
        s = device->GetActiveRenderDepthSurface();
    return rendertexture_detail::OwnerOf(s);
}

void RenderTexture::RegisterClass()
{
    ClassImplementation impl;
    impl.factory = rendertexture_detail::ProduceRenderTexture;
    impl.size = int32_t(sizeof(RenderTexture));
    SetClassImplementation(TypeStorage::RenderTexture, impl);

    GfxModuleHooks hooks = GetGfxModuleHooks();
    hooks.setActiveRenderTexture = &rendertexture_detail::SetActiveHook;
    hooks.releaseAllRenderTextures = &rendertexture_detail::ReleaseAllHook;
    SetGfxModuleHooks(hooks);

    LowerResBlitTexture::RegisterClass();
}

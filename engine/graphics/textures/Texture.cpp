#include "engine/graphics/textures/Texture.h"

#include <algorithm>
#include <cstring>
#include <map>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/GfxDeviceTypes.h"
#include "engine/graphics/device/opengles/GLESCapsData.h"
#include "engine/graphics/shaders/GraphicsCaps.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/LabelAllocator.h"
#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/player/settings/PlayerSettings.h"

namespace texture_detail
{
typedef std::map<TextureID, Texture*, std::less<TextureID>, LabelAllocator<std::pair<const TextureID, Texture*>, kMemTexture>>
    TextureRegistry;

TextureRegistry* g_Registry = nullptr;
int32_t g_MasterTextureLimit = 0;
int32_t g_AnisoMode = 1;
int32_t g_ForcedMinAniso = 9;
int32_t g_MaxAniso = 16;
int32_t g_UserMinAniso = 1;
int32_t g_UserMaxAniso = 16;
TextureAsyncUploadHooks g_AsyncHooks;
TextureModuleServices g_Services;

bool IsPowerOfTwo(int32_t v)
{
    return (v & (v - 1)) == 0;
}

// Whether the device samples the mirror-once wrap: OpenGL ES devices say so in their caps,
// other devices can.
bool DeviceHasMirrorOnce()
{
    const GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return true;
    const int32_t renderer = device->GetRenderer();
    if (renderer == kGfxRendererGLES2 || renderer == kGfxRendererGLES3 || renderer == kGfxRendererGLCore)
        return GetGLESCapsData(GetGraphicsCaps()).hasMirrorOnce != 0;
    return true;
}

// Every live texture, this kind or below.
void CollectLiveTextures(ObjectArray& out)
{
    FindObjectsOfType(TypeOf<Texture>(), out, false);
}

bool IsProceduralTexture(const Object& object)
{
    const Type* procedural = g_Services.proceduralTextureType;
    return procedural != nullptr && object.IsDerivedFrom(procedural);
}

void ApplyAnisoModeBounds()
{
    int32_t minimum = 1, maximum = 1;
    if (g_AnisoMode == 2)
    {
        minimum = g_ForcedMinAniso;
        maximum = g_MaxAniso;
    }
    else if (g_AnisoMode == 1)
        maximum = g_MaxAniso;
    g_UserMinAniso = minimum;
    g_UserMaxAniso = maximum;
    if (minimum < 1)
        WriteLogEntry("gUserMinAniso < 1", 0, __FILE__, __LINE__, kLogModeError, 0);
    if (maximum > 16)
        WriteLogEntry("gUserMaxAniso > 16", 0, __FILE__, __LINE__, kLogModeError, 0);
}

void RebuildOthers(bool unload, bool upload)
{
    if (g_Services.rebuildProceduralMaterials != nullptr)
        g_Services.rebuildProceduralMaterials(unload, upload);
    if (g_Services.markSpriteRenderDataDirty != nullptr)
        g_Services.markSpriteRenderDataDirty();
}
} // namespace texture_detail

void SetTextureAsyncUploadHooks(const TextureAsyncUploadHooks& hooks)
{
    texture_detail::g_AsyncHooks = hooks;
}

const TextureAsyncUploadHooks& GetTextureAsyncUploadHooks()
{
    return texture_detail::g_AsyncHooks;
}

void SetTextureModuleServices(const TextureModuleServices& services)
{
    texture_detail::g_Services = services;
}

const TextureModuleServices& GetTextureModuleServices()
{
    return texture_detail::g_Services;
}

uint32_t PackSamplerWord(int32_t mipCount, int32_t aniso, int32_t dimension, int32_t usageMode, int32_t filter,
                         int32_t wrapU, int32_t wrapV, int32_t wrapW)
{
    uint32_t word = uint32_t(mipCount) & 0xFFu;
    word |= (uint32_t(aniso) & 0x3Fu) << 8;
    word |= (uint32_t(dimension) & 0xFu) << 14;
    word |= (uint32_t(usageMode) & 0xFu) << 18;
    word |= (uint32_t(filter) & 0x7u) << 22;
    word |= (uint32_t(wrapU) & 0x3u) << 25;
    word |= (uint32_t(wrapV) & 0x3u) << 27;
    word |= (uint32_t(wrapW) & 0x3u) << 29;
    return word;
}

void ApplyTextureSettings(const GLTextureSettings& stored, TextureID textureID, int32_t dimension, bool hasMips,
                          int32_t colorSpace, int32_t shadowSamplingMode, bool notPowerOfTwo)
{
    using namespace texture_detail;
    int32_t wraps[3] = {std::clamp(stored.m_WrapU, 0, 3), std::clamp(stored.m_WrapV, 0, 3),
                        std::clamp(stored.m_WrapW, 0, 3)};
    if (notPowerOfTwo && dimension == kTextureDimension2D && GetTextureFormatDeviceCaps().npotSupport < 2)
        wraps[0] = wraps[1] = wraps[2] = 1;
    if (!DeviceHasMirrorOnce())
    {
        bool warned = false;
        for (int32_t& w : wraps)
        {
            if (w != 3)
                continue;
            if (!warned)
                ConsolePrintf("WARNING: Using mirror once wrap mode which is not supported by the platform. Using "
                              "mirror wrap mode instead.\n");
            warned = true;
            w = 2;
        }
    }
    const int32_t filter = (stored.m_FilterMode == 2 && !hasMips) ? 1 : stored.m_FilterMode;
    int32_t aniso;
    if (stored.m_Aniso == 0 || stored.m_FilterMode == 0)
        aniso = 1;
    else if (stored.m_Aniso < g_UserMinAniso)
        aniso = g_UserMinAniso;
    else
        aniso = std::min(stored.m_Aniso, g_UserMaxAniso);

    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || textureID == 0)
        return;
    GfxTextureSamplingParams params;
    params.dimension = dimension;
    params.filterMode = filter;
    params.wrapU = wraps[0];
    params.wrapV = wraps[1];
    params.wrapW = wraps[2];
    params.anisoLevel = aniso;
    params.mipBias = stored.m_MipBias;
    params.hasMipmaps = hasMips;
    params.reserved = colorSpace;
    params.shadowCompare = shadowSamplingMode;
    device->SetTextureSamplingParams(textureID, params);
}

TextureID CreateNewTextureID()
{
    if (GfxDevice* device = GetGfxDevice())
        return device->CreateTextureID();
    return CreateTextureIDWithoutDevice();
}

// ---- Texture --------------------------------------------------------------------------------

Texture::Texture(MemLabelId label) : NamedObject(label)
{
    m_TexID = CreateNewTextureID();
}

Texture::~Texture() = default;

const Type* Texture::GetTypeRecord() const
{
    return &TypeStorage::Texture;
}

const Type* Texture::GetTypeStatic()
{
    return &TypeStorage::Texture;
}

void Texture::CleanupBeforeDestroy()
{
    UnregisterFromRegistry(m_TexID);
    if (m_TexID != 0)
    {
        if (texture_detail::g_Services.getGlobalPropertySheet != nullptr)
            if (ShaderPropertySheet* sheet = texture_detail::g_Services.getGlobalPropertySheet())
                sheet->RemoveTextureID(int32_t(m_TexID));
        if (GfxDevice* device = GetGfxDevice())
            device->FreeTextureID(m_TexID);
    }
    m_TexID = 0;
    NamedObject::CleanupBeforeDestroy();
}

void Texture::CheckConsistency()
{
    m_TextureSettings.m_FilterMode = std::clamp(m_TextureSettings.m_FilterMode, 0, 2);
    m_TextureSettings.m_WrapU = std::clamp(m_TextureSettings.m_WrapU, 0, 3);
    m_TextureSettings.m_WrapV = std::clamp(m_TextureSettings.m_WrapV, 0, 3);
    m_TextureSettings.m_WrapW = std::clamp(m_TextureSettings.m_WrapW, 0, 3);
}

void Texture::Reset()
{
    NamedObject::Reset();
    m_UsageMode = 0;
    m_ColorSpace = 0;
}

void Texture::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (m_TexID != 0 && std::strcmp(GetName(), name) != 0)
        if (GfxDevice* device = GetGfxDevice())
            device->SetTextureName(m_TexID, name);
    NamedObject::SetName(name);
}

int32_t Texture::GetActiveTextureColorSpace() const
{
    return GetActiveColorSpace() == 1 ? m_ColorSpace : 0;
}

void Texture::ApplySettings()
{
    const int32_t w = GetDeviceWidth();
    const int32_t h = GetDeviceHeight();
    const bool npot = !(texture_detail::IsPowerOfTwo(w) && texture_detail::IsPowerOfTwo(h));
    ApplyTextureSettings(m_TextureSettings, m_TexID, GetDimension(), HasMipMap(), GetActiveTextureColorSpace(),
                         GetShadowSamplingMode(), npot);
}

void Texture::SetFilterMode(int32_t mode)
{
    if (m_TextureSettings.m_FilterMode == mode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
}

void Texture::SetAnisoLevel(int32_t level)
{
    if (m_TextureSettings.m_Aniso == level)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
}

void Texture::SetMipMapBias(float bias)
{
    if (m_TextureSettings.m_MipBias == bias)
        return;
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
}

void Texture::SetWrapMode(int32_t mode)
{
    GLTextureSettings& s = m_TextureSettings;
    if (s.m_WrapU == mode && s.m_WrapV == mode && s.m_WrapW == mode)
        return;
    s.m_WrapU = s.m_WrapV = s.m_WrapW = mode;
    ApplySettings();
}

void Texture::SetWrapModeU(int32_t mode)
{
    if (m_TextureSettings.m_WrapU == mode)
        return;
    m_TextureSettings.m_WrapU = mode;
    ApplySettings();
}

void Texture::SetWrapModeV(int32_t mode)
{
    if (m_TextureSettings.m_WrapV == mode)
        return;
    m_TextureSettings.m_WrapV = mode;
    ApplySettings();
}

void Texture::SetWrapModeW(int32_t mode)
{
    if (m_TextureSettings.m_WrapW == mode)
        return;
    m_TextureSettings.m_WrapW = mode;
    ApplySettings();
}

void Texture::SetUsageMode(int32_t mode)
{
    if (m_UsageMode == mode)
        return;
    m_UsageMode = mode;
    ApplySettings();
}

void Texture::SetStoredColorSpace(int32_t colorSpace)
{
    if (m_ColorSpace == colorSpace)
        return;
    m_ColorSpace = colorSpace;
    ApplySettings();
}

intptr_t Texture::GetNativeTexturePtr() const
{
    GfxDevice* device = GetGfxDevice();
    return device != nullptr && m_TexID != 0 ? device->GetNativeTexturePointer(m_TexID) : 0;
}

// ---- Registry -------------------------------------------------------------------------------

void Texture::InitializeClass()
{
    if (texture_detail::g_Registry == nullptr)
        texture_detail::g_Registry = QUARN_NEW(texture_detail::TextureRegistry, kMemTexture)();
}

void Texture::CleanupClass()
{
    QUARN_DELETE(texture_detail::g_Registry, kMemTexture);
}

void Texture::RegisterInRegistry(TextureID id)
{
    if (id == 0)
        return;
    InitializeClass();
    (*texture_detail::g_Registry)[id] = this;
}

void Texture::UnregisterFromRegistry(TextureID id)
{
    if (id == 0 || texture_detail::g_Registry == nullptr)
        return;
    auto it = texture_detail::g_Registry->find(id);
    // Only this texture's own entry goes.
    if (it != texture_detail::g_Registry->end() && it->second == this)
        texture_detail::g_Registry->erase(it);
}

Texture* Texture::FindTextureByID(TextureID id)
{
    if (texture_detail::g_Registry == nullptr)
        return nullptr;
    auto it = texture_detail::g_Registry->find(id);
    return it == texture_detail::g_Registry->end() ? nullptr : it->second;
}

size_t Texture::GetRegisteredTextureCount()
{
    return texture_detail::g_Registry == nullptr ? 0 : texture_detail::g_Registry->size();
}

// ---- Process-wide policies ------------------------------------------------------------------

void Texture::SetMasterTextureLimit(int32_t limit, bool reload)
{
    using namespace texture_detail;
    if (g_MasterTextureLimit == limit)
        return;
    g_MasterTextureLimit = limit;
    if (!reload)
        return;
    ObjectArray textures(kMemTempAlloc);
    CollectLiveTextures(textures);
    InstanceIDArray ids(kMemTempAlloc);
    for (Object* o : textures)
        ids.push_back(o->GetInstanceID());
    for (int32_t id : ids)
    {
        Texture* t = static_cast<Texture*>(FindObjectInInstanceIDMap(id));
        // A texture without mips uploads the same at every limit; uploading it again would only
        // replace what was written on the device alone (a font's glyphs) by its CPU image.
        if (t == nullptr || IsProceduralTexture(*t) || !t->HasMipMap() || !t->CanReloadData())
            continue;
        t->UnloadFromDevice(false);
        t->UploadToDevice();
    }
    RebuildOthers(true, true);
}

int32_t Texture::GetMasterTextureLimit()
{
    return texture_detail::g_MasterTextureLimit;
}

void Texture::SetAnisotropicFilteringMode(int32_t mode, bool force)
{
    using namespace texture_detail;
    if (mode == g_AnisoMode && !force)
        return;
    g_AnisoMode = mode;
    ApplyAnisoModeBounds();
    ObjectArray textures(kMemTempAlloc);
    CollectLiveTextures(textures);
    for (Object* o : textures)
        static_cast<Texture*>(o)->ApplySettings();
}

int32_t Texture::GetAnisotropicFilteringMode()
{
    return texture_detail::g_AnisoMode;
}

void Texture::GetGlobalAnisoLimits(int32_t& forcedMinimum, int32_t& maximum)
{
    forcedMinimum = texture_detail::g_ForcedMinAniso;
    maximum = texture_detail::g_MaxAniso;
}

void Texture::SetGlobalAnisoLimits(int32_t forcedMinimum, int32_t maximum)
{
    using namespace texture_detail;
    if (forcedMinimum == -1)
        forcedMinimum = 9;
    if (maximum == -1)
        maximum = 16;
    if (forcedMinimum == g_ForcedMinAniso && maximum == g_MaxAniso)
        return;
    g_ForcedMinAniso = forcedMinimum;
    g_MaxAniso = maximum;
    SetAnisotropicFilteringMode(g_AnisoMode, true);
}

void Texture::GetUserAnisoBounds(int32_t& minimum, int32_t& maximum)
{
    minimum = texture_detail::g_UserMinAniso;
    maximum = texture_detail::g_UserMaxAniso;
}

void Texture::ReloadAll(bool unload, bool upload, bool forceUnload)
{
    using namespace texture_detail;
    ObjectArray textures(kMemTempAlloc);
    CollectLiveTextures(textures);
    InstanceIDArray ids(kMemTempAlloc);
    for (Object* o : textures)
        ids.push_back(o->GetInstanceID());
    for (int32_t id : ids)
    {
        Texture* t = static_cast<Texture*>(FindObjectInInstanceIDMap(id));
        if (t == nullptr || IsProceduralTexture(*t))
            continue;
        if (unload)
            t->UnloadFromDevice(forceUnload);
        if (upload)
            t->UploadToDevice();
    }
    RebuildOthers(unload, upload);
}

void Texture::ResetGlobalStateForTests()
{
    using namespace texture_detail;
    g_MasterTextureLimit = 0;
    g_AnisoMode = 1;
    g_ForcedMinAniso = 9;
    g_MaxAniso = 16;
    g_UserMinAniso = 1;
    g_UserMaxAniso = 16;
    g_AsyncHooks = TextureAsyncUploadHooks();
    g_Services = TextureModuleServices();
}

// ---- Streamed data ----------------------------------------------------------------------------

void Texture::QueueAsyncUpload(int32_t kindFlag, int32_t extra)
{
    if (m_StreamData.path.empty())
        return;
    const TextureAsyncUploadHooks& hooks = texture_detail::g_AsyncHooks;
    if (hooks.queueRequest == nullptr)
        return;
    AsyncTextureUploadRequest request;
    request.textureID = m_TexID;
    request.label = GetName();
    request.width = GetDataWidth();
    request.height = GetDataHeight();
    request.kindFlag = kindFlag;
    request.mipBias = m_TextureSettings.m_MipBias;
    request.samplerWord = PackSamplerWord(CountMipmaps(), m_TextureSettings.m_Aniso, GetDimension(), m_UsageMode,
                                          m_TextureSettings.m_FilterMode, m_TextureSettings.m_WrapU,
                                          m_TextureSettings.m_WrapV, m_TextureSettings.m_WrapW);
    request.extra = extra;
    request.colorSpace = uint8_t(GetActiveTextureColorSpace() & 3);
    request.texture = this;
    FillAsyncUploadRequest(request, extra);
    void* handle = nullptr;
    int32_t version = 0;
    if (hooks.queueRequest(request, &handle, &version))
    {
        m_PendingUpload = handle;
        m_PendingUploadVersion = version;
    }
}

bool Texture::CompleteAsyncUpload()
{
    if (m_StreamData.path.empty())
        return false;
    RegisterInRegistry(m_TexID);
    if (m_PendingUpload != nullptr)
    {
        const TextureAsyncUploadHooks& hooks = texture_detail::g_AsyncHooks;
        const bool movedOn =
            hooks.hasVersionMovedOn != nullptr && hooks.hasVersionMovedOn(m_PendingUpload, m_PendingUploadVersion);
        if (!movedOn && hooks.finishUpload != nullptr)
            hooks.finishUpload(m_TexID, m_PendingUpload, m_PendingUploadVersion);
        ClearPendingUpload();
        return true;
    }
    WriteLogEntry("No texture data available. Please mark the texture readable or don't instantiate it.", 0,
                  __FILE__, __LINE__, kLogModeError, GetInstanceID());
    return true;
}

bool Texture::ReloadFromDiskKeepingSettings(TextureImageData* imageData, bool readable)
{
    if (imageData != nullptr || readable)
        return false;
    const GLTextureSettings remembered = m_TextureSettings;
    if (IsPersistent())
        if (PersistentManager* manager = GetPersistentManagerPtr())
            manager->ReloadFromDisk(*this);
    m_TextureSettings = remembered;
    ApplySettings();
    return true;
}

bool Texture::IsReloadableFromDisk() const
{
    if (!IsPersistent())
        return false;
    PersistentManager* manager = GetPersistentManagerPtr();
    return manager != nullptr && manager->IsObjectAvailable(GetInstanceID());
}

bool DeviceSupports3DTextures()
{
    return GetRenderTextureCaps().has3DTextures;
}

bool DeviceSupports2DArrayTextures()
{
    return GetRenderTextureCaps().has2DArray;
}

bool DeviceSupportsCubeArrayTextures()
{
    return GetRenderTextureCaps().hasCubeArray;
}

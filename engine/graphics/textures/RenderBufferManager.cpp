#include "engine/graphics/textures/RenderBufferManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/shaders/GrabPass.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/settings/PlayerSettings.h"

namespace renderbuffermanager_detail
{
RenderBufferManager* g_Manager = nullptr;

bool IsPowerOfTwo(int32_t v)
{
    return v > 0 && (v & (v - 1)) == 0;
}

// The fields the pool compares; flag bits 2, 4, 6 and 8 only.
bool SameRequest(const RenderTextureDescriptor& a, const RenderTextureDescriptor& b)
{
    return a.width == b.width && a.height == b.height && a.volumeDepth == b.volumeDepth &&
           a.depthFormat == b.depthFormat && a.colorFormat == b.colorFormat && a.dimension == b.dimension &&
           a.vrUsage == b.vrUsage && a.antiAliasing == b.antiAliasing && a.memoryless == b.memoryless &&
           (a.flags & 0x154u) == (b.flags & 0x154u);
}

RenderTexture* Resolve(int32_t instanceID)
{
    Object* o = FindObjectInInstanceIDMap(instanceID);
    if (o == nullptr || !o->GetTypeRecord()->IsDerivedFrom(&TypeStorage::RenderTexture))
        return nullptr;
    return static_cast<RenderTexture*>(o);
}

void Destroy(int32_t instanceID)
{
    if (RenderTexture* t = Resolve(instanceID))
        DeleteObject(t);
}

void Hint(RenderTexture* t)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // Absent surfaces have nothing to hint.
    if (RenderSurfaceHandle color = t->GetColorSurface())
        device->RenderSurfaceHint(color);
    if (RenderSurfaceHandle resolve = t->GetResolveSurface())
        device->RenderSurfaceHint(resolve);
    if (RenderSurfaceHandle depth = t->GetDepthSurface())
        device->RenderSurfaceHint(depth);
}
} // namespace renderbuffermanager_detail

RenderBufferManager::RenderBufferManager()
{
    m_FreeList.prev = m_FreeList.next = &m_FreeList;
}

RenderBufferManager::~RenderBufferManager()
{
    // The textures stay: only the manager's own nodes go.
    while (m_FreeList.next != &m_FreeList)
    {
        FreeNode* n = m_FreeList.next;
        Unlink(n);
        FreeNodeMemory(n);
    }
    while (m_Spare != nullptr)
    {
        FreeNode* n = m_Spare;
        m_Spare = n->next;
        QUARN_FREE(kMemRenderer, n);
    }
}

RenderBufferManager::FreeNode* RenderBufferManager::NewNode()
{
    if (m_Spare != nullptr)
    {
        FreeNode* n = m_Spare;
        m_Spare = n->next;
        return n;
    }
    return static_cast<FreeNode*>(QUARN_MALLOC(kMemRenderer, sizeof(FreeNode)));
}

void RenderBufferManager::FreeNodeMemory(FreeNode* node)
{
    node->next = m_Spare;
    m_Spare = node;
}

void RenderBufferManager::Unlink(FreeNode* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = nullptr;
}

std::vector<RenderBufferManager::TakenEntry>::iterator RenderBufferManager::FindTaken(int32_t instanceID)
{
    auto it = std::lower_bound(m_Taken.begin(), m_Taken.end(), instanceID,
                               [](const TakenEntry& e, int32_t id) { return e.instanceID < id; });
    return it != m_Taken.end() && it->instanceID == instanceID ? it : m_Taken.end();
}

void RenderBufferManager::InsertTaken(const TakenEntry& entry)
{
    auto it = std::lower_bound(m_Taken.begin(), m_Taken.end(), entry.instanceID,
                               [](const TakenEntry& e, int32_t id) { return e.instanceID < id; });
    if (it != m_Taken.end() && it->instanceID == entry.instanceID)
        *it = entry;
    else
        m_Taken.insert(it, entry);
}

RenderTexture* RenderBufferManager::GetTempBuffer(int32_t width, int32_t height, int32_t depthFormat,
                                                  int32_t colorFormat, uint32_t requestFlags, int32_t colorSpaceMode,
                                                  int32_t antiAliasing, int32_t memoryless, int32_t volumeDepth)
{
    RenderTextureDescriptor desc;
    desc.width = width;
    desc.height = height;
    desc.antiAliasing = antiAliasing;
    desc.volumeDepth = volumeDepth;
    desc.colorFormat = colorFormat;
    desc.depthFormat = depthFormat;
    desc.dimension = (requestFlags & 0x1) ? kTextureDimensionCube
                     : (requestFlags & 0x20) ? kTextureDimension2DArray
                                             : kTextureDimension2D;
    desc.shadowSamplingMode = 2;
    desc.vrUsage = 0;
    desc.memoryless = memoryless;
    uint32_t flags = 0x82;
    if (colorSpaceMode != 1)
        flags |= kRTFlagSRGB;
    if (requestFlags & 0x10)
        flags |= kRTFlagRandomWrite;
    if (requestFlags & 0x2)
        flags |= kRTFlagCreatedFromScript;
    if (requestFlags & 0x4)
        flags |= kRTFlagDepthSurfaceHint;
    desc.flags = flags;
    return GetTempBufferWithDesc(desc);
}

RenderTexture* RenderBufferManager::GetTempBufferWithDesc(RenderTextureDescriptor& desc)
{
    namespace d = renderbuffermanager_detail;
    GfxDevice* device = GetGfxDevice();
    int32_t resolved = desc.colorFormat;
    // The HDR default is asked for only where it matters (a device call per request otherwise).
    auto hdr = [device]() { return device != nullptr ? device->GetDefaultHDRRTFormat() : 2; };
    if (resolved == 7)
        resolved = device != nullptr ? device->GetDefaultRTFormat() : 0;
    else if (resolved == 9)
        resolved = hdr();
    if ((desc.flags & kRTFlagSRGB) && !(GetActiveColorSpace() == 1 && resolved != hdr()))
        desc.flags &= ~kRTFlagSRGB;

    if (desc.width < 1 || desc.height < 1)
    {
        if (desc.dimension == kTextureDimensionCube)
            return nullptr;
        CameraManager* cameras = GetCameraManagerPtr();
        Camera* camera = cameras != nullptr ? cameras->GetCurrentCamera() : nullptr;
        if (camera == nullptr)
            return nullptr;
        const Rectf rect = camera->GetPixelRect();
        const int32_t cw = int32_t(std::lround(rect.width));
        const int32_t ch = int32_t(std::lround(rect.height));
        // A negative side is a divisor of the camera's (the least one has no positive opposite).
        desc.width = desc.width < 0 ? int32_t(cw / -int64_t(desc.width)) : cw;
        desc.height = desc.height < 0 ? int32_t(ch / -int64_t(desc.height)) : ch;
    }
    if (desc.dimension == kTextureDimensionCube && (desc.width != desc.height || !d::IsPowerOfTwo(desc.width)))
        return nullptr;
    if (desc.antiAliasing < 1)
        return nullptr;

    RenderTexture* texture = nullptr;
    for (FreeNode* n = m_FreeList.next; n != &m_FreeList; n = n->next)
    {
        if (!d::SameRequest(n->desc, desc))
            continue;
        // Destroyed textures leave the list (OnTextureDestroyed): the pointer is live.
        RenderTexture* candidate = n->texture;
        texture = candidate;
        InsertTaken(TakenEntry{n->instanceID, n->desc});
        Unlink(n);
        FreeNodeMemory(n);
        --m_FreeCount;
        GLTextureSettings reset;
        reset.m_WrapU = reset.m_WrapV = reset.m_WrapW = 1;
        reset.m_Aniso = 0;
        GLTextureSettings& settings = texture->GetSettingsForWrite();
        // Every settings change goes through the texture, which applies it: equal settings are
        // already on the device.
        if (std::memcmp(&settings, &reset, sizeof(GLTextureSettings)) != 0)
        {
            settings = reset;
            texture->ApplySettings();
        }
        const bool script = (desc.flags & kRTFlagCreatedFromScript) != 0;
        texture->SetFlags(script ? (texture->GetFlags() | kRTFlagCreatedFromScript)
                                 : (texture->GetFlags() & ~kRTFlagCreatedFromScript));
        if (script && texture->IsCreated())
            texture->DiscardContents(true, true);
        if (!GetRenderTextureCaps().needsTexelFlip)
            texture->SetTexelFlip(false);
        break;
    }

    if (texture == nullptr)
    {
        ++m_CreatedCount;
        Object* o = Object::Produce(&TypeStorage::RenderTexture, 0, kMemRenderer, kCreateObjectDefault);
        if (o == nullptr)
            return nullptr;
        texture = static_cast<RenderTexture*>(o);
        texture->Reset();
        texture->SetHideFlags(61);
        char name[96];
        std::snprintf(name, sizeof(name), "TempBuffer %d %ix%i", m_CreatedCount, desc.width, desc.height);
        texture->SetName(name);
        texture->ApplyDescriptor(desc);
        texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        if (!(desc.flags & kRTFlagCreatedFromScript))
            texture->Create();
        InsertTaken(TakenEntry{texture->GetInstanceID(), desc});
    }
    d::Hint(texture);
    return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
    if (texture == nullptr)
        return;
    auto it = FindTaken(texture->GetInstanceID());
    if (it == m_Taken.end())
    {
        WriteLogEntry("Attempting to release RenderTexture that were not gotten as a temp buffer", 0, __FILE__,
                      __LINE__, kLogModeError, texture->GetInstanceID());
        return;
    }
    FreeNode* n = NewNode();
    if (n == nullptr)
        return;
    n->frame = m_FrameCounter;
    n->instanceID = it->instanceID;
    n->texture = texture;
    n->desc = it->desc;
    n->prev = m_FreeList.prev;
    n->next = &m_FreeList;
    m_FreeList.prev->next = n;
    m_FreeList.prev = n;
    ++m_FreeCount;
    m_Taken.erase(it);
    renderbuffermanager_detail::Hint(texture);
}

void RenderBufferManager::OnTextureDestroyed(RenderTexture* texture)
{
    const int32_t id = texture->GetInstanceID();
    for (FreeNode* n = m_FreeList.next; n != &m_FreeList;)
    {
        FreeNode* next = n->next;
        if (n->texture == texture || n->instanceID == id)
        {
            Unlink(n);
            FreeNodeMemory(n);
            --m_FreeCount;
        }
        n = next;
    }
    auto it = FindTaken(id);
    if (it != m_Taken.end())
        m_Taken.erase(it);
}

void RenderBufferManager::AgeAndTrim(int32_t maximumAge)
{
    ++m_FrameCounter;
    FreeNode* n = m_FreeList.next;
    while (n != &m_FreeList)
    {
        FreeNode* next = n->next;
        const int32_t age = m_FrameCounter - n->frame;
        if (age > maximumAge || age < 0)
        {
            const int32_t id = n->instanceID;
            Unlink(n);
            FreeNodeMemory(n);
            --m_FreeCount;
            renderbuffermanager_detail::Destroy(id);
        }
        n = next;
    }
}

void RenderBufferManager::DestroyAll()
{
    // Grab textures are the pool's: the grab list only forgets them.
    GrabPass::ForgetTextures();
    std::vector<TakenEntry> taken;
    taken.swap(m_Taken);
    for (const TakenEntry& entry : taken)
        renderbuffermanager_detail::Destroy(entry.instanceID);
    while (m_FreeList.next != &m_FreeList)
    {
        FreeNode* n = m_FreeList.next;
        const int32_t id = n->instanceID;
        Unlink(n);
        FreeNodeMemory(n);
        renderbuffermanager_detail::Destroy(id);
    }
    m_FreeCount = 0;
}

RenderBufferManager& GetRenderBufferManager()
{
    if (renderbuffermanager_detail::g_Manager == nullptr)
        CreateRenderBufferManager();
    return *renderbuffermanager_detail::g_Manager;
}

RenderBufferManager* GetRenderBufferManagerPtr()
{
    return renderbuffermanager_detail::g_Manager;
}

void CreateRenderBufferManager()
{
    if (renderbuffermanager_detail::g_Manager == nullptr)
        renderbuffermanager_detail::g_Manager = QUARN_NEW(RenderBufferManager, kMemRenderer)();
}

void ReleaseRenderBufferManager()
{
    if (renderbuffermanager_detail::g_Manager != nullptr)
        QUARN_DELETE(renderbuffermanager_detail::g_Manager, kMemRenderer);
    renderbuffermanager_detail::g_Manager = nullptr;
}

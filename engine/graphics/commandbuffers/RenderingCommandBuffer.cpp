#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"

#include <atomic>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/Object.h"

namespace renderingcommandbuffer_detail
{
CommandBufferHooks g_Hooks;
}

CommandBufferHooks& GetCommandBufferHooks()
{
    return renderingcommandbuffer_detail::g_Hooks;
}

RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label, const char* name)
    : m_Label(label), m_Stream(label), m_PropertyBlocks(label), m_AcquiredMaterials(label), m_OwnTempRTs(label),
      m_Name(name != nullptr ? name : "", label)
{
}

RenderingCommandBuffer::RenderingCommandBuffer(MemLabelId label, const RenderingCommandBuffer& other)
    : m_Label(label), m_Stream(other.m_Stream), m_NodeCount(other.m_NodeCount), m_PropertyBlocks(other.m_PropertyBlocks),
      m_AcquiredMaterials(other.m_AcquiredMaterials), m_OwnTempRTs(label), m_ActiveTempRTs(nullptr),
      m_Name(other.m_Name.c_str(), label)
{
    // Temporary render textures stay with the buffer that took them: a copy shares none, so no
    // texture is handed back to the pool twice and no list points into another buffer.
    for (ShaderPropertySheet* block : m_PropertyBlocks)
        if (block != nullptr)
            block->Retain();
    // The copied pins are this buffer's own: the clean-up of each buffer drops its own.
    for (SharedMaterialData* material : m_AcquiredMaterials)
        if (material != nullptr)
            material->AddRef();
}

RenderingCommandBuffer::~RenderingCommandBuffer()
{
    Clear();
    // Temporaries and pins still held (a buffer released between execution and clean-up).
    CleanupAfterExecution();
}

RenderingCommandBuffer* RenderingCommandBuffer::Create(MemLabelId label, const char* name)
{
    return new (label, 16, __FILE__, __LINE__) RenderingCommandBuffer(label, name);
}

void RenderingCommandBuffer::Release()
{
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const MemLabelId label = m_Label;
    RenderingCommandBuffer* self = this;
    QUARN_DELETE(self, label);
}

void RenderingCommandBuffer::Clear()
{
    m_Stream.clear();
    m_NodeCount = 0;
    for (ShaderPropertySheet*& block : m_PropertyBlocks)
    {
        if (block != nullptr)
            block->Release();
        block = nullptr;
    }
    m_PropertyBlocks.clear_dealloc();
}

int32_t RenderingCommandBuffer::AddPropertyBlock(ShaderPropertySheet* block)
{
    if (block == nullptr)
        return -1;
    block->Retain();
    m_PropertyBlocks.push_back(block);
    return int32_t(m_PropertyBlocks.size() - 1);
}

ShaderPropertySheet* RenderingCommandBuffer::GetPropertyBlock(int32_t index) const
{
    return index >= 0 && size_t(index) < m_PropertyBlocks.size() ? m_PropertyBlocks[size_t(index)] : nullptr;
}

TempRTPair* RenderingCommandBuffer::FindTempRTPair(int32_t nameID)
{
    if (m_ActiveTempRTs == nullptr)
    {
        ErrorStringMsg("CommandBuffer %s FindTempRTPair %s called while command buffer is not setup for execution "
                       "(m_ActiveTempRTs is NULL)",
                       m_Name.c_str(), FastPropertyName::GetName(nameID));
        return nullptr;
    }
    for (TempRTPair& pair : *m_ActiveTempRTs)
        if (pair.nameID == nameID)
            return &pair;
    return nullptr;
}

bool RenderingCommandBuffer::ResolveTexture(int32_t type, int32_t nameID, const char* commandName, RenderTexture*& out)
{
    if (type == 1)
    {
        out = RenderTexture::GetActive(0);
        return true;
    }
    if (type >= 2 && type < kBuiltinRenderTextureCount)
    {
        out = m_BuiltinTextures[type];
        if (type == 2 || out != nullptr)
            return true;
        LogOnce(Format("CommandBuffer: built-in render texture type %i not found while executing %s (%s)", int(type),
                       m_Name.c_str(), commandName)
                    .c_str(),
                kLogModeWarning, 0);
        return false;
    }
    if (nameID == -1)
        return true;
    TempRTPair* pair = FindTempRTPair(nameID);
    out = pair != nullptr ? pair->texture : nullptr;
    if (out != nullptr)
        return true;
    LogOnce(Format("CommandBuffer: temporary render texture %s not found while executing %s (%s)",
                   FastPropertyName::GetName(nameID), m_Name.c_str(), commandName)
                .c_str(),
            kLogModeWarning, 0);
    return false;
}

Texture* RenderingCommandBuffer::ResolveTextureRef(const CommandTextureRef& ref, const char* commandName)
{
    if (ref.instanceID != 0)
    {
        Object* o = PPtrDereference(ref.instanceID);
        if (o == nullptr)
            LogOnce(Format("CommandBuffer %s: %s names a destroyed object; none used", m_Name.c_str(), commandName).c_str(),
                    kLogModeWarning, 0);
        return o != nullptr && o->IsDerivedFrom(Texture::GetTypeStatic()) ? static_cast<Texture*>(o) : nullptr;
    }
    RenderTexture* texture = nullptr;
    if (!ResolveTexture(ref.type, ref.nameID, commandName, texture))
        return nullptr;
    return texture;
}

SharedMaterialData* RenderingCommandBuffer::AcquireMaterial(Material* material)
{
    if (material == nullptr)
        return nullptr;
    SharedMaterialData* data = material->AcquireSharedMaterialData();
    if (data != nullptr)
        m_AcquiredMaterials.push_back(data);
    return data;
}

void RenderingCommandBuffer::CleanupAfterExecution()
{
    if (m_ExecuteDepth > 0)
        return;
    if (!m_OwnTempRTs.empty())
    {
        RenderBufferManager* pool = GetRenderBufferManagerPtr();
        for (TempRTPair& pair : m_OwnTempRTs)
            if (pool != nullptr && pair.texture != nullptr)
                pool->ReleaseTempBuffer(pair.texture);
    }
    m_OwnTempRTs.clear_dealloc();
    m_ActiveTempRTs = nullptr;
    for (SharedMaterialData* material : m_AcquiredMaterials)
        if (material != nullptr)
            material->Release();
    m_AcquiredMaterials.clear_dealloc();
}

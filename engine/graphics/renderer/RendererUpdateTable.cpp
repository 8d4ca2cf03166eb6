#include "engine/graphics/renderer/RendererUpdateTable.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/object/transform/TransformChangeDispatch.h"

namespace rendererupdatetable_detail
{
RendererUpdateTable* g_Table = nullptr;
RendererUpdateSceneHooks g_SceneHooks;

struct DispatchBatch
{
    RendererUpdateFunction update;
    RendererUpdateContext* context;
};
void DispatchRendererBatch(void* userData, uint32_t, const TransformAccess* entries, uint32_t count)
{
    DispatchBatch* batch = static_cast<DispatchBatch*>(userData);
    batch->update(batch->context, 0, entries, count);
}

Transform* TransformOf(Renderer& renderer)
{
    return renderer.IsAttached() ? renderer.GetGameObject().QueryComponent<Transform>() : nullptr;
}
} // namespace rendererupdatetable_detail

RendererUpdateSceneHooks& GetRendererUpdateSceneHooks()
{
    return rendererupdatetable_detail::g_SceneHooks;
}

void RendererUpdateTable::Create()
{
    if (rendererupdatetable_detail::g_Table != nullptr)
        return;
    RendererUpdateTable* table = QUARN_NEW(RendererUpdateTable, kMemRenderer)();
    for (RendererUpdateEntry& e : table->m_Entries)
        e = RendererUpdateEntry{nullptr, -1, nullptr, nullptr, nullptr, nullptr, false};
    rendererupdatetable_detail::g_Table = table;
}

void RendererUpdateTable::Destroy()
{
    RendererUpdateTable* table = rendererupdatetable_detail::g_Table;
    if (table == nullptr)
        return;
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    for (RendererUpdateEntry& e : table->m_Entries)
        if (e.ownsSystem && e.systemID >= 0 && dispatch != nullptr)
            dispatch->UnregisterSystem(e.systemID);
    rendererupdatetable_detail::g_Table = nullptr;
    QUARN_DELETE(table, kMemRenderer);
}

RendererUpdateTable* RendererUpdateTable::Get()
{
    return rendererupdatetable_detail::g_Table;
}

void RegisterRendererUpdateCallbacks(uint32_t type, RendererUpdateFunction update,
                                     RendererCreateUpdateContextFunction createContext,
                                     RendererCreateSingleUpdateContextFunction createSingleContext,
                                     RendererDestroyUpdateContextFunction destroyContext)
{
    RendererUpdateTable* table = RendererUpdateTable::Get();
    if (table == nullptr || type >= uint32_t(RendererUpdateTable::kEntryCount))
        return;
    RendererUpdateEntry& entry = table->GetEntryForWrite(type);
    entry.update = update;
    entry.createContext = createContext;
    entry.createSingleContext = createSingleContext;
    entry.destroyContext = destroyContext;
    int32_t shared = -1;
    for (uint32_t t = 0; t < uint32_t(RendererUpdateTable::kEntryCount) && shared < 0; ++t)
    {
        const RendererUpdateEntry& other = table->GetEntry(t);
        if (t != type && other.systemID >= 0 && other.update == update && other.createContext == createContext &&
            other.destroyContext == destroyContext)
            shared = other.systemID;
    }
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (shared >= 0)
    {
        entry.systemID = shared;
        entry.ownsSystem = false;
    }
    else if (dispatch != nullptr)
    {
        entry.systemID = dispatch->RegisterSystem(15);
        entry.ownsSystem = entry.systemID >= 0;
    }
    if (dispatch != nullptr)
        table->SetSystemMask(dispatch->GetInterestedSystems(8));
}

void RendererUpdateTable::SetFrameHook(uint32_t type, RendererFrameHookFunction function)
{
    if (type < uint32_t(kEntryCount))
        m_Entries[type].frameHook = function;
}

void RendererUpdateTable::MarkRendererDirty(Renderer& renderer)
{
    Transform* transform = rendererupdatetable_detail::TransformOf(renderer);
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (transform == nullptr || dispatch == nullptr)
        return;
    TransformHierarchy& h = *transform->GetHierarchy();
    const uint32_t index = transform->GetTransformAccess().index;
    const uint32_t bits = m_SystemMask & h.systemInterested[index];
    h.systemChanged[index] |= bits;
    h.combinedSystemChanged |= bits;
    dispatch->QueueHierarchy(&h);
}

void RendererUpdateTable::RegisterRenderer(Renderer& renderer)
{
    const RendererUpdateEntry& entry = m_Entries[renderer.GetRendererType() % kEntryCount];
    Transform* transform = rendererupdatetable_detail::TransformOf(renderer);
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (entry.systemID < 0 || transform == nullptr || dispatch == nullptr)
        return;
    dispatch->SetSystemInterested(transform->GetHierarchy(), transform->GetTransformAccess().index, entry.systemID, true);
    MarkRendererDirty(renderer);
}

void RendererUpdateTable::UnregisterRenderer(Renderer& renderer)
{
    const RendererUpdateEntry& entry = m_Entries[renderer.GetRendererType() % kEntryCount];
    Transform* transform = rendererupdatetable_detail::TransformOf(renderer);
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (entry.systemID < 0 || transform == nullptr || dispatch == nullptr)
        return;
    dispatch->SetSystemInterested(transform->GetHierarchy(), transform->GetTransformAccess().index, entry.systemID, false);
}

void RendererUpdateTable::CallFrameHooks(RendererScene* scene)
{
    for (const RendererUpdateEntry& e : m_Entries)
        if (e.frameHook != nullptr)
            e.frameHook(scene, m_CurrentFrame);
}

void RendererUpdateTable::FrameStep(RendererScene* scene, bool camerasRender)
{
    if (camerasRender)
        AdvanceFrame();
    CallFrameHooks(scene);
    UpdateAll(scene);
}

void RendererUpdateTable::UpdateAll(RendererScene* scene)
{
    RendererUpdateContext* contexts[kEntryCount] = {};
    for (int t = 0; t < kEntryCount; ++t)
        if (m_Entries[t].update != nullptr && m_Entries[t].createContext != nullptr)
        {
            contexts[t] = m_Entries[t].createContext(scene, kMemRenderer);
            if (contexts[t] != nullptr)
                contexts[t]->frame = m_CurrentFrame;
        }
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    for (int t = 0; t < kEntryCount; ++t)
    {
        if (!m_Entries[t].ownsSystem || contexts[t] == nullptr || dispatch == nullptr)
            continue;
        rendererupdatetable_detail::DispatchBatch batch{m_Entries[t].update, contexts[t]};
        dispatch->ProcessChanged(m_Entries[t].systemID, rendererupdatetable_detail::DispatchRendererBatch, &batch, nullptr);
    }
    for (int t = 0; t < kEntryCount; ++t)
        if (contexts[t] != nullptr && m_Entries[t].destroyContext != nullptr)
            m_Entries[t].destroyContext(contexts[t], kMemRenderer);
    if (m_LastProcessedFrame < m_CurrentFrame)
    {
        if (rendererupdatetable_detail::g_SceneHooks.setLastProcessedFrame != nullptr)
            rendererupdatetable_detail::g_SceneHooks.setLastProcessedFrame(scene, m_LastProcessedFrame);
        m_LastProcessedFrame = m_CurrentFrame;
    }
}

void RendererUpdateTable::UpdateTransformInfo(Renderer& renderer, RendererScene* scene)
{
    const RendererUpdateEntry& entry = m_Entries[renderer.GetRendererType() % kEntryCount];
    Transform* transform = rendererupdatetable_detail::TransformOf(renderer);
    if (transform == nullptr)
        return;
    const TransformAccess access = transform->GetTransformAccess();
    TransformChangeDispatch* dispatch = TransformChangeDispatch::Get();
    if (entry.systemID >= 0 && dispatch != nullptr && dispatch->IsSystemInterested(access.hierarchy, access.index, entry.systemID) &&
        (access.hierarchy->systemChanged[access.index] & (1u << entry.systemID)) == 0)
        return; // the block is current
    if (entry.createSingleContext == nullptr || entry.update == nullptr)
        return;
    RendererUpdateContext* context = entry.createSingleContext(scene, renderer, MemLabelId(1));
    if (context == nullptr)
        return;
    context->frame = m_CurrentFrame;
    AABB local;
    if (!renderer.IsInScene())
        context->localBounds = &local;
    entry.update(context, 0, &access, 1);
    if (entry.destroyContext != nullptr)
        entry.destroyContext(context, MemLabelId(1));
}

RendererUpdateContext* CreateDefaultRendererUpdateContext(RendererScene* scene, MemLabelId label)
{
    RendererUpdateContext* context = QUARN_NEW(RendererUpdateContext, label)();
    const RendererUpdateSceneHooks& hooks = rendererupdatetable_detail::g_SceneHooks;
    context->worldBounds = hooks.worldBounds != nullptr ? hooks.worldBounds(scene) : nullptr;
    context->frame = -1;
    context->localBounds = nullptr;
    return context;
}

RendererUpdateContext* CreateDefaultSingleRendererUpdateContext(RendererScene* scene, Renderer&, MemLabelId label)
{
    return CreateDefaultRendererUpdateContext(scene, label);
}

void DestroyDefaultRendererUpdateContext(RendererUpdateContext* context, MemLabelId label)
{
    QUARN_DELETE(context, label);
}

void ApplyRendererTransformUpdate(RendererUpdateContext& context, Renderer& renderer, const Matrix4x4f& worldMatrix,
                                  const AABB& worldBounds, uint32_t transformType)
{
    TransformInfo& info = renderer.GetTransformInfo();
    if (renderer.GetLastTransformUpdateFrame() != context.frame)
    {
        if (renderer.GetLastTransformUpdateFrame() == -1)
            info.prevWorldMatrix = worldMatrix;
        else
            info.prevWorldMatrix = info.worldMatrix;
        renderer.SetLastTransformUpdateFrame(context.frame);
    }
    info.worldMatrix = worldMatrix;
    info.worldAABB = worldBounds;
    info.transformType = transformType;
    if (context.localBounds != nullptr)
        *context.localBounds = worldBounds;
    else if (context.worldBounds != nullptr && renderer.GetSceneHandle() >= 0)
        context.worldBounds[renderer.GetSceneHandle()] = worldBounds;
}

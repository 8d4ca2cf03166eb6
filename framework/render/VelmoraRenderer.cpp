#include "framework/render/VelmoraRenderer.h"

#include <mutex>
#include "engine/core/threads/Thread.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/render/CameraEnvironmentLighting.h"
#include "framework/render/CullingCamera.h"
#include "framework/render/MaterialVariantCache.h"
#include "framework/render/MeshUtility.h"
#include "framework/render/MinimapCamera.h"
#include "framework/render/SortingOrderOverrider.h"
#include "framework/scheduling/Scheduler.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace velmorarenderer_detail
{
typedef managed::Object MObj;

// The class-wide registry list. Entries are appended and erased on the main thread only; an
// unregistration from elsewhere clears the entry's live flag and queues its erasure.
struct RegistryList
{
    std::list<VelmoraRuntime::RendererRegistryEntry> entries;
    std::mutex pendingMutex;
    std::vector<VelmoraRuntime::RendererRegistryNode> pending;
    // Refreshes walking the list: erasing waits until none does.
    int walking = 0;
};
RegistryList& Registries()
{
    static RegistryList* list = new RegistryList();
    return *list;
}

void SetSharedMaterials(MObj* renderer, managed::Array* materials)
{
    static managed::InternalCall<void (*)(MObj*, managed::Array*)> call("QuarnEngine.Renderer::set_sharedMaterials");
    call(renderer, materials);
}

void SetPropertyBlock(MObj* renderer, MObj* block)
{
    static managed::InternalCall<void (*)(MObj*, MObj*)> call("QuarnEngine.Renderer::SetPropertyBlock");
    call(renderer, block);
}

bool Alive(const QuarnEngine::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(o);
}

struct WalkGuard
{
    WalkGuard() { ++Registries().walking; }
    ~WalkGuard() { --Registries().walking; }
};
} // namespace velmorarenderer_detail

namespace VelmoraRuntime
{
namespace vrd = velmorarenderer_detail;

VelmoraRenderer::~VelmoraRenderer()
{
    if (m_CullingNode)
        CullingManager::Instance().Unregister(*m_CullingNode);
}

managed::Ref<QuarnEngine::Renderer> VelmoraRenderer::GetRenderer()
{
    if (!vrd::Alive(m_Renderer.Get()))
        m_Renderer = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Renderer>(this);
    return m_Renderer;
}

managed::Ref<QuarnEngine::MaterialPropertyBlock> VelmoraRenderer::GetPropertyBlock()
{
    if (!PropertyBlock)
        PropertyBlock = QuarnEngine::MaterialPropertyBlock::Construct();
    return PropertyBlock;
}

void VelmoraRenderer::RegisterCulling()
{
    if (m_CullingNode)
        return;
    // The culling manager reads the renderer through the item: make sure it is known.
    GetRenderer();
    m_CullingNode = CullingManager::Instance().Register(this);
}

void VelmoraRenderer::UnregisterCulling()
{
    if (!m_CullingNode)
        return;
    CullingManager::Instance().Unregister(*m_CullingNode);
    m_CullingNode.reset();
}

void VelmoraRenderer::SetCullBounds(const std::vector<QuarnEngine::Bounds>& boxes)
{
    m_CullBounds = boxes;
    m_HasCullBounds = true;
    RegisterCulling();
}

void VelmoraRenderer::SetCullBoundsArray(managed::Array* boxes)
{
    if (boxes == nullptr)
    {
        // No boxes at all is what ClearCullBounds gives; an empty list is kept (never culled).
        ClearCullBounds();
        return;
    }
    std::vector<QuarnEngine::Bounds> copy(boxes->Data<QuarnEngine::Bounds>(),
                                          boxes->Data<QuarnEngine::Bounds>() + boxes->GetLength());
    SetCullBounds(copy);
}

void VelmoraRenderer::ClearCullBounds()
{
    m_CullBounds.clear();
    m_HasCullBounds = false;
    UnregisterCulling();
}

managed::Ref<managed::Array> VelmoraRenderer::GetCullBoundsArray() const
{
    if (!m_HasCullBounds)
        return nullptr;
    managed::Ref<managed::Array> out = managed::Array::New(managed::ClassOf<QuarnEngine::Bounds>(), m_CullBounds.size());
    for (size_t i = 0; i < m_CullBounds.size(); ++i)
        out->Data<QuarnEngine::Bounds>()[i] = m_CullBounds[i];
    return out;
}

managed::Ref<managed::Array> VelmoraRenderer::GetInspectorMaterials() const
{
    return managed::Array::New(QuarnEngine::Material::StaticClass(), 0);
}

void VelmoraRenderer::OnEnable()
{
    // The first refresh after an enable writes the materials again: while off, others may have
    // given the renderer theirs.
    m_Applied.clear();
    m_AppliedTo = nullptr;
    if (!m_HasCullBounds && SerializedCullBounds && SerializedCullBounds->GetLength() > 0)
    {
        SetCullBoundsArray(SerializedCullBounds.Get());
        SerializedCullBounds = nullptr;
        return;
    }
    if (m_HasCullBounds)
        RegisterCulling();
}

void VelmoraRenderer::OnDisable()
{
    UnregisterCulling();
}

void VelmoraRenderer::OnDestroy()
{
    UnregisterCulling();
    // Registries keep no cached array for a renderer that is gone.
    ApplyRegistryRemovals();
    vrd::WalkGuard guard;
    for (RendererRegistryEntry& e : vrd::Registries().entries)
        if (e.live.load(std::memory_order_acquire))
            e.registry->Forget(this);
}

void VelmoraRenderer::Refresh()
{
    if (!OriginMaterials)
        return;
    managed::Ref<QuarnEngine::Renderer> renderer = GetRenderer();
    if (!vrd::Alive(renderer.Get()))
        managed::ThrowNullReference();
    KeywordSet mask = Keywords;
    vrd::RegistryList& registries = vrd::Registries();
    if (!registries.entries.empty())
    {
        ApplyRegistryRemovals();
        vrd::WalkGuard guard;
        for (RendererRegistryEntry& e : registries.entries)
        {
            if (!e.live.load(std::memory_order_acquire))
                continue;
            // A registry whose last reference dropped waits for the main thread's collection:
            // it is not asked any more.
            if (!e.registry->TryAddRef())
                continue;
            managed::Ref<RendererModifierRegistry> hold = managed::Ref<RendererModifierRegistry>::Adopt(e.registry);
            hold->Apply(this, mask, PropertyBlock);
        }
    }
    if (RenderQueue != -1 || !mask.IsEmpty())
    {
        const uint64_t count = OriginMaterials->GetLength();
        if (!m_Variants || m_Variants->GetLength() != count)
            m_Variants = managed::Array::New(QuarnEngine::Material::StaticClass(), count);
        MaterialVariantCache& cache = MaterialVariantCache::Instance();
        for (uint64_t i = 0; i < count; ++i)
        {
            auto* origin = static_cast<QuarnEngine::Material*>(OriginMaterials->GetRef(int64_t(i)));
            if (vrd::Alive(origin))
            {
                managed::Ref<QuarnEngine::Material> variant = cache.GetMaterial(origin, RenderQueue, mask);
                m_Variants->SetRef(int64_t(i), variant.Get());
            }
            else
                m_Variants->SetRef(int64_t(i), nullptr);
        }
        ApplyShared(renderer.Get(), m_Variants.Get());
    }
    else
        ApplyShared(renderer.Get(), OriginMaterials.Get());
    if (PropertyBlock)
        vrd::SetPropertyBlock(renderer.Get(), PropertyBlock.Get());
}

void VelmoraRenderer::ApplyShared(QuarnEngine::Renderer* renderer, managed::Array* materials)
{
    const uint64_t count = materials->GetLength();
    bool same = m_AppliedTo.Get() == static_cast<managed::Object*>(renderer) && m_Applied.size() == count;
    for (uint64_t i = 0; same && i < count; ++i)
        same = m_Applied[size_t(i)].Get() == materials->GetRef(int64_t(i));
    if (same)
        return;
    vrd::SetSharedMaterials(renderer, materials);
    m_AppliedTo = managed::Ref<managed::Object>(static_cast<managed::Object*>(renderer));
    m_Applied.resize(size_t(count));
    for (uint64_t i = 0; i < count; ++i)
        m_Applied[size_t(i)] = managed::Ref<managed::Object>(materials->GetRef(int64_t(i)));
}

RendererRegistryNode VelmoraRenderer::RegisterRegistry(RendererModifierRegistry* registry)
{
    vrd::RegistryList& list = vrd::Registries();
    list.entries.emplace_back(registry);
    return std::prev(list.entries.end());
}

void VelmoraRenderer::UnregisterRegistry(RendererRegistryNode node)
{
    node->live.store(false, std::memory_order_release);
    vrd::RegistryList& list = vrd::Registries();
    {
        std::lock_guard<std::mutex> lock(list.pendingMutex);
        list.pending.push_back(node);
    }
    if (!CurrentThreadIsMainThread())
        Scheduler::PostToMainThread([] { VelmoraRenderer::ApplyRegistryRemovals(); });
    else if (list.walking == 0)
        ApplyRegistryRemovals();
}

void VelmoraRenderer::ApplyRegistryRemovals()
{
    vrd::RegistryList& list = vrd::Registries();
    if (list.walking != 0)
        return;
    std::vector<RendererRegistryNode> pending;
    {
        std::lock_guard<std::mutex> lock(list.pendingMutex);
        if (list.pending.empty())
            return;
        pending.swap(list.pending);
    }
    for (RendererRegistryNode node : pending)
        list.entries.erase(node);
}

size_t VelmoraRenderer::RegistryCount()
{
    size_t n = 0;
    for (RendererRegistryEntry& e : vrd::Registries().entries)
        if (e.live.load(std::memory_order_acquire))
            ++n;
    return n;
}

managed::Class* RegisterVelmoraRendererClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        managed::Class* material = QuarnEngine::Material::StaticClass();
        managed::Class* materials = (material != nullptr ? material : managed::Corlib().object)->GetArrayClass(1);
        return managed::ClassBuilder<VelmoraRenderer>(*image, "VelmoraRuntime", "VelmoraRenderer")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Field("OriginMaterials", &VelmoraRenderer::OriginMaterials, materials, managed::kFieldPublic)
            .Field("RenderQueue", &VelmoraRenderer::RenderQueue, managed::Corlib().int32, managed::kFieldPublic)
            .Field("Keywords", &VelmoraRenderer::Keywords, managed::Corlib().int32, managed::kFieldPublic)
            .Field("CullBounds", &VelmoraRenderer::SerializedCullBounds,
                   managed::ClassOf<QuarnEngine::Bounds>()->GetArrayClass(1), managed::kFieldPublic)
            .Field("Cacheable", &VelmoraRenderer::Cacheable, managed::Corlib().boolean, managed::kFieldPublic)
            .Method("OnEnable", &VelmoraRenderer::OnEnable)
            .Method("OnDisable", &VelmoraRenderer::OnDisable)
            .Method("OnDestroy", &VelmoraRenderer::OnDestroy)
            .Method("LateUpdate", &VelmoraRenderer::LateUpdate)
            .Method("Refresh", &VelmoraRenderer::Refresh)
            .Method("EnableKeyword", &VelmoraRenderer::EnableKeyword)
            .Method("DisableKeyword", &VelmoraRenderer::DisableKeyword)
            .Method("ClearPropertyBlock", &VelmoraRenderer::ClearPropertyBlock)
            .Method("ClearCullBounds", &VelmoraRenderer::ClearCullBounds)
            .Get();
    }();
    return klass;
}

void RegisterFrameworkRenderClasses()
{
    RegisterVelmoraRendererClass();
    RegisterRendererModifierClass();
    RegisterCullingCameraClass();
    RegisterMinimapCameraClass();
    RegisterSortingOrderOverriderClass();
    RegisterLookAtTargetClass();
    RegisterCameraEnvironmentLightingClass();
}
} // namespace VelmoraRuntime

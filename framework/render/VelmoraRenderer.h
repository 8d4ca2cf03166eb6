#pragma once
// VelmoraRenderer sits next to an engine Renderer and chooses, every frame (late update), which
// materials it draws with: its origin materials, or the shared variants of them for its render
// queue and keyword set (MaterialVariantCache) after the class-wide renderer-modifier registries
// have adjusted the keywords and the property block. With culling boxes it is registered with
// the CullingManager exactly while it is enabled. Main thread only.
#include <cstdint>
#include <list>
#include <optional>
#include <vector>
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "framework/render/CullingManager.h"
#include "framework/render/KeywordSet.h"
#include "framework/render/RendererModifier.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Material;
class Renderer;
} // namespace QuarnEngine

namespace VelmoraRuntime
{
class VelmoraRenderer : public QuarnEngine::ManagedBehaviour, public CullingItem
{
    MANAGED_OBJECT(VelmoraRenderer)
public:
    ~VelmoraRenderer() override;

    // Material[] (may be null: the refresh does nothing).
    managed::Ref<managed::Array> GetOriginMaterials() const { return OriginMaterials; }
    void SetOriginMaterials(managed::Array* materials) { OriginMaterials = materials; }
    int32_t GetRenderQueue() const { return RenderQueue; }
    void SetRenderQueue(int32_t queue) { RenderQueue = queue; }
    bool GetCacheable() const { return Cacheable; }
    void SetCacheable(bool on) { Cacheable = on; }
    KeywordSet GetKeywords() const { return Keywords; }
    void SetKeywords(KeywordSet keywords) { Keywords = keywords; }
    // The engine renderer beside the component (looked up again when the stored one is gone).
    managed::Ref<QuarnEngine::Renderer> GetRenderer();

    // Made empty on first request.
    managed::Ref<QuarnEngine::MaterialPropertyBlock> GetPropertyBlock();
    // Forgets the block; the renderer keeps the last one it was given.
    void ClearPropertyBlock() { PropertyBlock = nullptr; }
    bool HasPropertyBlock() const { return bool(PropertyBlock); }

    // Bit (index & 31) of the keywords; an index outside 0..31 also asserts.
    void EnableKeyword(int32_t index) { Keywords.Set(index); }
    void DisableKeyword(int32_t index) { Keywords.Clear(index); }

    // Stores the boxes and registers with the culling manager unless registered.
    void SetCullBounds(const std::vector<QuarnEngine::Bounds>& boxes);
    // The scripts' form: an array of Bounds.
    void SetCullBoundsArray(managed::Array* boxes);
    // No boxes; unregisters when registered.
    void ClearCullBounds();
    // Bounds[] or null.
    managed::Ref<managed::Array> GetCullBoundsArray() const;
    bool IsCullingRegistered() const { return m_CullingNode.has_value(); }

    // Editor-time operations that a player build keeps for the scripts: nothing to do here.
    void BeginInspectorEdit() {}
    void EndInspectorEdit() {}
    // An empty Material[].
    managed::Ref<managed::Array> GetInspectorMaterials() const;

    // The per-frame choice of materials (run from LateUpdate). The engine renderer is given
    // them only when they differ from what this component last gave it (another renderer, or
    // other materials in any slot, or the first refresh after an enable), so an unchanged frame
    // costs no material write.
    void Refresh();

    void OnEnable();
    void OnDisable();
    void OnDestroy();
    void LateUpdate() { Refresh(); }

    // CullingItem.
    const std::vector<QuarnEngine::Bounds>* CullBounds() const override { return m_HasCullBounds ? &m_CullBounds : nullptr; }
    QuarnEngine::Renderer* CullRenderer() const override { return m_Renderer.Get(); }

    // The class-wide registry list.
    static RendererRegistryNode RegisterRegistry(RendererModifierRegistry* registry);
    // Any thread: the entry stops being asked at once; it leaves the list on the main thread
    // before the next refresh.
    static void UnregisterRegistry(RendererRegistryNode node);
    // Main thread: removes the entries unregistered so far (the refresh does it first).
    static void ApplyRegistryRemovals();
    // Live registries in the list (tests).
    static size_t RegistryCount();

    // Serialized.
    managed::Ref<managed::Array> OriginMaterials;
    int32_t RenderQueue = -1;
    KeywordSet Keywords;
    // The boxes a scene gives (Bounds[]): taken as the culling boxes when the component is first
    // enabled without boxes of its own.
    managed::Ref<managed::Array> SerializedCullBounds;
    bool Cacheable = false;

private:
    std::vector<QuarnEngine::Bounds> m_CullBounds;
    bool m_HasCullBounds = false;
    std::optional<CullingManager::Node> m_CullingNode;
    managed::Ref<QuarnEngine::MaterialPropertyBlock> PropertyBlock;
    managed::Ref<managed::Array> m_Variants;
    // What the renderer was last given, slot by slot, and which renderer.
    std::vector<managed::Ref<managed::Object>> m_Applied;
    managed::Ref<managed::Object> m_AppliedTo;
    void ApplyShared(QuarnEngine::Renderer* renderer, managed::Array* materials);
    managed::Ref<QuarnEngine::Renderer> m_Renderer;

    void RegisterCulling();
    void UnregisterCulling();
};

// "VelmoraRuntime.VelmoraRenderer" in "VelmoraRuntime.dll" with the members scripts reach.
managed::Class* RegisterVelmoraRendererClass();
// The render helpers' classes (renderer, modifiers, culling camera, minimap camera, overrider,
// look-at, environment lighting) registered at once.
void RegisterFrameworkRenderClasses();
} // namespace VelmoraRuntime

#pragma once
// Renderer modifiers: components that change a framework renderer's keyword set and material
// property block, grouped in registries that every VelmoraRenderer refresh consults in the
// class-wide registry list. Stable modifiers (their match result never changes while playing)
// may be cached per renderer when the renderer is Cacheable; changing ones are asked every time.
// A cached array is never rebuilt, and a modifier in it that has unregistered or been destroyed
// is never asked or applied. Main thread only; a registry's finaliser may run elsewhere, its
// removal from the class-wide list then waits for the main thread.
#include <atomic>
#include <list>
#include <unordered_map>
#include <vector>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "framework/render/KeywordSet.h"

namespace VelmoraRuntime
{
class VelmoraRenderer;
class RendererModifier;
class RendererModifierRegistry;

// The entry of a registry in the class-wide list (VelmoraRenderer::RegisterRegistry).
struct RendererRegistryEntry
{
    explicit RendererRegistryEntry(RendererModifierRegistry* r) : registry(r), live(true) {}
    RendererModifierRegistry* registry;
    std::atomic<bool> live;
};
typedef std::list<RendererRegistryEntry>::iterator RendererRegistryNode;

class RendererModifierRegistry : public managed::Object
{
public:
    typedef std::list<RendererModifier*> ModifierList;
    // Where a registered modifier sits: which list, and its node there.
    struct Handle
    {
        bool stable = false;
        ModifierList::iterator node;
    };

    // Registers in the class-wide registry list.
    RendererModifierRegistry();
    ~RendererModifierRegistry() override;

    // Lets the matching modifiers change the keyword set and the property block.
    void Apply(VelmoraRenderer* renderer, KeywordSet& keywords, managed::Ref<QuarnEngine::MaterialPropertyBlock>& block);

    Handle Add(RendererModifier* modifier, bool stable);
    void Remove(const Handle& handle);
    // Drops the renderer's cached array (the renderer is going away).
    void Forget(VelmoraRenderer* renderer);

    const ModifierList& StableModifiers() const { return m_Stable; }
    const ModifierList& ChangingModifiers() const { return m_Changing; }
    bool HasCachedArray(VelmoraRenderer* renderer) const { return m_MatchCache.count(renderer) != 0; }

protected:
    virtual void Begin(VelmoraRenderer* renderer, KeywordSet& keywords,
                       managed::Ref<QuarnEngine::MaterialPropertyBlock>& block);
    virtual void ApplyModifier(VelmoraRenderer* renderer, RendererModifier* modifier, KeywordSet& keywords,
                               managed::Ref<QuarnEngine::MaterialPropertyBlock>& block) = 0;
    virtual void End(VelmoraRenderer* renderer, KeywordSet& keywords,
                     managed::Ref<QuarnEngine::MaterialPropertyBlock>& block);

private:
    ModifierList m_Stable;
    ModifierList m_Changing;
    std::unordered_map<VelmoraRenderer*, std::vector<managed::Ref<RendererModifier>>> m_MatchCache;
    std::vector<managed::Ref<RendererModifier>> m_Scratch;
    RendererRegistryNode m_Registration;
};

class RendererModifier : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(RendererModifier)
public:
    // Whether the match result may be cached per renderer.
    virtual bool IsStable() const = 0;
    virtual RendererModifierRegistry* GetRegistry() = 0;
    virtual bool Matches(VelmoraRenderer* renderer) = 0;

    // Engine events: registers when enabled (unless registered), unregisters when disabled or
    // destroyed.
    void OnEnable();
    void OnDisable() { Unregister(); }
    void OnDestroy() { Unregister(); }

    // Registers without the already-registered test (a registered modifier is moved to the end
    // of the list the stability test selects now).
    void Register();
    void Unregister();
    bool IsRegistered() const { return m_Registered; }

private:
    bool m_Registered = false;
    managed::Ref<RendererModifierRegistry> m_RegisteredWith;
    RendererModifierRegistry::Handle m_Handle;
};

// "VelmoraRuntime.RendererModifier" (abstract, a behaviour) in "VelmoraRuntime.dll".
managed::Class* RegisterRendererModifierClass();
} // namespace VelmoraRuntime

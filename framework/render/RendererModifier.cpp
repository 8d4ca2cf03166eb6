#include "framework/render/RendererModifier.h"

#include "engine/scripting/api/MaterialPropertyBlock.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/render/VelmoraRenderer.h"
#include "framework/utility/EngineCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace renderermodifier_detail
{
bool Usable(VelmoraRuntime::RendererModifier* m)
{
    return m != nullptr && m->IsRegistered() && QuarnEngine::ObjectIdentity::IsAlive(m);
}
} // namespace renderermodifier_detail

namespace VelmoraRuntime
{
RendererModifierRegistry::RendererModifierRegistry()
{
    // The finaliser touches the class-wide list: it runs on the main thread.
    SetFlags(kFlagReleaseOnMainThread);
    m_Registration = VelmoraRenderer::RegisterRegistry(this);
}

RendererModifierRegistry::~RendererModifierRegistry()
{
    VelmoraRenderer::UnregisterRegistry(m_Registration);
}

void RendererModifierRegistry::Begin(VelmoraRenderer*, KeywordSet&, managed::Ref<QuarnEngine::MaterialPropertyBlock>&)
{
}

void RendererModifierRegistry::End(VelmoraRenderer*, KeywordSet&, managed::Ref<QuarnEngine::MaterialPropertyBlock>&)
{
}

void RendererModifierRegistry::Apply(VelmoraRenderer* renderer, KeywordSet& keywords,
                                     managed::Ref<QuarnEngine::MaterialPropertyBlock>& block)
{
    namespace d = renderermodifier_detail;
    Begin(renderer, keywords, block);
    if (renderer->GetCacheable())
    {
        auto cached = m_MatchCache.find(renderer);
        if (cached != m_MatchCache.end())
        {
            // Copied: a modifier may unregister while it is applied.
            std::vector<managed::Ref<RendererModifier>> modifiers = cached->second;
            for (const managed::Ref<RendererModifier>& m : modifiers)
                if (d::Usable(m.Get()) && m->Matches(renderer))
                    ApplyModifier(renderer, m.Get(), keywords, block);
        }
        else
        {
            m_Scratch.clear();
            for (auto it = m_Stable.begin(); it != m_Stable.end();)
            {
                RendererModifier* m = *it++;
                if (m->Matches(renderer))
                {
                    m_Scratch.emplace_back(m);
                    ApplyModifier(renderer, m, keywords, block);
                }
            }
            m_MatchCache[renderer] = m_Scratch;
        }
    }
    else
    {
        for (auto it = m_Stable.begin(); it != m_Stable.end();)
        {
            RendererModifier* m = *it++;
            if (m->Matches(renderer))
                ApplyModifier(renderer, m, keywords, block);
        }
    }
    for (auto it = m_Changing.begin(); it != m_Changing.end();)
    {
        RendererModifier* m = *it++;
        if (m->Matches(renderer))
            ApplyModifier(renderer, m, keywords, block);
    }
    End(renderer, keywords, block);
}

RendererModifierRegistry::Handle RendererModifierRegistry::Add(RendererModifier* modifier, bool stable)
{
    Handle h;
    h.stable = stable;
    ModifierList& list = stable ? m_Stable : m_Changing;
    h.node = list.insert(list.end(), modifier);
    return h;
}

void RendererModifierRegistry::Remove(const Handle& handle)
{
    (handle.stable ? m_Stable : m_Changing).erase(handle.node);
}

void RendererModifierRegistry::Forget(VelmoraRenderer* renderer)
{
    m_MatchCache.erase(renderer);
}

void RendererModifier::OnEnable()
{
    if (!m_Registered)
        Register();
}

void RendererModifier::Register()
{
    if (m_Registered)
        Unregister();
    RendererModifierRegistry* registry = GetRegistry();
    if (registry == nullptr)
        managed::ThrowNullReference();
    m_RegisteredWith = registry;
    m_Handle = registry->Add(this, IsStable() && EngineCalls::IsPlaying());
    m_Registered = true;
}

void RendererModifier::Unregister()
{
    if (!m_Registered)
        return;
    // Removed from the list it went into: the stability answer may have changed since.
    m_RegisteredWith->Remove(m_Handle);
    m_RegisteredWith = nullptr;
    m_Registered = false;
}

managed::Class* RegisterRendererModifierClass()
{
    static managed::Class* klass = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        return managed::ClassBuilder<RendererModifier>(*image, "VelmoraRuntime", "RendererModifier")
            .Parent(QuarnEngine::RegisterManagedBehaviourClass())
            .Method("OnEnable", &RendererModifier::OnEnable)
            .Method("OnDisable", &RendererModifier::OnDisable)
            .Method("OnDestroy", &RendererModifier::OnDestroy)
            .Method("Register", &RendererModifier::Register)
            .Get();
    }();
    return klass;
}
} // namespace VelmoraRuntime

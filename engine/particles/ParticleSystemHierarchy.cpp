// The operations over a transform hierarchy: each system below the starting transform, its
// sub-emitters handled through it and never a second time as children.
#include <algorithm>
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/ParticleSystemUpdate.h"

namespace particlehierarchy_detail
{
typedef dynamic_array<ParticleSystem*> SystemList;

ParticleSystem* SystemOf(Transform& transform)
{
    GameObject* go = transform.GetGameObjectPtr();
    return go != nullptr ? go->QueryComponent<ParticleSystem>() : nullptr;
}

bool Contains(const SystemList& list, const ParticleSystem* system)
{
    return std::find(list.begin(), list.end(), system) != list.end();
}

template <class OnSub, class OnSystem>
void Walk(Transform& transform, bool withChildren, SystemList& visited, OnSub&& onSub, OnSystem&& onSystem)
{
    if (ParticleSystem* system = SystemOf(transform))
    {
        if (system->GetModules().sub.enabled)
        {
            SystemList subs(kMemTempAlloc);
            system->GetSubEmitters(subs);
            for (ParticleSystem* s : subs)
            {
                visited.push_back(s);
                onSub(*s);
            }
        }
        if (!Contains(visited, system))
            onSystem(*system);
    }
    if (!withChildren)
        return;
    // The list is copied: an operation may change the hierarchy.
    const Transform::TransformList children = transform.GetChildren();
    for (Transform* child : children)
        if (child != nullptr)
            Walk(*child, true, visited, onSub, onSystem);
}

SystemList MakeVisited()
{
    SystemList visited(kMemTempAlloc);
    visited.reserve(32);
    return visited;
}
} // namespace particlehierarchy_detail

void ParticleSystem::PlayHierarchy(Transform& transform, bool withChildren)
{
    namespace d = particlehierarchy_detail;
    d::SystemList visited = d::MakeVisited();
    d::Walk(transform, withChildren, visited, [](ParticleSystem&) {}, [](ParticleSystem& s) { s.Play(true); });
}

void ParticleSystem::PauseHierarchy(Transform& transform, bool withChildren)
{
    namespace d = particlehierarchy_detail;
    d::SystemList visited = d::MakeVisited();
    auto pause = [](ParticleSystem& s) { s.Pause(); };
    d::Walk(transform, withChildren, visited, pause, pause);
}

void ParticleSystem::StopHierarchy(Transform& transform, bool withChildren, int stopBehavior)
{
    namespace d = particlehierarchy_detail;
    d::SystemList visited = d::MakeVisited();
    // Any behaviour but 0 acts as stop-emitting.
    const int behavior = stopBehavior == kParticleSystemStopAndClear ? kParticleSystemStopAndClear
                                                                     : kParticleSystemStopEmitting;
    d::Walk(
        transform, withChildren, visited,
        [behavior](ParticleSystem& s) {
            if (behavior == kParticleSystemStopAndClear)
                s.Stop(kParticleSystemStopAndClear);
        },
        [behavior](ParticleSystem& s) { s.Stop(behavior); });
}

void ParticleSystem::ClearHierarchy(Transform& transform, bool withChildren)
{
    namespace d = particlehierarchy_detail;
    d::SystemList visited = d::MakeVisited();
    auto clear = [](ParticleSystem& s) { s.Clear(); };
    d::Walk(transform, withChildren, visited, clear, clear);
}

void ParticleSystem::SimulateHierarchy(Transform& transform, bool withChildren, float t, uint32_t flags)
{
    namespace d = particlehierarchy_detail;
    // The systems the call simulates, counted first: the call's budget (what is left of the
    // frame's) is shared between them, so a hierarchy of N hostile systems costs one budget.
    // Each is kept what it is expected to take (a restart's sub-emitters simulate no time of their
    // own), so a large one need not stop at an equal part beside small ones.
    dynamic_array<const ParticleSystem*> order(kMemTempAlloc);
    dynamic_array<uint64_t> demands(kMemTempAlloc);
    {
        d::SystemList counted = d::MakeVisited();
        d::Walk(
            transform, withChildren, counted,
            [&order, &demands, flags](ParticleSystem& s) {
                if ((flags & 2u) == 0)
                    return;
                order.push_back(&s);
                demands.push_back(ExpectedSimulateParticleSteps(s, 0.0f, flags));
            },
            [&order, &demands, t, flags](ParticleSystem& s) {
                order.push_back(&s);
                demands.push_back(ExpectedSimulateParticleSteps(s, t, flags));
            });
    }
    const ParticleSimulateCallScope call(order.size(), order.data(), demands.data());
    d::SystemList visited = d::MakeVisited();
    d::Walk(
        transform, withChildren, visited,
        [flags](ParticleSystem& s) {
            if ((flags & 2u) != 0)
                s.Simulate(0.0f, flags);
        },
        [t, flags](ParticleSystem& s) { s.Simulate(t, flags); });
}

bool ParticleSystem::IsAliveHierarchy(Transform& transform, bool withChildren)
{
    namespace d = particlehierarchy_detail;
    if (ParticleSystem* system = d::SystemOf(transform))
    {
        if (system->IsAliveSelf())
            return true;
        d::SystemList subs(kMemTempAlloc);
        system->GetSubEmitters(subs);
        for (ParticleSystem* s : subs)
            if (s->IsAliveSelf())
                return true;
    }
    if (!withChildren)
        return false;
    const Transform::TransformList children = transform.GetChildren();
    for (Transform* child : children)
        if (child != nullptr && IsAliveHierarchy(*child, true))
            return true;
    return false;
}

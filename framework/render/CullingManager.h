#pragma once
// CullingManager: a coarse visibility cull above the engine's own. Registered items offer world
// boxes and an engine renderer; a culling camera's pre-cull switches off the renderer of every
// item none of whose boxes touches its frustum, and its post-render switches them on again, so
// between renders every registered renderer is as the game left it. Main thread only.
#include <list>
#include <vector>
#include "engine/scripting/api/Bounds.h"

namespace managed
{
class Object;
}
namespace QuarnEngine
{
class Renderer;
}

namespace VelmoraRuntime
{
// What the manager reads of a registered item (a framework renderer).
class CullingItem
{
public:
    virtual ~CullingItem() = default;
    // World boxes; null or empty: never culled.
    virtual const std::vector<QuarnEngine::Bounds>* CullBounds() const = 0;
    virtual QuarnEngine::Renderer* CullRenderer() const = 0;
};

class CullingManager
{
public:
    typedef std::list<CullingItem*>::iterator Node;

    // The shared manager, made on first use.
    static CullingManager& Instance();

    // Appends the item; the node is the handle for Unregister.
    Node Register(CullingItem* item);
    void Unregister(Node node);
    // Hides the renderer of every item whose boxes all lie outside the planes (a plane array of
    // six). Only live renderers that are on are hidden, so ShowAll restores exactly the earlier
    // state.
    void Cull(managed::Object* planes);
    // Switches on again what the last cull hid (renderers destroyed since are skipped).
    void ShowAll();

    size_t Count() const { return m_Items.size(); }
    const std::vector<CullingItem*>& Hidden() const { return m_Hidden; }

    // Renderer access, the engine's calls by default (tests may swap them).
    struct RendererCalls
    {
        bool (*isAlive)(QuarnEngine::Renderer*);
        bool (*getEnabled)(QuarnEngine::Renderer*);
        void (*setEnabled)(QuarnEngine::Renderer*, bool);
    };
    static RendererCalls& Calls();

private:
    std::list<CullingItem*> m_Items;
    std::vector<CullingItem*> m_Hidden;
    // The renderers hidden, kept beside the items: an item may drop its renderer before ShowAll.
    // Held: an item may drop its renderer before ShowAll, and the renderer must still be there to
    // ask whether it is alive.
    std::vector<managed::Ref<QuarnEngine::Renderer>> m_HiddenRenderers;
};
} // namespace VelmoraRuntime

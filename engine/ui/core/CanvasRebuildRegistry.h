#pragma once
// CanvasRebuildRegistry: the queues of layout and graphic rebuild targets, worked through once
// before every camera render (the canvas's will-render event): the layout phases over the
// layout queue sorted shallowest first, then one clipping pass over every clip provider
// (ClipperList), then the render phases over the graphic queue, then the completion hooks.
// ClipRectMath holds the two rectangle functions of the rect clippers. Main thread only.
#include <cstdint>
#include "engine/scripting/api/Rect.h"
#include "engine/ui/core/UICollections.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class Object;
class Transform;
} // namespace QuarnEngine

namespace UICore
{
enum RebuildPhase : int32_t
{
    kRebuildBeforeLayout = 0,
    kRebuildLayout = 1,
    kRebuildAfterLayout = 2,
    kRebuildBeforeRender = 3,
    kRebuildLateBeforeRender = 4,
};

// Everything the registry runs. Implementers are managed objects (GetTargetObject); the queue
// compares them with TargetEquals and TargetHash (identity unless an implementer says more).
class ICanvasRebuildTarget
{
public:
    virtual void Rebuild(RebuildPhase phase) = 0;
    virtual managed::Ref<QuarnEngine::Transform> GetTransform() = 0;
    virtual void OnLayoutDone() = 0;
    virtual void OnGraphicsDone() = 0;
    virtual bool IsGone() const = 0;

    virtual managed::Object* GetTargetObject() = 0;
    // The target object as an engine object (its native side can die), or null; found by a cast
    // unless the implementer knows it.
    virtual const QuarnEngine::Object* GetEngineObject();
    virtual size_t TargetHash() const { return std::hash<const void*>()(this); }
    virtual bool TargetEquals(const ICanvasRebuildTarget* other) const { return other == this; }

protected:
    ~ICanvasRebuildTarget() = default;
};

// A queued target with its managed object held.
struct RebuildTargetRef
{
    ICanvasRebuildTarget* target = nullptr;
    managed::Ref<managed::Object> holder;
    RebuildTargetRef() = default;
    RebuildTargetRef(ICanvasRebuildTarget* t) : target(t), holder(t != nullptr ? t->GetTargetObject() : nullptr) {}
};

struct RebuildTargetTraits
{
    static size_t Hash(const RebuildTargetRef& v) { return v.target->TargetHash(); }
    static bool Equal(const RebuildTargetRef& a, const RebuildTargetRef& b) { return a.target->TargetEquals(b.target); }
    static bool IsNull(const RebuildTargetRef& v) { return v.target == nullptr; }
};

typedef IndexedList<RebuildTargetRef, RebuildTargetTraits> RebuildQueue;

// Components that clip the graphics below them.
class IClipProvider
{
public:
    virtual void ApplyClipping() = 0;
    virtual managed::Object* GetClipperObject() = 0;

protected:
    ~IClipProvider() = default;
};

struct ClipProviderRef
{
    IClipProvider* clipper = nullptr;
    managed::Ref<managed::Object> holder;
    ClipProviderRef() = default;
    ClipProviderRef(IClipProvider* c) : clipper(c), holder(c != nullptr ? c->GetClipperObject() : nullptr) {}
};

struct ClipProviderTraits
{
    static size_t Hash(const ClipProviderRef& v) { return std::hash<const void*>()(v.clipper); }
    static bool Equal(const ClipProviderRef& a, const ClipProviderRef& b) { return a.clipper == b.clipper; }
    static bool IsNull(const ClipProviderRef& v) { return v.clipper == nullptr; }
};

class ClipperList : public managed::Object
{
    MANAGED_OBJECT(ClipperList)
public:
    static ClipperList* GetInstance();
    // Null is ignored.
    static void Register(IClipProvider* clipper);
    static void Unregister(IClipProvider* clipper);
    void ClipAll();
    // A failing ApplyClipping is logged and the pass goes on.
    void ClipAllCatching();
    int32_t Count() const { return m_Clippers.Count(); }

    IndexedList<ClipProviderRef, ClipProviderTraits> m_Clippers;
};

// Something with a rectangle in the space of its canvas (the rect masks).
class IClipRectSource
{
public:
    virtual QuarnEngine::Rect GetCanvasRect() = 0;

protected:
    ~IClipRectSource() = default;
};

struct ClipRectMath
{
    // The intersection of the masks' canvas rectangles; invalid (and zero) when the list is
    // empty or the intersection has no area.
    static QuarnEngine::Rect FindClipRect(IClipRectSource* const* masks, int32_t count, bool& valid);
    static QuarnEngine::Rect IntersectRects(const QuarnEngine::Rect& a, const QuarnEngine::Rect& b);
};

class CanvasRebuildRegistry : public managed::Object
{
    MANAGED_OBJECT(CanvasRebuildRegistry)
public:
    CanvasRebuildRegistry();
    static CanvasRebuildRegistry* GetInstance();

    static void RegisterForLayout(ICanvasRebuildTarget* target) { TryRegisterForLayout(target); }
    static bool TryRegisterForLayout(ICanvasRebuildTarget* target);
    static void RegisterForGraphics(ICanvasRebuildTarget* target) { TryRegisterForGraphics(target); }
    // Runs the target's Rebuild(kRebuildBeforeLayout) once at the next update, before and outside
    // the layout phases (an owner that shows, hides or moves objects there, which the phases
    // would refuse to unregister); false when it waits already.
    static bool TryRegisterBeforePasses(ICanvasRebuildTarget* target);
    static bool TryRegisterForGraphics(ICanvasRebuildTarget* target);
    static void Unregister(ICanvasRebuildTarget* target);
    static bool IsLayoutPassRunning();
    static bool IsGraphicPassRunning();

    // The will-render listener.
    void RunUpdate();
    // Shallower targets first.
    static int32_t CompareByDepth(const RebuildTargetRef& a, const RebuildTargetRef& b);
    static int32_t CountAncestors(QuarnEngine::Transform* transform);
    static bool IsUsableTarget(ICanvasRebuildTarget* target);

    int32_t LayoutQueueCount() const { return m_LayoutQueue.Count(); }
    int32_t GraphicQueueCount() const { return m_GraphicQueue.Count(); }
    bool InLayoutQueue(ICanvasRebuildTarget* target) const { return m_LayoutQueue.Contains(RebuildTargetRef(target)); }
    bool InGraphicQueue(ICanvasRebuildTarget* target) const
    {
        return m_GraphicQueue.Contains(RebuildTargetRef(target));
    }

    bool m_InLayoutPass = false;
    bool m_InGraphicPass = false;
    RebuildQueue m_LayoutQueue;
    RebuildQueue m_GraphicQueue;
    RebuildQueue m_BeforePassesQueue;

private:
    void DropInvalidTargets();
    void RunPhases(RebuildQueue& queue, RebuildPhase first, RebuildPhase last);
    void RunCompletion(RebuildQueue& queue, bool layout);
    void SubscribeToWillRender();
};

void RegisterRebuildRegistryClasses(managed::Image& image);
} // namespace UICore

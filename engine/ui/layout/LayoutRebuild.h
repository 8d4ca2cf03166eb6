#pragma once
// Layout rebuild and queries: the five layout interfaces, LayoutRebuildTask (one pooled task
// per layout root, run by the rebuild registry's layout phase in four passes: measure and drive
// widths for the whole subtree, then heights) and LayoutQuery (minimum, preferred and flexible
// sizes resolved by priority over a rect's sources). Main thread only.
#include <cstdint>
#include <vector>
#include "engine/ui/core/CanvasRebuildRegistry.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class Component;
class RectTransform;
} // namespace QuarnEngine

namespace UICore
{
// A size opinion; a negative value reports nothing.
class ILayoutSource
{
public:
    virtual void MeasureWidth() = 0;
    virtual void MeasureHeight() = 0;
    virtual float MinWidth() = 0;
    virtual float PreferredWidth() = 0;
    virtual float FlexibleWidth() = 0;
    virtual float MinHeight() = 0;
    virtual float PreferredHeight() = 0;
    virtual float FlexibleHeight() = 0;
    virtual int32_t Priority() = 0;

protected:
    ~ILayoutSource() = default;
};

class ILayoutDriver
{
public:
    virtual void DriveWidth() = 0;
    virtual void DriveHeight() = 0;

protected:
    ~ILayoutDriver() = default;
};

// Drives its own rect.
class ILayoutSelfDriver : public ILayoutDriver
{
protected:
    ~ILayoutSelfDriver() = default;
};

// Drives its children's rects.
class ILayoutGroupDriver : public ILayoutDriver
{
protected:
    ~ILayoutGroupDriver() = default;
};

class ILayoutExclusion
{
public:
    virtual bool IsExcluded() = 0;

protected:
    ~ILayoutExclusion() = default;
};

// One rect's layout components in component order, with their activity, kept per rect and
// refilled when any component anywhere is added, removed, enabled or disabled: a clean rect costs
// one counter compare, no component list and no cast. Callers hold a Pin while they use an entry,
// index its lists afresh after calling into a component and copy an element before the call.
struct LayoutParticipants
{
    struct Source
    {
        ILayoutSource* source;
        QuarnEngine::Component* component;
        bool active;
    };
    struct Driver
    {
        ILayoutDriver* driver;
        bool self;
        bool active;
    };
    std::vector<Source> sources; // active or not
    std::vector<Driver> drivers; // active or not
    std::vector<ILayoutExclusion*> exclusions; // enabled or not
    bool anyGroup = false; // enabled or not
    bool anyActiveGroup = false;
    bool anyActiveDriver = false;
    bool anyActiveSource = false;
    uint64_t epoch = ~uint64_t(0);
    // What the lists were filled from: each component of the object in order, its wrapper and
    // (for a behaviour) whether it is active and enabled. A change elsewhere moves the epoch; an
    // entry whose own record still matches is kept without filling it again.
    struct Filled
    {
        const void* component;
        const void* wrapper;
        bool active;
        bool operator==(const Filled& o) const
        {
            return component == o.component && wrapper == o.wrapper && active == o.active;
        }
    };
    std::vector<Filled> filledFrom;
    // The components that take part, in order, with their roles: when only the record's active
    // flags changed (a piece shown or hidden), the lists keep their members and only their
    // active flags are read again.
    struct Part
    {
        QuarnEngine::Component* component;
        bool source, driver, group;
    };
    std::vector<Part> parts;
    // The rect's children as last walked: each native child with its entry (null for a child that
    // is no rect), kept while the epoch stands still and the native child list holds the same
    // objects in the same order (a new transform always moves the epoch, so an equal pointer is the
    // same child); reparenting, sibling moves and destruction show as a different list. With it,
    // whether any child has an active source or a group, or an active driver.
    struct ChildSlot
    {
        const void* native;
        const LayoutParticipants* entry;
        bool rect; // a rect without an entry is looked up again when walked
    };
    mutable std::vector<ChildSlot> childSlots;
    mutable uint64_t childEpoch = ~uint64_t(0);
    mutable bool anyChildMeasured = false;
    mutable bool anyChildDriven = false;

    // Null for a missing or destroyed rect.
    static const LayoutParticipants* Of(QuarnEngine::RectTransform* rect);
    // Entries stay where they are while a pin is held (a refill may still change their lists).
    struct Pin
    {
        Pin();
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
    };
    // The rect's children that are rect transforms, visited in order straight from the native
    // hierarchy: each child's entry is looked up by its instance id and `visit(child, entry)` is
    // called with the child's wrapper, native object and entry only when `wanted(entry)` holds (a child without layout
    // components costs a table probe, no wrapper). The child count is read before the walk, a
    // shrinking list ends it and so does the rect's destruction during a visit.
    template <typename Wanted, typename Visit>
    static void ForEachChild(QuarnEngine::RectTransform* rect, Wanted wanted, Visit visit)
    {
        ForEachChild(rect, Of(rect), wanted, visit);
    }
    // The same with the rect's entry already looked up (null for a missing rect).
    template <typename Wanted, typename Visit>
    static void ForEachChild(QuarnEngine::RectTransform* rect, const LayoutParticipants* self, Wanted wanted,
                             Visit visit);
    // Brings the entry's child slots up to the rect's children (see childSlots); false for a
    // missing or destroyed rect.
    static bool SyncChildren(QuarnEngine::RectTransform* rect, const LayoutParticipants& self);
    // Forgets every rect (entries of destroyed rects go with it); never while one is in use.
    static void Sweep();
    static size_t CachedRectCount();

private:
    // The native transform of a live rect (null otherwise); its child count; the child at the
    // index when it is a rect transform (null otherwise, and past the end).
    static void* NativeOf(QuarnEngine::RectTransform* rect);
    static int32_t NativeChildCount(void* native);
    static void* NativeChildRect(void* native, int32_t index);
    // The child at the index as the slots record it (null past the end).
    static const void* NativeChildAt(void* native, int32_t index);
    // The child's entry (filled through its wrapper when stale) and its wrapper.
    static const LayoutParticipants* OfNative(void* child);
    static QuarnEngine::RectTransform* WrapperOf(void* child, managed::Ref<managed::Object>& holder);

    static bool NativeEpochIs(uint64_t epoch);

public:
    // Whether the native child's game object is active in the hierarchy.
    static bool NativeActiveInHierarchy(void* child);
    // The native transform of a live rect, as ForEachChild hands it to its visit (null otherwise).
    static void* NativeOfRect(QuarnEngine::RectTransform* rect) { return NativeOf(rect); }
};

template <typename Wanted, typename Visit>
void LayoutParticipants::ForEachChild(QuarnEngine::RectTransform* rect, const LayoutParticipants* self, Wanted wanted,
                                      Visit visit)
{
    void* native = NativeOf(rect);
    if (native == nullptr)
        return;
    const int32_t count = NativeChildCount(native);
    // The slots stand for the children while the epoch holds and the child at the index is the
    // one recorded there (checked per child, since a visit may change both).
    const uint64_t epoch = self != nullptr && SyncChildren(rect, *self) ? self->childEpoch : ~uint64_t(0);
    managed::Ref<managed::Object> holder;
    for (int32_t i = 0; i < count; ++i)
    {
        const LayoutParticipants* entry = nullptr;
        void* child = nullptr;
        const ChildSlot* slot = nullptr;
        if (epoch != ~uint64_t(0) && self->childEpoch == epoch && size_t(i) < self->childSlots.size() &&
            NativeEpochIs(epoch))
        {
            slot = &self->childSlots[size_t(i)];
            if (slot->native == nullptr || NativeChildAt(native, i) != slot->native || (slot->rect && slot->entry == nullptr))
                slot = nullptr;
        }
        if (slot != nullptr)
        {
            if (!slot->rect)
                continue;
            entry = slot->entry;
            child = const_cast<void*>(slot->native);
        }
        else
        {
            child = NativeChildRect(native, i);
            if (child == nullptr)
            {
                if (i >= NativeChildCount(native))
                    return;
                continue;
            }
            entry = OfNative(child);
        }
        if (entry == nullptr || !wanted(*entry))
            continue;
        QuarnEngine::RectTransform* wrapper = WrapperOf(child, holder);
        if (wrapper == nullptr)
            continue;
        visit(wrapper, child, entry);
        // The visit may have changed the hierarchy, or destroyed the rect.
        native = NativeOf(rect);
        if (native == nullptr)
            return;
    }
}

class LayoutRebuildTask : public managed::Object, public ICanvasRebuildTarget
{
    MANAGED_OBJECT(LayoutRebuildTask)
public:
    typedef float (ILayoutSource::*Selector)();

    static void MarkForRebuild(QuarnEngine::RectTransform* rect);
    static void RebuildNow(QuarnEngine::RectTransform* root);
    static void OnDrivenReapply(QuarnEngine::RectTransform* rect);
    // The task pool (made with the class's static state on first use).
    static int32_t PoolCountAll();
    static int32_t PoolCountInactive();

    void Rebuild(RebuildPhase phase) override;
    managed::Ref<QuarnEngine::Transform> GetTransform() override;
    void OnLayoutDone() override;
    void OnGraphicsDone() override {}
    bool IsGone() const override;
    managed::Object* GetTargetObject() override { return this; }
    const QuarnEngine::Object* GetEngineObject() override { return nullptr; }
    size_t TargetHash() const override { return size_t(uint32_t(m_RootHash)); }
    bool TargetEquals(const ICanvasRebuildTarget* other) const override
    {
        return other != nullptr && other->TargetHash() == TargetHash();
    }
    managed::Ref<managed::String> ToString() const override;

    void Bind(QuarnEngine::RectTransform* root);
    void Unbind();
    QuarnEngine::RectTransform* GetRoot() const { return m_Root.Get(); }

    managed::Ref<QuarnEngine::RectTransform> m_Root;
    int32_t m_RootHash = 0;

    // A behaviour that is not active and enabled counts as inactive; other components never.
    static bool IsInactive(QuarnEngine::Component* component);

private:
    static void StaticInit();
    static void MarkRootForRebuild(QuarnEngine::RectTransform* root);
    static bool HasActiveGroup(QuarnEngine::RectTransform* rect);
    static bool HasActiveDriver(QuarnEngine::RectTransform* rect);
    static void ComputeSubtree(QuarnEngine::RectTransform* rect, bool width);
    static void DriveSubtree(QuarnEngine::RectTransform* rect, bool width);
    // The same with the rect's entry already looked up.
    static void ComputeSubtree(QuarnEngine::RectTransform* rect, const LayoutParticipants* p, bool width);
    static void DriveSubtree(QuarnEngine::RectTransform* rect, const LayoutParticipants* p, bool width);
};

struct LayoutQuery
{
    typedef LayoutRebuildTask::Selector Selector;
    // The highest priority reporting a non-negative value wins; among equals the largest value,
    // the earliest component on a tie. A missing or destroyed rect answers 0.
    static float Resolve(QuarnEngine::RectTransform* rect, Selector selector, float fallback,
                         QuarnEngine::Component** source);
    static float Resolve(QuarnEngine::RectTransform* rect, Selector selector, float fallback)
    {
        return Resolve(rect, selector, fallback, nullptr);
    }
    static float MinWidth(QuarnEngine::RectTransform* rect);
    static float MinHeight(QuarnEngine::RectTransform* rect);
    static float PreferredWidth(QuarnEngine::RectTransform* rect);
    static float PreferredHeight(QuarnEngine::RectTransform* rect);
    static float FlexibleWidth(QuarnEngine::RectTransform* rect);
    static float FlexibleHeight(QuarnEngine::RectTransform* rect);
    // Minimum, preferred (never below the minimum) and flexible size on the axis, as the three
    // queries answer them, from one walk over the rect's components.
    struct AxisSizes
    {
        float min;
        float preferred;
        float flexible;
    };
    static AxisSizes SizesAlong(QuarnEngine::RectTransform* rect, int32_t axis);
    static float MinAlong(QuarnEngine::RectTransform* rect, int32_t axis);
    static float PreferredAlong(QuarnEngine::RectTransform* rect, int32_t axis);
    static float FlexibleAlong(QuarnEngine::RectTransform* rect, int32_t axis);
};

void RegisterLayoutClasses(managed::Image& image);
} // namespace UICore

#include "engine/ui/layout/LayoutRebuild.h"

#include <climits>
#include <cmath>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>
#include "engine/core/utility/KnownCast.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ComponentSetEpoch.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/RectTransform.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/ClassCast.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UIComponentBase.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace layoutrebuild_detail
{
typedef managed::Ref<QuarnEngine::Component> ComponentRef;
typedef UICore::PooledList<ComponentRef> ComponentList;

UICore::InstancePool<UICore::PooledRef<UICore::LayoutRebuildTask>>* g_Pool = nullptr;

void UnbindTask(UICore::PooledRef<UICore::LayoutRebuildTask>& task)
{
    task->Unbind();
}

bool IsAlive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

// Every component on the rect's game object, in component order.
void FillComponents(QuarnEngine::RectTransform* rect, managed::List<ComponentRef>* out)
{
    QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(rect, out);
}

managed::Ref<QuarnEngine::RectTransform> ParentRect(QuarnEngine::Transform* t)
{
    managed::Ref<QuarnEngine::Transform> parent = t->get_parentInternal();
    return managed::Ref<QuarnEngine::RectTransform>(KnownCast<QuarnEngine::RectTransform>(parent.Get()));
}

// The participants of every rect asked about, by the rect's instance id (never reused): an open
// table of ids to entries that never move (a layout asks thousands of times a frame, so the
// lookup is one multiply and a probe or two instead of a division and a node chase).
class ParticipantTable
{
public:
    UICore::LayoutParticipants& operator[](int32_t key)
    {
        if ((m_Count + 1) * 2 > m_Slots.size())
            Grow();
        const size_t mask = m_Slots.size() - 1;
        for (size_t i = Hash(key) & mask;; i = (i + 1) & mask)
        {
            Slot& slot = m_Slots[i];
            if (slot.entry != nullptr && slot.key == key)
                return *slot.entry;
            if (slot.entry == nullptr)
            {
                m_Entries.emplace_back();
                slot.key = key;
                slot.entry = &m_Entries.back();
                ++m_Count;
                return *slot.entry;
            }
        }
    }
    void clear()
    {
        m_Slots.assign(m_Slots.size(), Slot{0, nullptr});
        m_Entries.clear();
        m_Count = 0;
    }
    size_t size() const { return m_Count; }
    // How many entries stand for rects still alive.
    size_t CountLive() const
    {
        size_t live = 0;
        for (const Slot& slot : m_Slots)
            if (slot.entry != nullptr && FindObjectInInstanceIDMap(slot.key) != nullptr)
                ++live;
        return live;
    }

private:
    struct Slot
    {
        int32_t key;
        UICore::LayoutParticipants* entry;
    };
    static size_t Hash(int32_t key) { return size_t((uint64_t(uint32_t(key)) * 0x9E3779B97F4A7C15ull) >> 32); }
    void Grow()
    {
        std::vector<Slot> old(m_Slots.empty() ? 64 : m_Slots.size() * 2, Slot{0, nullptr});
        old.swap(m_Slots);
        const size_t mask = m_Slots.size() - 1;
        for (const Slot& slot : old)
        {
            if (slot.entry == nullptr)
                continue;
            size_t i = Hash(slot.key) & mask;
            while (m_Slots[i].entry != nullptr)
                i = (i + 1) & mask;
            m_Slots[i] = slot;
        }
    }
    std::vector<Slot> m_Slots;
    std::deque<UICore::LayoutParticipants> m_Entries;
    size_t m_Count = 0;
};
ParticipantTable* g_Participants = nullptr;
// Pins held (entries are only forgotten when none is).
int32_t g_RebuildDepth = 0;
uint64_t g_SweptAtEpoch = ~uint64_t(0);
const size_t kSweepAbove = 4096;
// The size past which the table is swept: twice the live rects the last sweep found (at least
// kSweepAbove), so a large live UI is not refilled on every change and dead entries stay bounded.
size_t g_SweepAt = kSweepAbove;

// Forgets every rect once the table has grown past its bound. Rects are asked about outside a
// rebuild too (a rect marked for rebuild asks whether a parent drives it); with no rebuild to
// follow, the entries of the rects a cloned list brings and destroys would gather for ever.
void SweepIfGrown()
{
    if (g_RebuildDepth != 0 || g_Participants == nullptr || g_Participants->size() <= g_SweepAt ||
        g_SweptAtEpoch == GetComponentSetEpoch())
        return;
    const size_t live = g_Participants->CountLive();
    g_Participants->clear();
    g_SweptAtEpoch = GetComponentSetEpoch();
    g_SweepAt = live * 2 > kSweepAbove ? live * 2 : kSweepAbove;
}

void Fill(QuarnEngine::RectTransform* rect, UICore::LayoutParticipants& p)
{
    p.sources.clear();
    p.drivers.clear();
    p.exclusions.clear();
    p.parts.clear();
    p.anyGroup = p.anyActiveGroup = p.anyActiveDriver = p.anyActiveSource = false;
    ComponentList list;
    FillComponents(rect, list.Get());
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        // Most components take no part: their casts fail once per class, not once per fill.
        UICore::ILayoutSource* source = UICore::CachedCast<UICore::ILayoutSource>(c);
        UICore::ILayoutDriver* driver = UICore::CachedCast<UICore::ILayoutDriver>(c);
        UICore::ILayoutExclusion* exclusion = UICore::CachedCast<UICore::ILayoutExclusion>(c);
        const bool group = UICore::CachedCast<UICore::ILayoutGroupDriver>(c) != nullptr;
        if (source == nullptr && driver == nullptr && exclusion == nullptr && !group)
            continue;
        const bool active = !UICore::LayoutRebuildTask::IsInactive(c);
        p.parts.push_back(UICore::LayoutParticipants::Part{c, source != nullptr, driver != nullptr, group});
        if (source != nullptr)
        {
            p.sources.push_back(UICore::LayoutParticipants::Source{source, c, active});
            p.anyActiveSource = p.anyActiveSource || active;
        }
        if (driver != nullptr)
        {
            const bool self = UICore::CachedCast<UICore::ILayoutSelfDriver>(c) != nullptr;
            p.drivers.push_back(UICore::LayoutParticipants::Driver{driver, self, active});
            p.anyActiveDriver = p.anyActiveDriver || active;
        }
        if (exclusion != nullptr)
            p.exclusions.push_back(exclusion);
        if (group)
        {
            p.anyGroup = true;
            p.anyActiveGroup = p.anyActiveGroup || active;
        }
    }
}

// A transform wrapper as a rect (null for another transform); a rect's wrapper is known by its
// class, with no cast.
QuarnEngine::RectTransform* AsRect(managed::Object* wrapper)
{
    if (wrapper == nullptr)
        return nullptr;
    if (wrapper->GetClass() == QuarnEngine::RectTransform::StaticClass())
        return static_cast<QuarnEngine::RectTransform*>(wrapper);
    return KnownCast<QuarnEngine::RectTransform>(wrapper);
}

// The record Fill's lists depend on, read from the native object (no managed list, no cast).
void RecordFilledFrom(const Transform& t, std::vector<UICore::LayoutParticipants::Filled>& out)
{
    out.clear();
    GameObject* go = t.GetGameObjectPtr();
    if (go == nullptr)
        return;
    const int count = go->GetComponentCount();
    for (int i = 0; i < count; ++i)
    {
        Component* c = go->GetComponentPtrAtIndex(i);
        const bool active = c != nullptr && c->Is<Behaviour>() && static_cast<Behaviour*>(c)->IsAddedToManager();
        out.push_back(UICore::LayoutParticipants::Filled{
            c, c != nullptr ? static_cast<const void*>(GetScriptingWrapperForObject(c)) : nullptr, active});
    }
}

// The same components behind the same wrappers as the record, whatever their active flags.
bool SameMembers(const std::vector<UICore::LayoutParticipants::Filled>& a,
                 const std::vector<UICore::LayoutParticipants::Filled>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].component != b[i].component || a[i].wrapper != b[i].wrapper || a[i].wrapper == nullptr)
            return false;
    return true;
}

// Fill's answer for the same members: each part's active flag read again.
void Reactivate(UICore::LayoutParticipants& p)
{
    p.anyActiveGroup = p.anyActiveDriver = p.anyActiveSource = false;
    size_t source = 0, driver = 0;
    for (const UICore::LayoutParticipants::Part& part : p.parts)
    {
        const bool active = !UICore::LayoutRebuildTask::IsInactive(part.component);
        if (part.source)
        {
            p.sources[source++].active = active;
            p.anyActiveSource = p.anyActiveSource || active;
        }
        if (part.driver)
        {
            p.drivers[driver++].active = active;
            p.anyActiveDriver = p.anyActiveDriver || active;
        }
        if (part.group)
            p.anyActiveGroup = p.anyActiveGroup || active;
    }
}

// Brings the entry up to the epoch: kept when its record still matches, its active flags read
// again when only they changed, else filled again.
void Refresh(QuarnEngine::RectTransform* rect, const Transform& native, UICore::LayoutParticipants& p, uint64_t epoch)
{
    static std::vector<UICore::LayoutParticipants::Filled> now;
    RecordFilledFrom(native, now);
    if (p.epoch == ~uint64_t(0) || now != p.filledFrom)
    {
        if (p.epoch != ~uint64_t(0) && SameMembers(now, p.filledFrom))
            Reactivate(p);
        else
            Fill(rect, p);
        p.filledFrom.swap(now);
    }
    // Filling wrote no component state; a change made meanwhile refills next time.
    p.epoch = epoch;
}

// Size k (0 minimum, 1 preferred, 2 flexible) on the axis, asked of the source.
float AskSize(UICore::ILayoutSource* source, int32_t axis, int k)
{
    switch (k)
    {
    case 0:
        return axis == 0 ? source->MinWidth() : source->MinHeight();
    case 1:
        return axis == 0 ? source->PreferredWidth() : source->PreferredHeight();
    default:
        return axis == 0 ? source->FlexibleWidth() : source->FlexibleHeight();
    }
}
} // namespace layoutrebuild_detail

namespace UICore
{
const LayoutParticipants* LayoutParticipants::Of(QuarnEngine::RectTransform* rect)
{
    namespace d = layoutrebuild_detail;
    if (!d::IsAlive(rect))
        return nullptr;
    if (d::g_Participants == nullptr)
        d::g_Participants = new d::ParticipantTable();
    d::SweepIfGrown();
    LayoutParticipants& p = (*d::g_Participants)[QuarnEngine::ObjectIdentity::GetInstanceID(rect)];
    const uint64_t epoch = GetComponentSetEpoch();
    if (p.epoch != epoch)
        d::Refresh(rect, *static_cast<Transform*>(static_cast<Object*>(QuarnEngine::ObjectIdentity::GetCachedPtr(rect))), p,
                   epoch);
    return &p;
}

LayoutParticipants::Pin::Pin()
{
    ++layoutrebuild_detail::g_RebuildDepth;
}

LayoutParticipants::Pin::~Pin()
{
    --layoutrebuild_detail::g_RebuildDepth;
}

void* LayoutParticipants::NativeOf(QuarnEngine::RectTransform* rect)
{
    if (!layoutrebuild_detail::IsAlive(rect))
        return nullptr;
    return QuarnEngine::ObjectIdentity::GetCachedPtr(rect);
}

int32_t LayoutParticipants::NativeChildCount(void* native)
{
    return int32_t(static_cast<Transform*>(static_cast<Object*>(native))->GetChildren().size());
}

void* LayoutParticipants::NativeChildRect(void* native, int32_t index)
{
    const Transform::TransformList& children = static_cast<Transform*>(static_cast<Object*>(native))->GetChildren();
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    Transform* child = children[size_t(index)];
    if (child == nullptr || !child->Is<UI::RectTransform>())
        return nullptr;
    return static_cast<Object*>(child);
}

const void* LayoutParticipants::NativeChildAt(void* native, int32_t index)
{
    const Transform::TransformList& children = static_cast<Transform*>(static_cast<Object*>(native))->GetChildren();
    if (index < 0 || size_t(index) >= children.size())
        return nullptr;
    return static_cast<const Object*>(children[size_t(index)]);
}

bool LayoutParticipants::NativeEpochIs(uint64_t epoch)
{
    return GetComponentSetEpoch() == epoch;
}

bool LayoutParticipants::SyncChildren(QuarnEngine::RectTransform* rect, const LayoutParticipants& self)
{
    void* native = NativeOf(rect);
    if (native == nullptr)
        return false;
    const Transform::TransformList& children = static_cast<Transform*>(static_cast<Object*>(native))->GetChildren();
    const uint64_t epoch = GetComponentSetEpoch();
    const size_t count = children.size();
    if (self.childEpoch == epoch && self.childSlots.size() == count)
    {
        size_t i = 0;
        while (i < count && self.childSlots[i].native == static_cast<const Object*>(children[i]))
            ++i;
        if (i == count)
            return true;
    }
    // Taken again: entries are looked up (and refilled) as the walk would, without calling into
    // any component, so the child list cannot change meanwhile.
    self.childSlots.clear();
    self.anyChildMeasured = self.anyChildDriven = false;
    for (size_t i = 0; i < count; ++i)
    {
        Transform* child = children[i];
        ChildSlot slot{child != nullptr ? static_cast<const Object*>(child) : nullptr, nullptr, false};
        if (child != nullptr && child->Is<UI::RectTransform>())
        {
            slot.rect = true;
            slot.entry = OfNative(static_cast<Object*>(child));
            // A rect whose entry could not be made counts as wanted; its walk looks it up again.
            const bool unknown = slot.entry == nullptr;
            self.anyChildMeasured =
                self.anyChildMeasured || unknown || slot.entry->anyActiveSource || slot.entry->anyGroup;
            self.anyChildDriven = self.anyChildDriven || unknown || slot.entry->anyActiveDriver;
        }
        self.childSlots.push_back(slot);
    }
    self.childEpoch = epoch;
    return true;
}

const LayoutParticipants* LayoutParticipants::OfNative(void* child)
{
    namespace d = layoutrebuild_detail;
    Object* object = static_cast<Object*>(child);
    if (d::g_Participants == nullptr)
        d::g_Participants = new d::ParticipantTable();
    LayoutParticipants& p = (*d::g_Participants)[object->GetInstanceID()];
    const uint64_t epoch = GetComponentSetEpoch();
    if (p.epoch != epoch)
    {
        managed::Ref<managed::Object> holder;
        QuarnEngine::RectTransform* rect = WrapperOf(child, holder);
        if (rect == nullptr)
            return nullptr;
        d::Refresh(rect, *static_cast<Transform*>(object), p, epoch);
    }
    return &p;
}

QuarnEngine::RectTransform* LayoutParticipants::WrapperOf(void* child, managed::Ref<managed::Object>& holder)
{
    holder = static_cast<managed::Object*>(GetScriptingWrapperForObject(static_cast<Object*>(child)));
    return layoutrebuild_detail::AsRect(holder.Get());
}

bool LayoutParticipants::NativeActiveInHierarchy(void* child)
{
    Transform* t = static_cast<Transform*>(static_cast<Object*>(child));
    return t->GetGameObjectPtr() != nullptr && t->GetGameObject().IsActive();
}

void LayoutParticipants::Sweep()
{
    namespace d = layoutrebuild_detail;
    if (d::g_Participants != nullptr && d::g_RebuildDepth == 0)
        d::g_Participants->clear();
}

size_t LayoutParticipants::CachedRectCount()
{
    namespace d = layoutrebuild_detail;
    return d::g_Participants != nullptr ? d::g_Participants->size() : 0;
}

void LayoutRebuildTask::StaticInit()
{
    namespace d = layoutrebuild_detail;
    if (d::g_Pool != nullptr)
        return;
    d::g_Pool = new InstancePool<PooledRef<LayoutRebuildTask>>(nullptr, &d::UnbindTask);
    // Rects whose driven properties are reapplied are re-measured.
    managed::Method* method = managed::FindMethod(StaticClass(), "OnDrivenReapply", 1);
    if (method != nullptr && StaticClass() != nullptr)
    {
        managed::Ref<managed::Delegate> handler =
            managed::Delegate::Create(nullptr, method, QuarnEngine::RectTransform::ReapplyDelegateClass());
        QuarnEngine::RectTransform::AddReapplyHandler(handler.Get());
    }
}

int32_t LayoutRebuildTask::PoolCountAll()
{
    StaticInit();
    return layoutrebuild_detail::g_Pool->CountAll();
}

int32_t LayoutRebuildTask::PoolCountInactive()
{
    StaticInit();
    return layoutrebuild_detail::g_Pool->CountInactive();
}

bool LayoutRebuildTask::IsInactive(QuarnEngine::Component* component)
{
    QuarnEngine::Behaviour* behaviour = KnownCast<QuarnEngine::Behaviour>(component);
    if (behaviour == nullptr)
        return false;
    static managed::InternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_isActiveAndEnabled");
    return !call(behaviour);
}

void LayoutRebuildTask::Bind(QuarnEngine::RectTransform* root)
{
    m_Root = root;
    m_RootHash = root != nullptr ? QuarnEngine::ObjectIdentity::GetHashCode(root) : 0;
}

void LayoutRebuildTask::Unbind()
{
    m_Root = nullptr;
    m_RootHash = 0;
}

managed::Ref<QuarnEngine::Transform> LayoutRebuildTask::GetTransform()
{
    return managed::Ref<QuarnEngine::Transform>(m_Root.Get());
}

bool LayoutRebuildTask::IsGone() const
{
    return !layoutrebuild_detail::IsAlive(m_Root.Get());
}

void LayoutRebuildTask::OnLayoutDone()
{
    StaticInit();
    layoutrebuild_detail::g_Pool->Release(PooledRef<LayoutRebuildTask>(managed::Ref<LayoutRebuildTask>(this)));
}

managed::Ref<managed::String> LayoutRebuildTask::ToString() const
{
    std::string text = "layout task of ";
    managed::Ref<managed::String> root = m_Root ? m_Root->ToString() : managed::String::NewUTF8("null");
    std::string rootText(size_t(root->GetLength()) * 3 + 1, '\0');
    const int n = managed::ConvertUTF16toUTF8(root->GetChars(), size_t(root->GetLength()), &rootText[0]);
    rootText.resize(n > 0 ? size_t(n) : 0);
    return managed::String::NewUTF8((text + rootText).c_str());
}

bool LayoutRebuildTask::HasActiveGroup(QuarnEngine::RectTransform* rect)
{
    const LayoutParticipants* p = LayoutParticipants::Of(rect);
    return p != nullptr && p->anyActiveGroup;
}

bool LayoutRebuildTask::HasActiveDriver(QuarnEngine::RectTransform* rect)
{
    const LayoutParticipants* p = LayoutParticipants::Of(rect);
    return p != nullptr && p->anyActiveDriver;
}

void LayoutRebuildTask::MarkForRebuild(QuarnEngine::RectTransform* rect)
{
    namespace d = layoutrebuild_detail;
    if (!d::IsAlive(rect))
        return;
    managed::Ref<QuarnEngine::RectTransform> root(rect);
    for (;;)
    {
        managed::Ref<QuarnEngine::RectTransform> parent = d::ParentRect(root.Get());
        if (!HasActiveGroup(parent.Get()))
            break;
        root = parent;
    }
    if (root.Get() == rect && !HasActiveDriver(rect))
        return;
    MarkRootForRebuild(root.Get());
}

void LayoutRebuildTask::MarkRootForRebuild(QuarnEngine::RectTransform* root)
{
    StaticInit();
    managed::Ref<LayoutRebuildTask> task = layoutrebuild_detail::g_Pool->Get();
    task->Bind(root);
    if (!CanvasRebuildRegistry::TryRegisterForLayout(task.Get()))
        layoutrebuild_detail::g_Pool->Release(PooledRef<LayoutRebuildTask>(task));
}

void LayoutRebuildTask::RebuildNow(QuarnEngine::RectTransform* root)
{
    StaticInit();
    managed::Ref<LayoutRebuildTask> task = layoutrebuild_detail::g_Pool->Get();
    task->Bind(root);
    try
    {
        task->Rebuild(kRebuildLayout);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        layoutrebuild_detail::g_Pool->Release(PooledRef<LayoutRebuildTask>(task));
        throw;
    }
    layoutrebuild_detail::g_Pool->Release(PooledRef<LayoutRebuildTask>(task));
}

void LayoutRebuildTask::OnDrivenReapply(QuarnEngine::RectTransform* rect)
{
    MarkForRebuild(rect);
}

void LayoutRebuildTask::Rebuild(RebuildPhase phase)
{
    if (phase != kRebuildLayout)
        return;
    // The outermost rebuild forgets the entries of destroyed rects once enough gather.
    layoutrebuild_detail::SweepIfGrown();
    LayoutParticipants::Pin pin;
    managed::Ref<QuarnEngine::RectTransform> root = m_Root;
    ComputeSubtree(root.Get(), true);
    DriveSubtree(root.Get(), true);
    ComputeSubtree(root.Get(), false);
    DriveSubtree(root.Get(), false);
}

void LayoutRebuildTask::ComputeSubtree(QuarnEngine::RectTransform* rect, bool width)
{
    ComputeSubtree(rect, LayoutParticipants::Of(rect), width);
}

void LayoutRebuildTask::ComputeSubtree(QuarnEngine::RectTransform* rect, const LayoutParticipants* p, bool width)
{
    // A disabled group still lets the children be measured.
    if (p == nullptr || (!p->anyActiveSource && !p->anyGroup))
        return;
    // Children without a source or a group have nothing to measure (known from the child slots
    // without a walk).
    if (!LayoutParticipants::SyncChildren(rect, *p) || p->anyChildMeasured)
        LayoutParticipants::ForEachChild(
            rect, p, [](const LayoutParticipants& c) { return c.anyActiveSource || c.anyGroup; },
            [width](QuarnEngine::RectTransform* child, void*, const LayoutParticipants* entry) {
                ComputeSubtree(child, entry, width);
            });
    for (size_t i = 0; i < p->sources.size(); ++i)
    {
        const LayoutParticipants::Source s = p->sources[i];
        if (!s.active)
            continue;
        if (width)
            s.source->MeasureWidth();
        else
            s.source->MeasureHeight();
    }
}

void LayoutRebuildTask::DriveSubtree(QuarnEngine::RectTransform* rect, bool width)
{
    DriveSubtree(rect, LayoutParticipants::Of(rect), width);
}

void LayoutRebuildTask::DriveSubtree(QuarnEngine::RectTransform* rect, const LayoutParticipants* p, bool width)
{
    if (p == nullptr || !p->anyActiveDriver)
        return;
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        // Self drivers first, so a rect is sized before its group places its children.
        for (size_t i = 0; i < p->drivers.size(); ++i)
        {
            const LayoutParticipants::Driver driver = p->drivers[i];
            if (!driver.active || driver.self != (pass == 0))
                continue;
            if (width)
                driver.driver->DriveWidth();
            else
                driver.driver->DriveHeight();
        }
    }
    if (LayoutParticipants::SyncChildren(rect, *p) && !p->anyChildDriven)
        return;
    LayoutParticipants::ForEachChild(
        rect, p, [](const LayoutParticipants& c) { return c.anyActiveDriver; },
        [width](QuarnEngine::RectTransform* child, void*, const LayoutParticipants* entry) {
            DriveSubtree(child, entry, width);
        });
}

// ---- LayoutQuery ----
float LayoutQuery::Resolve(QuarnEngine::RectTransform* rect, Selector selector, float fallback,
                           QuarnEngine::Component** source)
{
    if (source != nullptr)
        *source = nullptr;
    LayoutParticipants::Pin pin;
    const LayoutParticipants* p = LayoutParticipants::Of(rect);
    if (p == nullptr)
        return 0.0f;
    int32_t best = INT32_MIN;
    float result = fallback;
    for (size_t i = 0; i < p->sources.size(); ++i)
    {
        const LayoutParticipants::Source entry = p->sources[i];
        if (!entry.active)
            continue;
        ILayoutSource* s = entry.source;
        QuarnEngine::Component* c = entry.component;
        const int32_t p = s->Priority();
        if (p < best)
            continue;
        const float v = (s->*selector)();
        // Negative means unset; NaN and infinities (hostile stored values, overflowed totals)
        // count as unset too, or one element would carry them to all its siblings.
        if (!(v >= 0.0f) || !std::isfinite(v))
            continue;
        if (p > best || v > result)
        {
            result = v;
            best = p;
            if (source != nullptr)
                *source = c;
        }
    }
    return result;
}

LayoutQuery::AxisSizes LayoutQuery::SizesAlong(QuarnEngine::RectTransform* rect, int32_t axis)
{
    AxisSizes sizes = {0.0f, 0.0f, 0.0f};
    LayoutParticipants::Pin pin;
    const LayoutParticipants* p = LayoutParticipants::Of(rect);
    if (p == nullptr)
        return sizes;
    // The active sources once, in component order; then Resolve's rule per selector.
    struct Active
    {
        ILayoutSource* source;
        int32_t priority;
    };
    Active stackActive[16];
    std::vector<Active> heapActive;
    Active* active = stackActive;
    int32_t count = 0;
    for (const LayoutParticipants::Source& entry : p->sources)
    {
        if (!entry.active)
            continue;
        ILayoutSource* s = entry.source;
        if (count == 16 && heapActive.empty())
            heapActive.assign(stackActive, stackActive + 16);
        if (count >= 16)
        {
            heapActive.push_back(Active{s, s->Priority()});
            active = heapActive.data();
        }
        else
            stackActive[count] = Active{s, s->Priority()};
        ++count;
    }
    float results[3];
    for (int k = 0; k < 3; ++k)
    {
        int32_t best = INT32_MIN;
        float result = 0.0f;
        for (int32_t i = 0; i < count; ++i)
        {
            if (active[i].priority < best)
                continue;
            const float v = layoutrebuild_detail::AskSize(active[i].source, axis, k);
            if (!(v >= 0.0f) || !std::isfinite(v))
                continue;
            if (active[i].priority > best || v > result)
            {
                result = v;
                best = active[i].priority;
            }
        }
        results[k] = result;
    }
    sizes.min = results[0];
    sizes.preferred = results[0] > results[1] ? results[0] : results[1];
    sizes.flexible = results[2];
    return sizes;
}

float LayoutQuery::MinWidth(QuarnEngine::RectTransform* rect)
{
    return Resolve(rect, &ILayoutSource::MinWidth, 0.0f);
}

float LayoutQuery::MinHeight(QuarnEngine::RectTransform* rect)
{
    return Resolve(rect, &ILayoutSource::MinHeight, 0.0f);
}

float LayoutQuery::PreferredWidth(QuarnEngine::RectTransform* rect)
{
    const float minimum = Resolve(rect, &ILayoutSource::MinWidth, 0.0f);
    const float preferred = Resolve(rect, &ILayoutSource::PreferredWidth, 0.0f);
    return minimum > preferred ? minimum : preferred;
}

float LayoutQuery::PreferredHeight(QuarnEngine::RectTransform* rect)
{
    const float minimum = Resolve(rect, &ILayoutSource::MinHeight, 0.0f);
    const float preferred = Resolve(rect, &ILayoutSource::PreferredHeight, 0.0f);
    return minimum > preferred ? minimum : preferred;
}

float LayoutQuery::FlexibleWidth(QuarnEngine::RectTransform* rect)
{
    return Resolve(rect, &ILayoutSource::FlexibleWidth, 0.0f);
}

float LayoutQuery::FlexibleHeight(QuarnEngine::RectTransform* rect)
{
    return Resolve(rect, &ILayoutSource::FlexibleHeight, 0.0f);
}

float LayoutQuery::MinAlong(QuarnEngine::RectTransform* rect, int32_t axis)
{
    return axis == 0 ? MinWidth(rect) : MinHeight(rect);
}

float LayoutQuery::PreferredAlong(QuarnEngine::RectTransform* rect, int32_t axis)
{
    return axis == 0 ? PreferredWidth(rect) : PreferredHeight(rect);
}

float LayoutQuery::FlexibleAlong(QuarnEngine::RectTransform* rect, int32_t axis)
{
    return axis == 0 ? FlexibleWidth(rect) : FlexibleHeight(rect);
}

void RegisterLayoutClasses(managed::Image& image)
{
    managed::ClassBuilder<LayoutRebuildTask>(image, kUINamespace, "LayoutRebuildTask")
        .Method("MarkForRebuild", &LayoutRebuildTask::MarkForRebuild)
        .Method("RebuildNow", &LayoutRebuildTask::RebuildNow)
        .Method("OnDrivenReapply", &LayoutRebuildTask::OnDrivenReapply, managed::kMethodPrivate);
}
} // namespace UICore

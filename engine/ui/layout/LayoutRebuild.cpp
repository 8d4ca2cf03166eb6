#include "engine/ui/layout/LayoutRebuild.h"

#include <climits>
#include <string>
#include <vector>
#include "engine/scripting/api/Behaviour.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/Transform.h"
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
    return managed::Ref<QuarnEngine::RectTransform>(dynamic_cast<QuarnEngine::RectTransform*>(parent.Get()));
}

template <typename I>
bool HasActive(QuarnEngine::RectTransform* rect)
{
    if (!IsAlive(rect))
        return false;
    ComponentList list;
    FillComponents(rect, list.Get());
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        if (dynamic_cast<I*>(c) != nullptr && !UICore::LayoutRebuildTask::IsInactive(c))
            return true;
    }
    return false;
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
    QuarnEngine::Behaviour* behaviour = dynamic_cast<QuarnEngine::Behaviour*>(component);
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
    return layoutrebuild_detail::HasActive<ILayoutGroupDriver>(rect);
}

bool LayoutRebuildTask::HasActiveDriver(QuarnEngine::RectTransform* rect)
{
    return layoutrebuild_detail::HasActive<ILayoutDriver>(rect);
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
    managed::Ref<QuarnEngine::RectTransform> root = m_Root;
    ComputeSubtree(root.Get(), true);
    DriveSubtree(root.Get(), true);
    ComputeSubtree(root.Get(), false);
    DriveSubtree(root.Get(), false);
}

void LayoutRebuildTask::ComputeSubtree(QuarnEngine::RectTransform* rect, bool width)
{
    namespace d = layoutrebuild_detail;
    if (!d::IsAlive(rect))
        return;
    d::ComponentList list;
    d::FillComponents(rect, list.Get());
    bool anySource = false;
    bool anyGroup = false;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        if (dynamic_cast<ILayoutGroupDriver*>(c) != nullptr)
            anyGroup = true; // a disabled group still lets the children be measured
        if (dynamic_cast<ILayoutSource*>(c) != nullptr && !IsInactive(c))
            anySource = true;
    }
    if (!anySource && !anyGroup)
        return;
    const int32_t children = rect->get_childCount();
    for (int32_t i = 0; i < children; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = rect->GetChild(i);
        ComputeSubtree(dynamic_cast<QuarnEngine::RectTransform*>(child.Get()), width);
    }
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        ILayoutSource* source = dynamic_cast<ILayoutSource*>(c);
        if (source == nullptr || IsInactive(c))
            continue;
        if (width)
            source->MeasureWidth();
        else
            source->MeasureHeight();
    }
}

void LayoutRebuildTask::DriveSubtree(QuarnEngine::RectTransform* rect, bool width)
{
    namespace d = layoutrebuild_detail;
    if (!d::IsAlive(rect))
        return;
    d::ComponentList list;
    d::FillComponents(rect, list.Get());
    bool anyDriver = false;
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        // Self drivers first, so a rect is sized before its group places its children.
        for (int32_t i = 0; i < list->Count(); ++i)
        {
            QuarnEngine::Component* c = list->Get(i).Get();
            ILayoutDriver* driver = dynamic_cast<ILayoutDriver*>(c);
            if (driver == nullptr || IsInactive(c))
                continue;
            anyDriver = true;
            const bool self = dynamic_cast<ILayoutSelfDriver*>(c) != nullptr;
            if (self != (pass == 0))
                continue;
            if (width)
                driver->DriveWidth();
            else
                driver->DriveHeight();
        }
    }
    if (!anyDriver)
        return;
    const int32_t children = rect->get_childCount();
    for (int32_t i = 0; i < children; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = rect->GetChild(i);
        DriveSubtree(dynamic_cast<QuarnEngine::RectTransform*>(child.Get()), width);
    }
}

// ---- LayoutQuery ----
float LayoutQuery::Resolve(QuarnEngine::RectTransform* rect, Selector selector, float fallback,
                           QuarnEngine::Component** source)
{
    namespace d = layoutrebuild_detail;
    if (source != nullptr)
        *source = nullptr;
    if (!d::IsAlive(rect))
        return 0.0f;
    d::ComponentList list;
    d::FillComponents(rect, list.Get());
    int32_t best = INT32_MIN;
    float result = fallback;
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        ILayoutSource* s = dynamic_cast<ILayoutSource*>(c);
        if (s == nullptr || LayoutRebuildTask::IsInactive(c))
            continue;
        const int32_t p = s->Priority();
        if (p < best)
            continue;
        const float v = (s->*selector)();
        if (v < 0.0f)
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
    namespace d = layoutrebuild_detail;
    AxisSizes sizes = {0.0f, 0.0f, 0.0f};
    if (!d::IsAlive(rect))
        return sizes;
    d::ComponentList list;
    d::FillComponents(rect, list.Get());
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
    for (int32_t i = 0; i < list->Count(); ++i)
    {
        QuarnEngine::Component* c = list->Get(i).Get();
        ILayoutSource* s = dynamic_cast<ILayoutSource*>(c);
        if (s == nullptr || LayoutRebuildTask::IsInactive(c))
            continue;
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
            if (v < 0.0f)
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

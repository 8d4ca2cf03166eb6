#include "engine/ui/events/EventSystem.h"

#include <algorithm>
#include <cmath>
#include "engine/object/TagManager.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UILog.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/events/Raycasters.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace eventsystem_detail
{
managed::Ref<UIEvents::EventSystem> g_ActiveSystem;

int32_t CompareInt(int32_t a, int32_t b)
{
    return a == b ? 0 : (a > b ? 1 : -1);
}

// A total order: equal values (equal infinities too) are 0, NaN before every number.
int32_t CompareFloat(float a, float b)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN == bNaN ? 0 : (aNaN ? -1 : 1);
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
}

float CameraDepth(QuarnEngine::Camera* camera)
{
    static managed::InternalCall<float (*)(managed::Object*)> call("QuarnEngine.Camera::get_depth");
    return call(camera);
}

// A sorting layer's position value (its index relative to the default layer's).
int32_t SortingLayerValue(int32_t id)
{
    TagManager* tags = GetTagManagerPtr();
    if (tags == nullptr)
        return 0;
    const int32_t index = tags->GetSortingLayerIndexFromID(uint32_t(id));
    return index - tags->GetDefaultSortingLayerIndex();
}
} // namespace eventsystem_detail

namespace UIEvents
{
namespace esd = eventsystem_detail;

EventSystem::EventSystem() = default;
EventSystem::~EventSystem() = default;

managed::Ref<EventSystem> EventSystem::GetActiveSystem()
{
    return esd::g_ActiveSystem;
}

void EventSystem::SetActiveSystem(EventSystem* system)
{
    esd::g_ActiveSystem = system;
}

managed::Ref<InputModuleBase> EventSystem::GetActiveModule() const
{
    return m_ActiveModule;
}

EventDataBase* EventSystem::GetSharedPayload()
{
    if (!m_SharedPayload)
        m_SharedPayload = managed::New<EventDataBase>(this);
    return m_SharedPayload.Get();
}

void EventSystem::RefreshModules()
{
    UICore::PooledList<managed::Ref<QuarnEngine::Component>> components;
    QuarnEngine::ComponentLookups::GetComponents<QuarnEngine::Component>(this, components.Get());
    m_ModuleList.clear();
    for (int32_t i = 0; i < components->Count(); ++i)
        if (InputModuleBase* module = dynamic_cast<InputModuleBase*>(components->Get(i).Get()))
            m_ModuleList.push_back(managed::Ref<InputModuleBase>(module));
    for (size_t i = m_ModuleList.size(); i-- > 0;)
    {
        InputModuleBase* module = m_ModuleList[i].Get();
        if (!IsLive(module) || !module->IsActive())
            m_ModuleList.erase(m_ModuleList.begin() + std::ptrdiff_t(i));
    }
}

void EventSystem::Select(QuarnEngine::GameObject* object, EventDataBase* payload)
{
    if (m_SelectionInProgress)
    {
        const std::string message =
            "Attempting to select " + NameOf(object) + " while already selecting an object.";
        UICore::UILog::Error(message.c_str(), this);
        return;
    }
    m_SelectionInProgress = true;
    // Held for the sends: a handler that destroys this system or the module drops the payload
    // the caller passed.
    managed::Ref<EventDataBase> held(payload);
    if (SameObject(object, m_CurrentSelection.Get()))
    {
        m_SelectionInProgress = false;
        return;
    }
    EventDispatch::SendTo(m_CurrentSelection.Get(), payload, EventDispatch::GetDeselectCall());
    m_CurrentSelection = object;
    EventDispatch::SendTo(m_CurrentSelection.Get(), payload, EventDispatch::GetSelectCall());
    m_SelectionInProgress = false;
}

void EventSystem::Select(QuarnEngine::GameObject* object)
{
    Select(object, GetSharedPayload());
}

void EventSystem::CollectHits(PointerEventInfo* pointer, RaycastResultList& results)
{
    results.clear();
    std::vector<managed::Ref<RaycasterBase>>& all = RaycasterRegistry::GetAll();
    // The registry is live: a raycaster enabled by a receiver joins the walk.
    for (size_t i = 0; i < all.size(); ++i)
    {
        managed::Ref<RaycasterBase> raycaster = all[i];
        if (!IsLive(raycaster.Get()) || !raycaster->IsActive())
            continue;
        raycaster->Raycast(pointer, results);
    }
    // A stable merge sort: the hit order is not a strict weak order when a camera depth is NaN
    // (the order's first key then answers "first" both ways), which an introsort may follow out
    // of the range; a merge stays inside it.
    std::stable_sort(results.begin(), results.end(),
                     [](const RaycastResult& a, const RaycastResult& b) { return CompareHits(a, b) < 0; });
}

int32_t EventSystem::CompareHits(const RaycastResult& a, const RaycastResult& b)
{
    RaycasterBase* ra = a.raycaster.Get();
    RaycasterBase* rb = b.raycaster.Get();
    if (!SameObject(ra, rb))
    {
        managed::Ref<QuarnEngine::Camera> ca = ra != nullptr ? ra->GetCamera() : managed::Ref<QuarnEngine::Camera>();
        managed::Ref<QuarnEngine::Camera> cb = rb != nullptr ? rb->GetCamera() : managed::Ref<QuarnEngine::Camera>();
        if (IsLive(ca.Get()) && IsLive(cb.Get()))
        {
            const float da = esd::CameraDepth(ca.Get());
            const float db = esd::CameraDepth(cb.Get());
            if (da != db)
                return da < db ? 1 : -1;
        }
        const int32_t sa = ra != nullptr ? ra->GetSortOrderPriority() : 0;
        const int32_t sb = rb != nullptr ? rb->GetSortOrderPriority() : 0;
        if (sa != sb)
            return esd::CompareInt(sb, sa);
        const int32_t oa = ra != nullptr ? ra->GetRenderOrderPriority() : 0;
        const int32_t ob = rb != nullptr ? rb->GetRenderOrderPriority() : 0;
        if (oa != ob)
            return esd::CompareInt(ob, oa);
    }
    if (a.sortingLayer != b.sortingLayer)
    {
        const int32_t va = esd::SortingLayerValue(a.sortingLayer);
        const int32_t vb = esd::SortingLayerValue(b.sortingLayer);
        if (va != vb)
            return esd::CompareInt(vb, va);
    }
    if (a.sortingOrder != b.sortingOrder)
        return esd::CompareInt(b.sortingOrder, a.sortingOrder);
    if (a.depth != b.depth)
        return esd::CompareInt(b.depth, a.depth);
    if (const int32_t c = esd::CompareFloat(a.distance, b.distance))
        return c;
    return esd::CompareFloat(a.sequence, b.sequence);
}

bool EventSystem::IsPointerOverObject(int32_t pointerId)
{
    if (!m_ActiveModule)
        return false;
    return m_ActiveModule->IsPointerOverObject(pointerId);
}

void EventSystem::OnEnable()
{
    if (!esd::g_ActiveSystem)
        esd::g_ActiveSystem = this;
}

void EventSystem::OnDisable()
{
    // Held: the let-go's handlers may destroy this system and the module.
    if (managed::Ref<InputModuleBase> active = m_ActiveModule)
    {
        managed::Ref<EventSystem> self(this);
        active->Deactivate();
        m_ActiveModule = nullptr;
    }
    if (esd::g_ActiveSystem.Get() == this)
        esd::g_ActiveSystem = nullptr;
}

void EventSystem::OnDestroy()
{
    // The modules and payloads hold this system: drop them so nothing keeps a cycle.
    m_ModuleList.clear();
    m_ActiveModule = nullptr;
    m_SharedPayload = nullptr;
    if (esd::g_ActiveSystem.Get() == this)
        esd::g_ActiveSystem = nullptr;
}

void EventSystem::Update()
{
    if (!SameObject(esd::g_ActiveSystem.Get(), this))
        return;
    PollModules();
    bool changed = false;
    for (size_t i = 0; i < m_ModuleList.size(); ++i)
    {
        managed::Ref<InputModuleBase> module = m_ModuleList[i];
        if (!IsLive(module.Get()))
            continue;
        if (module->IsSupported() && module->WantsActivation())
        {
            if (module.Get() != m_ActiveModule.Get())
            {
                SwitchModule(module.Get());
                changed = true;
            }
            break;
        }
    }
    if (!m_ActiveModule)
    {
        for (size_t i = 0; i < m_ModuleList.size(); ++i)
        {
            managed::Ref<InputModuleBase> module = m_ModuleList[i];
            if (IsLive(module.Get()) && module->IsSupported())
            {
                SwitchModule(module.Get());
                changed = true;
                break;
            }
        }
    }
    // Held: a handler may destroy this system and its module inside the frame.
    if (managed::Ref<InputModuleBase> active = m_ActiveModule; !changed && active)
    {
        managed::Ref<EventSystem> self(this);
        active->ProcessFrame();
    }
}

void EventSystem::PollModules()
{
    for (size_t i = 0; i < m_ModuleList.size(); ++i)
    {
        managed::Ref<InputModuleBase> module = m_ModuleList[i];
        if (IsLive(module.Get()))
            module->UpdateInputState();
    }
}

void EventSystem::SwitchModule(InputModuleBase* module)
{
    if (module == m_ActiveModule.Get())
        return;
    // Held: the let-go of the old module runs handlers, which may destroy this system and its
    // modules, disable it, or disable the module to come.
    managed::Ref<EventSystem> self(this);
    managed::Ref<InputModuleBase> next(module);
    if (managed::Ref<InputModuleBase> old = m_ActiveModule)
        old->Deactivate();
    if (!IsLive(this) || !IsActive() || !IsLive(module) || !module->IsActive())
    {
        m_ActiveModule = nullptr;
        return;
    }
    module->Activate();
    m_ActiveModule = module;
}

std::string EventSystem::Describe()
{
    std::string out = "Selected: " + NameOf(m_CurrentSelection.Get()) + "\n\n\n";
    out += m_ActiveModule ? m_ActiveModule->Describe() : std::string("No module");
    return out;
}

void RegisterEventSystemClass(managed::Image& image)
{
    managed::Class* stored = SerializeFieldClass();
    managed::ClassBuilder<EventSystem> system(image, "QuarnEngine.EventSystems", "EventSystem");
    system.Parent(UICore::UIComponentBase::StaticClass());
    system.Field("m_InitialSelection", &EventSystem::m_InitialSelection, managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("m_Selected"));
    if (stored != nullptr)
        system.FieldAttribute(stored);
    system.Field("m_NavigationEnabled", &EventSystem::m_NavigationEnabled, managed::kFieldPrivate);
    if (stored != nullptr)
        system.FieldAttribute(stored);
    system.Field("m_DragStartDistance", &EventSystem::m_DragStartDistance, managed::kFieldPrivate);
    if (stored != nullptr)
        system.FieldAttribute(stored);
    system.Method("Update", &EventSystem::Update)
        .Method("OnApplicationFocus", &EventSystem::OnApplicationFocus)
        .Method("RefreshModules", &EventSystem::RefreshModules)
        .Method("GetCurrentSelection", &EventSystem::GetCurrentSelection)
        .Method("HasFocus", &EventSystem::HasFocus)
        .Method("IsSelecting", &EventSystem::IsSelecting);
}
} // namespace UIEvents

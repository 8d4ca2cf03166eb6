#include "engine/ui/events/EventPayloads.h"

#include <cstdio>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/events/Raycasters.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace eventpayloads_detail
{
std::string FormatVector(float x, float y)
{
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "(%.1f, %.1f)", double(x), double(y));
    return buffer;
}

std::string FormatVector(const QuarnEngine::Vector3& v)
{
    char buffer[96];
    std::snprintf(buffer, sizeof(buffer), "(%.1f, %.1f, %.1f)", double(v.x), double(v.y), double(v.z));
    return buffer;
}

std::string FormatNumber(double v)
{
    char buffer[48];
    std::snprintf(buffer, sizeof(buffer), "%g", v);
    return buffer;
}
} // namespace eventpayloads_detail

namespace UIEvents
{
bool SameObject(const QuarnEngine::Object* a, const QuarnEngine::Object* b)
{
    return QuarnEngine::ObjectIdentity::op_Equality(a, b);
}

bool IsLive(const QuarnEngine::Object* object)
{
    return object != nullptr && QuarnEngine::ObjectIdentity::IsAlive(object);
}

std::string NameOf(const QuarnEngine::Object* object)
{
    if (!IsLive(object))
        return "null";
    static managed::InternalCall<managed::String* (*)(managed::Object*)> call("QuarnEngine.Object::get_name");
    // A name is for messages: a failing lookup gives an empty one rather than a second error.
    try
    {
        managed::Ref<managed::String> name(call(const_cast<QuarnEngine::Object*>(object)));
        return TextOf(name.Get());
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return std::string();
    }
}

std::string TextOf(const managed::String* text)
{
    if (text == nullptr)
        return std::string();
    std::string out(size_t(text->GetLength()) * 3, '\0');
    const int written = managed::ConvertUTF16toUTF8(text->GetChars(), size_t(text->GetLength()), out.data());
    out.resize(written < 0 ? 0 : size_t(written));
    return out;
}

// ---- RaycastResult ----
RaycastResult::RaycastResult() = default;
RaycastResult::~RaycastResult() = default;
RaycastResult::RaycastResult(const RaycastResult& other) = default;
RaycastResult& RaycastResult::operator=(const RaycastResult& other) = default;

bool RaycastResult::IsValid() const
{
    return IsLive(raycaster.Get()) && IsLive(m_GameObject.Get());
}

void RaycastResult::Clear()
{
    m_GameObject = nullptr;
    raycaster = nullptr;
    distance = 0;
    sequence = 0;
    depth = 0;
    sortingLayer = 0;
    sortingOrder = 0;
    worldNormal = QuarnEngine::Vector3(0, 1, 0);
    worldPosition = QuarnEngine::Vector3(0, 0, 0);
    screenPoint = QuarnEngine::Vector2(0, 0);
}

std::string RaycastResult::Describe() const
{
    namespace d = eventpayloads_detail;
    if (!IsValid())
        return std::string();
    std::string out;
    out += "object: " + NameOf(m_GameObject.Get()) + "\n";
    out += "raycaster: " + NameOf(raycaster.Get()) + "\n";
    out += "distance: " + d::FormatNumber(distance) + "\n";
    out += "sequence: " + d::FormatNumber(sequence) + "\n";
    out += "depth: " + std::to_string(depth) + "\n";
    out += "worldNormal: " + d::FormatVector(worldNormal) + "\n";
    out += "worldPosition: " + d::FormatVector(worldPosition) + "\n";
    out += "screenPoint: " + d::FormatVector(screenPoint.x, screenPoint.y) + "\n";
    out += "sortOrderPriority: " + std::to_string(raycaster->GetSortOrderPriority()) + "\n";
    out += "renderOrderPriority: " + std::to_string(raycaster->GetRenderOrderPriority()) + "\n";
    out += "sortingLayer: " + std::to_string(sortingLayer) + "\n";
    out += "sortingOrder: " + std::to_string(sortingOrder);
    return out;
}

// ---- EventDataBase ----
EventDataBase::EventDataBase(EventSystem* system) : m_EventSystem(system) {}

EventDataBase::~EventDataBase() = default;

EventSystem* EventDataBase::GetEventSystem() const
{
    EventSystem* system = static_cast<EventSystem*>(m_EventSystem.Get());
    if (system == nullptr)
        managed::RaiseNullReferenceException("The payload has no event system.");
    return system;
}

managed::Ref<InputModuleBase> EventDataBase::GetActiveModule()
{
    return GetEventSystem()->GetActiveModule();
}

GameObjectRef EventDataBase::GetSelection()
{
    return GetEventSystem()->GetCurrentSelection();
}

void EventDataBase::SetSelection(QuarnEngine::GameObject* object)
{
    GetEventSystem()->Select(object, this);
}

// ---- PointerEventInfo ----
PointerEventInfo::PointerEventInfo(EventSystem* system) : EventDataBase(system) {}
PointerEventInfo::~PointerEventInfo() = default;

void PointerEventInfo::SetPressTarget(QuarnEngine::GameObject* object)
{
    if (SameObject(pressTarget.Get(), object))
        return;
    previousPressTarget = pressTarget;
    pressTarget = object;
}

managed::Ref<QuarnEngine::Camera> PointerEventInfo::HoverCamera() const
{
    if (!IsLive(pointerCurrentRaycast.raycaster.Get()))
        return managed::Ref<QuarnEngine::Camera>();
    return pointerCurrentRaycast.raycaster->GetCamera();
}

managed::Ref<QuarnEngine::Camera> PointerEventInfo::PressCamera() const
{
    if (!IsLive(pointerPressRaycast.raycaster.Get()))
        return managed::Ref<QuarnEngine::Camera>();
    return pointerPressRaycast.raycaster->GetCamera();
}

std::string PointerEventInfo::Describe() const
{
    namespace d = eventpayloads_detail;
    std::string out;
    out += "position: " + d::FormatVector(position.x, position.y) + "\n";
    out += "delta: " + d::FormatVector(delta.x, delta.y) + "\n";
    out += std::string("clickPending: ") + (clickPending ? "true" : "false") + "\n";
    out += "hoverTarget: " + NameOf(hoverTarget.Get()) + "\n";
    out += "pressTarget: " + NameOf(pressTarget.Get()) + "\n";
    out += "previousPressTarget: " + NameOf(previousPressTarget.Get()) + "\n";
    out += "dragTarget: " + NameOf(dragTarget.Get()) + "\n";
    out += std::string("requireDragDistance: ") + (requireDragDistance ? "true" : "false") + "\n";
    out += "-- current hit --\n";
    out += pointerCurrentRaycast.Describe() + "\n";
    out += "-- press hit --\n";
    out += pointerPressRaycast.Describe();
    return out;
}

managed::Class* SerializeFieldClass()
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
}

managed::Ref<managed::Object> FormerName(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(managed::New<QuarnEngine::FormerlySerializedAsAttribute>(text.Get()).Get());
}

void RegisterEventPayloadClasses(managed::Image& image)
{
    const char* ns = "QuarnEngine.EventSystems";
    managed::ClassBuilder<EventDataBase>(image, ns, "EventDataBase")
        .Method("Reset", &EventDataBase::Reset, managed::kMethodPublic | managed::kMethodVirtual)
        .Method("MarkUsed", &EventDataBase::MarkUsed, managed::kMethodPublic | managed::kMethodVirtual)
        .Method("IsUsed", &EventDataBase::IsUsed, managed::kMethodPublic | managed::kMethodVirtual)
        .Method("SetSelection", &EventDataBase::SetSelection);
    managed::ClassBuilder<AxisEventInfo>(image, ns, "AxisEventInfo").Parent(EventDataBase::StaticClass());
    managed::ClassBuilder<PointerEventInfo>(image, ns, "PointerEventInfo")
        .Parent(EventDataBase::StaticClass())
        .Method("SetPressTarget", &PointerEventInfo::SetPressTarget)
        .Method("HasMoved", &PointerEventInfo::HasMoved)
        .Method("HasScrolled", &PointerEventInfo::HasScrolled);
}
} // namespace UIEvents

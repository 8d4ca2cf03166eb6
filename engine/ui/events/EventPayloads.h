#pragma once
// The payloads the UI event system delivers (EventDataBase, AxisEventInfo, PointerEventInfo) and
// RaycastResult, one hit of a raycaster. Payloads are reused by their owners (input modules, the
// event system); receivers borrow them for one delivery. A hit's object and raycaster may be
// destroyed at any time: every consumer tests them with the engine object equality. Main thread
// only.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"

namespace managed
{
class Class;
class Image;
class String;
} // namespace managed
namespace QuarnEngine
{
class Camera;
}

namespace UIEvents
{
class EventSystem;
class InputModuleBase;
class RaycasterBase;

typedef managed::Ref<QuarnEngine::GameObject> GameObjectRef;

enum class NavDirection : int32_t
{
    Left = 0,
    Up = 1,
    Right = 2,
    Down = 3,
    None = 4,
};

enum class PointerButton : int32_t
{
    Left = 0,
    Right = 1,
    Middle = 2,
};

// The engine object equality: a destroyed object equals null.
bool SameObject(const QuarnEngine::Object* a, const QuarnEngine::Object* b);
bool IsLive(const QuarnEngine::Object* object);

struct RaycastResult
{
    // Out of line: the raycaster reference needs the raycaster's class, which this header only
    // declares.
    RaycastResult();
    ~RaycastResult();
    RaycastResult(const RaycastResult& other);
    RaycastResult& operator=(const RaycastResult& other);

    GameObjectRef m_GameObject;
    managed::Ref<RaycasterBase> raycaster;
    float distance = 0;
    float sequence = 0;
    int32_t depth = 0;
    int32_t sortingLayer = 0;
    int32_t sortingOrder = 0;
    QuarnEngine::Vector3 worldPosition = QuarnEngine::Vector3(0, 0, 0);
    QuarnEngine::Vector3 worldNormal = QuarnEngine::Vector3(0, 0, 0);
    QuarnEngine::Vector2 screenPoint = QuarnEngine::Vector2(0, 0);

    const GameObjectRef& GetGameObject() const { return m_GameObject; }
    void SetGameObject(QuarnEngine::GameObject* object) { m_GameObject = object; }
    bool IsValid() const;
    void Clear();
    std::string Describe() const;
};
typedef std::vector<RaycastResult> RaycastResultList;

class EventDataBase : public managed::Object
{
    MANAGED_OBJECT(EventDataBase)
public:
    explicit EventDataBase(EventSystem* system = nullptr);
    ~EventDataBase() override;
    virtual void Reset() { m_Used = false; }
    virtual void MarkUsed() { m_Used = true; }
    virtual bool IsUsed() { return m_Used; }
    managed::Ref<InputModuleBase> GetActiveModule();
    GameObjectRef GetSelection();
    void SetSelection(QuarnEngine::GameObject* object);
    EventSystem* GetEventSystem() const;

    bool m_Used = false;
    // The owning system (the system and its modules drop their payloads when destroyed, which
    // breaks the cycle).
    managed::Ref<managed::Object> m_EventSystem;
};

class AxisEventInfo : public EventDataBase
{
    MANAGED_OBJECT(AxisEventInfo)
public:
    explicit AxisEventInfo(EventSystem* system = nullptr) : EventDataBase(system) {}
    QuarnEngine::Vector2 GetVector() const { return m_Vector; }
    void SetVector(QuarnEngine::Vector2 v) { m_Vector = v; }
    NavDirection GetDirection() const { return m_Direction; }
    void SetDirection(NavDirection d) { m_Direction = d; }

    QuarnEngine::Vector2 m_Vector = QuarnEngine::Vector2(0, 0);
    NavDirection m_Direction = NavDirection::None;
};

class PointerEventInfo : public EventDataBase
{
    MANAGED_OBJECT(PointerEventInfo)
public:
    explicit PointerEventInfo(EventSystem* system = nullptr);
    ~PointerEventInfo() override;

    // Only a change of target moves the old one into previousPressTarget.
    void SetPressTarget(QuarnEngine::GameObject* object);
    bool HasMoved() const { return delta.x * delta.x + delta.y * delta.y > 0; }
    bool HasScrolled() const { return scroll.x * scroll.x + scroll.y * scroll.y > 0; }
    managed::Ref<QuarnEngine::Camera> HoverCamera() const;
    managed::Ref<QuarnEngine::Camera> PressCamera() const;
    std::string Describe() const;

    GameObjectRef hoverTarget;
    GameObjectRef pressTarget;
    GameObjectRef previousPressTarget;
    GameObjectRef rawPressTarget;
    GameObjectRef dragTarget;
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<GameObjectRef> hoverChain;
    bool clickPending = false;
    int32_t pointerId = -1;
    QuarnEngine::Vector2 position = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 delta = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 pressPoint = QuarnEngine::Vector2(0, 0);
    // Obsolete: never written.
    QuarnEngine::Vector3 worldPosition = QuarnEngine::Vector3(0, 0, 0);
    QuarnEngine::Vector3 worldNormal = QuarnEngine::Vector3(0, 0, 0);
    float lastClickTime = 0;
    int32_t clickCount = 0;
    QuarnEngine::Vector2 scroll = QuarnEngine::Vector2(0, 0);
    bool requireDragDistance = true;
    bool isDragging = false;
    PointerButton button = PointerButton::Left;
};

// The name of an engine object for descriptions ("null" when gone).
std::string NameOf(const QuarnEngine::Object* object);
std::string TextOf(const managed::String* text);

// Registration helpers: the engine's serialize-field attribute class (null before the engine
// assembly has it) and a former-name attribute for a renamed stored field.
managed::Class* SerializeFieldClass();
managed::Ref<managed::Object> FormerName(const char* name);

void RegisterEventPayloadClasses(managed::Image& image);
} // namespace UIEvents

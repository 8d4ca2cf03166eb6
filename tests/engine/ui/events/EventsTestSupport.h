#pragma once
// The UI event tests' world: the UI core world with a fixed-size screen, the canvas frame slots
// (fitting, depths), the event classes as scripts, a receiver that records every event, and an
// input provider the test scripts frame by frame.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/ui/events/EventDispatch.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/events/InputModules.h"
#include "engine/ui/events/Raycasters.h"
#include "tests/engine/ui/core/UICoreTestSupport.h"

class Camera;

namespace eventstest
{
const int kScreenWidth = 200;
const int kScreenHeight = 100;

// Every event received, "<object name>:<kind>", in order.
std::vector<std::string>& Events();
std::string EventText();
const char* KindName(UIEvents::EventKind kind);

// Receives all 17 kinds and records them; may mark payloads used, throw, or run a hook.
class Recorder : public UICore::UIComponentBase,
                 public UIEvents::IPointerEnterReceiver,
                 public UIEvents::IPointerExitReceiver,
                 public UIEvents::IPointerDownReceiver,
                 public UIEvents::IPointerUpReceiver,
                 public UIEvents::IPointerClickReceiver,
                 public UIEvents::IDragCandidateReceiver,
                 public UIEvents::IBeginDragReceiver,
                 public UIEvents::IDragReceiver,
                 public UIEvents::IEndDragReceiver,
                 public UIEvents::IDropReceiver,
                 public UIEvents::IScrollReceiver,
                 public UIEvents::ISelectedUpdateReceiver,
                 public UIEvents::ISelectReceiver,
                 public UIEvents::IDeselectReceiver,
                 public UIEvents::IMoveReceiver,
                 public UIEvents::ISubmitReceiver,
                 public UIEvents::ICancelReceiver
{
    MANAGED_OBJECT(Recorder)
public:
    std::string label;
    bool markUsed = false;
    int32_t throwOnKind = -1;
    bool clearDragDistance = false;
    std::function<void(Recorder*, UIEvents::EventKind, UIEvents::EventDataBase*)> hook;
    int32_t lastClickCount = 0;
    UIEvents::NavDirection lastMove = UIEvents::NavDirection::None;

    void Record(UIEvents::EventKind kind, UIEvents::EventDataBase* p);
    void OnPointerEnter(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::PointerEnter, p); }
    void OnPointerExit(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::PointerExit, p); }
    void OnPointerDown(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::PointerDown, p); }
    void OnPointerUp(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::PointerUp, p); }
    void OnPointerClick(UIEvents::PointerEventInfo* p) override;
    void OnDragCandidate(UIEvents::PointerEventInfo* p) override;
    void OnBeginDrag(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::BeginDrag, p); }
    void OnDrag(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::Drag, p); }
    void OnEndDrag(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::EndDrag, p); }
    void OnDrop(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::Drop, p); }
    void OnScroll(UIEvents::PointerEventInfo* p) override { Record(UIEvents::EventKind::Scroll, p); }
    void OnSelectedUpdate(UIEvents::EventDataBase* p) override { Record(UIEvents::EventKind::SelectedUpdate, p); }
    void OnSelect(UIEvents::EventDataBase* p) override { Record(UIEvents::EventKind::Select, p); }
    void OnDeselect(UIEvents::EventDataBase* p) override { Record(UIEvents::EventKind::Deselect, p); }
    void OnMove(UIEvents::AxisEventInfo* p) override;
    void OnSubmit(UIEvents::EventDataBase* p) override { Record(UIEvents::EventKind::Submit, p); }
    void OnCancel(UIEvents::EventDataBase* p) override { Record(UIEvents::EventKind::Cancel, p); }
};

// Receives clicks (and enter and exit) only: no down, no drag, not selectable.
class ClickOnly : public UICore::UIComponentBase,
                  public UIEvents::IPointerClickReceiver,
                  public UIEvents::IPointerEnterReceiver,
                  public UIEvents::IPointerExitReceiver
{
    MANAGED_OBJECT(ClickOnly)
public:
    std::string label;
    void OnPointerClick(UIEvents::PointerEventInfo*) override;
    void OnPointerEnter(UIEvents::PointerEventInfo*) override;
    void OnPointerExit(UIEvents::PointerEventInfo*) override;
};

// Receives down, up and click only (no drag): pressed inside a drag receiver, the press and the
// drag go to two objects. Records them and may run a hook.
class PressOnly : public UICore::UIComponentBase,
                  public UIEvents::IPointerDownReceiver,
                  public UIEvents::IPointerUpReceiver,
                  public UIEvents::IPointerClickReceiver
{
    MANAGED_OBJECT(PressOnly)
public:
    std::string label;
    std::function<void(UIEvents::EventKind)> hook;
    void Heard(UIEvents::EventKind kind);
    void OnPointerDown(UIEvents::PointerEventInfo*) override { Heard(UIEvents::EventKind::PointerDown); }
    void OnPointerUp(UIEvents::PointerEventInfo*) override { Heard(UIEvents::EventKind::PointerUp); }
    void OnPointerClick(UIEvents::PointerEventInfo*) override { Heard(UIEvents::EventKind::PointerClick); }
};

// A module whose answers the test sets; records its calls into Events() as "<label>:<call>".
class TestModule : public UIEvents::InputModuleBase
{
    MANAGED_OBJECT(TestModule)
public:
    std::string label = "m";
    bool supported = true;
    bool wants = false;
    void ProcessFrame() override { Events().push_back(label + ":process"); }
    bool IsSupported() override { return supported; }
    bool WantsActivation() override { return wants && InputModuleBase::WantsActivation(); }
    void Activate() override { Events().push_back(label + ":activate"); }
    void Deactivate() override { Events().push_back(label + ":deactivate"); }
};

// A raycaster with fixed hits, priorities and camera.
class TestRaycaster : public UIEvents::RaycasterBase
{
    MANAGED_OBJECT(TestRaycaster)
public:
    std::vector<QuarnEngine::GameObject*> hits;
    float distance = 0;
    int32_t sortOrder = INT32_MIN;
    managed::Ref<QuarnEngine::Camera> camera;
    void Raycast(UIEvents::PointerEventInfo* pointer, UIEvents::RaycastResultList& results) override;
    managed::Ref<QuarnEngine::Camera> GetCamera() override { return camera; }
    int32_t GetSortOrderPriority() override { return sortOrder; }
};

// The input of one frame, set by the test.
class ScriptedInput : public UIEvents::InputProvider
{
    MANAGED_OBJECT(ScriptedInput)
public:
    bool mousePresent = true;
    bool touchSupported = false;
    QuarnEngine::Vector2 mouse = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 scroll = QuarnEngine::Vector2(0, 0);
    bool down[3] = {false, false, false};
    bool up[3] = {false, false, false};
    bool held[3] = {false, false, false};
    std::vector<QuarnEngine::Touch> touches;
    std::map<std::string, float> axes;
    std::set<std::string> buttonsDown;

    // Clears the one-frame edges (downs, ups, pressed buttons, scroll).
    void NextFrame();
    static QuarnEngine::Touch MakeTouch(int32_t finger, float x, float y, QuarnEngine::TouchPhase phase);

    bool IsMousePresent() override { return mousePresent; }
    bool GetMouseButtonDown(int32_t b) override { return b >= 0 && b < 3 && down[b]; }
    bool GetMouseButtonUp(int32_t b) override { return b >= 0 && b < 3 && up[b]; }
    bool GetMouseButton(int32_t b) override { return b >= 0 && b < 3 && held[b]; }
    QuarnEngine::Vector2 GetMousePosition() override { return mouse; }
    QuarnEngine::Vector2 GetMouseScrollDelta() override { return scroll; }
    bool IsTouchSupported() override { return touchSupported; }
    int32_t GetTouchCount() override { return int32_t(touches.size()); }
    QuarnEngine::Touch GetTouch(int32_t index) override { return touches.at(size_t(index)); }
    float GetAxisRaw(managed::String* axis) override
    {
        auto it = axes.find(UIEvents::TextOf(axis));
        return it == axes.end() ? 0.0f : it->second;
    }
    bool GetButtonDown(managed::String* button) override { return buttonsDown.count(UIEvents::TextOf(button)) != 0; }
};

// The display-relative pointer the screen stand-in answers: none (zero) unless a test sets one.
struct RelativePointer
{
    bool active = false;
    int32_t x = 0, y = 0, display = 0;
};
RelativePointer& Relative();

// Enables or disables a behaviour through its script call.
void SetEnabled(managed::Object* behaviour, bool enabled);

class EventsWorld;
// An active camera object of the depth (destroyed with the world), and its script wrapper.
Camera* MakeCamera(EventsWorld& w, const char* name, float depth);
QuarnEngine::Camera* ManagedCamera(Camera* camera);

// Registers the test classes and the screen's script calls once.
void EnsureEventsStarted();

class EventsWorld
{
public:
    EventsWorld();
    ~EventsWorld();

    // An overlay canvas filling the screen, with a graphic raycaster.
    GameObject* MakeOverlayCanvas(const char* name = "Canvas");
    // A plain graphic of the size, centred at (x, y) in screen pixels, under the parent.
    GameObject* MakeGraphic(const char* name, GameObject* parent, float x, float y, float w, float h);
    template <typename T>
    T* Add(GameObject* go)
    {
        return ui.Add<T>(go);
    }
    Recorder* AddRecorder(GameObject* go, const char* label);
    static QuarnEngine::GameObject* Managed(GameObject* go);
    static UIEvents::EventSystem* SystemOf(GameObject* go);
    // An event-system object with a standalone module fed by a scripted input (made active).
    GameObject* MakeSystem(bool touchModule = false);
    void Frame(double seconds = 0.05) { ui.Frame(seconds); }

    // The test classes and native classes are registered before the UI world starts.
    bool started = (EnsureEventsStarted(), true);
    uicoretest::UIWorld ui;
    UIEvents::EventSystem* system = nullptr;
    UIEvents::PointerModuleBase* module = nullptr;
    ScriptedInput* input = nullptr;
};
} // namespace eventstest

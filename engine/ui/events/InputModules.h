#pragma once
// Input modules turn engine input into UI events. InputProvider is the replaceable reader of the
// engine input; InputModuleBase holds what every module shares (payload reuse, first valid hit,
// move classification, hover enter and exit along the hierarchy); PointerModuleBase tracks one
// payload per pointer (fingers, and the three mouse buttons as ids -1, -2, -3) with the hover and
// drag steps; StandaloneInputModule adds navigation, touches, mouse and scroll, TouchInputModule
// touches or a touch emulated by the left mouse button. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include "engine/scripting/api/Input.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventPayloads.h"

namespace UIEvents
{
class EventSystem;

class InputProvider : public UICore::UIComponentBase
{
    MANAGED_OBJECT(InputProvider)
public:
    virtual std::string GetCompositionString();
    virtual int32_t GetImeCompositionMode();
    virtual void SetImeCompositionMode(int32_t mode);
    virtual QuarnEngine::Vector2 GetCompositionCursorPos();
    virtual void SetCompositionCursorPos(QuarnEngine::Vector2 position);
    virtual bool IsMousePresent();
    virtual bool GetMouseButtonDown(int32_t button);
    virtual bool GetMouseButtonUp(int32_t button);
    virtual bool GetMouseButton(int32_t button);
    virtual QuarnEngine::Vector2 GetMousePosition();
    virtual QuarnEngine::Vector2 GetMouseScrollDelta();
    virtual bool IsTouchSupported();
    virtual int32_t GetTouchCount();
    virtual QuarnEngine::Touch GetTouch(int32_t index);
    virtual float GetAxisRaw(managed::String* axis);
    virtual bool GetButtonDown(managed::String* button);
};

class InputModuleBase : public UICore::UIComponentBase
{
    MANAGED_OBJECT(InputModuleBase)
public:
    virtual void ProcessFrame() = 0;
    virtual AxisEventInfo* GetMovePayload(float x, float y, float deadZone);
    virtual EventDataBase* GetPlainPayload();
    virtual bool IsPointerOverObject(int32_t) { return false; }
    virtual bool WantsActivation();
    virtual void Deactivate() {}
    virtual void Activate() {}
    virtual void UpdateInputState() {}
    virtual bool IsSupported() { return true; }
    virtual std::string Describe();

    InputProvider* GetInput();
    EventSystem* GetOwner() const;
    // Whether this module is still its live owner's active module: a handler may disable the
    // module or the event system inside an event, after which the frame's rest is not sent.
    bool StillProcessing() const;
    // The owner; NullReferenceException without one.
    EventSystem* Owner() const;
    void SetInputOverride(InputProvider* provider);
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static RaycastResult FirstValidHit(const RaycastResultList& hits);
    static NavDirection ClassifyMove(float x, float y, float deadZone = 0.6f);
    static GameObjectRef CommonAncestor(QuarnEngine::GameObject* a, QuarnEngine::GameObject* b);
    void UpdateHover(PointerEventInfo* pointer, QuarnEngine::GameObject* newTarget);

    RaycastResultList m_HitBuffer;
    managed::Ref<AxisEventInfo> m_MovePayload;
    managed::Ref<managed::Object> m_Owner;
    managed::Ref<EventDataBase> m_PlainPayload;
    managed::Ref<InputProvider> m_InputOverride;
    managed::Ref<InputProvider> m_DefaultInput;
};

enum class ButtonFrameChange : int32_t
{
    Pressed = 0,
    Released = 1,
    PressedAndReleased = 2,
    Unchanged = 3,
};

struct ButtonFrame
{
    ButtonFrameChange change = ButtonFrameChange::Pressed;
    managed::Ref<PointerEventInfo> payload;
    bool WentDown() const
    {
        return change == ButtonFrameChange::Pressed || change == ButtonFrameChange::PressedAndReleased;
    }
    bool WentUp() const
    {
        return change == ButtonFrameChange::Released || change == ButtonFrameChange::PressedAndReleased;
    }
};

struct TrackedButton
{
    PointerButton button = PointerButton::Left;
    ButtonFrame frame;
};

struct MouseButtonStates
{
    std::vector<TrackedButton> tracked;
    bool AnyWentDown() const;
    bool AnyWentUp() const;
    TrackedButton& GetButton(PointerButton button);
    void SetButton(PointerButton button, ButtonFrameChange change, PointerEventInfo* payload);
};

class PointerModuleBase : public InputModuleBase
{
    MANAGED_OBJECT(PointerModuleBase)
public:
    MouseButtonStates& PrepareMousePointers() { return PrepareMousePointers(0); }
    virtual MouseButtonStates& PrepareMousePointers(int32_t index);
    virtual void TrackHover(PointerEventInfo* payload);
    virtual void TrackDrag(PointerEventInfo* payload);
    bool IsPointerOverObject(int32_t pointerId) override;
    std::string Describe() override;
    void OnDestroy() override;

    PointerEventInfo* GetPointer(int32_t id, bool create, bool& created);
    PointerEventInfo* GetPointerIfKnown(int32_t id);
    void RemovePointer(PointerEventInfo* payload);
    PointerEventInfo* PrepareTouchPointer(const QuarnEngine::Touch& touch, bool& pressed, bool& released);
    static void CopyPointerState(PointerEventInfo* from, PointerEventInfo* to);
    ButtonFrameChange ButtonFrameState(int32_t button);
    static bool DragStarted(QuarnEngine::Vector2 pressPoint, QuarnEngine::Vector2 point, float distance,
                            bool requireDistance);
    void ClearAllPointers();
    // Ends what a pointer holds before it is forgotten: its press target hears up and its drag
    // target end-drag (no click, no drop).
    void LetGo(PointerEventInfo* p);
    // Hover step after which a stopped module exits again what a late enter added.
    void HoverAndSettle(PointerEventInfo* p, QuarnEngine::GameObject* target);
    void DeselectIfElsewhere(QuarnEngine::GameObject* object, EventDataBase* payload);
    static bool CursorLocked();

    // The shared press and release steps of touches and mouse buttons.
    void PressSteps(PointerEventInfo* p, QuarnEngine::GameObject* o);
    void ReleaseSteps(PointerEventInfo* p, QuarnEngine::GameObject* o);
    static void BeginPress(PointerEventInfo* p);
    void HandleTouchPress(PointerEventInfo* p, bool pressed, bool released);
    // Touches of type 1 (indirect) are skipped; answers whether there were touches.
    bool ProcessTouches();

    std::map<int32_t, managed::Ref<PointerEventInfo>> m_Pointers;
    MouseButtonStates m_MouseButtons;
    // The pointer whose release steps run: its release ends its press and drag itself.
    PointerEventInfo* m_Releasing = nullptr;
};

class StandaloneInputModule : public PointerModuleBase
{
    MANAGED_OBJECT(StandaloneInputModule)
public:
    StandaloneInputModule();
    bool GetForceModuleActive() const { return m_ForceModuleActive; }
    void SetForceModuleActive(bool value) { m_ForceModuleActive = value; }
    float GetMovesPerSecond() const { return m_MovesPerSecond; }
    void SetMovesPerSecond(float value) { m_MovesPerSecond = value; }
    float GetFirstRepeatDelay() const { return m_FirstRepeatDelay; }
    void SetFirstRepeatDelay(float value) { m_FirstRepeatDelay = value; }
    GameObjectRef GetMouseHoverObject() const { return m_MouseHoverObject; }
    std::string GetHorizontalAxisName() const { return TextOf(m_HorizontalAxisName.Get()); }
    void SetHorizontalAxisName(const std::string& name);
    std::string GetVerticalAxisName() const { return TextOf(m_VerticalAxisName.Get()); }
    void SetVerticalAxisName(const std::string& name);
    std::string GetSubmitButtonName() const { return TextOf(m_SubmitButtonName.Get()); }
    void SetSubmitButtonName(const std::string& name);
    std::string GetCancelButtonName() const { return TextOf(m_CancelButtonName.Get()); }
    void SetCancelButtonName(const std::string& name);
    // Obsolete: always 0 (mouse).
    int32_t GetInputMode() const { return 0; }

    void UpdateInputState() override;
    bool IsSupported() override;
    bool WantsActivation() override;
    void Activate() override;
    void Deactivate() override;
    void ProcessFrame() override;

    bool IgnoresInputWithoutFocus();
    bool FocusGateCloses();
    bool SendSelectedUpdate();
    bool SendSubmitCancel();
    QuarnEngine::Vector2 ReadMoveVector();
    bool SendMove();
    void ProcessMouse(int32_t index = 0);
    void HandleMouseButton(ButtonFrame& frame);

    float m_LastMoveTime = 0;
    QuarnEngine::Vector2 m_LastMove = QuarnEngine::Vector2(0, 0);
    int32_t m_MoveRepeatCount = 0;
    QuarnEngine::Vector2 m_PreviousMousePosition = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_MousePosition = QuarnEngine::Vector2(0, 0);
    GameObjectRef m_MouseHoverObject;
    managed::Ref<managed::String> m_HorizontalAxisName;
    managed::Ref<managed::String> m_VerticalAxisName;
    managed::Ref<managed::String> m_SubmitButtonName;
    managed::Ref<managed::String> m_CancelButtonName;
    float m_MovesPerSecond = 10;
    float m_FirstRepeatDelay = 0.5f;
    bool m_ForceModuleActive = false;
};

class TouchInputModule : public PointerModuleBase
{
    MANAGED_OBJECT(TouchInputModule)
public:
    bool GetForceModuleActive() const { return m_ForceModuleActive; }
    void SetForceModuleActive(bool value) { m_ForceModuleActive = value; }

    void UpdateInputState() override;
    bool IsSupported() override;
    bool WantsActivation() override;
    void ProcessFrame() override;
    void Deactivate() override;
    std::string Describe() override;
    bool UsesMouseAsTouch();
    void EmulateTouchWithMouse();

    QuarnEngine::Vector2 m_PreviousMousePosition = QuarnEngine::Vector2(0, 0);
    QuarnEngine::Vector2 m_MousePosition = QuarnEngine::Vector2(0, 0);
    bool m_ForceModuleActive = false;
};

// The engine's unscaled time in seconds.
float UnscaledTime();

void RegisterInputModuleClasses(managed::Image& image);
} // namespace UIEvents

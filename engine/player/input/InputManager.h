#pragma once
// The project-wide manager of the legacy input model: named virtual axes driven by keys,
// mouse buttons, mouse movement and joystick axes; the state of the 570 key codes with
// per-frame down and up edges; mouse position and deltas; the joystick axis table; the
// mouse emulated from touches; and a few text-input and quit flags other modules keep here.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "engine/object/DynamicBitSet.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/KeyNames.h"

class InputManager;

struct InputAxis
{
    enum AxisType
    {
        kKeyOrMouseButton = 0,
        kMouseMovement = 1,
        kJoystickAxis = 2
    };

    InputAxis();
    explicit InputAxis(const char* name);
    virtual ~InputAxis() = default;
    InputAxis(const InputAxis&) = default;
    InputAxis& operator=(const InputAxis&) = default;
    InputAxis(InputAxis&&) = default;
    InputAxis& operator=(InputAxis&&) = default;

    // Advances the axis by one frame of dt seconds from the manager's current input state.
    virtual void Update(const InputManager& input, float dt);

    void SetName(const char* name);
    const core::string& GetName() const { return m_Name; }
    uint32_t GetNameHash() const { return m_NameHash; }

    // Serialized fields, in their order; keys are stored by name (version 3).
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    static const char* GetTypeString() { return "InputAxis"; }
    static const int32_t kSerializedVersion = 3;

    core::string m_Name;
    uint32_t m_NameHash;
    core::string descriptiveName;
    core::string descriptiveNegativeName;
    int32_t m_PositiveKey;
    int32_t m_NegativeKey;
    int32_t m_AltPositiveKey;
    int32_t m_AltNegativeKey;
    int32_t joyNum;
    int32_t type;
    float m_Value;
    float m_RawValue;
    int32_t axis;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
};

// FNV-1a, 32 bits, over the bytes of the text.
uint32_t InputAxisNameHash(const char* text, size_t length);

class InputManager : public GlobalGameManager
{
public:
    static const int32_t kJoystickRows = 12;
    static const int32_t kJoystickColumns = 28;
    static const int32_t kSerializedVersion = 2;

    explicit InputManager(MemLabelId label);
    ~InputManager() override;

    void CheckConsistency() override;
    void Reset() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    // Each visits TransferFields (InputManagerTransfer.cpp).
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    static void RegisterClassImplementation();

    // "m_Axes" after the (empty) global manager base. A type-tree read of data stored with
    // version 1 or lower calls OnReadStoredVersion, which adds the submit and cancel axes.
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void OnReadStoredVersion(int32_t storedVersion);

    // Per-frame operations of the player loop.
    // With dt = the time manager's active delta time (0 without a time manager).
    void ProcessInput();
    void ProcessInputWithDeltaTime(float dt);
    void NewInputFrame();
    void ResetInput();
    bool GetTextFieldInput() const { return m_TextFieldInput; }
    void SetTextFieldInput(bool value) { m_TextFieldInput = value; }

    // Key state. Codes outside 0 ... 569 are refused with an error.
    void SetKeyState(int32_t key, bool pressed);
    bool GetKey(int32_t key) const;
    bool GetKeyDown(int32_t key) const;
    bool GetKeyUp(int32_t key) const;
    bool GetMouseButton(int32_t button) const { return InMouseRange(button) && GetKey(kMouseButtonKeyCode0 + button); }
    bool GetMouseButtonDown(int32_t button) const
    {
        return InMouseRange(button) && GetKeyDown(kMouseButtonKeyCode0 + button);
    }
    bool GetMouseButtonUp(int32_t button) const { return InMouseRange(button) && GetKeyUp(kMouseButtonKeyCode0 + button); }
    bool GetAnyKey() const;
    bool GetAnyKeyDown() const;
    // Held for GetKey and the axes: held, or went down this frame.
    bool IsKeyHeldOrDown(int32_t key) const;
    // The bit tests alone, for callers that checked the code against 1 ... 569 already (the
    // script bindings, whose argument checks come first).
    bool IsKeyHeldOrDownChecked(int32_t key) const
    {
        return m_KeyHeld.Test(uint64_t(key)) || m_KeyDown.Test(uint64_t(key));
    }
    bool GetKeyDownChecked(int32_t key) const { return m_KeyDown.Test(uint64_t(key)); }
    bool GetKeyUpChecked(int32_t key) const { return m_KeyUp.Test(uint64_t(key)); }

    // Axes by name.
    float GetAxis(const char* name) const;
    float GetAxisRaw(const char* name) const;
    bool GetButton(const char* name) const;
    bool GetButtonDown(const char* name) const;
    bool GetButtonUp(const char* name) const;

    // Joystick table; out-of-range rows or columns are ignored on write and read as 0.
    void SetJoystickAxis(int32_t joystick, int32_t axis, float value);
    float GetJoystickAxis(int32_t joystick, int32_t axis) const;

    void MakeDefaultAxes();
    void AddSubmitAndCancelAxes();

    // Mouse emulated from the frame's touches, for display d (see MouseEmulation.h).
    void SimulateMouseWithTouches(int32_t display);

    dynamic_array<InputAxis>& GetAxes() { return m_Axes; }
    const dynamic_array<InputAxis>& GetAxes() const { return m_Axes; }

    float GetMouseDeltaX() const { return m_MouseDelta[0]; }
    float GetMouseDeltaY() const { return m_MouseDelta[1]; }
    float GetScrollDeltaX() const { return m_ScrollDelta[0]; }
    float GetScrollDeltaY() const { return m_ScrollDelta[1]; }
    float GetMousePositionX() const { return m_MousePosition[0]; }
    float GetMousePositionY() const { return m_MousePosition[1]; }
    void SetMouseDelta(float x, float y) { m_MouseDelta[0] = x, m_MouseDelta[1] = y; }
    void SetScrollDelta(float x, float y) { m_ScrollDelta[0] = x, m_ScrollDelta[1] = y; }
    void SetMousePosition(float x, float y) { m_MousePosition[0] = x, m_MousePosition[1] = y; }

    const core::string& GetInputString() const { return m_InputString; }
    const core::string& GetCompositionString() const { return m_CompositionString; }
    void SetCompositionString(const char* text) { m_CompositionString = text; }
    float GetCompositionCursorPosX() const { return m_CompositionCursorPos[0]; }
    float GetCompositionCursorPosY() const { return m_CompositionCursorPos[1]; }
    void SetCompositionCursorPos(float x, float y) { m_CompositionCursorPos[0] = x, m_CompositionCursorPos[1] = y; }
    int32_t GetIMECompositionMode() const { return m_IMECompositionMode; }
    void SetIMECompositionMode(int32_t mode) { m_IMECompositionMode = mode; }
    bool GetIMEIsSelected() const { return m_IMEIsSelected; }

    bool GetEngineStopRequested() const { return m_EngineStopRequested; }
    bool GetQuitRequested() const { return m_QuitRequested; }
    // Application quit: stop the engine and quit. Unload: stop the engine only.
    void RequestQuit() { m_EngineStopRequested = m_QuitRequested = true; }
    void RequestUnload() { m_EngineStopRequested = true; }
    void CancelQuit() { m_EngineStopRequested = m_QuitRequested = false; }

    bool GetSimulateMouseWithTouches() const { return m_SimulateMouseWithTouches; }
    void SetSimulateMouseWithTouches(bool value) { m_SimulateMouseWithTouches = value; }

    // Values the scripting API exposes unchanged on this platform.
    bool GetTouchSupported() const { return true; }
    bool GetMousePresent() const { return false; }
    bool GetBackButtonLeavesApp() const { return false; }
    void SetBackButtonLeavesApp(bool) {}
    void ResetInputAxes() {}

private:
    static bool InMouseRange(int32_t button) { return button >= 0 && button <= 6; }
    static bool InKeyRange(int32_t key) { return key >= 0 && key < kKeyCodeCount; }
    template <class Visit>
    void ForEachAxisNamed(const char* name, Visit visit) const;

    dynamic_array<InputAxis> m_Axes;
    DynamicBitSet m_KeyHeld;
    DynamicBitSet m_KeyDown;
    DynamicBitSet m_KeyUp;
    float m_MouseDelta[2];
    float m_ScrollDelta[2];
    float m_MousePosition[2];
    float m_JoystickAxes[kJoystickRows][kJoystickColumns];
    core::string m_InputString;
    core::string m_CompositionString;
    float m_CompositionCursorPos[2];
    bool m_TextFieldInput;
    int32_t m_IMECompositionMode;
    bool m_IMEIsSelected;
    bool m_EngineStopRequested;
    bool m_QuitRequested;
    bool m_SimulateMouseWithTouches;
};

template <class TransferFunction>
void InputAxis::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(descriptiveName, "descriptiveName");
    transfer.Transfer(descriptiveNegativeName, "descriptiveNegativeName");

    // Keys are held as codes and stored as names; a code outside the table writes "".
    core::string negative(KeyCodeToNameCStr(m_NegativeKey));
    core::string positive(KeyCodeToNameCStr(m_PositiveKey));
    core::string altNegative(KeyCodeToNameCStr(m_AltNegativeKey));
    core::string altPositive(KeyCodeToNameCStr(m_AltPositiveKey));
    transfer.Transfer(negative, "negativeButton");
    transfer.Transfer(positive, "positiveButton");
    transfer.Transfer(altNegative, "altNegativeButton");
    transfer.Transfer(altPositive, "altPositiveButton");
    transfer.Transfer(gravity, "gravity");
    transfer.Transfer(dead, "dead");
    transfer.Transfer(sensitivity, "sensitivity");
    transfer.Transfer(snap, "snap");
    transfer.Transfer(invert, "invert");
    transfer.Align();
    transfer.Transfer(type, "type");
    transfer.Transfer(axis, "axis");
    transfer.Transfer(joyNum, "joyNum");

    if (transfer.IsReading())
    {
        m_NegativeKey = KeyNameToCode(negative);
        m_PositiveKey = KeyNameToCode(positive);
        m_AltNegativeKey = KeyNameToCode(altNegative);
        m_AltPositiveKey = KeyNameToCode(altPositive);
        m_NameHash = InputAxisNameHash(m_Name.c_str(), m_Name.size());
    }
}

template <class TransferFunction>
void InputManager::TransferFields(TransferFunction& transfer)
{
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_Axes, "m_Axes");
    // Only type-tree reads meet older data; the other kinds answer false.
    if (transfer.IsReading() && transfer.IsVersionAtMost(1))
        OnReadStoredVersion(1);
}

// The manager of project-wide slot 1, or null.
inline InputManager* GetInputManagerPtr()
{
    return static_cast<InputManager*>(GetGameManager(kInputManagerSlot));
}
inline InputManager& GetInputManager()
{
    return *GetInputManagerPtr();
}

// Fills the player loop's input steps: update (26), latch the text-field flag (53), end of
// frame (102) and reset when a text field took focus during the frame (105).
void RegisterInputPlayerLoopSlots();

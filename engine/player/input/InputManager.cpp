#include "engine/player/input/InputManager.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/object/ClassTypes.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/input/TimeManager.h"

namespace
{

Object* ProduceInputManager(MemLabelId label, int)
{
    return QUARN_NEW(InputManager, label)(label);
}

// Registered when the runtime initialises, like the other managers' factories.
void RegisterInputManagerClass(void*)
{
    InputManager::RegisterClassImplementation();
}
RegisterRuntimeInitializeAndCleanup s_InputManagerClassRegistration(RegisterInputManagerClass, nullptr);

// Clears every set bit in place (the bit set offers no bulk clear without reallocating).
void ClearAllBits(DynamicBitSet& set)
{
    const uint32_t* words = set.GetWords();
    for (uint64_t w = 0; w < set.GetWordCount(); ++w)
    {
        uint32_t word = words[w];
        while (word != 0)
        {
            uint32_t bit = uint32_t(__builtin_ctz(word));
            set.Clear(w * 32 + bit);
            word &= word - 1;
        }
    }
}

float Abs(float v)
{
    return v < 0.0f ? -v : v;
}

// An axis's rate as the update uses it. Stored data can hold NaN, or an infinity, which times the
// delta of 0 a time scale of 0 gives is NaN; once in a key axis's value it stays there for good.
float BoundRate(float rate)
{
    if (rate != rate)
        return 0.0f;
    return rate < -FLT_MAX ? -FLT_MAX : (rate > FLT_MAX ? FLT_MAX : rate);
}

// A key axis moves toward its key and falls back toward 0: a negative rate would push it the
// other way without bound (the caps hold only the side it moves toward).
float BoundKeyRate(float rate)
{
    return rate > 0.0f ? BoundRate(rate) : 0.0f;
}
} // namespace

uint32_t InputAxisNameHash(const char* text, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
    {
        hash ^= uint8_t(text[i]);
        hash *= 16777619u;
    }
    return hash;
}

// InputAxis ------------------------------------------------------------------------------------

InputAxis::InputAxis()
    : m_Name(kMemInput), m_NameHash(InputAxisNameHash("", 0)), descriptiveName(kMemInput),
      descriptiveNegativeName(kMemInput), m_PositiveKey(0), m_NegativeKey(0), m_AltPositiveKey(0), m_AltNegativeKey(0),
      joyNum(0), type(kKeyOrMouseButton), m_Value(0.0f), m_RawValue(0.0f), axis(0), gravity(0.0f), dead(0.001f),
      sensitivity(0.1f), snap(false), invert(false)
{
}

InputAxis::InputAxis(const char* name) : InputAxis()
{
    SetName(name);
}

void InputAxis::SetName(const char* name)
{
    m_Name = name;
    m_NameHash = InputAxisNameHash(m_Name.c_str(), m_Name.size());
}

void InputAxis::Update(const InputManager& input, float dt)
{
    if (invert)
        m_Value = -m_Value;

    switch (type)
    {
        case kKeyOrMouseButton:
        {
            const float rate = BoundKeyRate(sensitivity);
            const float fall = BoundKeyRate(gravity);
            bool positive = input.IsKeyHeldOrDown(m_PositiveKey) || input.IsKeyHeldOrDown(m_AltPositiveKey);
            bool negative = input.IsKeyHeldOrDown(m_NegativeKey) || input.IsKeyHeldOrDown(m_AltNegativeKey);
            m_RawValue = 0.0f;
            if (positive && negative)
                break;
            if (positive)
            {
                if (snap && m_Value < 0.0f)
                    m_Value = 0.0f;
                else
                {
                    m_Value += dt * rate;
                    if (m_Value < 0.0f)
                        m_Value += dt * fall;
                }
                if (m_Value > 1.0f)
                    m_Value = 1.0f;
                m_RawValue = 1.0f;
            }
            else if (negative)
            {
                if (snap && m_Value > 0.0f)
                    m_Value = 0.0f;
                else
                {
                    m_Value -= dt * rate;
                    if (m_Value > 0.0f)
                        m_Value -= dt * fall;
                }
                if (m_Value < -1.0f)
                    m_Value = -1.0f;
                m_RawValue = -1.0f;
            }
            else if (fall != 0.0f)
            {
                float step = dt * fall;
                if (m_Value > 0.0f)
                    m_Value = m_Value - step > 0.0f ? m_Value - step : 0.0f;
                else if (m_Value < 0.0f)
                    m_Value = m_Value + step < 0.0f ? m_Value + step : 0.0f;
            }
            break;
        }
        case kMouseMovement:
        {
            float source;
            if (axis == 0)
                source = input.GetMouseDeltaX();
            else if (axis == 1)
                source = input.GetMouseDeltaY();
            else if (axis == 3)
                source = input.GetScrollDeltaX();
            else
                source = input.GetScrollDeltaY();
            m_RawValue = source;
            // A large rate times a large movement is past the largest float: an infinity a
            // script's rotation would turn into NaN.
            m_Value = BoundRate(source * BoundRate(sensitivity));
            break;
        }
        case kJoystickAxis:
        {
            float raw = input.GetJoystickAxis(joyNum, axis);
            m_RawValue = raw;
            float d = raw * BoundRate(sensitivity);
            // A dead zone from 1 up leaves only full travel live (the rescale would divide by 0
            // or flip the sign); NaN or a negative one is no dead zone.
            const float deadZone = dead > 0.0f ? dead : 0.0f;
            if (d >= 1.0f)
                m_Value = 1.0f;
            else if (d <= -1.0f)
                m_Value = -1.0f;
            else if (!(Abs(d) >= deadZone) || deadZone >= 1.0f) // NaN reads as at rest
                m_Value = 0.0f;
            else
            {
                float magnitude = (Abs(d) - deadZone) / (1.0f - deadZone);
                m_Value = d < 0.0f ? -magnitude : magnitude;
            }
            break;
        }
        default:
            break;
    }

    if (invert)
    {
        m_Value = -m_Value;
        m_RawValue = -m_RawValue;
    }
}

// InputManager ---------------------------------------------------------------------------------

InputManager::InputManager(MemLabelId label)
    : GlobalGameManager(label), m_Axes(kMemInput), m_KeyHeld(kMemInput), m_KeyDown(kMemInput), m_KeyUp(kMemInput),
      m_MouseDelta{0.0f, 0.0f}, m_ScrollDelta{0.0f, 0.0f}, m_MousePosition{0.0f, 0.0f}, m_JoystickAxes{},
      m_InputString(kMemInput), m_CompositionString(kMemInput), m_CompositionCursorPos{0.0f, 0.0f},
      m_TextFieldInput(false), m_IMECompositionMode(0), m_IMEIsSelected(false), m_EngineStopRequested(false),
      m_QuitRequested(false), m_SimulateMouseWithTouches(true)
{
    MakeDefaultAxes();
    m_KeyHeld.Resize(kKeyCodeCount);
    m_KeyDown.Resize(kKeyCodeCount);
    m_KeyUp.Resize(kKeyCodeCount);
}

InputManager::~InputManager() {}

const Type* InputManager::GetTypeRecord() const
{
    return &TypeStorage::InputManager;
}

const Type* InputManager::GetTypeStatic()
{
    return &TypeStorage::InputManager;
}

void InputManager::RegisterClassImplementation()
{
    ClassImplementation implementation;
    implementation.factory = ProduceInputManager;
    implementation.size = int32_t(sizeof(InputManager));
    SetClassImplementation(TypeStorage::InputManager, implementation);
}

void InputManager::CheckConsistency()
{
    ResetInput();
}

void InputManager::Reset()
{
    m_Axes.clear();
    m_CompositionString.clear();
    MakeDefaultAxes();
}

void InputManager::OnReadStoredVersion(int32_t storedVersion)
{
    if (storedVersion <= 1)
        AddSubmitAndCancelAxes();
}

void InputManager::ProcessInput()
{
    TimeManager* time = GetTimeManagerPtr();
    ProcessInputWithDeltaTime(time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void InputManager::ProcessInputWithDeltaTime(float dt)
{
    for (int32_t column = 0; column < kJoystickColumns; ++column)
    {
        float merged = 0.0f;
        for (int32_t row = 1; row < kJoystickRows; ++row)
            if (Abs(m_JoystickAxes[row][column]) > Abs(merged))
                merged = m_JoystickAxes[row][column];
        m_JoystickAxes[0][column] = merged;
    }

    for (InputAxis& axisEntry : m_Axes)
        axisEntry.Update(*this, dt);
}

void InputManager::NewInputFrame()
{
    ClearAllBits(m_KeyDown);
    ClearAllBits(m_KeyUp);
    m_MouseDelta[0] = m_MouseDelta[1] = 0.0f;
    m_ScrollDelta[0] = m_ScrollDelta[1] = 0.0f;
    m_InputString.clear();
}

void InputManager::ResetInput()
{
    for (InputAxis& axisEntry : m_Axes)
    {
        axisEntry.m_Value = 0.0f;
        axisEntry.m_RawValue = 0.0f;
    }
    ClearAllBits(m_KeyHeld);
    ClearAllBits(m_KeyDown);
    ClearAllBits(m_KeyUp);
    std::memset(m_JoystickAxes, 0, sizeof(m_JoystickAxes));
    m_MouseDelta[0] = m_MouseDelta[1] = 0.0f;
    m_ScrollDelta[0] = m_ScrollDelta[1] = 0.0f;
}

void InputManager::SetKeyState(int32_t key, bool pressed)
{
    // The key sets hold exactly the table's codes; anything else would write past them.
    if (!InKeyRange(key))
    {
        ErrorStringMsg("Key code %d is out of range; key state not changed.", key);
        return;
    }
    bool held = m_KeyHeld.Test(uint64_t(key));
    if (pressed)
    {
        if (!held)
            m_KeyDown.Set(uint64_t(key));
        m_KeyHeld.Set(uint64_t(key));
    }
    else
    {
        if (held)
            m_KeyUp.Set(uint64_t(key));
        m_KeyHeld.Clear(uint64_t(key));
    }
}

bool InputManager::IsKeyHeldOrDown(int32_t key) const
{
    if (key <= 0 || key >= kKeyCodeCount)
        return false;
    return m_KeyHeld.Test(uint64_t(key)) || m_KeyDown.Test(uint64_t(key));
}

bool InputManager::GetKey(int32_t key) const
{
    return IsKeyHeldOrDown(key);
}

bool InputManager::GetKeyDown(int32_t key) const
{
    return key > 0 && key < kKeyCodeCount && m_KeyDown.Test(uint64_t(key));
}

bool InputManager::GetKeyUp(int32_t key) const
{
    return key > 0 && key < kKeyCodeCount && m_KeyUp.Test(uint64_t(key));
}

namespace
{
bool AnyBitSet(const DynamicBitSet& set)
{
    const uint32_t* words = set.GetWords();
    for (uint64_t i = 0; i < set.GetWordCount(); ++i)
        if (words[i] != 0)
            return true;
    return false;
}
} // namespace

bool InputManager::GetAnyKey() const
{
    return AnyBitSet(m_KeyHeld) || AnyBitSet(m_KeyDown);
}

bool InputManager::GetAnyKeyDown() const
{
    return AnyBitSet(m_KeyDown);
}

template <class Visit>
void InputManager::ForEachAxisNamed(const char* name, Visit visit) const
{
    if (name == nullptr)
        return;
    size_t length = std::strlen(name);
    uint32_t hash = InputAxisNameHash(name, length);
    for (const InputAxis& axisEntry : m_Axes)
        if (axisEntry.m_NameHash == hash && axisEntry.m_Name.size() == length &&
            std::memcmp(axisEntry.m_Name.c_str(), name, length) == 0)
            visit(axisEntry);
}

float InputManager::GetAxis(const char* name) const
{
    float result = 0.0f;
    ForEachAxisNamed(name, [&](const InputAxis& a) {
        if (Abs(a.m_Value) > Abs(result))
            result = a.m_Value;
    });
    return result;
}

float InputManager::GetAxisRaw(const char* name) const
{
    float result = 0.0f;
    ForEachAxisNamed(name, [&](const InputAxis& a) {
        float value = a.type == InputAxis::kKeyOrMouseButton ? a.m_RawValue : a.m_Value;
        if (Abs(value) > Abs(result))
            result = value;
    });
    return result;
}

bool InputManager::GetButton(const char* name) const
{
    bool result = false;
    ForEachAxisNamed(name, [&](const InputAxis& a) {
        result = result || IsKeyHeldOrDown(a.m_PositiveKey) || IsKeyHeldOrDown(a.m_NegativeKey) ||
                 IsKeyHeldOrDown(a.m_AltPositiveKey) || IsKeyHeldOrDown(a.m_AltNegativeKey);
    });
    return result;
}

bool InputManager::GetButtonDown(const char* name) const
{
    bool result = false;
    ForEachAxisNamed(name, [&](const InputAxis& a) {
        if (a.type == InputAxis::kKeyOrMouseButton)
            result = result || GetKeyDown(a.m_PositiveKey) || GetKeyDown(a.m_NegativeKey) ||
                     GetKeyDown(a.m_AltPositiveKey) || GetKeyDown(a.m_AltNegativeKey);
    });
    return result;
}

bool InputManager::GetButtonUp(const char* name) const
{
    bool result = false;
    ForEachAxisNamed(name, [&](const InputAxis& a) {
        if (a.type == InputAxis::kKeyOrMouseButton)
            result = result || GetKeyUp(a.m_PositiveKey) || GetKeyUp(a.m_NegativeKey) || GetKeyUp(a.m_AltPositiveKey) ||
                     GetKeyUp(a.m_AltNegativeKey);
    });
    return result;
}

void InputManager::SetJoystickAxis(int32_t joystick, int32_t axisIndex, float value)
{
    if (joystick < 0 || joystick >= kJoystickRows || axisIndex < 0 || axisIndex >= kJoystickColumns)
        return;
    m_JoystickAxes[joystick][axisIndex] = value;
}

float InputManager::GetJoystickAxis(int32_t joystick, int32_t axisIndex) const
{
    if (joystick < 0 || joystick >= kJoystickRows || axisIndex < 0 || axisIndex >= kJoystickColumns)
        return 0.0f;
    return m_JoystickAxes[joystick][axisIndex];
}

namespace
{
struct DefaultAxisRow
{
    const char* name;
    int32_t type;
    const char* positive;
    const char* altPositive;
    const char* negative;
    const char* altNegative;
    float gravity;
    float dead;
    float sensitivity;
    bool snap;
    bool invert;
    int32_t axis;
};

const float kDefaultDead = 0.001f;

const DefaultAxisRow kDefaultAxes[] = {
    {"Horizontal", 0, "right", "d", "left", "a", 3.0f, kDefaultDead, 3.0f, true, false, 0},
    {"Vertical", 0, "up", "w", "down", "s", 3.0f, kDefaultDead, 3.0f, true, false, 0},
    {"Fire1", 0, "left ctrl", "mouse 0", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Fire2", 0, "left alt", "mouse 1", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Fire3", 0, "left shift", "mouse 2", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Jump", 0, "space", "", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Mouse X", 1, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 0},
    {"Mouse Y", 1, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 1},
    {"Mouse ScrollWheel", 1, "", "", "", "", 0.0f, 0.0f, 0.1f, false, false, 2},
    {"Horizontal", 2, "", "", "", "", 0.0f, 0.19f, 1.0f, false, false, 0},
    {"Vertical", 2, "", "", "", "", 0.0f, 0.19f, 1.0f, false, true, 1},
    {"Fire1", 0, "joystick button 0", "", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Fire2", 0, "joystick button 1", "", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Fire3", 0, "joystick button 2", "", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Jump", 0, "joystick button 3", "", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Submit", 0, "return", "joystick button 0", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Submit", 0, "enter", "space", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
    {"Cancel", 0, "escape", "joystick button 1", "", "", 1000.0f, kDefaultDead, 1000.0f, false, false, 0},
};
const size_t kDefaultAxisCount = sizeof(kDefaultAxes) / sizeof(kDefaultAxes[0]);
const size_t kSubmitAndCancelFirst = kDefaultAxisCount - 3;

void AppendDefaultAxes(dynamic_array<InputAxis>& axes, size_t first, size_t end)
{
    for (size_t i = first; i < end; ++i)
    {
        const DefaultAxisRow& row = kDefaultAxes[i];
        InputAxis& a = axes.emplace_back(row.name);
        a.type = row.type;
        a.m_PositiveKey = KeyNameToCode(row.positive);
        a.m_AltPositiveKey = KeyNameToCode(row.altPositive);
        a.m_NegativeKey = KeyNameToCode(row.negative);
        a.m_AltNegativeKey = KeyNameToCode(row.altNegative);
        a.gravity = row.gravity;
        a.dead = row.dead;
        a.sensitivity = row.sensitivity;
        a.snap = row.snap;
        a.invert = row.invert;
        a.axis = row.axis;
    }
}
} // namespace

void InputManager::MakeDefaultAxes()
{
    AppendDefaultAxes(m_Axes, 0, kSubmitAndCancelFirst);
    AddSubmitAndCancelAxes();
}

void InputManager::AddSubmitAndCancelAxes()
{
    AppendDefaultAxes(m_Axes, kSubmitAndCancelFirst, kDefaultAxisCount);
}

// Player loop steps ----------------------------------------------------------------------------

namespace
{
bool s_LatchedTextFieldInput = false;

void UpdateInputStep()
{
    if (!IsWorldPlayingThisFrame())
        return;
    if (InputManager* input = GetInputManagerPtr())
        input->ProcessInput();
}

void LatchInputStateStep()
{
    InputManager* input = GetInputManagerPtr();
    s_LatchedTextFieldInput = input != nullptr && input->GetTextFieldInput();
}

void InputEndFrameStep()
{
    if (InputManager* input = GetInputManagerPtr())
        input->NewInputFrame();
}

void InputResetIfChangedStep()
{
    InputManager* input = GetInputManagerPtr();
    if (input != nullptr && input->GetTextFieldInput() && !s_LatchedTextFieldInput)
        input->ResetInput();
}
} // namespace

void RegisterInputPlayerLoopSlots()
{
    PlayerLoopCallbacks[kUpdateInput] = UpdateInputStep;
    PlayerLoopCallbacks[kLatchInputState] = LatchInputStateStep;
    PlayerLoopCallbacks[kInputEndFrame] = InputEndFrameStep;
    PlayerLoopCallbacks[kInputResetIfChanged] = InputResetIfChangedStep;
}

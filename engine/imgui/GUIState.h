#pragma once
// The native immediate-mode GUI state: one DisplayGUIState per display (keyboard focus, the
// GUI colours and flags, tooltips, the clip stack, the current event, the scale), the shared
// control record (id counter, hot control), the display stack that picks the current state,
// the event-type filters and the hot-control change. Main thread only.
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "engine/imgui/GUIClipStack.h"
#include "engine/player/input/GUIEvent.h"

class UTF16String;
struct ControlIdList;

const int32_t kGUIDisplayCount = 8;
const int32_t kGUIDisplayStackSize = 128;

struct SharedControlState
{
    int32_t nextControlId = 1;
    int32_t hotControl = 0;
};

struct DisplayGUIState
{
    int32_t keyboardControl = 0;
    ColorRGBAf color = ColorRGBAf(1, 1, 1, 1);
    ColorRGBAf backgroundColor = ColorRGBAf(1, 1, 1, 1);
    ColorRGBAf contentColor = ColorRGBAf(1, 1, 1, 1);
    int32_t enabled = 1;
    int32_t changed = 0;
    int32_t depth = 0;
    UTF16String* mouseTooltip = nullptr;
    UTF16String* keyboardTooltip = nullptr;
    ControlIdList* controlIdList = nullptr;
    GUIClipStack clip;
    int32_t mouseInsideClip = 0;
    int32_t mouseUsed = 0;
    SharedControlState* shared = nullptr;
    GUIEventRecord* currentEvent = nullptr;
    uint8_t ownsCurrentEvent = 0;
    int32_t displayIndex = 0;
    int32_t guiDepth = 0;
    float pixelsPerPoint = 1.0f;
};

// Creates the eight states (each with its own owned event) and the shared record / destroys
// them. Done by the GUI module's registration; tests call them around each case.
void CreateGUIStates();
void DestroyGUIStates();
bool GUIStatesExist();

// The state of the display on top of the display stack (display 0 when the stack is empty).
DisplayGUIState& GetCurrentGUIState();
// The state of a display; the index must be 0-7.
DisplayGUIState& GetGUIState(int32_t display);
int32_t GetCurrentDisplay();
SharedControlState& GetSharedControlState();
inline bool IsValidGUIDisplay(int32_t display)
{
    return display >= 0 && display < kGUIDisplayCount;
}
// Push logs an error and returns false when the stack is full or the display is out of range;
// pop of an empty stack does nothing.
bool PushGUIDisplay(int32_t display);
void PopGUIDisplay();
int32_t GetGUIDisplayStackDepth();

int32_t FilterEventType(const DisplayGUIState& state, const GUIEventRecord& event);
int32_t GetEventTypeForControl(const DisplayGUIState& state, const GUIEventRecord& event, int32_t controlId);

// Tells the managed side (TakeCapture for an id, RemoveCapture for 0), then stores the id.
void SetHotControl(DisplayGUIState& state, int32_t controlId);
// The state stops owning (and frees) its previous event when the record changes.
void SetCurrentEvent(DisplayGUIState& state, GUIEventRecord* event);

void BeginBehaviourGUI(DisplayGUIState& state, ControlIdList* list);
void EndBehaviourGUI(DisplayGUIState& state);
// Replaces the tooltip with a copy of `count` units (null or 0 clears nothing: an empty copy).
void SetMouseTooltip(DisplayGUIState& state, const uint16_t* text, int32_t count);
void SetKeyboardTooltip(DisplayGUIState& state, const uint16_t* text, int32_t count);

#include "engine/imgui/GUIState.h"

#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/UTF16String.h"
#include "engine/imgui/ControlIdList.h"
#include "engine/imgui/IMGUIManagedHooks.h"

namespace guistate_detail
{
DisplayGUIState* g_States[kGUIDisplayCount] = {};
SharedControlState* g_Shared = nullptr;
int32_t g_DisplayStack[kGUIDisplayStackSize];
int32_t g_DisplayTop = -1;
IMGUIManagedHooks g_ManagedHooks;

void FreeTooltip(UTF16String*& tooltip)
{
    if (tooltip != nullptr)
        QUARN_DELETE(tooltip, kMemUTF16String);
    tooltip = nullptr;
}

void ReplaceTooltip(UTF16String*& tooltip, const uint16_t* text, int32_t count)
{
    FreeTooltip(tooltip);
    tooltip = QUARN_NEW(UTF16String, kMemUTF16String)(text, count > 0 && text != nullptr ? count : 0);
}

// States made before the module registered (a test, a GUI call outside a pass) still work.
void EnsureStates()
{
    if (g_Shared == nullptr)
        CreateGUIStates();
}
} // namespace guistate_detail

IMGUIManagedHooks& GetIMGUIManagedHooks()
{
    return guistate_detail::g_ManagedHooks;
}

void CreateGUIStates()
{
    namespace d = guistate_detail;
    if (d::g_Shared != nullptr)
        return;
    d::g_Shared = QUARN_NEW(SharedControlState, kMemEditorGui)();
    for (int32_t i = 0; i < kGUIDisplayCount; ++i)
    {
        DisplayGUIState* s = QUARN_NEW(DisplayGUIState, kMemEditorGui)();
        s->shared = d::g_Shared;
        s->displayIndex = i;
        s->currentEvent = QUARN_NEW(GUIEventRecord, kMemEditorGui)(i);
        s->ownsCurrentEvent = 1;
        d::g_States[i] = s;
    }
    d::g_DisplayTop = -1;
}

void DestroyGUIStates()
{
    namespace d = guistate_detail;
    if (d::g_Shared == nullptr)
        return;
    for (int32_t i = 0; i < kGUIDisplayCount; ++i)
    {
        DisplayGUIState* s = d::g_States[i];
        if (s->ownsCurrentEvent && s->currentEvent != nullptr)
            QUARN_DELETE(s->currentEvent, kMemEditorGui);
        d::FreeTooltip(s->mouseTooltip);
        d::FreeTooltip(s->keyboardTooltip);
        QUARN_DELETE(s, kMemEditorGui);
        d::g_States[i] = nullptr;
    }
    QUARN_DELETE(d::g_Shared, kMemEditorGui);
    d::g_Shared = nullptr;
    d::g_DisplayTop = -1;
}

bool GUIStatesExist()
{
    return guistate_detail::g_Shared != nullptr;
}

DisplayGUIState& GetGUIState(int32_t display)
{
    namespace d = guistate_detail;
    d::EnsureStates();
    return *d::g_States[IsValidGUIDisplay(display) ? display : 0];
}

int32_t GetCurrentDisplay()
{
    namespace d = guistate_detail;
    return d::g_DisplayTop < 0 ? 0 : d::g_DisplayStack[d::g_DisplayTop];
}

DisplayGUIState& GetCurrentGUIState()
{
    return GetGUIState(GetCurrentDisplay());
}

SharedControlState& GetSharedControlState()
{
    guistate_detail::EnsureStates();
    return *guistate_detail::g_Shared;
}

bool PushGUIDisplay(int32_t display)
{
    namespace d = guistate_detail;
    // A full stack (a 129th nested dispatch) or a display outside 0-7 would index past the
    // arrays: refused with an error.
    if (d::g_DisplayTop + 1 >= kGUIDisplayStackSize || !IsValidGUIDisplay(display))
    {
        ErrorString("GUI display stack overflow or invalid display index; event not dispatched");
        return false;
    }
    d::g_DisplayStack[++d::g_DisplayTop] = display;
    return true;
}

void PopGUIDisplay()
{
    namespace d = guistate_detail;
    if (d::g_DisplayTop >= 0)
        --d::g_DisplayTop;
}

int32_t GetGUIDisplayStackDepth()
{
    return guistate_detail::g_DisplayTop + 1;
}

int32_t FilterEventType(const DisplayGUIState& state, const GUIEventRecord& event)
{
    const int32_t type = event.type;
    if (!state.enabled)
        return type == 7 || type == 8 || type == 12 ? type : 11;
    if (state.mouseInsideClip)
        return type;
    if (type == 0 || type == 1 || type == 9 || type == 10 || type == 16)
        return 11;
    return type;
}

int32_t GetEventTypeForControl(const DisplayGUIState& state, const GUIEventRecord& event, int32_t controlId)
{
    const int32_t hot = state.shared != nullptr ? state.shared->hotControl : 0;
    if (hot == 0)
        return FilterEventType(state, event);
    const int32_t type = event.type;
    if (type >= 22)
        return type;
    switch (type)
    {
    case 0:
    case 1:
    case 2:
    case 3:
    case 20:
    case 21:
        if (!state.enabled)
            return 11;
        if (state.mouseInsideClip)
            return type;
        return controlId == hot ? type : 11;
    case 4:
    case 5:
    case 6:
        if (!state.enabled)
            return 11;
        if (state.mouseInsideClip)
            return type;
        return controlId == hot || controlId == state.keyboardControl ? type : 11;
    default:
        return type;
    }
}

void SetHotControl(DisplayGUIState& state, int32_t controlId)
{
    const IMGUIManagedHooks& hooks = guistate_detail::g_ManagedHooks;
    if (controlId != 0)
    {
        if (hooks.takeCapture != nullptr)
            hooks.takeCapture();
    }
    else if (hooks.removeCapture != nullptr)
        hooks.removeCapture();
    if (state.shared != nullptr)
        state.shared->hotControl = controlId;
}

void SetCurrentEvent(DisplayGUIState& state, GUIEventRecord* event)
{
    if (event != state.currentEvent)
    {
        if (state.ownsCurrentEvent && state.currentEvent != nullptr)
            QUARN_DELETE(state.currentEvent, kMemEditorGui);
        state.currentEvent = event;
    }
    state.ownsCurrentEvent = 0;
}

void BeginBehaviourGUI(DisplayGUIState& state, ControlIdList* list)
{
    state.controlIdList = list;
    state.color = state.backgroundColor = state.contentColor = ColorRGBAf(1, 1, 1, 1);
    state.enabled = 1;
    state.changed = 0;
    state.depth = 1;
    if (list != nullptr)
        list->Reset();
    ++state.guiDepth;
}

void EndBehaviourGUI(DisplayGUIState& state)
{
    guistate_detail::FreeTooltip(state.mouseTooltip);
    guistate_detail::FreeTooltip(state.keyboardTooltip);
    state.controlIdList = nullptr;
    --state.guiDepth;
}

void SetMouseTooltip(DisplayGUIState& state, const uint16_t* text, int32_t count)
{
    guistate_detail::ReplaceTooltip(state.mouseTooltip, text, count);
}

void SetKeyboardTooltip(DisplayGUIState& state, const uint16_t* text, int32_t count)
{
    guistate_detail::ReplaceTooltip(state.keyboardTooltip, text, count);
}

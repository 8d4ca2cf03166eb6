#pragma once
// Control ids of one behaviour's GUI code: the ids handed out in call order (so the same hints
// in the same order give the same ids in every pass) and the keyboard-focus scan that Tab and
// Shift-Tab use across the behaviours of a display.
#include <cstdint>
#include <vector>
#include "engine/core/math/Rectf.h"

struct DisplayGUIState;

struct ControlIdEntry
{
    int32_t hint;
    int32_t id;
    uint8_t focusable;
    Rectf rect;
};

struct ControlIdList
{
    int32_t scanState = 1;
    int32_t firstFocusable = -1;
    int32_t lastFocusable = -1;
    int32_t previousFocusable = -1;
    int32_t nextFocusable = -1;
    uint8_t hasFocus = 0;
    std::vector<ControlIdEntry> entries;
    int32_t cursor = 0;

    // Start of a GUI call: cursor and focus bookkeeping back to their start values.
    void Reset();
};

// 1 and everything above 2 take keyboard focus.
inline bool IsFocusable(int32_t focusType)
{
    return focusType == 1 || focusType > 2;
}

// The control's id in the state's running GUI call; with `rect` the rectangle is recorded for
// focusable controls outside layout and used events.
int32_t GetControlID(DisplayGUIState& state, int32_t hint, int32_t focusType, const Rectf* rect = nullptr);
// The next (or previous) focusable id across the lists in dispatch order; 0 when none.
int32_t NextKeyboardControl(ControlIdList* const* lists, int32_t count, bool forward);

// The native button's hint.
const int32_t kButtonControlHint = 2001146706;

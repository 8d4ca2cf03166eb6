#include "engine/imgui/ControlIdList.h"

#include "engine/imgui/GUIState.h"

void ControlIdList::Reset()
{
    cursor = 0;
    firstFocusable = lastFocusable = previousFocusable = nextFocusable = -1;
    hasFocus = 0;
    scanState = 1;
}

int32_t GetControlID(DisplayGUIState& state, int32_t hint, int32_t focusType, const Rectf* rect)
{
    SharedControlState& shared = state.shared != nullptr ? *state.shared : GetSharedControlState();
    ControlIdList* list = state.controlIdList;
    if (list == nullptr)
        return shared.nextControlId++;
    const int32_t type = state.currentEvent != nullptr ? state.currentEvent->type : 11;
    if (type == 12)
        return -1;
    const bool focusable = IsFocusable(focusType);
    int32_t id = 0;
    const int32_t count = int32_t(list->entries.size());
    for (int32_t i = list->cursor; i < count; ++i)
    {
        if (list->entries[i].hint != hint)
            continue;
        list->cursor = i + 1;
        id = list->entries[i].id;
        break;
    }
    if (id == 0)
    {
        id = shared.nextControlId++;
        if (list->entries.size() == list->entries.capacity())
            list->entries.reserve(list->entries.capacity() * 2 > 0 ? list->entries.capacity() * 2 : 1);
        list->entries.push_back(ControlIdEntry{hint, id, uint8_t(focusable ? 1 : 0), Rectf(-1, -1, -1, -1)});
        list->cursor = int32_t(list->entries.size());
    }
    if (type == 4 && state.enabled == 1 && focusable)
    {
        if (list->scanState == 2)
        {
            list->nextFocusable = id;
            list->scanState = 3;
        }
        else if (list->scanState == 1)
        {
            if (list->firstFocusable == -1)
                list->firstFocusable = id;
            if (id == state.keyboardControl)
            {
                list->scanState = 2;
                list->hasFocus = 1;
            }
            else
                list->previousFocusable = id;
        }
        list->lastFocusable = id;
    }
    if (rect != nullptr && type != 8 && type != 12 && focusable && list->cursor > 0)
        list->entries[size_t(list->cursor - 1)].rect = *rect;
    return id;
}

int32_t NextKeyboardControl(ControlIdList* const* lists, int32_t n, bool forward)
{
    if (n <= 0)
        return 0;
    int32_t f = -1;
    for (int32_t i = 0; i < n; ++i)
        if (lists[i] != nullptr && lists[i]->hasFocus)
        {
            f = i;
            break;
        }
    if (forward)
    {
        if (f >= 0 && lists[f]->nextFocusable != -1)
            return lists[f]->nextFocusable;
        const int32_t start = f >= 0 ? (f + 1) % n : 0;
        for (int32_t step = 0; step < n; ++step)
        {
            const ControlIdList* l = lists[(start + step) % n];
            if (l != nullptr && l->firstFocusable != -1)
                return l->firstFocusable;
        }
        return 0;
    }
    if (f >= 0 && lists[f]->previousFocusable != -1)
        return lists[f]->previousFocusable;
    if (f >= 0)
    {
        // i-1, i-2, ... wrapping, ending with i itself.
        for (int32_t step = 1; step <= n; ++step)
        {
            const ControlIdList* l = lists[((f - step) % n + n) % n];
            if (l != nullptr && l->lastFocusable != -1)
                return l->lastFocusable;
        }
        return 0;
    }
    for (int32_t i = n - 1; i >= 0; --i)
        if (lists[i] != nullptr && lists[i]->lastFocusable != -1)
            return lists[i]->lastFocusable;
    return 0;
}

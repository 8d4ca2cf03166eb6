#pragma once
// One GUI event as the input manager fills it and the GUI event queue stores it. The command
// name is owned: copies duplicate it.
#include <cstdint>

struct GUIEvent
{
    enum
    {
        kIgnore = 11
    };

    int32_t type = kIgnore;
    float mousePosition[2] = {0.0f, 0.0f};
    float delta[2] = {0.0f, 0.0f};
    int32_t button = 0;
    int32_t modifiers = 0;
    float pressure = 0.0f;
    int32_t clickCount = 0;
    uint16_t character = 0;
    uint16_t keyCode = 0;
    int32_t displayIndex = 0;
    char* commandString = nullptr;
    uint64_t extra = 0;

    GUIEvent() {}
    explicit GUIEvent(int32_t display) : displayIndex(display) {}
    GUIEvent(const GUIEvent& other);
    GUIEvent& operator=(const GUIEvent& other);
    ~GUIEvent();

    // Replaces the command name with a copy of `name` (null clears it).
    void SetCommandString(const char* name);
};

#pragma once
// What the input field reads of the immediate-mode GUI: the queue of key events and the system
// clipboard. That GUI is a later module; until it fills these hooks the queue is empty and the
// clipboard holds nothing (writes are dropped). Tests fill them. Main thread only.
#include <cstdint>
#include <string>

namespace UICore
{
// One queued input event, as the field reads it.
struct InputKeyEvent
{
    // 4 key down; 13 a command being validated; 14 a command being executed.
    int32_t rawType = 0;
    int32_t type = 0;
    int32_t keyCode = 0;
    char16_t character = 0;
    // Bits: 1 shift, 2 control, 4 alt, 8 command.
    int32_t modifiers = 0;
    std::u16string commandName;
};

struct InputFieldServices
{
    // Moves the next queued event into `out`; false when the queue is empty.
    bool (*popEvent)(InputKeyEvent& out) = nullptr;
    std::u16string (*getClipboard)() = nullptr;
    void (*setClipboard)(const std::u16string& text) = nullptr;
    // The platform code (Application.platform); null: this platform's code, 8.
    int32_t (*platformCode)() = nullptr;
    // The operating-system family; null: 0.
    int32_t (*operatingSystemFamily)() = nullptr;
};
InputFieldServices& GetInputFieldServices();

// The service calls with their absent answers.
struct InputFieldService
{
    static bool PopEvent(InputKeyEvent& out);
    static std::u16string GetClipboard();
    static void SetClipboard(const std::u16string& text);
    static int32_t PlatformCode();
    static int32_t OperatingSystemFamily();
};
} // namespace UICore

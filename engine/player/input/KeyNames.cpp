#include "engine/player/input/KeyNames.h"

#include <cstdio>
#include <cstring>

namespace
{
// Longest name: "joystick 11 button 19" (21 characters).
const size_t kKeyNameCapacity = 24;

struct KeyNameTable
{
    char names[kKeyCodeCount][kKeyNameCapacity];
    // Codes with a non-empty name, sorted by name, for the name-to-code lookup.
    int16_t byName[kKeyCodeCount];
    int32_t byNameCount;

    KeyNameTable();
};

void SetName(char (&slot)[kKeyNameCapacity], const char* name)
{
    std::snprintf(slot, kKeyNameCapacity, "%s", name);
}

KeyNameTable::KeyNameTable() : names{}, byName{}, byNameCount(0)
{
    static const struct
    {
        int16_t code;
        const char* name;
    } kFixed[] = {
        {8, "backspace"},      {9, "tab"},          {12, "clear"},         {13, "return"},
        {19, "pause"},         {27, "escape"},      {32, "space"},         {127, "delete"},
        {266, "[.]"},          {267, "[/]"},        {268, "[*]"},          {269, "[-]"},
        {270, "[+]"},          {271, "enter"},      {272, "equals"},       {273, "up"},
        {274, "down"},         {275, "right"},      {276, "left"},         {277, "insert"},
        {278, "home"},         {279, "end"},        {280, "page up"},      {281, "page down"},
        {300, "numlock"},      {301, "caps lock"},  {302, "scroll lock"},  {303, "right shift"},
        {304, "left shift"},   {305, "right ctrl"}, {306, "left ctrl"},    {307, "right alt"},
        {308, "left alt"},     {309, "right cmd"},  {310, "left cmd"},     {311, "left super"},
        {312, "right super"},  {313, "alt gr"},     {314, "compose"},      {315, "help"},
        {316, "print screen"}, {317, "sys req"},    {318, "break"},        {319, "menu"},
        {320, "power"},        {321, "euro"},       {322, "undo"},
    };
    for (const auto& entry : kFixed)
        SetName(names[entry.code], entry.name);

    for (int code = 33; code <= 64; ++code)
        if (code != 37)
            names[code][0] = char(code);
    for (int code = 91; code <= 122; ++code)
        names[code][0] = char(code);
    for (int i = 0; i <= 95; ++i)
        std::snprintf(names[160 + i], kKeyNameCapacity, "world %d", i);
    for (int i = 0; i <= 9; ++i)
        std::snprintf(names[256 + i], kKeyNameCapacity, "[%d]", i);
    for (int i = 1; i <= 15; ++i)
        std::snprintf(names[281 + i], kKeyNameCapacity, "f%d", i);
    for (int i = 0; i <= 6; ++i)
        std::snprintf(names[323 + i], kKeyNameCapacity, "mouse %d", i);
    for (int i = 0; i <= 19; ++i)
        std::snprintf(names[330 + i], kKeyNameCapacity, "joystick button %d", i);
    for (int joystick = 1; joystick <= 11; ++joystick)
        for (int button = 0; button <= 19; ++button)
            std::snprintf(names[350 + 20 * (joystick - 1) + button], kKeyNameCapacity, "joystick %d button %d",
                          joystick, button);

    // Insertion sort by name; on equal names the later code wins, as in a map filled in
    // code order (no non-empty name repeats, so this only keeps the rule explicit).
    for (int code = 0; code < kKeyCodeCount; ++code)
    {
        if (names[code][0] == 0)
            continue;
        int32_t pos = byNameCount;
        while (pos > 0 && std::strcmp(names[byName[pos - 1]], names[code]) > 0)
            --pos;
        if (pos > 0 && std::strcmp(names[byName[pos - 1]], names[code]) == 0)
        {
            byName[pos - 1] = int16_t(code);
            continue;
        }
        std::memmove(&byName[pos + 1], &byName[pos], sizeof(byName[0]) * size_t(byNameCount - pos));
        byName[pos] = int16_t(code);
        ++byNameCount;
    }
}

const KeyNameTable& GetKeyNameTable()
{
    static const KeyNameTable table;
    return table;
}

// Built during static initialisation so that the first lookup on the main thread finds it.
const KeyNameTable& s_KeyNameTableAtStart = GetKeyNameTable();
} // namespace

int32_t KeyNameToCode(const char* name)
{
    if (name == nullptr || name[0] == 0)
        return 0;
    const KeyNameTable& table = GetKeyNameTable();
    int32_t low = 0;
    int32_t high = table.byNameCount;
    while (low < high)
    {
        int32_t mid = (low + high) / 2;
        int cmp = std::strcmp(table.names[table.byName[mid]], name);
        if (cmp == 0)
            return table.byName[mid];
        if (cmp < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return 0;
}

const char* KeyCodeToNameCStr(int32_t code)
{
    if (code < 0 || code >= kKeyCodeCount)
        return "";
    return GetKeyNameTable().names[code];
}

core::string KeyCodeToName(int32_t code)
{
    return core::string(KeyCodeToNameCStr(code));
}

core::string JoystickButtonName(int32_t joystick, int32_t button)
{
    char buffer[100];
    if (joystick != 0)
        std::snprintf(buffer, sizeof(buffer), "joystick %d button %d", joystick, button);
    else
        std::snprintf(buffer, sizeof(buffer), "joystick button %d", button);
    return core::string(buffer);
}

int32_t JoystickButtonToKeyCode(int32_t joystick, int32_t button)
{
    return KeyNameToCode(JoystickButtonName(joystick, button));
}

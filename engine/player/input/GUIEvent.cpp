#include "engine/player/input/GUIEvent.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

namespace
{
char* DuplicateName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    size_t length = std::strlen(name);
    char* copy = static_cast<char*>(QUARN_MALLOC(kMemString, length + 1));
    std::memcpy(copy, name, length + 1);
    return copy;
}
} // namespace

GUIEvent::GUIEvent(int32_t display)
    : type(kIgnore), button(0), modifiers(0), pressure(0.0f), clickCount(0), character(0), keyCode(0),
      displayIndex(display), commandName(nullptr), extra(0)
{
}

GUIEvent::GUIEvent(const GUIEvent& other)
    : type(other.type), mousePosition(other.mousePosition), delta(other.delta), button(other.button),
      modifiers(other.modifiers), pressure(other.pressure), clickCount(other.clickCount), character(other.character),
      keyCode(other.keyCode), displayIndex(other.displayIndex), commandName(DuplicateName(other.commandName)),
      extra(other.extra)
{
}

GUIEvent& GUIEvent::operator=(const GUIEvent& other)
{
    if (this == &other)
        return *this;
    char* name = DuplicateName(other.commandName);
    if (commandName != nullptr)
        QUARN_FREE(kMemString, commandName);
    type = other.type;
    mousePosition = other.mousePosition;
    delta = other.delta;
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    displayIndex = other.displayIndex;
    commandName = name;
    extra = other.extra;
    return *this;
}

GUIEvent::~GUIEvent()
{
    if (commandName != nullptr)
        QUARN_FREE(kMemString, commandName);
}

void GUIEvent::SetCommandName(const char* name)
{
    char* copy = DuplicateName(name);
    if (commandName != nullptr)
        QUARN_FREE(kMemString, commandName);
    commandName = copy;
}

void GUIEvent::Init(int32_t display)
{
    *this = GUIEvent(display);
}

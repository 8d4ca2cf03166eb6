#include "engine/player/services/GUIEvent.h"

#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

namespace
{
char* DuplicateCommand(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(QUARN_MALLOC(kMemString, length + 1));
    std::memcpy(copy, name, length + 1);
    return copy;
}

void ReleaseCommand(char*& name)
{
    if (name != nullptr)
        QUARN_FREE(kMemString, name);
    name = nullptr;
}
} // namespace

GUIEvent::GUIEvent(const GUIEvent& other)
    : type(other.type), mousePosition{other.mousePosition[0], other.mousePosition[1]},
      delta{other.delta[0], other.delta[1]}, button(other.button), modifiers(other.modifiers),
      pressure(other.pressure), clickCount(other.clickCount), character(other.character), keyCode(other.keyCode),
      displayIndex(other.displayIndex), commandString(DuplicateCommand(other.commandString)), extra(other.extra)
{
}

GUIEvent& GUIEvent::operator=(const GUIEvent& other)
{
    if (this == &other)
        return *this;
    char* command = DuplicateCommand(other.commandString);
    ReleaseCommand(commandString);
    type = other.type;
    mousePosition[0] = other.mousePosition[0];
    mousePosition[1] = other.mousePosition[1];
    delta[0] = other.delta[0];
    delta[1] = other.delta[1];
    button = other.button;
    modifiers = other.modifiers;
    pressure = other.pressure;
    clickCount = other.clickCount;
    character = other.character;
    keyCode = other.keyCode;
    displayIndex = other.displayIndex;
    commandString = command;
    extra = other.extra;
    return *this;
}

GUIEvent::~GUIEvent()
{
    ReleaseCommand(commandString);
}

void GUIEvent::SetCommandString(const char* name)
{
    char* command = DuplicateCommand(name);
    ReleaseCommand(commandString);
    commandString = command;
}

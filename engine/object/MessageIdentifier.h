#pragma once
// A declared message: name, options, parameter type and, once start-up numbered the
// messages, its id. Declared as static objects; construction appends to the message list.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Type;

enum MessageOptions
{
    MessageOptionNone = 0,
    MessageOptionSendToScripts = 1,
    MessageOptionOnlyEnabled = 4,
    MessageOptionTrackedInMask = 8,
};

class MessageIdentifier;
typedef dynamic_array<MessageIdentifier*> MessageList;

class MessageIdentifier
{
public:
    // Appends itself to the process message list.
    MessageIdentifier(const char* name, int options = MessageOptionNone, const Type* parameterType = nullptr,
                      const char* scriptParameterTypeName = nullptr);
    // Appends itself to `list` instead (null: to no list).
    MessageIdentifier(const char* name, int options, const Type* parameterType, const char* scriptParameterTypeName,
                      MessageList* list);
    MessageIdentifier(const MessageIdentifier&) = delete;
    MessageIdentifier& operator=(const MessageIdentifier&) = delete;

    const char* messageName;
    const char* scriptParameterTypeName;
    int32_t messageID;
    const Type* parameterType;
    int32_t options;
};

MessageList& GetMessageList();
int GetTrackedMessageCount();
// Numbers `list` in place (tracked first, then by name) and answers the tracked count;
// logs conflicting declarations. The process list's numbering also sets the tracked count.
int InitializeMessageIdentifiers(MessageList& list);
void InitializeMessageIdentifiers();

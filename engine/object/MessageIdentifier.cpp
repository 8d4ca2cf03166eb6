#include "engine/object/MessageIdentifier.h"

#include <algorithm>
#include <cstring>
#include <map>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/LabelAllocator.h"
#include "engine/object/Type.h"

namespace
{
MessageList* gMessageList = nullptr;
int gTrackedMessageCount = 0;

struct NameLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

bool SameText(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}
} // namespace

MessageList& GetMessageList()
{
    // Created on the first declaration, during static initialisation.
    if (gMessageList == nullptr)
        gMessageList = QUARN_NEW(MessageList, kMemPermanent)(kMemDynamicArray);
    return *gMessageList;
}

int GetTrackedMessageCount()
{
    return gTrackedMessageCount;
}

MessageIdentifier::MessageIdentifier(const char* name, int opts, const Type* parameter, const char* scriptName)
    : MessageIdentifier(name, opts, parameter, scriptName, &GetMessageList())
{
}

MessageIdentifier::MessageIdentifier(const char* name, int opts, const Type* parameter, const char* scriptName,
                                     MessageList* list)
    : messageName(name), scriptParameterTypeName(scriptName), messageID(-1), parameterType(parameter), options(opts)
{
    if (list != nullptr)
        list->push_back(this);
}

int InitializeMessageIdentifiers(MessageList& list)
{
    std::map<const char*, MessageIdentifier*, NameLess,
             LabelAllocator<std::pair<const char* const, MessageIdentifier*>, kMemTempAlloc>>
        firstByName;
    for (MessageIdentifier* m : list)
    {
        auto inserted = firstByName.insert(std::make_pair(m->messageName, m));
        if (inserted.second)
            continue;
        const MessageIdentifier* first = inserted.first->second;
        if (first->parameterType != m->parameterType)
            ErrorStringMsg("There are conflicting definitions of the message: %s. The parameter of one message has "
                           "to be the same across all definitions of that message.",
                           m->messageName);
        if (!SameText(first->scriptParameterTypeName, m->scriptParameterTypeName))
            ErrorStringMsg("There are conflicting definitions of the message: %s. The parameter of one message has "
                           "to be the same across all definitions of that message.",
                           m->messageName);
        if (first->options != m->options)
            ErrorStringMsg("There are conflicting options of the message: %s", m->messageName);
    }

    std::stable_sort(list.begin(), list.end(), [](const MessageIdentifier* a, const MessageIdentifier* b) {
        bool trackedA = (a->options & MessageOptionTrackedInMask) != 0;
        bool trackedB = (b->options & MessageOptionTrackedInMask) != 0;
        if (trackedA != trackedB)
            return trackedA;
        return std::strcmp(a->messageName, b->messageName) < 0;
    });

    int tracked = 0;
    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i]->messageID = int32_t(i);
        if (list[i]->options & MessageOptionTrackedInMask)
            ++tracked;
    }
    return tracked;
}

void InitializeMessageIdentifiers()
{
    gTrackedMessageCount = InitializeMessageIdentifiers(GetMessageList());
}

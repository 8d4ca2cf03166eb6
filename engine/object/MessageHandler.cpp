#include "engine/object/MessageHandler.h"

#include <atomic>
#include "engine/core/log/Log.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"

MessageHandler::MessageHandler() : m_SupportedMessages(kMemPermanent) {}

MessageHandler::~MessageHandler() {}

MessageHandler& GetMessageHandler()
{
    static MessageHandler handler;
    return handler;
}

void MessageHandler::Initialize(TypeRegistry* registry, MessageList* messages)
{
    m_Registry = registry;
    m_RootType = registry != nullptr ? registry->FindTypeByClassID(0) : nullptr;
    if (messages == nullptr)
    {
        m_Messages = &GetMessageList();
        InitializeMessageIdentifiers();
    }
    else
    {
        m_Messages = messages;
        InitializeMessageIdentifiers(*messages);
    }
    UpdateScriptTrackedMessages();
}

void MessageHandler::UpdateScriptTrackedMessages()
{
    static std::atomic<uint32_t> epochs{0};
    uint32_t tracked = 0;
    for (int id = 0; id < m_MessageCount && id < 32; ++id)
    {
        const MessageIdentifier* message = GetMessageForID(id);
        if (message != nullptr && (message->options & MessageOptionSendToScripts) != 0 &&
            (message->options & MessageOptionTrackedInMask) != 0)
            tracked |= 1u << id;
    }
    m_ScriptTrackedMessages = tracked;
    uint32_t epoch = epochs.fetch_add(1, std::memory_order_relaxed) + 1;
    if (epoch == 0)
        epoch = epochs.fetch_add(1, std::memory_order_relaxed) + 1;
    m_ScriptTrackedEpoch = epoch;
}

void MessageHandler::EnsureClassEntries(const Type* classType)
{
    size_t needed = classType->runtimeTypeIndex;
    if (m_RootType != nullptr && m_RootType->descendantCount > 0)
    {
        size_t rootLast = m_RootType->runtimeTypeIndex + m_RootType->descendantCount - 1;
        if (rootLast > needed)
            needed = rootLast;
    }
    if (m_Classes.size() < needed + 1)
        m_Classes.resize(needed + 1);
}

void MessageHandler::RegisterMessageCallback(const Type* classType, const MessageIdentifier& message,
                                             MessageCallback callback, const Type* expectedParameterType)
{
    if (message.messageID < 0 || !classType->IsRegistered())
        return;
    EnsureClassEntries(classType);
    ClassMessageCallbacks& entry = m_Classes[classType->runtimeTypeIndex];
    size_t id = size_t(message.messageID);
    if (entry.callbacks.size() < id + 1)
    {
        entry.callbacks.resize_initialized(id + 1, nullptr);
        entry.parameterTypes.resize_initialized(id + 1, nullptr);
    }
    entry.callbacks[id] = callback;
    entry.parameterTypes[id] = expectedParameterType;
}

void MessageHandler::RegisterAllMessagesHandler(const Type* classType, MessageCallback genericHandler,
                                                WillHandleMessageCallback willHandleQuery)
{
    if (!classType->IsRegistered())
        return;
    EnsureClassEntries(classType);
    ClassMessageCallbacks& entry = m_Classes[classType->runtimeTypeIndex];
    entry.genericHandler = genericHandler;
    entry.willHandleQuery = willHandleQuery;
}

bool MessageHandler::HasMessageCallback(const ClassMessageCallbacks& c, const MessageIdentifier& message)
{
    size_t id = size_t(message.messageID);
    if (id < c.callbacks.size() && c.callbacks[id] != nullptr)
        return true;
    if (c.genericHandler != nullptr)
        return (message.options & MessageOptionSendToScripts) != 0;
    return false;
}

bool MessageHandler::WillHandleMessage(const ClassMessageCallbacks& c, void* receiver,
                                       const MessageIdentifier& message)
{
    size_t id = size_t(message.messageID);
    if (id < c.callbacks.size() && c.callbacks[id] != nullptr)
        return true;
    if (c.genericHandler != nullptr && (message.options & MessageOptionSendToScripts) != 0)
    {
        if (c.willHandleQuery == nullptr)
            return false;
        MessageData empty;
        return c.willHandleQuery(receiver, message.messageID, empty);
    }
    return false;
}

void MessageHandler::HandleMessage(void* receiver, uint32_t runtimeTypeIndex, const MessageIdentifier& message,
                                   MessageData& data) const
{
    if (runtimeTypeIndex >= m_Classes.size())
        return;
    const ClassMessageCallbacks& c = m_Classes[runtimeTypeIndex];
    size_t id = size_t(message.messageID);
    MessageCallback callback = id < c.callbacks.size() ? c.callbacks[id] : nullptr;
    if (callback == nullptr)
        callback = c.genericHandler;
    if (callback != nullptr)
        callback(receiver, message.messageID, data);
}

const MessageIdentifier* MessageHandler::GetMessageForID(int messageID) const
{
    const MessageList& list = m_Messages != nullptr ? *m_Messages : GetMessageList();
    if (messageID < 0 || size_t(messageID) >= list.size())
        return nullptr;
    return list[size_t(messageID)];
}

void MessageHandler::ResolveCallbacks()
{
    const RuntimeTypeArray* types = m_Registry != nullptr ? &m_Registry->GetRuntimeTypeArray() : nullptr;
    for (size_t c = 0; c < m_Classes.size(); ++c)
    {
        ClassMessageCallbacks& entry = m_Classes[c];
        const Type* type = types != nullptr && c < types->count ? types->types[c] : nullptr;
        if (type == nullptr)
            continue;
        for (const Type* base = type->base; base != nullptr; base = base->base)
        {
            if (base->runtimeTypeIndex >= m_Classes.size())
                continue;
            const ClassMessageCallbacks& from = m_Classes[base->runtimeTypeIndex];
            if (entry.callbacks.size() < from.callbacks.size())
            {
                entry.callbacks.resize_initialized(from.callbacks.size(), nullptr);
                entry.parameterTypes.resize_initialized(from.callbacks.size(), nullptr);
            }
            for (size_t m = 0; m < from.callbacks.size(); ++m)
                if (entry.callbacks[m] == nullptr && from.callbacks[m] != nullptr)
                {
                    entry.callbacks[m] = from.callbacks[m];
                    entry.parameterTypes[m] = from.parameterTypes[m];
                }
            if (entry.genericHandler == nullptr && from.genericHandler != nullptr)
            {
                entry.genericHandler = from.genericHandler;
                entry.willHandleQuery = from.willHandleQuery;
            }
        }
    }

    const MessageList& messages = m_Messages != nullptr ? *m_Messages : GetMessageList();
    m_ClassCount = int32_t(m_Classes.size());
    m_MessageCount = int32_t(messages.size());
    m_SupportedMessages.Resize(0);
    m_SupportedMessages.Resize(uint64_t(m_ClassCount) * uint64_t(m_MessageCount), false);

    for (int32_t c = 0; c < m_ClassCount; ++c)
    {
        const ClassMessageCallbacks& entry = m_Classes[size_t(c)];
        for (const MessageIdentifier* message : messages)
        {
            int32_t m = message->messageID;
            if (m < 0 || m >= m_MessageCount)
                continue;
            bool handles = HasMessageCallback(entry, *message);
            if (size_t(m) < entry.parameterTypes.size() && entry.callbacks[size_t(m)] != nullptr)
            {
                const Type* expected = entry.parameterTypes[size_t(m)];
                if (expected != nullptr && expected != message->parameterType)
                {
                    ErrorStringMsg("The message: %s in the class with type index: %d uses a parameter type that is "
                                   "different from the message's parameter type: %s != %s.",
                                   message->messageName, c, expected->className,
                                   message->parameterType != nullptr ? message->parameterType->className : "null");
                    handles = false;
                }
            }
            if (handles)
                m_SupportedMessages.Set(uint64_t(m) * uint64_t(m_ClassCount) + uint64_t(c));
        }
    }
    UpdateScriptTrackedMessages();
}

void MessageHandler::Cleanup()
{
    m_Registry = nullptr;
    m_RootType = nullptr;
    m_SupportedMessages.Resize(0);
    m_Classes.clear_dealloc();
    m_ClassCount = 0;
    m_MessageCount = 0;
    UpdateScriptTrackedMessages();
}

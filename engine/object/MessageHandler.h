#pragma once
// Per-class message dispatch: callbacks by message id, a generic handler for classes that
// forward messages to scripts, and the class-by-message bit table built at start-up.
#include <cstdint>
#include "engine/object/DynamicBitSet.h"
#include "engine/object/MessageIdentifier.h"

class Type;
class TypeRegistry;

typedef void* ScriptingObjectPtr;

// What travels with a sent message: the parameter's type, an 8-byte payload and a scripting
// object reference.
struct MessageData
{
    const Type* type = nullptr;
    union
    {
        int64_t intValue;
        bool boolValue;
        float floatValue;
        void* pointer;
    };
    ScriptingObjectPtr scriptingObject = nullptr;

    MessageData() : intValue(0) {}
    template <typename T>
    T* GetPointer() const
    {
        return static_cast<T*>(pointer);
    }
};

typedef void (*MessageCallback)(void* receiver, int messageID, MessageData& data);
typedef bool (*WillHandleMessageCallback)(void* receiver, int messageID, MessageData& data);

struct ClassMessageCallbacks
{
    dynamic_array<MessageCallback> callbacks{kMemPermanent};
    dynamic_array<const Type*> parameterTypes{kMemPermanent};
    MessageCallback genericHandler = nullptr;
    WillHandleMessageCallback willHandleQuery = nullptr;
};

class MessageHandler
{
public:
    MessageHandler();
    ~MessageHandler();
    MessageHandler(const MessageHandler&) = delete;
    MessageHandler& operator=(const MessageHandler&) = delete;

    // Stores the registry and `Object`'s record and numbers the messages of `messages`
    // (the process message list by default).
    void Initialize(TypeRegistry* registry, MessageList* messages = nullptr);
    void RegisterMessageCallback(const Type* classType, const MessageIdentifier& message, MessageCallback callback,
                                 const Type* expectedParameterType);
    void RegisterAllMessagesHandler(const Type* classType, MessageCallback genericHandler,
                                    WillHandleMessageCallback willHandleQuery);
    void ResolveCallbacks();
    void Cleanup();

    // The bit-table test: false for classes or messages the table was not built for.
    bool IsSupported(int messageID, uint32_t runtimeTypeIndex) const
    {
        if (messageID < 0 || messageID >= m_MessageCount || runtimeTypeIndex >= uint32_t(m_ClassCount))
            return false;
        return m_SupportedMessages.Test(uint64_t(messageID) * uint64_t(m_ClassCount) + runtimeTypeIndex);
    }
    void HandleMessage(void* receiver, uint32_t runtimeTypeIndex, const MessageIdentifier& message,
                       MessageData& data) const;
    static bool HasMessageCallback(const ClassMessageCallbacks& callbacks, const MessageIdentifier& message);
    static bool WillHandleMessage(const ClassMessageCallbacks& callbacks, void* receiver,
                                  const MessageIdentifier& message);

    const ClassMessageCallbacks* GetClassCallbacks(uint32_t runtimeTypeIndex) const
    {
        return runtimeTypeIndex < m_Classes.size() ? &m_Classes[runtimeTypeIndex] : nullptr;
    }
    const MessageIdentifier* GetMessageForID(int messageID) const;
    int GetClassCount() const { return m_ClassCount; }
    int GetMessageCount() const { return m_MessageCount; }
    const DynamicBitSet& GetSupportedMessages() const { return m_SupportedMessages; }
    // The ids (under 32) of the messages sent to scripts and tracked in game objects' masks, and
    // a number (never 0 once worked out, unique across handlers) that changes each time they are
    // worked out again: a mask cached from them holds while the number is the same.
    uint32_t GetScriptTrackedMessages() const { return m_ScriptTrackedMessages; }
    uint32_t GetScriptTrackedEpoch() const { return m_ScriptTrackedEpoch; }

private:
    void UpdateScriptTrackedMessages();
    void EnsureClassEntries(const Type* classType);

    TypeRegistry* m_Registry = nullptr;
    const Type* m_RootType = nullptr;
    DynamicBitSet m_SupportedMessages;
    dynamic_array<ClassMessageCallbacks> m_Classes{kMemPermanent};
    int32_t m_ClassCount = 0;
    int32_t m_MessageCount = 0;
    MessageList* m_Messages = nullptr;
    uint32_t m_ScriptTrackedMessages = 0;
    uint32_t m_ScriptTrackedEpoch = 0;
};

MessageHandler& GetMessageHandler();

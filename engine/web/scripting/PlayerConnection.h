#pragma once
// The scripting-side end of the connection between a running player and a development tool
// (namespace "QuarnEngine.Networking.PlayerConnection"): the native connection layer calls
// the three static entry points by name, and messages reach the subscribers of their message
// id in list order. Nothing here adds subscribers: the lists stay empty unless filled.
#include <cstdint>
#include <string>
#include "engine/scripting/api/QuarnEvent.h"
#include "engine/scripting/api/ScriptableObject.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace Networking
{
namespace PlayerConnection
{
// A 128-bit identifier of RFC 4122 in its usual text forms ("D", "N", "B" and "P"); parsing
// other text raises System.FormatException.
struct MessageGuid
{
    uint8_t bytes[16] = {};
    static MessageGuid Parse(const managed::String* text);
    static bool TryParse(std::u16string_view text, MessageGuid& out);
    // The "D" form in lower case.
    std::string ToString() const;
    bool operator==(const MessageGuid& other) const;
};

// An event with one argument of a fixed class: the scripting core's persistent-call event
// over one-argument calls.
class QuarnEventOfT : public QuarnEventBase
{
    MANAGED_OBJECT(QuarnEventOfT)
public:
    void AddListener(const managed::Ref<managed::Delegate>& action);
    managed::Method* FindEventMethod(managed::String* name, managed::Object* target) override;
    managed::Ref<EventCall> MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                          managed::Method* method) override;
    // Calls every listener with the argument (boxed for a value class).
    void InvokeWith(managed::Object* argument);
    managed::Class* GetArgumentClass() const { return m_ArgumentClass; }

protected:
    explicit QuarnEventOfT(managed::Class* argumentClass) : m_ArgumentClass(argumentClass) {}
    managed::Class* m_ArgumentClass;
    managed::Ref<managed::Array> m_InvokeArray;
};

class PlayerIdEvent : public QuarnEventOfT
{
    MANAGED_OBJECT(PlayerIdEvent)
public:
    PlayerIdEvent();
    void Invoke(int32_t playerId);
};

class PlayerMessage : public managed::Object
{
    MANAGED_OBJECT(PlayerMessage)
public:
    int32_t playerId = 0;
    managed::Ref<managed::Array> data;
};

class PlayerMessageEvent : public QuarnEventOfT
{
    MANAGED_OBJECT(PlayerMessageEvent)
public:
    PlayerMessageEvent();
    void Invoke(PlayerMessage* message);
};

class MessageSubscription : public managed::Object
{
    MANAGED_OBJECT(MessageSubscription)
public:
    MessageSubscription();
    managed::Ref<managed::String> messageIdText;
    managed::Ref<PlayerMessageEvent> handlers;
    MessageGuid GetMessageId() const;
};

class ConnectionDispatch : public managed::Object
{
    MANAGED_OBJECT(ConnectionDispatch)
public:
    typedef managed::List<managed::Ref<MessageSubscription>> SubscriptionList;
    ConnectionDispatch();
    managed::Ref<SubscriptionList> subscriptions;
    managed::Ref<PlayerIdEvent> connectedEvent;
    managed::Ref<PlayerIdEvent> disconnectedEvent;

    // Dispatch of one message: the subscribers of the id in list order, or the logged error.
    void InvokeMessageIdSubscribers(const MessageGuid& messageId, managed::Array* data, int32_t playerId);
};

class PlayerConnection : public ScriptableObject
{
    MANAGED_OBJECT(PlayerConnection)
public:
    PlayerConnection();
    managed::Ref<ConnectionDispatch> events;

    // The singleton: made as a scriptable object with hide flags 61 when missing (never made
    // or destroyed).
    static managed::Ref<PlayerConnection> get_instance();

    static void MessageCallbackInternal(void* data, uint64_t size, int32_t playerId, managed::String* messageId);
    static void ConnectedCallbackInternal(int32_t playerId);
    static void DisconnectedCallback(int32_t playerId);

    static constexpr int32_t kHideFlags = 61;
    // The error of a message without subscribers, followed by the identifier's text.
    static const char* const kNoSubscribersError;
};
} // namespace PlayerConnection
} // namespace Networking

// Makes the class records in "QuarnEngine.dll" (once).
void RegisterPlayerConnection();
} // namespace QuarnEngine

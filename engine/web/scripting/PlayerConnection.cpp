#include "engine/web/scripting/PlayerConnection.h"

#include <cstring>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"

namespace QuarnEngine
{
namespace Networking
{
namespace PlayerConnection
{
const char* const PlayerConnection::kNoSubscribersError = "No actions found for messageId: ";

namespace playerconnection_detail
{
int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
// The 32 digits of the "N" form, or of the "D" form with its dashes at 8, 13, 18 and 23.
bool ParseDigits(std::u16string_view text, bool dashes, uint8_t* out)
{
    size_t expected = dashes ? 36 : 32;
    if (text.size() != expected)
        return false;
    int nibble = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (dashes && (i == 8 || i == 13 || i == 18 || i == 23))
        {
            if (text[i] != u'-')
                return false;
            continue;
        }
        int v = HexValue(text[i]);
        if (v < 0)
            return false;
        if (nibble % 2 == 0)
            out[nibble / 2] = uint8_t(v << 4);
        else
            out[nibble / 2] = uint8_t(out[nibble / 2] | v);
        ++nibble;
    }
    return nibble == 32;
}
} // namespace playerconnection_detail

bool MessageGuid::TryParse(std::u16string_view text, MessageGuid& out)
{
    namespace d = playerconnection_detail;
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    if (text.size() == 38 && ((text.front() == u'{' && text.back() == u'}') || (text.front() == u'(' && text.back() == u')')))
        text = text.substr(1, 36);
    return d::ParseDigits(text, text.size() == 36, out.bytes);
}

MessageGuid MessageGuid::Parse(const managed::String* text)
{
    if (text == nullptr)
        managed::Raise(managed::NewArgumentNullException("input"));
    MessageGuid id;
    if (!TryParse(managed::ViewOf(text), id))
        managed::RaiseException("System", "FormatException",
                                "Guid should contain 32 digits with 4 dashes (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx).");
    return id;
}

std::string MessageGuid::ToString() const
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

bool MessageGuid::operator==(const MessageGuid& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

// ---- events -------------------------------------------------------------------------------
void QuarnEventOfT::AddListener(const managed::Ref<managed::Delegate>& action)
{
    AddCall(managed::New<ActionCallOfT>(action, m_ArgumentClass));
}

managed::Method* QuarnEventOfT::FindEventMethod(managed::String* name, managed::Object* target)
{
    managed::Class* parameter = m_ArgumentClass;
    return FindValidMethod(target, name, &parameter, 1);
}

managed::Ref<EventCall> QuarnEventOfT::MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                     managed::Method* method)
{
    return managed::New<ActionCallOfT>(managed::Ref<managed::Object>(target.Get()), method, m_ArgumentClass);
}

void QuarnEventOfT::InvokeWith(managed::Object* argument)
{
    EventCallList::CallList* calls = PrepareInvoke();
    if (!m_InvokeArray)
        m_InvokeArray = managed::Array::New(managed::Corlib().object, 1);
    for (int32_t i = 0; i < calls->Count(); ++i)
    {
        m_InvokeArray->SetRef(0, argument);
        calls->Get(i)->Invoke(m_InvokeArray.Get());
    }
}

PlayerIdEvent::PlayerIdEvent() : QuarnEventOfT(managed::Corlib().int32)
{
    StoreEventTypeName();
}

void PlayerIdEvent::Invoke(int32_t playerId)
{
    managed::Ref<managed::BoxedValue> boxed = managed::Box(playerId);
    InvokeWith(boxed.Get());
}

PlayerMessageEvent::PlayerMessageEvent() : QuarnEventOfT(PlayerMessage::StaticClass())
{
    StoreEventTypeName();
}

void PlayerMessageEvent::Invoke(PlayerMessage* message)
{
    InvokeWith(message);
}

MessageSubscription::MessageSubscription() : handlers(managed::New<PlayerMessageEvent>()) {}

MessageGuid MessageSubscription::GetMessageId() const
{
    return MessageGuid::Parse(messageIdText.Get());
}

ConnectionDispatch::ConnectionDispatch()
    : subscriptions(managed::New<SubscriptionList>()), connectedEvent(managed::New<PlayerIdEvent>()),
      disconnectedEvent(managed::New<PlayerIdEvent>())
{
}

void ConnectionDispatch::InvokeMessageIdSubscribers(const MessageGuid& messageId, managed::Array* data,
                                                    int32_t playerId)
{
    std::vector<managed::Ref<MessageSubscription>> selected;
    for (int32_t i = 0; i < subscriptions->Count(); ++i)
    {
        managed::Ref<MessageSubscription> subscription = subscriptions->Get(i);
        if (subscription && subscription->GetMessageId() == messageId)
            selected.push_back(subscription);
    }
    if (selected.empty())
    {
        std::string message = std::string(PlayerConnection::kNoSubscribersError) + messageId.ToString();
        Debug::LogError(managed::String::NewUTF8(message.c_str()).Get());
        return;
    }
    managed::Ref<PlayerMessage> argument = managed::New<PlayerMessage>();
    argument->playerId = playerId;
    argument->data = data;
    for (const managed::Ref<MessageSubscription>& subscription : selected)
        subscription->handlers->Invoke(argument.Get());
}

// ---- the connection -----------------------------------------------------------------------
namespace playerconnection_detail
{
// The singleton's holder lives for the program, as a static field does.
managed::Ref<PlayerConnection>& Instance()
{
    static managed::Ref<PlayerConnection>* holder = new managed::Ref<PlayerConnection>();
    return *holder;
}
} // namespace playerconnection_detail

PlayerConnection::PlayerConnection() : events(managed::New<ConnectionDispatch>()) {}

managed::Ref<PlayerConnection> PlayerConnection::get_instance()
{
    managed::Ref<PlayerConnection>& stored = playerconnection_detail::Instance();
    if (!stored || !ObjectIdentity::IsAlive(stored.Get()))
    {
        managed::Ref<managed::Object> made(GenericLookupCalls::CreateScriptableObject(StaticClass()));
        managed::Ref<PlayerConnection> connection(
            static_cast<PlayerConnection*>(GenericLookupCalls::CheckCast(made.Get(), StaticClass())));
        if (connection)
        {
            static managed::InternalCall<void (*)(managed::Object*, int32_t)> setHideFlags(
                "QuarnEngine.Object::set_hideFlags(QuarnEngine.HideFlags)");
            setHideFlags(connection.Get(), kHideFlags);
        }
        stored = connection;
    }
    return stored;
}

void PlayerConnection::MessageCallbackInternal(void* data, uint64_t size, int32_t playerId,
                                               managed::String* messageId)
{
    managed::Ref<managed::Array> bytes;
    if (size > 0)
    {
        if (size > uint64_t(INT64_MAX))
            managed::RaiseException("System", "OverflowException", "Arithmetic operation resulted in an overflow.");
        bytes = managed::Array::New(managed::Corlib().byte, size);
        if (!bytes)
            managed::RaiseException("System", "OutOfMemoryException", nullptr);
        std::memcpy(bytes->GetData(), data, size_t(size));
    }
    MessageGuid id = MessageGuid::Parse(messageId);
    get_instance()->events->InvokeMessageIdSubscribers(id, bytes.Get(), playerId);
}

void PlayerConnection::ConnectedCallbackInternal(int32_t playerId)
{
    get_instance()->events->connectedEvent->Invoke(playerId);
}

void PlayerConnection::DisconnectedCallback(int32_t playerId)
{
    get_instance()->events->disconnectedEvent->Invoke(playerId);
}
} // namespace PlayerConnection
} // namespace Networking

void RegisterPlayerConnection()
{
    namespace pc = Networking::PlayerConnection;
    static const bool registered = [] {
        RegisterQuarnEvents();
        managed::Class* scriptable = RegisterScriptableObjectClass();
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        const char* ns = "QuarnEngine.Networking.PlayerConnection";
        managed::Class* base = image.FindClass("QuarnEngine.Events", "QuarnEventBase");
        managed::ClassBuilder<pc::QuarnEventOfT>(image, ns, "QuarnEventOfT").Parent(base).Flags(managed::kClassAbstract);
        managed::ClassBuilder<pc::PlayerMessage>(image, ns, "PlayerMessage")
            .Field("playerId", &pc::PlayerMessage::playerId)
            .Field("data", &pc::PlayerMessage::data);
        managed::ClassBuilder<pc::PlayerIdEvent>(image, ns, "PlayerIdEvent")
            .Parent<pc::QuarnEventOfT>()
            .Flags(managed::kClassSerializable)
            .Method("Invoke", &pc::PlayerIdEvent::Invoke);
        managed::ClassBuilder<pc::PlayerMessageEvent>(image, ns, "PlayerMessageEvent")
            .Parent<pc::QuarnEventOfT>()
            .Flags(managed::kClassSerializable)
            .Method("Invoke", &pc::PlayerMessageEvent::Invoke);
        managed::ClassBuilder<pc::MessageSubscription>(image, ns, "MessageSubscription")
            .Flags(managed::kClassSerializable)
            .Field("messageIdText", &pc::MessageSubscription::messageIdText, managed::kFieldPrivate)
            .Field("handlers", &pc::MessageSubscription::handlers);
        managed::ClassBuilder<pc::ConnectionDispatch>(image, ns, "ConnectionDispatch")
            .Flags(managed::kClassSerializable)
            .Field("subscriptions", &pc::ConnectionDispatch::subscriptions)
            .Field("connectedEvent", &pc::ConnectionDispatch::connectedEvent)
            .Field("disconnectedEvent", &pc::ConnectionDispatch::disconnectedEvent);
        managed::ClassBuilder<pc::PlayerConnection>(image, ns, "PlayerConnection")
            .Parent(scriptable)
            .Field("events", &pc::PlayerConnection::events, managed::kFieldPrivate)
            .Method("get_instance", &pc::PlayerConnection::get_instance)
            .Method("MessageCallbackInternal", &pc::PlayerConnection::MessageCallbackInternal, managed::kMethodPrivate)
            .Method("ConnectedCallbackInternal", &pc::PlayerConnection::ConnectedCallbackInternal,
                    managed::kMethodPrivate)
            .Method("DisconnectedCallback", &pc::PlayerConnection::DisconnectedCallback, managed::kMethodPrivate);
        return true;
    }();
    (void)registered;
}
} // namespace QuarnEngine

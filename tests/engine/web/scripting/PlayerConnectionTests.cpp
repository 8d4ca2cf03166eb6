#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EventCalls.h"
#include "engine/web/scripting/PlayerConnection.h"
#include "platform/managed/ClassBuilder.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"

namespace playerconnectiontests
{
namespace pc = QuarnEngine::Networking::PlayerConnection;
using webscriptingtest::RaisedClass;
using webscriptingtest::S;

// A listener that keeps every argument it is called with.
class RecordingCall : public QuarnEngine::EventCall
{
    MANAGED_OBJECT(RecordingCall)
public:
    void Invoke(managed::Array* arguments) override { received.push_back(managed::Ref<managed::Object>(arguments->GetRef(0))); }
    bool Matches(const managed::Object*, const managed::Method*) const override { return false; }
    std::vector<managed::Ref<managed::Object>> received;
};

class PlayerConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        webscriptingtest::EnsureStarted();
        static bool registered = [] {
            managed::ClassBuilder<RecordingCall>(*managed::GetOrCreateImage("QuarnEngine.dll"), "Tests", "RecordingCall")
                .Parent<QuarnEngine::EventCall>();
            return true;
        }();
        (void)registered;
        webscriptingtest::ScriptLog().clear();
        connection = pc::PlayerConnection::get_instance();
        connection->events->subscriptions->Clear();
    }
    void TearDown() override
    {
        connection->events->subscriptions->Clear();
        connection = nullptr;
        ScriptingGarbageCollect();
    }

    managed::Ref<RecordingCall> Subscribe(const char* id)
    {
        managed::Ref<pc::MessageSubscription> subscription = managed::New<pc::MessageSubscription>();
        subscription->messageIdText = S(id);
        managed::Ref<RecordingCall> call = managed::New<RecordingCall>();
        subscription->handlers->AddCall(call);
        connection->events->subscriptions->Add(subscription);
        return call;
    }

    managed::Ref<pc::PlayerConnection> connection;
};

const char* const kId = "6c1a2f3e-94b7-4d2c-8e21-0a5b9c7d3e10";
const char* const kOtherId = "{00000000-0000-0000-0000-0000000000ff}";

TEST_F(PlayerConnectionTest, TheSingletonIsHiddenAndRemadeOnceDestroyed)
{
    EXPECT_EQ(webscriptingtest::LastHideFlags(), pc::PlayerConnection::kHideFlags);
    EXPECT_EQ(pc::PlayerConnection::kHideFlags, 61);
    EXPECT_EQ(pc::PlayerConnection::get_instance().Get(), connection.Get());
    int created = webscriptingtest::CreatedScriptableObjects();

    connection->m_CachedPtr = nullptr; // its native object is gone
    managed::Ref<pc::PlayerConnection> remade = pc::PlayerConnection::get_instance();
    EXPECT_NE(remade.Get(), connection.Get());
    EXPECT_EQ(webscriptingtest::CreatedScriptableObjects(), created + 1);
    EXPECT_EQ(webscriptingtest::LastHideFlags(), 61);
    ASSERT_TRUE(remade->events);
    EXPECT_EQ(remade->events->subscriptions->Count(), 0);
    connection = remade;
}

TEST_F(PlayerConnectionTest, MessagesReachTheirSubscribersInListOrder)
{
    managed::Ref<RecordingCall> first = Subscribe(kId);
    managed::Ref<RecordingCall> other = Subscribe(kOtherId);
    managed::Ref<RecordingCall> second = Subscribe("6C1A2F3E94B74D2C8E210A5B9C7D3E10");

    const char payload[] = "abc";
    pc::PlayerConnection::MessageCallbackInternal(const_cast<char*>(payload), 3, 7, S(kId).Get());
    ASSERT_EQ(first->received.size(), 1u);
    ASSERT_EQ(second->received.size(), 1u);
    EXPECT_TRUE(other->received.empty());
    // Both subscribers get the same argument object.
    EXPECT_EQ(first->received[0].Get(), second->received[0].Get());
    auto* message = static_cast<pc::PlayerMessage*>(first->received[0].Get());
    EXPECT_EQ(message->playerId, 7);
    EXPECT_EQ(webscriptingtest::BytesText(message->data.Get()), "abc");

    // A size of 0 gives null data.
    pc::PlayerConnection::MessageCallbackInternal(nullptr, 0, 8, S(kOtherId).Get());
    ASSERT_EQ(other->received.size(), 1u);
    EXPECT_EQ(static_cast<pc::PlayerMessage*>(other->received[0].Get())->data.Get(), nullptr);
    EXPECT_TRUE(webscriptingtest::ScriptLog().empty());
}

TEST_F(PlayerConnectionTest, UnsubscribedAndMalformedMessages)
{
    Subscribe(kOtherId);
    pc::PlayerConnection::MessageCallbackInternal(nullptr, 0, 1, S(kId).Get());
    ASSERT_EQ(webscriptingtest::ScriptLog().size(), 1u);
    EXPECT_EQ(webscriptingtest::ScriptLog()[0].type, 0);
    EXPECT_EQ(webscriptingtest::ScriptLog()[0].text, std::string(pc::PlayerConnection::kNoSubscribersError) + kId);

    EXPECT_EQ(RaisedClass([] { pc::PlayerConnection::MessageCallbackInternal(nullptr, 0, 1, S("not-a-guid").Get()); }),
              "FormatException");
    EXPECT_EQ(RaisedClass([] { pc::PlayerConnection::MessageCallbackInternal(nullptr, 0, 1, nullptr); }),
              "ArgumentNullException");
    char byte = 0;
    EXPECT_EQ(RaisedClass([&] { pc::PlayerConnection::MessageCallbackInternal(&byte, ~0ull, 1, S(kId).Get()); }),
              "OverflowException");
}

TEST_F(PlayerConnectionTest, ConnectAndDisconnectNoticesCarryThePlayerId)
{
    managed::Ref<RecordingCall> connected = managed::New<RecordingCall>();
    managed::Ref<RecordingCall> disconnected = managed::New<RecordingCall>();
    connection->events->connectedEvent->AddCall(connected);
    connection->events->disconnectedEvent->AddCall(disconnected);
    pc::PlayerConnection::ConnectedCallbackInternal(12);
    pc::PlayerConnection::DisconnectedCallback(13);
    ASSERT_EQ(connected->received.size(), 1u);
    ASSERT_EQ(disconnected->received.size(), 1u);
    EXPECT_EQ(managed::Unbox<int32_t>(connected->received[0].Get()), 12);
    EXPECT_EQ(managed::Unbox<int32_t>(disconnected->received[0].Get()), 13);
    connection->events->connectedEvent->RemoveAllListeners();
    connection->events->disconnectedEvent->RemoveAllListeners();

    // The entry points are found by name, as the native connection layer calls them.
    managed::Class* klass = pc::PlayerConnection::StaticClass();
    for (const char* name : {"MessageCallbackInternal", "ConnectedCallbackInternal", "DisconnectedCallback"})
        EXPECT_NE(managed::FindMethod(klass, name, -1), nullptr) << name;
    EXPECT_STREQ(klass->nameSpace, "QuarnEngine.Networking.PlayerConnection");
}

TEST_F(PlayerConnectionTest, IdentifierForms)
{
    pc::MessageGuid a, b;
    ASSERT_TRUE(pc::MessageGuid::TryParse(u"6c1a2f3e-94b7-4d2c-8e21-0a5b9c7d3e10", a));
    ASSERT_TRUE(pc::MessageGuid::TryParse(u"(6C1A2F3E-94B7-4D2C-8E21-0A5B9C7D3E10)", b));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.ToString(), kId);
    for (const char16_t* bad : {u"", u"6c1a2f3e-94b7-4d2c-8e21-0a5b9c7d3e1", u"6c1a2f3e+94b7-4d2c-8e21-0a5b9c7d3e10",
                                u"{6c1a2f3e-94b7-4d2c-8e21-0a5b9c7d3e10)", u"zc1a2f3e94b74d2c8e210a5b9c7d3e10"})
        EXPECT_FALSE(pc::MessageGuid::TryParse(bad, a));
}
} // namespace playerconnectiontests

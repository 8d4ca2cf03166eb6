#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "engine/network/NetworkInstantiate.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkRPCDelivery.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/scripting/ManagedScript.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "platform/netkit/StringCompressor.h"
#include "tests/engine/network/scripting/NetworkScriptTestSupport.h"

namespace netscripttest
{
using netkit::BitStream;

class NetworkScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureStarted();
        ResetManager();
        Calls().clear();
        Logged().clear();
        Receiver::throwInSerialize = false;
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const LoggedEntry& e : Logged())
                std::printf("log: %s\n", e.message.c_str());
        DestroyAll();
        ResetManager();
    }
    static NetworkViewID SceneID(uint32_t id)
    {
        NetworkViewID v;
        v.m_ID = id;
        v.m_Type = NetworkViewID::kSceneID;
        return v;
    }
    // A game object with a view (given id) and the scripts, in component order.
    GameObject& Scripted(const char* name, uint32_t viewID, std::initializer_list<managed::Class*> scripts)
    {
        GameObject& go = *MakeObject(name, true);
        for (managed::Class* k : scripts)
            EXPECT_NE(AddScript(go, k), nullptr);
        go.QueryComponent<NetworkView>()->SetViewID(SceneID(viewID));
        return go;
    }
    static std::string Last() { return Calls().empty() ? std::string() : Calls().back(); }
};

// Scripts set the server's defences: Network.maxConnectionsPerAddress and
// Network.playerIdleTimeout read and write the manager's (the share of the server's size and the
// minutes of the idle drop unless set).
TEST_F(NetworkScriptTest, ScriptsReadAndSetTheServersShareAndIdleDrop)
{
    managed::Class* network = managed::OpenAssembly("QuarnEngine.dll")->image.FindClass("QuarnEngine", "Network");
    ASSERT_NE(network, nullptr);
    auto call = [&](const char* name, void* argument) {
        managed::Method* m = managed::FindMethod(network, name, argument != nullptr ? 1 : 0);
        EXPECT_NE(m, nullptr) << name;
        managed::Ref<managed::Exception> exception;
        void* args[1] = {argument};
        managed::Ref<managed::Object> result = m != nullptr ? m->Invoke(nullptr, args, exception) : nullptr;
        EXPECT_FALSE(exception) << name;
        return result;
    };
    NetworkManager& m = *GetNetworkManagerPtr();
    EXPECT_EQ(managed::Unbox<double>(call("get_playerIdleTimeout", nullptr).Get()), NetworkManager::kDefaultPlayerIdleTimeout);
    EXPECT_EQ(managed::Unbox<int32_t>(call("get_maxConnectionsPerAddress", nullptr).Get()),
              int32_t(m.GetMaximumConnectionsPerAddress()));
    double idle = 45.0;
    call("set_playerIdleTimeout", &idle);
    EXPECT_EQ(m.GetPlayerIdleTimeout(), 45.0);
    double off = 0.0;
    call("set_playerIdleTimeout", &off);
    EXPECT_EQ(m.GetPlayerIdleTimeout(), 0.0);
    int32_t share = 6;
    call("set_maxConnectionsPerAddress", &share);
    EXPECT_EQ(m.GetMaximumConnectionsPerAddress(), 6u);
    EXPECT_EQ(managed::Unbox<int32_t>(call("get_maxConnectionsPerAddress", nullptr).Get()), 6);
    int32_t none = 0;
    call("set_maxConnectionsPerAddress", &none);
    EXPECT_EQ(m.GetMaximumConnectionsPerAddress(), 0u) << "no limit, as 0 says";
    int32_t negative = -1;
    call("set_maxConnectionsPerAddress", &negative);
    EXPECT_EQ(m.GetMaximumConnectionsPerAddress(), m.GetPeer()->GetMaximumConnectionsPerAddress());
    EXPECT_NE(m.GetMaximumConnectionsPerAddress(), 0u) << "the share again";
}

TEST_F(NetworkScriptTest, ArgumentsOfEveryKindAreDecodedAndTheMessageInfoComesLast)
{
    GameObject& go = Scripted("target", 12, {Receiver::StaticClass()});
    NetworkView& view = *go.QueryComponent<NetworkView>();
    BitStream call;
    WriteTakeArguments(call);
    // Extra bits after the last argument are ignored.
    call.Write(uint32_t(0xDEADBEEF));
    InvokeRPCOnGameObject(go, "Take", call, netkit::SystemAddress(), view.GetViewID(), 2500, view);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0], "Take:-7;1.50;hello there;1.00,2.00,3.00;0.00,0.00,0.50,1.00;true;4;AllocatedID: 300;"
                          "info(2.500,-1,SceneID: 12 Level Prefix: 0)");
    EXPECT_TRUE(Logged().empty());

    // Arrays: counts, then the elements' bytes; the message info last.
    Calls().clear();
    BitStream arrays;
    arrays.Write(int32_t(2));
    arrays.Write(int32_t(5));
    arrays.Write(int32_t(-6)); // element bytes travel unchanged, so the ints read back as stored
    arrays.Write(int32_t(1));
    const float point[3] = {7, 8, 9};
    arrays.Write(reinterpret_cast<const char*>(point), sizeof(point));
    arrays.Write(int32_t(1));
    const uint32_t id[3] = {0, 42, 0};
    arrays.Write(reinterpret_cast<const char*>(id), sizeof(id));
    InvokeRPCOnGameObject(go, "TakeArrays", arrays, netkit::SystemAddress(), view.GetViewID(), 1000, view);
    ASSERT_EQ(Calls().size(), 1u);
    int32_t five = 5, minusSix = -6;
    uint8_t raw[8];
    // The stream writes ints big-endian; read as element memory they are the byte-swapped values.
    std::memcpy(raw, &five, 4);
    std::memcpy(raw + 4, &minusSix, 4);
    const int32_t swappedFive = int32_t(__builtin_bswap32(uint32_t(five)));
    const int32_t swappedMinusSix = int32_t(__builtin_bswap32(uint32_t(minusSix)));
    EXPECT_EQ(Calls()[0], "TakeArrays:" + std::to_string(swappedFive) + " " + std::to_string(swappedMinusSix) +
                              " ;7.00,8.00,9.00 ;AllocatedID: 42 ;info(1.000,-1,SceneID: 12 Level Prefix: 0)");

    // Bool and byte arrays: one byte per element.
    Calls().clear();
    BitStream flags;
    flags.Write(int32_t(3));
    const uint8_t bits[3] = {1, 0, 1};
    flags.Write(reinterpret_cast<const char*>(bits), 3);
    flags.Write(int32_t(2));
    const uint8_t bytes[2] = {200, 7};
    flags.Write(reinterpret_cast<const char*>(bytes), 2);
    InvokeRPCOnGameObject(go, "Flags", flags, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_EQ(Last(), "Flags:101;200 7 ");
}

// A bool array's elements travel as whole bytes: a peer may send any value, and the script gets
// a runtime bool (0 or 1) for each, not the byte (a value of 2 in a bool is undefined in native code).
TEST_F(NetworkScriptTest, BoolArrayElementsOfAnyByteValueReachTheScriptAsZeroOrOne)
{
    GameObject& go = Scripted("flags", 19, {Receiver::StaticClass()});
    NetworkView& view = *go.QueryComponent<NetworkView>();
    BitStream flags;
    flags.Write(int32_t(4));
    const uint8_t bits[4] = {2, 0, 255, 1};
    flags.Write(reinterpret_cast<const char*>(bits), 4);
    flags.Write(int32_t(1));
    const uint8_t bytes[1] = {2};
    flags.Write(reinterpret_cast<const char*>(bytes), 1);
    Receiver::flagBytes.clear();
    InvokeRPCOnGameObject(go, "Flags", flags, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_EQ(Receiver::flagBytes, (std::vector<uint8_t>{1, 0, 1, 1}));
    // Byte arrays keep their values.
    EXPECT_EQ(Last(), "Flags:1011;2 ");
}

TEST_F(NetworkScriptTest, ShortArgumentsAndOversizedArrayCountsInvokeNothing)
{
    GameObject& go = Scripted("short", 13, {Receiver::StaticClass()});
    NetworkView& view = *go.QueryComponent<NetworkView>();
    const std::string mismatch = "Failed to invoke arriving RPC method because the parameters didn't match the function "
                                 "declaration. 'Take' of 'Receiver'.";
    BitStream call;
    WriteInt(call, 1);
    WriteFloats(call, kRPCArgFloat, {2});
    InvokeRPCOnGameObject(go, "Take", call, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(CountLogs(mismatch), 1);
    // The failed script counts as found: no "does not exist" error.
    EXPECT_EQ(CountLogs("RPC call failed because the function"), 0);

    // An array count beyond the bits that remain is refused before any array is made.
    Logged().clear();
    BitStream arrays;
    arrays.Write(int32_t(0x7FFFFFFF));
    arrays.Write(int32_t(1));
    InvokeRPCOnGameObject(go, "TakeArrays", arrays, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(CountLogs("Failed to invoke arriving RPC method because the parameters didn't match the function "
                        "declaration. 'TakeArrays' of 'Receiver'."),
              1);
    // An empty stream for a string: a null string, not a failure of the call.
    Logged().clear();
    BitStream noText;
    WriteInt(noText, 3);
    WriteFloats(noText, kRPCArgFloat, {0});
    BitStream cut;
    cut.Write(noText);
    InvokeRPCOnGameObject(go, "Take", cut, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_EQ(CountLogs(mismatch), 1); // the values after it are missing
}

TEST_F(NetworkScriptTest, BaseClassRpcsAreFoundAndEnumeratorsRunAsCoroutines)
{
    GameObject& go = Scripted("base", 14, {Receiver::StaticClass()});
    NetworkView& view = *go.QueryComponent<NetworkView>();
    BitStream hit;
    WriteInt(hit, 25);
    InvokeRPCOnGameObject(go, "Hit", hit, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_EQ(Last(), "Hit:25");

    BitStream none;
    InvokeRPCOnGameObject(go, "Spin", none, netkit::SystemAddress(), view.GetViewID(), 0, view);
    // The body of an enumerator runs only when stepped: its first step ran, so the result was
    // started as a coroutine of the behaviour.
    EXPECT_EQ(Last(), "Spin:1");
}

TEST_F(NetworkScriptTest, TheFirstScriptThatSucceedsTakesTheCallAndAFailureGoesOn)
{
    GameObject& go = Scripted("two", 15, {Receiver::StaticClass(), Backup::StaticClass()});
    NetworkView& view = *go.QueryComponent<NetworkView>();
    BitStream call;
    WriteInt(call, 9);
    InvokeRPCOnGameObject(go, "Fail", call, netkit::SystemAddress(), view.GetViewID(), 0, view);
    // The first throws (logged with the behaviour), the second gets the same arguments.
    EXPECT_EQ(Calls(), std::vector<std::string>{"Backup.Fail:9"});
    EXPECT_GE(CountLogs("InvalidOperationException: first script fails"), 1);
    EXPECT_EQ(CountLogs("RPC call failed"), 0);

    // Both succeed: only the first in component order is called.
    GameObject& both = Scripted("both", 16, {Backup::StaticClass(), Backup::StaticClass()});
    Calls().clear();
    BitStream again;
    WriteInt(again, 3);
    InvokeRPCOnGameObject(both, "Fail", again, netkit::SystemAddress(), SceneID(16), 0,
                          *both.QueryComponent<NetworkView>());
    EXPECT_EQ(Calls(), std::vector<std::string>{"Backup.Fail:3"});
}

TEST_F(NetworkScriptTest, MethodsWithoutTheAttributeOrMissingEverywhereAreErrors)
{
    GameObject& go = Scripted("errors", 17, {Receiver::StaticClass()});
    NetworkView& view = *go.QueryComponent<NetworkView>();
    BitStream none;
    InvokeRPCOnGameObject(go, "NotMarked", none, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(CountLogs("RPC call failed because the function 'NotMarked' in 'Receiver' does not have the RPC "
                        "attribute. You need to add the RPC attribute in front of the function declaration"),
              1);
    InvokeRPCOnGameObject(go, "Nowhere", none, netkit::SystemAddress(), view.GetViewID(), 0, view);
    EXPECT_EQ(CountLogs("RPC call failed because the function 'Nowhere' does not exist in any script attached "
                        "to'errors'"),
              1);
    // The errors name the view.
    for (const LoggedEntry& e : Logged())
        EXPECT_EQ(e.instanceID, view.GetInstanceID());

    // A script component without a script instance: it could not be loaded.
    GameObject& empty = *MakeObject("empty", true);
    ManagedBehaviour* b = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    empty.AddComponentInternal(b);
    Logged().clear();
    InvokeRPCOnGameObject(empty, "Hit", none, netkit::SystemAddress(), SceneID(18), 0, *empty.QueryComponent<NetworkView>());
    EXPECT_EQ(CountLogs("RPC call failed because the script couldn't be loaded. The function was 'Hit'."), 1);
}

// Reads a packed state message's header, then hands the state to the receiving view.
void UnpackInto(NetworkView& view, BitStream& packed, uint8_t messageId)
{
    BitStream in(packed.GetData(), packed.GetNumberOfBytesUsed(), false);
    uint8_t marker = 0, id = 0;
    uint64_t time = 0;
    NetworkViewID viewID;
    ASSERT_TRUE(in.Read(marker) && in.Read(time) && in.Read(id) && ReadViewID(viewID, in));
    ASSERT_EQ(id, messageId);
    NetworkMessageInfo info;
    info.timestamp = 3.0;
    info.sender = 0;
    info.viewID = viewID;
    view.Unpack(in, info, messageId);
}

TEST_F(NetworkScriptTest, AScriptsStateIsWrittenAndReadByTheSameOnSerializeNetworkView)
{
    GameObject& sender = Scripted("sender", 20, {Receiver::StaticClass()});
    GameObject& copy = Scripted("copy", 20, {Receiver::StaticClass()});
    NetworkView& out = *sender.QueryComponent<NetworkView>();
    NetworkView& in = *copy.QueryComponent<NetworkView>();
    auto script = [](GameObject& go) {
        ManagedBehaviour* b = static_cast<ManagedBehaviour*>(go.QueryComponentByType(&TypeStorage::ManagedBehaviour));
        return static_cast<Receiver*>(static_cast<managed::Object*>(b->GetInstance()));
    };
    for (GameObject* go : {&sender, &copy})
    {
        NetworkView& v = *go->QueryComponent<NetworkView>();
        v.m_Observed = go->QueryComponentByType(&TypeStorage::ManagedBehaviour)->GetInstanceID();
    }
    Receiver& source = *script(sender);
    source.speed = 4.25f;
    source.position = {1, -2, 3};
    source.rotation = {0, 0.5f, 0, 0.75f};
    source.armed = true;

    // Initial state with delta compression (reliable view): everything is written.
    BitStream packed;
    dynamic_array<uint8_t> reference(kMemTempAlloc);
    ASSERT_TRUE(out.Pack(packed, &reference, nullptr, 0, kStateInitial));
    EXPECT_EQ(Last(), "OnSerializeNetworkView:writing;info(-1.00,-1,SceneID: 20 Level Prefix: 0)");
    // After the call the stream refers to nothing.
    ASSERT_TRUE(Receiver::kept);
    EXPECT_ANY_THROW(Receiver::kept->get_isReading());

    UnpackInto(in, packed, kStateInitial);
    EXPECT_EQ(Last(), "OnSerializeNetworkView:reading;info(3.000,0,SceneID: 20 Level Prefix: 0)");
    Receiver& target = *script(copy);
    EXPECT_EQ(target.speed, 4.25f);
    EXPECT_EQ(target.position.y, -2.0f);
    EXPECT_EQ(target.rotation.w, 0.75f);
    EXPECT_TRUE(target.armed);

    // Unchanged within the script's precisions: nothing to send.
    source.speed += 0.005f;
    BitStream same;
    dynamic_array<uint8_t> next(kMemTempAlloc);
    EXPECT_FALSE(out.Pack(same, &next, reference.data(), int32_t(reference.size()), kStateUpdate));
    // A change beyond them is sent, and the receiver's delta reproduces it.
    source.position = {1, 5, 3};
    BitStream changed;
    dynamic_array<uint8_t> third(kMemTempAlloc);
    ASSERT_TRUE(out.Pack(changed, &third, next.data(), int32_t(next.size()), kStateUpdate));
    UnpackInto(in, changed, kStateUpdate);
    EXPECT_EQ(target.position.y, 5.0f);
    EXPECT_EQ(target.speed, 4.25f); // its delta bit was 0: the reference value stands

    // An exception inside the script is logged; packing goes on without it.
    Receiver::throwInSerialize = true;
    Logged().clear();
    BitStream thrown;
    out.Pack(thrown, nullptr, nullptr, 0, kStateUpdate);
    EXPECT_GE(CountLogs("InvalidOperationException: state failed"), 1);
}

TEST_F(NetworkScriptTest, WholeValuesOfAScriptStateRoundTripWithoutDelta)
{
    GameObject& a = Scripted("a", 21, {Counter::StaticClass()});
    GameObject& b = Scripted("b", 21, {Counter::StaticClass()});
    auto counter = [](GameObject& go) {
        ManagedBehaviour* s = static_cast<ManagedBehaviour*>(go.QueryComponentByType(&TypeStorage::ManagedBehaviour));
        go.QueryComponent<NetworkView>()->m_Observed = s->GetInstanceID();
        go.QueryComponent<NetworkView>()->m_StateSynchronization = 2;
        return static_cast<Counter*>(static_cast<managed::Object*>(s->GetInstance()));
    };
    Counter& from = *counter(a);
    Counter& to = *counter(b);
    from.count = 123456;
    from.owner.index = 3;
    from.target.m_ID = 9000;
    BitStream packed;
    ASSERT_TRUE(a.QueryComponent<NetworkView>()->Pack(packed, nullptr, nullptr, 0, kStateUpdate));
    UnpackInto(*b.QueryComponent<NetworkView>(), packed, kStateUpdate);
    EXPECT_EQ(to.count, 123456);
    EXPECT_EQ(to.owner.index, 3);
    EXPECT_EQ(to.target.m_ID, 9000u);
    EXPECT_EQ(to.target.m_Type, 0u);
}

TEST_F(NetworkScriptTest, NetworkInstantiationCallsOnNetworkInstantiateOnTheClone)
{
    NetworkManager& m = ResetManager();
    // A prefab of three views: the root with the script, two children.
    GameObject& ship = *MakeObject("Ship", true);
    AddScript(ship, Receiver::StaticClass());
    GameObject& left = *MakeObject("Left", true);
    GameObject& right = *MakeObject("Right", true);
    left.GetTransform().SetParent(&ship.GetTransform());
    right.GetTransform().SetParent(&ship.GetTransform());
    GUID key(5, 6, 7, 8);
    m.m_AssetToPrefab[key] = ship.GetInstanceID();
    Calls().clear();

    BitStream message;
    message.Write(uint32_t(0));
    for (uint32_t w : key.data)
        message.Write(w);
    message.Write(uint8_t(255));
    for (float f : {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        message.Write(f);
    message.Write(int32_t(2));
    for (uint32_t id : {51u, 52u})
    {
        NetworkViewID v;
        v.m_ID = id;
        WriteViewID(v, message);
    }
    Object* clone = InstantiateReceived(m, message, netkit::SystemAddress(), 4000);
    ASSERT_NE(clone, nullptr);
    GameObject& go = *static_cast<GameObject*>(clone);
    Track(go);
    EXPECT_EQ(std::string(go.GetName()), "Ship(Clone)");
    EXPECT_EQ(go.QueryComponent<NetworkView>()->GetViewID().m_ID, 51u);
    EXPECT_EQ(CountLogs("Network.Instantiate received non-matching number of view id's as contained in prefab"), 1);
    // OnNetworkInstantiate on the clone (the prefab's own script is not called): time stamp in
    // seconds, no player, a zero view id.
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnNetworkInstantiate:Ship(Clone);info(4.000,-1,AllocatedID: 0)"});

    // A script component without a script on the prefab's child: reported by the clone's walk.
    ManagedBehaviour* missing = static_cast<ManagedBehaviour*>(
        Object::Produce(&TypeStorage::ManagedBehaviour, 0, kMemBaseObject, kCreateObjectDefault));
    left.AddComponentInternal(missing);
    Calls().clear();
    Logged().clear();
    BitStream again(message.GetData(), message.GetNumberOfBytesUsed(), true);
    Object* second = InstantiateReceived(m, again, netkit::SystemAddress(), 5000);
    ASSERT_NE(second, nullptr);
    Track(*static_cast<GameObject*>(second));
    EXPECT_EQ(CountLogs("Network instantiated object, Left, has a missing script component attached"), 1);
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnNetworkInstantiate:Ship(Clone);info(5.000,-1,AllocatedID: 0)"});
}

// A scripted client on loopback that joins the manager as a player and calls "Take" and "Hit".
TEST_F(NetworkScriptTest, ACallFromAPeerOnLoopbackReachesTheScriptThroughTheRegisteredName)
{
    NetworkManager& m = ResetManager();
    SetNetworkManagerHooks(GetNetworkTrafficHooks());
    netkit::Peer* server = m.GetPeer();
    server->SetOccasionalPing(false);
    netkit::SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(server->Startup(4, 30, &socket, 1));
    server->SetMaximumIncomingConnections(4);
    m.SetPeerType(kServer);
    // The script cache registers every RPC of the class and its bases with the manager's peer.
    ReleaseManagedScriptCache(BuildManagedScriptCache(Receiver::StaticClass(), nullptr, 0));
    GameObject& go = Scripted("remote", 30, {Receiver::StaticClass()});

    struct PeerDeleter
    {
        void operator()(netkit::Peer* p) const { netkit::Peer::DestroyInstance(p); }
    };
    std::unique_ptr<netkit::Peer, PeerDeleter> client(netkit::Peer::GetInstance());
    netkit::SocketDescriptor clientSocket(0, "127.0.0.1");
    ASSERT_TRUE(client->Startup(2, 30, &clientSocket, 1));
    client->SetOccasionalPing(false);
    netkit::SystemAddress serverAddress = server->GetInternalID();
    ASSERT_TRUE(client->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    auto pump = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 20000; ++i)
        {
            m.NetworkUpdate();
            while (netkit::Packet* p = client->Receive())
                client->DeallocatePacket(p);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    size_t before = m.GetPlayers().size();
    BitStream request;
    // Sent once connected: the manager makes the client a player.
    ASSERT_TRUE(pump([&] { return client->NumberOfConnections() > 0; }));
    request.Write(uint8_t(kRequestClientInit));
    request.Write(int32_t(1));
    ASSERT_TRUE(client->Send(&request, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, serverAddress, false));
    ASSERT_TRUE(pump([&] { return m.GetPlayers().size() == before + 1; }));
    const int32_t player = m.GetPlayers().back().playerID;

    BitStream call;
    WriteViewID(SceneID(30), call);
    uint8_t mode = 0; // the server only
    call.WriteBits(&mode, 3);
    WriteTakeArguments(call);
    ASSERT_TRUE(client->RPC("Take", &call, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, serverAddress, false,
                            nullptr));
    BitStream hit;
    WriteViewID(SceneID(30), hit);
    hit.WriteBits(&mode, 3);
    WriteInt(hit, 77);
    ASSERT_TRUE(client->RPC("Hit", &hit, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, serverAddress, false,
                            nullptr));
    ASSERT_TRUE(pump([] { return Calls().size() == 2; }));
    EXPECT_EQ(Calls()[1], "Hit:77");
    // The sender is the player; the time stamp is the sender's clock in seconds.
    const std::string expected = "Take:-7;1.50;hello there;1.00,2.00,3.00;0.00,0.00,0.50,1.00;true;4;AllocatedID: 300;"
                                 "info(";
    EXPECT_EQ(Calls()[0].rfind(expected, 0), 0u) << Calls()[0];
    EXPECT_NE(Calls()[0].find("," + std::to_string(player) + ",SceneID: 30 Level Prefix: 0)"), std::string::npos)
        << Calls()[0];
    (void)go;
    client.reset();
    SetNetworkManagerHooks(NetworkManagerHooks());
}
} // namespace netscripttest

namespace netscripttest
{
TEST(NetworkScriptClasses, TheEngineAssemblyHoldsTheNetworkValuesTheAttributeAndTheBitStream)
{
    EnsureStarted();
    const CoreScriptingClasses& core = GetCoreScriptingClasses();
    ASSERT_NE(core.NetworkPlayer, nullptr);
    ASSERT_NE(core.NetworkViewID, nullptr);
    ASSERT_NE(core.NetworkMessageInfo, nullptr);
    ASSERT_NE(core.BitStream, nullptr);
    ASSERT_NE(core.RPC, nullptr);
    EXPECT_TRUE(core.RPC->IsSubclassOf(managed::Corlib().attribute));
    EXPECT_TRUE(core.NetworkViewID->IsValueType());
    EXPECT_EQ(core.NetworkViewID->instanceSize, 12);
    // The message info as native code fills it: timestamp, sender, view id (boxed offsets).
    EXPECT_EQ(core.NetworkMessageInfo->GetFieldByName("m_TimeStamp")->offset, 16);
    EXPECT_EQ(core.NetworkMessageInfo->GetFieldByName("m_Sender")->offset, 16 + 8);
    EXPECT_EQ(core.NetworkMessageInfo->GetFieldByName("m_Sender")->type, core.NetworkPlayer);
    EXPECT_EQ(core.NetworkMessageInfo->GetFieldByName("m_ViewID")->offset, 16 + 12);
    EXPECT_EQ(core.BitStream->GetFieldByName("m_Ptr")->type, managed::Corlib().intPtr);
    // The view id's text through its managed ToString.
    NetworkViewID id;
    id.m_ID = 7;
    id.m_LevelPrefix = 2;
    id.m_Type = NetworkViewID::kSceneID;
    managed::Method* toString = managed::FindMethod(core.NetworkViewID, "ToString", 0);
    ASSERT_NE(toString, nullptr);
    managed::Ref<managed::Exception> exception;
    managed::Ref<managed::Object> text = toString->Invoke(&id, nullptr, exception);
    ASSERT_FALSE(exception);
    EXPECT_EQ(std::string(ScriptingStringToUTF8(static_cast<managed::String*>(text.Get())).c_str()),
              "SceneID: 7 Level Prefix: 2");
    // Every overload of Serialize is there, one per value kind.
    int overloads = 0;
    for (managed::Method* m : core.BitStream->methods)
        overloads += std::strcmp(m->name, "Serialize") == 0;
    EXPECT_EQ(overloads, 7);
}
} // namespace netscripttest

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "engine/network/NetworkInstantiate.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkRPCDelivery.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/StatePacker.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/Behaviour.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ModuleInterfaces.h"
#include "engine/object/transform/Transform.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkTestSupport.h"

namespace networktraffictests
{
// The script behaviour's record, played by a behaviour of the test (the script side is not
// linked here).
class ScriptBehaviourStandIn : public Behaviour
{
public:
    explicit ScriptBehaviourStandIn(MemLabelId label) : Behaviour(label) {}
    const Type* GetTypeRecord() const override { return &TypeStorage::ManagedBehaviour; }
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
Object* ProduceScriptBehaviourStandIn(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) ScriptBehaviourStandIn(label);
}
} // namespace networktraffictests

void RegisterScriptBehaviourStandIn()
{
    ClassImplementation implementation;
    implementation.factory = networktraffictests::ProduceScriptBehaviourStandIn;
    implementation.size = int32_t(sizeof(networktraffictests::ScriptBehaviourStandIn));
    SetClassImplementation(TypeStorage::ManagedBehaviour, implementation);
}

namespace networktraffictests
{
namespace s = networktestsupport;
using namespace netkit;

using networktestsupport::PeerPtr;

// What a scripted peer received: raw packets and named calls, in arrival order.
struct Received
{
    int id = 0;       // first byte, or the kit's RPC id for a call
    int stateId = 0;  // 127/128 behind a time stamp
    std::string name; // calls
    std::vector<uint8_t> bits;
    uint32_t bitCount = 0;
    uint64_t stamp = 0;
};
struct Scripted
{
    PeerPtr peer;
    SystemAddress address; // as the manager sees it
    std::vector<Received> got;
};

void RecordCall(RPCParameters* call)
{
    Scripted* self = static_cast<Scripted*>(call->userData);
    Received r;
    r.id = kIdRemoteProcedureCall;
    r.name = call->functionName;
    r.bits.assign(call->input, call->input + (call->numberOfBitsOfData + 7) / 8);
    r.bitCount = call->numberOfBitsOfData;
    r.stamp = call->remoteTimestamp;
    self->got.push_back(r);
}

void Drain(Scripted& c)
{
    while (Packet* p = c.peer->Receive())
    {
        Received r;
        r.id = p->length ? p->data[0] : -1;
        if (r.id == kIdTimestamp && p->length >= 10)
            r.stateId = p->data[9];
        r.bits.assign(p->data, p->data + p->length);
        c.got.push_back(r);
        c.peer->DeallocatePacket(p);
    }
}

// Updates the manager and drains the scripted peers until the predicate holds (bounded).
bool Pump(std::vector<Scripted*> peers, const std::function<bool()>& done)
{
    for (int i = 0; i < 20000; ++i)
    {
        s::Manager().NetworkUpdate();
        for (Scripted* c : peers)
            Drain(*c);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

const char* const kCallNames[] = {"__RPCNetworkInstantiate", "__RPCNetworkDestroy", "Marker", "Hit"};

class TrafficTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s::ResetManager();
        SetNetworkManagerHooks(GetNetworkTrafficHooks());
        s::Manager().GetPeer()->SetOccasionalPing(false);
        s::Manager().SetDebugLevel(2);
        // The tests send states themselves: the manager's own rate never comes due.
        s::Manager().SetSendRate(1e-6f);
        s::Logs().clear();
        s::Broadcasts().clear();
        s::OnBroadcast() = nullptr;
        made.push_back(s::MakeReceiver());
    }
    void TearDown() override
    {
        s::OnBroadcast() = nullptr;
        if (HasFailure())
            for (const s::Logged& l : s::Logs())
                std::printf("log: %s\n", l.message.c_str());
        for (GameObject* go : made)
            s::DestroyObject(go);
        made.clear();
        clients.clear();
        s::ResetManager();
        SetNetworkManagerHooks(NetworkManagerHooks());
        SetNetworkInstantiateHooks(NetworkInstantiateHooks());
    }
    NetworkView& MakeView(uint32_t id, int sync)
    {
        GameObject* go = CreateGameObjectWithComponents("moved", "Transform", "NetworkView", nullptr);
        made.push_back(go);
        NetworkView& view = *go->QueryComponent<NetworkView>();
        view.m_StateSynchronization = sync;
        // Scene ids: no player owns them, so the server sends to everybody.
        NetworkViewID vid;
        vid.m_ID = id;
        vid.m_Type = NetworkViewID::kSceneID;
        view.SetViewID(vid);
        return view;
    }
    void StartServer()
    {
        Peer* peer = s::Manager().GetPeer();
        SocketDescriptor socket(0, "127.0.0.1");
        ASSERT_TRUE(peer->Startup(8, 30, &socket, 1));
        peer->SetMaximumIncomingConnections(8);
        // Up to four scripted clients share this machine's address (an 8-slot server's share is 3),
        // as a developer testing several clients on one machine sets it.
        s::Manager().SetMaximumConnectionsPerAddress(4);
        s::Manager().SetPeerType(kServer);
        serverAddress = peer->GetInternalID();
    }
    static PeerPtr StartPeer(uint16_t incoming)
    {
        PeerPtr peer(Peer::GetInstance());
        SocketDescriptor socket(0, "127.0.0.1");
        EXPECT_TRUE(peer->Startup(4, 30, &socket, 1));
        peer->SetMaximumIncomingConnections(incoming);
        peer->SetOccasionalPing(false);
        return peer;
    }
    // A scripted client that connects, asks for its init and waits for it.
    Scripted& Join()
    {
        clients.push_back(std::make_unique<Scripted>());
        Scripted& c = *clients.back();
        c.peer = StartPeer(0);
        for (const char* name : kCallNames)
            c.peer->RegisterAsRemoteProcedureCall(name, &RecordCall, &c);
        size_t before = s::Manager().GetPlayers().size();
        EXPECT_TRUE(c.peer->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
        EXPECT_TRUE(Pump({&c}, [&] { return !c.got.empty(); }));
        EXPECT_EQ(c.got.empty() ? 0 : c.got[0].id, kIdConnectionAccepted);
        BitStream request;
        request.Write(uint8_t(kRequestClientInit));
        request.Write(int32_t(1));
        EXPECT_TRUE(c.peer->Send(&request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
        EXPECT_TRUE(Pump({&c}, [&] { return s::Manager().GetPlayers().size() == before + 1 && c.got.size() >= 2; }));
        c.address = s::Manager().GetPlayers().back().address;
        return c;
    }
    std::vector<Received> StatesOf(const Scripted& c)
    {
        std::vector<Received> out;
        for (const Received& r : c.got)
            if (r.stateId == kStateUpdate || r.stateId == kStateInitial)
                out.push_back(r);
        return out;
    }
    // A reliable ordered marker sent after the states: once it arrived, every earlier state on
    // that channel has arrived too.
    void SendMarker(Scripted& c)
    {
        BitStream none;
        ASSERT_TRUE(s::Manager().GetPeer()->RPC("Marker", &none, HIGH_PRIORITY, RELIABLE_ORDERED, 0, c.address, false,
                                                nullptr));
    }
    static size_t Markers(const Scripted& c)
    {
        return std::count_if(c.got.begin(), c.got.end(), [](const Received& r) { return r.name == "Marker"; });
    }

    std::vector<GameObject*> made;
    std::vector<std::unique_ptr<Scripted>> clients;
    SystemAddress serverAddress;
};

TEST_F(TrafficTest, FirstStateIsInitialThenUpdatesAndAnUnchangedDeltaViewSendsNothing)
{
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    NetworkManager& m = s::Manager();
    NetworkView& unreliable = MakeView(5, 2);
    NetworkView& delta = MakeView(6, 1);
    unreliable.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(1, 2, 3));

    // Both players get an initial state, even of the unreliable view, and their bits are set.
    SendState(m, unreliable, unreliable.m_OwnerAddress, true);
    ASSERT_TRUE(Pump({&a, &b}, [&] { return StatesOf(a).size() == 1 && StatesOf(b).size() == 1; }));
    EXPECT_EQ(StatesOf(a)[0].stateId, kStateInitial);
    EXPECT_EQ(StatesOf(b)[0].stateId, kStateInitial);
    EXPECT_TRUE(unreliable.IsInitialStateSent(uint32_t(m.GetPlayers()[0].initIndex)));
    EXPECT_EQ(s::CountLogs("Sending generic initial state update, broadcast on, view ID '" +
                           std::string(unreliable.m_ViewID.ToString().c_str()) + "'\n"),
              1);

    // Later sends are updates; a send aimed at one player reaches that player only.
    SendState(m, unreliable, a.address, false);
    SendMarker(a);
    SendMarker(b);
    ASSERT_TRUE(Pump({&a, &b}, [&] { return Markers(a) == 1 && Markers(b) == 1; }));
    ASSERT_EQ(StatesOf(a).size(), 2u);
    EXPECT_EQ(StatesOf(a)[1].stateId, kStateUpdate);
    EXPECT_EQ(StatesOf(b).size(), 1u);

    // A delta view: initial, then nothing while unchanged (its last sent state kept), then an
    // update once the transform moves.
    SendState(m, delta, delta.m_OwnerAddress, true);
    ASSERT_TRUE(Pump({&a}, [&] { return StatesOf(a).size() == 3; }));
    EXPECT_EQ(StatesOf(a)[2].stateId, kStateInitial);
    dynamic_array<uint8_t> kept = delta.m_SentState;
    EXPECT_FALSE(kept.empty());
    SendState(m, delta, delta.m_OwnerAddress, true);
    SendMarker(a);
    ASSERT_TRUE(Pump({&a}, [&] { return Markers(a) == 2; }));
    EXPECT_EQ(StatesOf(a).size(), 3u);
    EXPECT_TRUE(delta.m_SentState.size() == kept.size() &&
                std::equal(kept.begin(), kept.end(), delta.m_SentState.begin()));
    delta.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(4, 0, 0));
    SendState(m, delta, delta.m_OwnerAddress, true);
    ASSERT_TRUE(Pump({&a}, [&] { return StatesOf(a).size() == 4; }));
    EXPECT_EQ(StatesOf(a)[3].stateId, kStateUpdate);

    // Out of scope: nothing sent and the bit stays; a cleared bit (a reused init index) gives
    // an initial state again.
    uint32_t indexA = uint32_t(m.GetPlayers()[0].initIndex);
    unreliable.SetScope(indexA, false);
    unreliable.SetInitialStateSent(indexA, false);
    SendState(m, unreliable, a.address, false);
    SendMarker(a);
    ASSERT_TRUE(Pump({&a}, [&] { return Markers(a) == 3; }));
    EXPECT_EQ(StatesOf(a).size(), 4u);
    EXPECT_FALSE(unreliable.IsInitialStateSent(indexA));
    unreliable.SetScope(indexA, true);
    SendState(m, unreliable, a.address, false);
    ASSERT_TRUE(Pump({&a}, [&] { return StatesOf(a).size() == 5; }));
    EXPECT_EQ(StatesOf(a)[4].stateId, kStateInitial);

    // A disabled send group on the server skips the player.
    unreliable.m_Group = 3;
    const_cast<PlayerRecord&>(m.GetPlayers()[1]).sendGroupMask = ~(1u << 3);
    SendMarker(b);
    ASSERT_TRUE(Pump({&b}, [&] { return Markers(b) == 2; }));
    size_t statesOfB = StatesOf(b).size(); // the delta view's two as well
    EXPECT_EQ(statesOfB, 3u);
    SendState(m, unreliable, unreliable.m_OwnerAddress, true);
    SendMarker(b);
    ASSERT_TRUE(Pump({&a, &b}, [&] { return Markers(b) == 3 && StatesOf(a).size() == 6; }));
    EXPECT_EQ(StatesOf(b).size(), statesOfB);
}

// An instantiation call's parameters: group, prefab key, component index, pose, view ids.
void InstantiateCall(BitStream& call, uint32_t group, uint32_t marker)
{
    call.Write(group);
    for (int i = 0; i < 4; ++i)
        call.Write(marker + uint32_t(i));
    call.Write(uint8_t(255));
    for (int i = 0; i < 7; ++i)
        call.Write(0.0f);
    call.Write(int32_t(0));
}

// Drains a bare peer until its connection is accepted.
bool Accepted(Peer& peer)
{
    bool accepted = false;
    while (Packet* p = peer.Receive())
    {
        accepted = accepted || (p->length > 0 && p->data[0] == kIdConnectionAccepted);
        peer.DeallocatePacket(p);
    }
    return accepted;
}

// The first `bits` bits of both buffers agree (the last byte's padding is not compared).
bool SameBits(const uint8_t* a, const uint8_t* b, uint32_t bits)
{
    if (std::memcmp(a, b, bits / 8) != 0)
        return false;
    uint32_t rest = bits & 7u;
    uint8_t mask = uint8_t(0xFF00u >> rest);
    return rest == 0 || ((a[bits / 8] ^ b[bits / 8]) & mask) == 0;
}

bool HasLog(const std::string& prefix)
{
    return std::any_of(s::Logs().begin(), s::Logs().end(),
                       [&](const s::Logged& l) { return l.message.rfind(prefix, 0) == 0; });
}

int gInstantiated = 0;
uint32_t gInstantiateFirstWord = 0;
// What the counting hook answers as the made object (only a clone's presence is looked at).
Object* gInstantiateResult = nullptr;
Object* CountInstantiate(NetworkManager&, BitStream& stream, const SystemAddress&, uint64_t)
{
    ++gInstantiated;
    uint32_t group = 0;
    stream.Read(group);
    stream.Read(gInstantiateFirstWord);
    return gInstantiateResult;
}
std::vector<std::string> gDestroyed;
void RecordDestroy(Object& go)
{
    gDestroyed.push_back(static_cast<GameObject&>(go).GetName());
}

int gConnectedAtBufferSend = -1;
void RecordBufferSend(NetworkManager& manager, int32_t playerID)
{
    gConnectedAtBufferSend = int(s::Broadcasts().size());
    SendBufferedRpcs(manager, playerID);
}

TEST_F(TrafficTest, InstantiationIsRelayedAndBufferedAndALateJoinerGetsTheBufferFirst)
{
    NetworkInstantiateHooks hooks;
    hooks.instantiateReceived = &CountInstantiate;
    SetNetworkInstantiateHooks(hooks);
    gInstantiated = 0;
    gInstantiateResult = made.front();
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    NetworkManager& m = s::Manager();

    BitStream call;
    InstantiateCall(call, 0, 77);
    ASSERT_TRUE(a.peer->RPC("__RPCNetworkInstantiate", &call, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                            nullptr));
    auto calls = [](const Scripted& c, const char* name) {
        return size_t(std::count_if(c.got.begin(), c.got.end(), [&](const Received& r) { return r.name == name; }));
    };
    ASSERT_TRUE(Pump({&a, &b}, [&] { return calls(b, "__RPCNetworkInstantiate") == 1; }));
    EXPECT_EQ(gInstantiated, 1);
    EXPECT_EQ(gInstantiateFirstWord, 77u);
    EXPECT_EQ(calls(a, "__RPCNetworkInstantiate"), 0u); // not back to the sender
    ASSERT_EQ(m.GetRPCBuffer().size(), 1u);
    EXPECT_EQ(m.GetRPCBuffer().front().sender, m.GetPlayers()[0].playerID);
    const Received& relayed = *std::find_if(b.got.begin(), b.got.end(),
                                            [](const Received& r) { return r.name == "__RPCNetworkInstantiate"; });
    EXPECT_EQ(relayed.bitCount, call.GetNumberOfBitsUsed());
    EXPECT_TRUE(SameBits(relayed.bits.data(), call.GetData(), call.GetNumberOfBitsUsed()));

    // A group the sender may not use: neither executed nor relayed nor buffered.
    const_cast<PlayerRecord&>(m.GetPlayers()[0]).receiveGroupMask = ~(1u << 2);
    BitStream blocked;
    InstantiateCall(blocked, 2, 5);
    ASSERT_TRUE(a.peer->RPC("__RPCNetworkInstantiate", &blocked, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress,
                            false, nullptr));
    ASSERT_TRUE(Pump({&a}, [] {
        return s::CountLogs("Network.Instantiate was ignored since the group of the network view is disabled.") == 1;
    }));
    EXPECT_EQ(gInstantiated, 1);
    EXPECT_EQ(m.GetRPCBuffer().size(), 1u);

    // A late joiner: its init, then the buffered call (stamped at the send), then it is announced.
    NetworkManagerHooks traffic = GetNetworkTrafficHooks();
    traffic.sendBufferedRpcs = &RecordBufferSend;
    SetNetworkManagerHooks(traffic);
    gConnectedAtBufferSend = -1;
    s::Broadcasts().clear();
    uint64_t before = GetTime();
    Scripted& c = Join();
    ASSERT_TRUE(Pump({&c}, [&] { return calls(c, "__RPCNetworkInstantiate") == 1; }));
    EXPECT_EQ(c.got[1].id, kClientInit);
    EXPECT_EQ(c.got[2].name, "__RPCNetworkInstantiate");
    EXPECT_GE(c.got[2].stamp, before);
    EXPECT_EQ(gConnectedAtBufferSend, 0); // sent before OnPlayerConnected
    EXPECT_EQ(s::Broadcasts().size(), 1u);

    // Removal from a peer that is not a player is refused; a player's wildcard empties it.
    PeerPtr stranger = StartPeer(0);
    ASSERT_TRUE(stranger->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    BitStream removal;
    removal.Write(uint8_t(kRemoveBufferedRpcs));
    removal.Write(int32_t(-1));
    WriteViewID(NetworkViewID(), removal);
    removal.Write(~0u);
    ASSERT_TRUE(Pump({}, [&] { return Accepted(*stranger); }));
    ASSERT_TRUE(stranger->Send(&removal, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    ASSERT_TRUE(Pump({}, [] { return HasLog("Ignored a remove RPCs command from 127.0.0.1:"); }));
    EXPECT_EQ(m.GetRPCBuffer().size(), 1u);
    ASSERT_TRUE(b.peer->Send(&removal, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false));
    ASSERT_TRUE(Pump({&b}, [&] { return m.GetRPCBuffer().empty(); }));
    EXPECT_EQ(s::CountLogs("1 RPC function were removed with RemoveRPC"), 1);
}

// What the server cannot instantiate itself is neither passed on nor kept for later joiners.
TEST_F(TrafficTest, AnInstantiationThatCannotBeReadIsNeitherRelayedNorBuffered)
{
    SetNetworkInstantiateHooks(NetworkInstantiateHooks());
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    NetworkManager& m = s::Manager();
    struct Case
    {
        const char* name;
        int32_t viewIdCount;
        const char* log;
    };
    const Case cases[] = {
        {"view id count beyond the data", 0x7FFFFFFF, "Network.Instantiate message could not be read"},
        {"prefab unknown here", 0,
         "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        s::Logs().clear();
        BitStream call;
        call.Write(uint32_t(0)); // group
        for (int i = 0; i < 4; ++i)
            call.Write(uint32_t(0xBAD0 + i)); // a key no prefab has
        call.Write(uint8_t(255));
        for (int i = 0; i < 7; ++i)
            call.Write(0.0f);
        call.Write(c.viewIdCount);
        ASSERT_TRUE(a.peer->RPC("__RPCNetworkInstantiate", &call, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress,
                                false, nullptr));
        ASSERT_TRUE(Pump({&a}, [&] { return s::CountLogs(c.log) == 1; }));
        // The marker follows anything the server would have relayed to b on that channel.
        size_t markers = Markers(b);
        SendMarker(b);
        ASSERT_TRUE(Pump({&b}, [&] { return Markers(b) == markers + 1; }));
        EXPECT_EQ(std::count_if(b.got.begin(), b.got.end(),
                                [](const Received& r) { return r.name == "__RPCNetworkInstantiate"; }),
                  0);
        EXPECT_TRUE(m.GetRPCBuffer().empty());
    }
}

TEST_F(TrafficTest, BufferRemovalMatchesGroupViewTypeAndPlayer)
{
    StartServer();
    NetworkManager& m = s::Manager();
    BitStream p;
    p.Write(int32_t(9));
    NetworkViewID scene;
    scene.m_ID = 4;
    scene.m_Type = NetworkViewID::kSceneID;
    NetworkViewID allocated = scene;
    allocated.m_Type = NetworkViewID::kAllocatedID;
    BufferRpc(m, "A", 1, scene, 0, p);
    BufferRpc(m, "B", 2, allocated, 0, p);
    BufferRpc(m, "C", 1, scene, 5, p);
    // The allocated id matches its own entry only, not the scene id's.
    RemoveBufferedRpcs(m, -1, allocated, ~0u);
    ASSERT_EQ(m.GetRPCBuffer().size(), 2u);
    EXPECT_EQ(m.GetRPCBuffer().front().name, "A");
    // Group mask without group 5, player 2: nothing of player 1 goes.
    RemoveBufferedRpcs(m, 2, NetworkViewID(), ~0u);
    EXPECT_EQ(m.GetRPCBuffer().size(), 2u);
    RemoveBufferedRpcs(m, 1, NetworkViewID(), 1u);
    ASSERT_EQ(m.GetRPCBuffer().size(), 1u);
    EXPECT_EQ(m.GetRPCBuffer().front().name, "C");
    EXPECT_EQ(s::CountLogs("RPC C with " + std::string(scene.ToString().c_str()) +
                           ", player ID 1 and group 5, removed from RPC buffer."),
              0);
    RemoveBufferedRpcs(m, -1, NetworkViewID(), ~0u);
    EXPECT_TRUE(m.GetRPCBuffer().empty());
    EXPECT_EQ(s::CountLogs("RPC C with " + std::string(scene.ToString().c_str()) +
                           ", player ID 1 and group 5, removed from RPC buffer."),
              1);
    // Disconnect frees the buffer.
    BufferRpc(m, "D", 1, scene, 0, p);
    m.Disconnect(0, true);
    EXPECT_TRUE(m.GetRPCBuffer().empty());
}

TEST_F(TrafficTest, DestroyFromPlayersOnlyAndAnUnknownViewIsStillRelayedWithGroupZero)
{
    NetworkInstantiateHooks hooks;
    hooks.destroyObject = &RecordDestroy;
    SetNetworkInstantiateHooks(hooks);
    gDestroyed.clear();
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    NetworkManager& m = s::Manager();
    NetworkView& view = MakeView(12, 0);
    view.m_Group = 1;
    auto destroys = [](const Scripted& c) {
        return size_t(std::count_if(c.got.begin(), c.got.end(),
                                    [](const Received& r) { return r.name == "__RPCNetworkDestroy"; }));
    };
    BitStream known;
    WriteViewID(view.m_ViewID, known);
    ASSERT_TRUE(a.peer->RPC("__RPCNetworkDestroy", &known, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                            nullptr));
    ASSERT_TRUE(Pump({&a, &b}, [&] { return destroys(b) == 1; }));
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"moved"}));
    EXPECT_EQ(destroys(a), 0u);

    // Unknown view: logged, relayed with group 0 (player b's group 1 is closed, group 0 open).
    const_cast<PlayerRecord&>(m.GetPlayers()[1]).sendGroupMask = 1u;
    NetworkViewID missing;
    missing.m_ID = 99;
    BitStream unknown;
    WriteViewID(missing, unknown);
    ASSERT_TRUE(a.peer->RPC("__RPCNetworkDestroy", &unknown, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                            nullptr));
    ASSERT_TRUE(Pump({&a, &b}, [&] { return destroys(b) == 2; }));
    EXPECT_TRUE(HasLog("Couldn't perform remote Network.Destroy because the network view '"));

    // No view id at all: nothing is destroyed (the fixture's receiver has the all-zero id) and
    // nothing relayed.
    BitStream empty;
    ASSERT_TRUE(a.peer->RPC("__RPCNetworkDestroy", &empty, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                            nullptr));
    ASSERT_TRUE(Pump({&a}, [] { return HasLog("Ignored a Network.Destroy from 127.0.0.1:"); }));
    SendMarker(b);
    ASSERT_TRUE(Pump({&b}, [&] { return Markers(b) == 1; }));
    EXPECT_EQ(destroys(b), 2u);
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"moved"}));

    // A peer that never became a player: dropped, not relayed.
    PeerPtr stranger = StartPeer(0);
    ASSERT_TRUE(stranger->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    ASSERT_TRUE(Pump({}, [&] { return Accepted(*stranger); }));
    ASSERT_TRUE(stranger->RPC("__RPCNetworkDestroy", &known, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false,
                              nullptr));
    ASSERT_TRUE(Pump({}, [] { return HasLog("Ignored Network.Destroy from 127.0.0.1:"); }));
    SendMarker(b);
    ASSERT_TRUE(Pump({&b}, [&] { return Markers(b) == 2; }));
    EXPECT_EQ(destroys(b), 2u);
    EXPECT_EQ(gDestroyed.size(), 1u);
}

TEST_F(TrafficTest, ClientTakesStatesFromTheServerOnlyAndNotForItsOwnViews)
{
    // The manager as a client of a scripted server.
    Scripted server;
    server.peer = StartPeer(4);
    serverAddress = server.peer->GetInternalID();
    Peer* peer = s::Manager().GetPeer();
    SocketDescriptor socket(0, "127.0.0.1");
    ASSERT_TRUE(peer->Startup(4, 30, &socket, 1));
    peer->SetMaximumIncomingConnections(4);
    ASSERT_TRUE(peer->Connect("127.0.0.1", serverAddress.port, nullptr, 0));
    ASSERT_TRUE(Pump({&server}, [&] {
        return std::any_of(server.got.begin(), server.got.end(), [](const Received& r) { return r.id == kRequestClientInit; });
    }));
    SystemAddress clientAddress = peer->GetInternalID();
    clientAddress.binaryAddress = serverAddress.binaryAddress;
    BitStream init;
    init.Write(uint8_t(kClientInit));
    init.Write(int32_t(1));
    init.Write(int32_t(0));
    init.Write(int32_t(7));
    init.Write(uint32_t(50));
    init.Write(uint32_t(1));
    init.Write(uint32_t(1));
    ASSERT_TRUE(server.peer->Send(&init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    ASSERT_TRUE(Pump({&server}, [] { return s::Manager().GetPeerType() == kClient; }));

    // A packed initial state of the view at (7, 8, 9), then the view put back at the origin.
    NetworkView& view = MakeView(3, 2);
    Transform& t = *view.GetGameObject().QueryTransform();
    t.SetLocalPosition(Vector3f(7, 8, 9));
    BitStream state;
    ASSERT_TRUE(view.Pack(state, nullptr, nullptr, 0, kStateInitial) || state.GetNumberOfBitsUsed() > 0);
    t.SetLocalPosition(Vector3f(0, 0, 0));

    // A client refuses incoming connections, so a foreign sender is handed over directly: it is
    // no player (the client's only player is its server) and its state is dropped.
    std::vector<uint8_t> bytes(state.GetData(), state.GetData() + state.GetNumberOfBytesUsed());
    Packet foreign;
    foreign.systemAddress = clientAddress;
    foreign.systemAddress.port = uint16_t(clientAddress.port + 1);
    foreign.data = bytes.data();
    foreign.length = uint32_t(bytes.size());
    ReceiveState(s::Manager(), foreign);
    EXPECT_TRUE(HasLog("Received state update for view '"));
    EXPECT_EQ(t.GetLocalPosition().x, 0.0f);
    // A player that is not the server (a record added by hand) is refused with the sender named.
    const_cast<dynamic_array<PlayerRecord>&>(s::Manager().GetPlayers()).push_back(PlayerRecord());
    const_cast<PlayerRecord&>(s::Manager().GetPlayers().back()).address = foreign.systemAddress;
    ReceiveState(s::Manager(), foreign);
    EXPECT_TRUE(HasLog("State update was received from someone else than the server. Packet was ignored. Sender was "
                       "127.0.0.1:"));
    EXPECT_EQ(t.GetLocalPosition().x, 0.0f);
    const_cast<dynamic_array<PlayerRecord>&>(s::Manager().GetPlayers()).pop_back();

    // Owned by this client: refused.
    view.m_OwnerAddress = s::Manager().GetBoundAddress();
    ASSERT_TRUE(server.peer->Send(&state, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    ASSERT_TRUE(Pump({}, [] {
        return HasLog("State update for an object this players owns has been received. Packet was ignored.");
    }));
    EXPECT_EQ(t.GetLocalPosition().x, 0.0f);

    // From the server: applied.
    view.m_OwnerAddress.binaryAddress = 0;
    ASSERT_TRUE(server.peer->Send(&state, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    ASSERT_TRUE(Pump({}, [&] { return t.GetLocalPosition().x == 7.0f; }));
    EXPECT_EQ(t.GetLocalPosition().z, 9.0f);

    // A client's removal request goes to the server; nothing is removed locally.
    BitStream none;
    BufferRpc(s::Manager(), "Local", 7, NetworkViewID(), 0, none);
    NetworkViewID scene;
    scene.m_ID = 12;
    scene.m_Type = NetworkViewID::kSceneID;
    RemoveBufferedRpcs(s::Manager(), 7, scene, 0x5u);
    EXPECT_EQ(s::Manager().GetRPCBuffer().size(), 1u);
    ASSERT_TRUE(Pump({&server}, [&] {
        return std::any_of(server.got.begin(), server.got.end(),
                           [](const Received& r) { return r.id == kRemoveBufferedRpcs; });
    }));
    const Received& removal = *std::find_if(server.got.begin(), server.got.end(),
                                            [](const Received& r) { return r.id == kRemoveBufferedRpcs; });
    BitStream in(removal.bits.data(), uint32_t(removal.bits.size()), false);
    uint8_t id = 0;
    int32_t player = 0;
    NetworkViewID read;
    uint32_t mask = 0;
    ASSERT_TRUE(in.Read(id) && in.Read(player) && ReadViewID(read, in) && in.Read(mask));
    EXPECT_EQ(player, 7);
    EXPECT_EQ(read, scene);
    EXPECT_EQ(mask, 0x5u);
    EXPECT_EQ(s::CountLogs("Sent remove RPCs player command to server"), 1);

    // An unknown view id.
    NetworkViewID missing;
    missing.m_ID = 44;
    BitStream lost;
    WriteStateHeader(lost, false, 5, kStateUpdate, missing);
    ASSERT_TRUE(server.peer->Send(&lost, HIGH_PRIORITY, RELIABLE_ORDERED, 0, clientAddress, false));
    ASSERT_TRUE(Pump({}, [&] {
        return s::CountLogs("Received state update for view id' " + std::string(missing.ToString().c_str()) +
                            "' but the NetworkView doesn't exist") == 1;
    }));
}

struct Delivery
{
    std::string name;
    int32_t argument;
    uint64_t stamp;
};
std::vector<Delivery> gDelivered;
void RecordDelivery(GameObject&, const char* name, BitStream& stream, const SystemAddress&, const NetworkViewID&,
                    uint64_t timestamp, NetworkView&)
{
    int32_t argument = -1;
    stream.Read(argument);
    gDelivered.push_back({name, argument, timestamp});
}

// A script call's bits: view id, three mode bits, the target flag and id when given, one int.
void ScriptCall(BitStream& call, const NetworkViewID& view, uint8_t mode, int targetFlag, int32_t target,
                int32_t argument)
{
    WriteViewID(view, call);
    call.WriteBits(&mode, 3);
    if (targetFlag >= 0)
    {
        call.WriteBit(targetFlag == 1);
        if (targetFlag == 1)
            call.Write(target);
    }
    call.Write(argument);
}

TEST_F(TrafficTest, ScriptCallsAreRoutedByModeAndTargetAndBuffered)
{
    NetworkInstantiateHooks hooks;
    hooks.invokeRPCOnGameObject = &RecordDelivery;
    SetNetworkInstantiateHooks(hooks);
    gDelivered.clear();
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    Scripted& c = Join();
    NetworkManager& m = s::Manager();
    NetworkManager::RegisterRPCName("Hit", 0);
    NetworkView& view = MakeView(8, 0);
    auto hits = [](const Scripted& x) {
        std::vector<Received> out;
        for (const Received& r : x.got)
            if (r.name == "Hit")
                out.push_back(r);
        return out;
    };
    auto sendBits = [&](const BitStream& call) {
        ASSERT_TRUE(a.peer->RPC("Hit", &call, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, nullptr));
    };
    auto send = [&](const NetworkViewID& id, uint8_t mode, int flag, int32_t target, int32_t argument) {
        BitStream call;
        ScriptCall(call, id, mode, flag, target, argument);
        sendBits(call);
    };
    // Mode 0: the server only. Mode 1: everybody but the sender. Mode 2: everybody.
    send(view.m_ViewID, 0, -1, 0, 10);
    ASSERT_TRUE(Pump({&a, &b, &c}, [] { return gDelivered.size() == 1; }));
    send(view.m_ViewID, 1, -1, 0, 11);
    ASSERT_TRUE(Pump({&a, &b, &c}, [&] { return hits(b).size() == 1 && hits(c).size() == 1; }));
    send(view.m_ViewID, 2, -1, 0, 12);
    ASSERT_TRUE(Pump({&a, &b, &c}, [&] { return hits(b).size() == 2 && hits(c).size() == 2; }));
    EXPECT_EQ(hits(a).size(), 0u);
    ASSERT_EQ(gDelivered.size(), 3u);
    EXPECT_EQ(gDelivered[0].argument, 10);
    EXPECT_EQ(gDelivered[2].argument, 12);
    EXPECT_TRUE(m.GetRPCBuffer().empty());

    // Mode 3 with a target: not run on the server; the target gets the call with flag 0.
    int32_t targetID = m.GetPlayers()[2].playerID;
    send(view.m_ViewID, 3, 1, targetID, 13);
    ASSERT_TRUE(Pump({&a, &b, &c}, [&] { return hits(c).size() == 3; }));
    EXPECT_EQ(gDelivered.size(), 3u);
    BitStream expected;
    ScriptCall(expected, view.m_ViewID, 3, 0, 0, 13);
    Received relayed = hits(c)[2];
    EXPECT_EQ(relayed.bitCount, expected.GetNumberOfBitsUsed());
    EXPECT_TRUE(SameBits(relayed.bits.data(), expected.GetData(), expected.GetNumberOfBitsUsed()));

    EXPECT_GT(relayed.stamp, 0u);
    // An absent target is reported.
    send(view.m_ViewID, 3, 1, 999, 14);
    ASSERT_TRUE(Pump({&a}, [] {
        return s::CountLogs("Couldn't relay RPC call 'Hit' because the player 999 is not connected") == 1;
    }));
    // Mode 3 without a target flag set: run on the server.
    send(view.m_ViewID, 3, 0, 0, 15);
    ASSERT_TRUE(Pump({&a}, [] { return gDelivered.size() == 4; }));
    EXPECT_EQ(gDelivered[3].argument, 15);

    // Mode 4: run on the server, not relayed, buffered.
    send(view.m_ViewID, 4, -1, 0, 16);
    ASSERT_TRUE(Pump({&a}, [] { return gDelivered.size() == 5; }));
    ASSERT_EQ(m.GetRPCBuffer().size(), 1u);
    EXPECT_EQ(m.GetRPCBuffer().front().name, "Hit");
    SendMarker(b);
    ASSERT_TRUE(Pump({&b}, [&] { return Markers(b) == 1; }));
    EXPECT_EQ(hits(b).size(), 2u);

    // A disabled group or an unknown view: dropped, nothing relayed or buffered.
    const_cast<PlayerRecord&>(m.GetPlayers()[0]).receiveGroupMask = 0;
    send(view.m_ViewID, 6, -1, 0, 17);
    ASSERT_TRUE(Pump({&a}, [] { return s::CountLogs("RPC Hit is ignored since the group of the network view is disabled.") == 1; }));
    NetworkViewID missing;
    missing.m_ID = 77;
    send(missing, 6, -1, 0, 18);
    ASSERT_TRUE(Pump({&a}, [] {
        return HasLog("Could't invoke RPC function 'Hit' because the networkView '");
    }));
    EXPECT_EQ(gDelivered.size(), 5u);
    EXPECT_EQ(m.GetRPCBuffer().size(), 1u);
    // A call too short for its header.
    BitStream stub;
    stub.Write0();
    sendBits(stub);
    ASSERT_TRUE(Pump({&a}, [] { return s::CountLogs("Failed to read the header of RPC 'Hit'") == 1; }));
}

int gOnInstantiateCalls = 0;
NetworkMessageInfo gOnInstantiateInfo;
std::string gOnInstantiateRoot;
void RecordOnInstantiate(Transform& root, const NetworkMessageInfo& info)
{
    ++gOnInstantiateCalls;
    gOnInstantiateInfo = info;
    gOnInstantiateRoot = root.GetGameObject().GetName();
}

// An instantiation message for a prefab key, a component index, a pose and view ids.
void InstantiateMessage(BitStream& out, const GUID& key, uint8_t component, const std::vector<uint32_t>& ids,
                        int32_t statedCount)
{
    out.Write(uint32_t(0));
    for (uint32_t w : key.data)
        out.Write(w);
    out.Write(component);
    const float pose[7] = {1, 2, 3, 0, 0, 0, 1};
    for (float f : pose)
        out.Write(f);
    out.Write(statedCount);
    for (uint32_t id : ids)
    {
        NetworkViewID v;
        v.m_ID = id;
        WriteViewID(v, out);
    }
}

TEST_F(TrafficTest, InstantiationClonesThePrefabAndAssignsTheReceivedViewIds)
{
    NetworkInstantiateScriptHooks scriptHooks;
    scriptHooks.callOnNetworkInstantiate = &RecordOnInstantiate;
    SetNetworkInstantiateScriptHooks(scriptHooks);
    gOnInstantiateCalls = 0;
    NetworkManager& m = s::Manager();
    // A prefab of three views: the root, and two children in order.
    GameObject* prefab = CreateGameObjectWithComponents("Ship", "Transform", "NetworkView", nullptr);
    GameObject* left = CreateGameObjectWithComponents("Left", "Transform", "NetworkView", nullptr);
    GameObject* right = CreateGameObjectWithComponents("Right", "Transform", "NetworkView", nullptr);
    made.push_back(prefab);
    left->GetTransform().SetParent(&prefab->GetTransform());
    right->GetTransform().SetParent(&prefab->GetTransform());
    GUID key(1, 2, 3, 4);
    m.m_AssetToPrefab[key] = prefab->GetInstanceID();

    BitStream message;
    InstantiateMessage(message, key, 255, {31, 32}, 2);
    Object* clone = InstantiateReceived(m, message, SystemAddress(), 2500);
    ASSERT_NE(clone, nullptr);
    GameObject& go = *static_cast<GameObject*>(clone);
    made.push_back(&go);
    EXPECT_EQ(std::string(go.GetName()), "Ship(Clone)");
    EXPECT_EQ(go.GetTransform().GetPosition().y, 2.0f);
    ASSERT_EQ(go.GetTransform().GetChildren().size(), 2u);
    EXPECT_EQ(go.QueryComponent<NetworkView>()->GetViewID().m_ID, 31u);
    EXPECT_EQ(go.GetTransform().GetChildren()[0]->GetGameObject().QueryComponent<NetworkView>()->GetViewID().m_ID, 32u);
    EXPECT_EQ(go.GetTransform().GetChildren()[1]->GetGameObject().QueryComponent<NetworkView>()->GetViewID().m_ID, 0u);
    EXPECT_TRUE(HasLog("Network.Instantiate received non-matching number of view id's as contained in prefab"));
    EXPECT_EQ(gOnInstantiateCalls, 1);
    EXPECT_EQ(gOnInstantiateRoot, "Ship(Clone)");
    EXPECT_EQ(gOnInstantiateInfo.timestamp, 2.5);
    EXPECT_EQ(gOnInstantiateInfo.sender, -1);
    // The clone's views were enabled after their ids were set: each is found by its id.
    NetworkViewID id31;
    id31.m_ID = 31;
    EXPECT_EQ(m.FindView(id31), go.QueryComponent<NetworkView>());

    // The refusals, each before anything is created.
    struct Case
    {
        GUID key;
        uint8_t component;
        int32_t stated;
        const char* error;
    } cases[] = {
        {GUID(9, 9, 9, 9), 255, 0, "Network.Instantiate on the receiving client failed because the asset couldn't be found in the project"},
        {key, 7, 0, "Network.Instantiate component index is out of bounds."},
        {key, 255, 1000000, "Network.Instantiate message could not be read"},
    };
    for (const Case& c : cases)
    {
        s::Logs().clear();
        BitStream bad;
        InstantiateMessage(bad, c.key, c.component, {}, c.stated);
        EXPECT_EQ(InstantiateReceived(m, bad, SystemAddress(), 0), nullptr) << c.error;
        EXPECT_TRUE(HasLog(c.error)) << c.error;
    }
    m.m_AssetToPrefab[key] = 0;
    s::Logs().clear();
    BitStream gone;
    InstantiateMessage(gone, key, 255, {}, 0);
    EXPECT_EQ(InstantiateReceived(m, gone, SystemAddress(), 0), nullptr);
    EXPECT_TRUE(HasLog("Network.Instantiate sent component but found asset is not a prefab."));
    SetNetworkInstantiateScriptHooks(NetworkInstantiateScriptHooks());
}

// A player's game calling buffered functions without end (each call 60 KB): the server keeps its
// calls up to the player's share and no further, every call is still run, another player's
// buffered calls are kept in full, and removing a player's calls gives its share back.
TEST_F(TrafficTest, APlayersBufferedCallsAreKeptUpToItsShare)
{
    NetworkInstantiateHooks hooks;
    hooks.invokeRPCOnGameObject = &RecordDelivery;
    SetNetworkInstantiateHooks(hooks);
    gDelivered.clear();
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    NetworkManager& m = s::Manager();
    NetworkManager::RegisterRPCName("Hit", 0);
    NetworkView& view = MakeView(8, 0);
    const std::vector<char> bulk(60000, 'x');
    auto send = [&](Scripted& from, int32_t argument) {
        BitStream call;
        ScriptCall(call, view.m_ViewID, 4, -1, 0, argument);
        call.Write(bulk.data(), uint32_t(bulk.size()));
        ASSERT_TRUE(from.peer->RPC("Hit", &call, HIGH_PRIORITY, RELIABLE_ORDERED, 0, serverAddress, false, nullptr));
    };
    auto bufferedOf = [&](int32_t playerID) {
        size_t n = 0;
        for (const BufferedRpc& e : m.GetRPCBuffer())
            n += e.sender == playerID ? 1 : 0;
        return n;
    };
    const int32_t aID = m.GetPlayers()[0].playerID, bID = m.GetPlayers()[1].playerID;
    const size_t kCalls = 120;
    for (size_t i = 0; i < kCalls; ++i)
        send(a, int32_t(i));
    for (int i = 0; i < 10; ++i)
        send(b, 1000 + i);
    ASSERT_TRUE(Pump({&a, &b}, [&] { return gDelivered.size() == kCalls + 10; })) << gDelivered.size();
    // The share holds as many calls as fit: each weighs its bits (60,000 bytes of bulk and the
    // call's own), its name and its record; about 69 of the 120.
    ASSERT_FALSE(m.GetRPCBuffer().empty());
    const BufferedRpc& first = m.GetRPCBuffer().front();
    const size_t weight = first.parameters.size() + first.name.size() + kBufferedRpcRecordBytes;
    EXPECT_GT(weight, 60000u);
    EXPECT_EQ(bufferedOf(aID), kBufferedRpcBytesPerPlayer / weight);
    EXPECT_EQ(bufferedOf(bID), 10u);
    // Logged the first time, then counted (the 10th repeat is a line of its own).
    EXPECT_EQ(s::CountLogs("RPC 'Hit' of player " + std::to_string(aID) +
                           " was not buffered: the player's buffered calls would weigh more than " +
                           std::to_string(kBufferedRpcBytesPerPlayer) + " bytes"),
              1);
    size_t kept = 0;
    for (const BufferedRpc& e : m.GetRPCBuffer())
        kept += e.sender == aID ? e.parameters.size() + e.name.size() + kBufferedRpcRecordBytes : 0;
    EXPECT_LE(kept, kBufferedRpcBytesPerPlayer);
    // Its calls removed, the player's next buffered call is kept again.
    RemoveBufferedRpcs(m, aID, NetworkViewID(), ~0u);
    EXPECT_EQ(bufferedOf(aID), 0u);
    send(a, 5000);
    ASSERT_TRUE(Pump({&a}, [&] { return gDelivered.size() == kCalls + 11; }));
    EXPECT_EQ(bufferedOf(aID), 1u);
    EXPECT_EQ(bufferedOf(bID), 10u);
}

TEST_F(TrafficTest, CallsSentWhileAPlayerIsAnnouncedAsGoneSkipIt)
{
    StartServer();
    Scripted& a = Join();
    Scripted& b = Join();
    NetworkManager& m = s::Manager();
    bool sent = false;
    bool aWasListed = false;
    s::OnBroadcast() = [&](const s::Broadcast& x) {
        if (x.message != "OnPlayerDisconnected" || sent)
            return;
        sent = true;
        aWasListed = m.FindPlayerId(a.address) != -1;
        BitStream none;
        SendRpcToPlayers(m, "Marker", none, HIGH_PRIORITY, UNASSIGNED_SYSTEM_ADDRESS, nullptr, 0);
    };
    a.peer->Shutdown(5000);
    ASSERT_TRUE(Pump({&b}, [&] { return Markers(b) == 1; }));
    EXPECT_TRUE(aWasListed);
    EXPECT_FALSE(HasLog("Couldn't send RPC function 'Marker'"));
}

// Script stand-ins: every script has the method; the scripts listed in gFailing fail (an
// exception) and each invocation is recorded with the argument it read.
std::vector<int32_t> gInvokedScripts;
std::vector<int32_t> gFailingScripts;
std::vector<int32_t> gScriptArguments;
int FindEverywhere(Component&, const char*, NetworkView&, void** method)
{
    *method = nullptr;
    return 1;
}
bool InvokeRecorded(Component& behaviour, void*, BitStream& stream, int32_t, const NetworkViewID&, uint64_t,
                    NetworkView&)
{
    gInvokedScripts.push_back(behaviour.GetInstanceID());
    int32_t argument = -1;
    stream.Read(argument);
    gScriptArguments.push_back(argument);
    return std::find(gFailingScripts.begin(), gFailingScripts.end(), behaviour.GetInstanceID()) == gFailingScripts.end();
}
int FindNowhere(Component&, const char*, NetworkView&, void**)
{
    return 0;
}

TEST_F(TrafficTest, DeliveryTakesTheFirstScriptThatSucceeds)
{
    GameObject* go = CreateGameObjectWithComponents("Target", "Transform", "NetworkView", "ManagedBehaviour",
                                                    "ManagedBehaviour", nullptr);
    made.push_back(go);
    NetworkView& view = *go->QueryComponent<NetworkView>();
    std::vector<int32_t> scripts;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (go->GetComponentAtIndex(i).GetTypeRecord() == &TypeStorage::ManagedBehaviour)
            scripts.push_back(go->GetComponentAtIndex(i).GetInstanceID());
    ASSERT_EQ(scripts.size(), 2u);
    NetworkRPCScriptHooks hooks;
    hooks.findRPCMethod = &FindEverywhere;
    hooks.invokeRPCMethod = &InvokeRecorded;
    SetNetworkRPCScriptHooks(hooks);
    BitStream args;
    args.Write(int32_t(42));

    // The first succeeds: only it is called.
    gInvokedScripts.clear();
    gFailingScripts.clear();
    gScriptArguments.clear();
    InvokeRPCOnGameObject(*go, "Hit", args, SystemAddress(), view.m_ViewID, 0, view);
    EXPECT_EQ(gInvokedScripts, (std::vector<int32_t>{scripts[0]}));
    // The first throws: the second is called with the same arguments, and nothing is logged.
    gInvokedScripts.clear();
    gFailingScripts = {scripts[0]};
    args.ResetReadPointer();
    s::Logs().clear();
    InvokeRPCOnGameObject(*go, "Hit", args, SystemAddress(), view.m_ViewID, 0, view);
    EXPECT_EQ(gInvokedScripts, scripts);
    EXPECT_EQ(gScriptArguments, (std::vector<int32_t>{42, 42, 42}));
    EXPECT_TRUE(s::Logs().empty());
    // No script has it.
    hooks.findRPCMethod = &FindNowhere;
    SetNetworkRPCScriptHooks(hooks);
    InvokeRPCOnGameObject(*go, "Hit", args, SystemAddress(), view.m_ViewID, 0, view);
    EXPECT_EQ(s::CountLogs("RPC call failed because the function 'Hit' does not exist in any script attached "
                           "to'Target'"),
              1);
    SetNetworkRPCScriptHooks(NetworkRPCScriptHooks());
}

TEST_F(TrafficTest, RelayedPlayersAreServedThroughTheProxy)
{
    // No proxy is connected in this system, so each relayed send is refused and reported; the
    // direct player is served as usual.
    StartServer();
    Scripted& direct = Join();
    Scripted& relayed = Join();
    NetworkManager& m = s::Manager();
    const_cast<PlayerRecord&>(m.GetPlayers()[1]).relayed = true;
    char text[32];
    relayed.address.ToString(true, text);
    NetworkView& view = MakeView(9, 2);

    SendState(m, view, view.m_OwnerAddress, true);
    EXPECT_EQ(s::CountLogs(std::string("Sending initial state relay message through proxy, destination is ") + text), 1);
    EXPECT_EQ(s::CountLogs("Failed to send relayed initial update"), 1);
    SendState(m, view, view.m_OwnerAddress, true);
    EXPECT_EQ(s::CountLogs(std::string("Sending state update relay message through proxy, destination is ") + text), 1);
    EXPECT_EQ(s::CountLogs("Failed to send relayed state update"), 1);

    BitStream none;
    SendRpcToPlayers(m, "Marker", none, HIGH_PRIORITY, UNASSIGNED_SYSTEM_ADDRESS, nullptr, 0);
    EXPECT_EQ(s::CountLogs("Couldn't send RPC function 'Marker' through proxy\n"), 1);
    RelayRpcToPlayer(m, "Marker", none, m.GetPlayers()[1].playerID);
    EXPECT_EQ(s::CountLogs(std::string("Server sending proxied relay specific target RPC 'Marker' to ") + text), 1);
    EXPECT_EQ(s::CountLogs("Couldn't relay RPC call 'Marker'"), 1);
    BufferRpc(m, "Marker", 1, NetworkViewID(), 0, none);
    SendBufferedRpcs(m, m.GetPlayers()[1].playerID);
    EXPECT_EQ(s::CountLogs("Couldn't send buffered RPCs to proxied client"), 1);
    ASSERT_TRUE(Pump({&direct}, [&] { return StatesOf(direct).size() == 2 && Markers(direct) == 1; }));
    EXPECT_EQ(StatesOf(direct)[0].stateId, kStateInitial);
}
} // namespace networktraffictests

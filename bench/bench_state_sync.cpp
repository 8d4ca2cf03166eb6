// 500 moving transform views sent by a server manager to a loopback client for 100 frames
// (pack with delta, send, receive, unpack into mirror views), against a hand loop on raw ENet
// sending the same 500 reliable messages a frame (each view's ten floats) and writing each one
// received into its mirror, in the same run. Both are checked to leave the mirrors where the
// sent views stand.
#include "bench/BenchPrograms.h"

#include "BenchSkip.h"
#include <enet/enet.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>
#include "engine/core/math/Quaternionf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/log/Log.h"
#include "engine/network/NetworkManager.h"
#include "engine/network/NetworkTraffic.h"
#include "engine/network/NetworkView.h"
#include "engine/network/StatePacker.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkProgramStart.h"


namespace benchstatesync
{
const int kViews = 500;
const int kFrames = 100;

bool Quiet(int, const char*, va_list)
{
    return false;
}

struct Peers
{
    NetworkManager* manager = nullptr;
    netkit::Peer* client = nullptr;
    netkit::SystemAddress serverAddress;
    netkit::SystemAddress clientAddress;
    std::vector<NetworkView*> sent;
    std::vector<NetworkView*> mirrors; // view id - kViews
};

netkit::Packet* Next(Peers& p)
{
    for (;;)
    {
        p.manager->NetworkUpdate();
        if (netkit::Packet* packet = p.client->Receive())
            return packet;
        std::this_thread::yield();
    }
}

Peers& Start()
{
    static Peers peers = [] {
        Peers p;
        p.manager = StartNetworkProgram(Quiet);
        SetNetworkManagerHooks(GetNetworkTrafficHooks());
        p.manager->SetSendRate(1e-6f); // the benchmark sends itself
        netkit::SocketDescriptor socket(0, "127.0.0.1");
        p.manager->GetPeer()->Startup(4, 1, &socket, 1);
        p.manager->GetPeer()->SetMaximumIncomingConnections(4);
        p.manager->GetPeer()->SetOccasionalPing(false);
        p.manager->SetPeerType(kServer);
        p.serverAddress = p.manager->GetPeer()->GetInternalID();
        p.client = netkit::Peer::GetInstance();
        p.client->Startup(1, 1, &socket, 1);
        p.client->SetOccasionalPing(false);
        p.client->Connect("127.0.0.1", p.serverAddress.port, nullptr, 0);
        netkit::Packet* accepted = Next(p);
        p.client->DeallocatePacket(accepted);
        netkit::BitStream request;
        request.Write(uint8_t(kRequestClientInit));
        request.Write(int32_t(1));
        p.client->Send(&request, netkit::HIGH_PRIORITY, netkit::RELIABLE_ORDERED, 0, p.serverAddress, false);
        netkit::Packet* init = Next(p);
        p.client->DeallocatePacket(init);
        p.clientAddress = p.manager->GetPlayers()[0].address;
        for (int i = 0; i < 2 * kViews; ++i)
        {
            GameObject* go = CreateGameObjectWithComponents("v", "Transform", "NetworkView", nullptr);
            NetworkView* view = go->QueryComponent<NetworkView>();
            NetworkViewID id;
            id.m_ID = uint32_t(i + 1);
            id.m_Type = NetworkViewID::kSceneID;
            view->SetViewID(id);
            (i < kViews ? p.sent : p.mirrors).push_back(view);
        }
        return p;
    }();
    return peers;
}

void Move(Peers& p, int frame)
{
    for (int i = 0; i < kViews; ++i)
        p.sent[size_t(i)]->GetGameObject().QueryTransform()->SetLocalPosition(
            Vector3f(float(frame), float(i), float(frame + i)));
}

// The mirrors stand where the sent views stand (after a frame of either side).
bool MirrorsMatch(const Peers& p)
{
    for (int i = 0; i < kViews; ++i)
    {
        const Vector3f a = p.sent[size_t(i)]->GetGameObject().QueryTransform()->GetLocalPosition();
        const Vector3f b = p.mirrors[size_t(i)]->GetGameObject().QueryTransform()->GetLocalPosition();
        if (a.x != b.x || a.y != b.y || a.z != b.z)
            return false;
    }
    return true;
}

int g_Frame = 0;

// One frame of the manager: every view's state packed and sent, each message received and
// unpacked into its mirror.
void ManagerFrame(Peers& p)
{
    Move(p, g_Frame++);
    for (NetworkView* view : p.sent)
        SendState(*p.manager, *view, view->m_OwnerAddress, true);
    for (int got = 0; got < kViews;)
    {
        netkit::Packet* packet = Next(p);
        netkit::BitStream in(packet->data, packet->length, false);
        uint8_t id = 0;
        uint64_t time = 0;
        NetworkViewID vid;
        if (in.Read(id) && in.Read(time) && in.Read(id) && ReadViewID(vid, in) && vid.m_ID >= 1 &&
            vid.m_ID <= uint32_t(kViews))
        {
            NetworkMessageInfo info;
            p.mirrors[vid.m_ID - 1]->Unpack(in, info, id);
            ++got;
        }
        p.client->DeallocatePacket(packet);
    }
}

void BM_StateSyncManager(benchmark::State& state)
{
    Peers& p = Start();
    ManagerFrame(p);
    if (!MirrorsMatch(p))
    {
        state.SkipWithError("the mirrors do not stand where the sent views stand");
        return;
    }
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f)
            ManagerFrame(p);
    state.SetItemsProcessed(state.iterations() * kFrames * kViews);
}

// The hand version on raw ENet: a server host and a client host on loopback, both serviced on the
// calling thread; each frame one reliable message per view (its index and the transform's ten
// floats), flushed, and every message received and written into its mirror.
struct RawHosts
{
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toClient = nullptr;
    bool ok = false;
};

RawHosts& Hosts()
{
    static RawHosts hosts = [] {
        RawHosts h;
        if (enet_initialize() != 0)
            return h;
        ENetAddress address;
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        h.server = enet_host_create(&address, 1, 1, 0, 0);
        ENetAddress any;
        enet_address_set_host_ip(&any, "127.0.0.1");
        any.port = 0;
        h.client = enet_host_create(&any, 1, 1, 0, 0);
        if (h.server == nullptr || h.client == nullptr)
            return h;
        enet_host_connect(h.client, &h.server->address, 1, 0);
        bool clientConnected = false;
        for (int round = 0; round < 100000 && (h.toClient == nullptr || !clientConnected); ++round)
        {
            ENetEvent event;
            if (enet_host_service(h.server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                h.toClient = event.peer;
            if (enet_host_service(h.client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
                clientConnected = true;
        }
        h.ok = h.toClient != nullptr && clientConnected;
        return h;
    }();
    return hosts;
}

const size_t kHandMessageBytes = sizeof(uint32_t) + 10 * sizeof(float);

void HandFrame(Peers& p, RawHosts& h)
{
    Move(p, g_Frame++);
    for (int i = 0; i < kViews; ++i)
    {
        Transform& t = *p.sent[size_t(i)]->GetGameObject().QueryTransform();
        const Vector3f pos = t.GetLocalPosition();
        const Quaternionf rot = t.GetLocalRotation();
        const Vector3f scale = t.GetLocalScale();
        const float values[10] = {pos.x, pos.y, pos.z, rot.x, rot.y, rot.z, rot.w, scale.x, scale.y, scale.z};
        uint8_t message[kHandMessageBytes];
        const uint32_t index = uint32_t(i);
        std::memcpy(message, &index, sizeof(index));
        std::memcpy(message + sizeof(index), values, sizeof(values));
        enet_peer_send(h.toClient, 0, enet_packet_create(message, sizeof(message), ENET_PACKET_FLAG_RELIABLE));
    }
    enet_host_flush(h.server);
    for (int got = 0; got < kViews;)
    {
        ENetEvent event;
        if (enet_host_service(h.client, &event, 0) > 0)
        {
            do
            {
                if (event.type != ENET_EVENT_TYPE_RECEIVE)
                    continue;
                uint32_t index = 0;
                float in[10];
                if (event.packet->dataLength == kHandMessageBytes)
                {
                    std::memcpy(&index, event.packet->data, sizeof(index));
                    std::memcpy(in, event.packet->data + sizeof(index), sizeof(in));
                    if (index < uint32_t(kViews))
                    {
                        p.mirrors[index]->GetGameObject().QueryTransform()->SetLocalPositionRotationAndScale(
                            Vector3f(in[0], in[1], in[2]), Quaternionf(in[3], in[4], in[5], in[6]),
                            Vector3f(in[7], in[8], in[9]));
                        ++got;
                    }
                }
                enet_packet_destroy(event.packet);
            } while (enet_host_check_events(h.client, &event) > 0);
        }
        // The server takes the client's acknowledgements, so its reliable window keeps moving.
        while (enet_host_service(h.server, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    }
}

void BM_StateSyncHandLoop(benchmark::State& state)
{
    Peers& p = Start();
    RawHosts& h = Hosts();
    if (!h.ok)
    {
        BenchSkip(state, "no loopback ENet connection");
        return;
    }
    HandFrame(p, h);
    if (!MirrorsMatch(p))
    {
        state.SkipWithError("the mirrors do not stand where the sent views stand");
        return;
    }
    for (auto _ : state)
        for (int f = 0; f < kFrames; ++f)
            HandFrame(p, h);
    state.SetItemsProcessed(state.iterations() * kFrames * kViews);
}
BENCHMARK(BM_StateSyncManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StateSyncHandLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace benchstatesync

BENCHMARK_MAIN();

// 500 moving transform views sent by a server manager to a loopback client for 100 frames
// (pack with delta, send, receive, unpack into mirror views), against a hand loop writing the
// same ten floats per view into one buffer sent through the kit peer in the same run.
#include <benchmark/benchmark.h>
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

void BM_StateSyncManager(benchmark::State& state)
{
    Peers& p = Start();
    int frame = 0;
    for (auto _ : state)
    {
        for (int f = 0; f < kFrames; ++f, ++frame)
        {
            Move(p, frame);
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
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kViews);
}

void BM_StateSyncHandLoop(benchmark::State& state)
{
    Peers& p = Start();
    std::vector<float> buffer(size_t(kViews) * 10);
    std::vector<float> received(size_t(kViews) * 10);
    int frame = 0;
    for (auto _ : state)
    {
        for (int f = 0; f < kFrames; ++f, ++frame)
        {
            Move(p, frame);
            for (int i = 0; i < kViews; ++i)
            {
                Transform& t = *p.sent[size_t(i)]->GetGameObject().QueryTransform();
                Vector3f pos = t.GetLocalPosition();
                Quaternionf rot = t.GetLocalRotation();
                Vector3f scale = t.GetLocalScale();
                float* out = &buffer[size_t(i) * 10];
                out[0] = pos.x, out[1] = pos.y, out[2] = pos.z;
                out[3] = rot.x, out[4] = rot.y, out[5] = rot.z, out[6] = rot.w;
                out[7] = scale.x, out[8] = scale.y, out[9] = scale.z;
            }
            p.manager->GetPeer()->Send(reinterpret_cast<const char*>(buffer.data()),
                                       uint32_t(buffer.size() * sizeof(float)), netkit::HIGH_PRIORITY,
                                       netkit::RELIABLE_ORDERED, 0, p.clientAddress, false);
            netkit::Packet* packet = Next(p);
            std::memcpy(received.data(), packet->data, std::min<size_t>(packet->length, received.size() * 4));
            for (int i = 0; i < kViews; ++i)
            {
                const float* in = &received[size_t(i) * 10];
                p.mirrors[size_t(i)]->GetGameObject().QueryTransform()->SetLocalPositionRotationAndScale(
                    Vector3f(in[0], in[1], in[2]), Quaternionf(in[3], in[4], in[5], in[6]),
                    Vector3f(in[7], in[8], in[9]));
            }
            p.client->DeallocatePacket(packet);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames * kViews);
}
BENCHMARK(BM_StateSyncManager)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StateSyncHandLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace benchstatesync

BENCHMARK_MAIN();

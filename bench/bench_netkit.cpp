// 10,000 reliable ordered 64-byte messages from one loopback peer to another: through the
// networking kit's peers (a kit thread each, the handshake, per-priority queues) against two raw
// ENet hosts on the same channel kind, serviced by one thread each in the same way.
#include "bench/BenchPrograms.h"

#include <enet/enet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"

namespace
{
const int kMessages = 10000;
const int kMessageBytes = 64;

void BM_KitPeers(benchmark::State& state)
{
    using namespace netkit;
    Peer* server = Peer::GetInstance();
    Peer* client = Peer::GetInstance();
    SocketDescriptor socket(0, "127.0.0.1");
    server->Startup(2, 30, &socket, 1);
    server->SetMaximumIncomingConnections(2);
    client->Startup(1, 30, &socket, 1);
    SystemAddress at = server->GetInternalID();
    client->Connect("127.0.0.1", at.port, nullptr, 0);
    auto next = [](Peer* p) {
        for (;;)
            if (Packet* packet = p->ReceiveIgnoreRPC())
                return packet;
            else
                std::this_thread::yield();
    };
    client->DeallocatePacket(next(client)); // accepted
    server->DeallocatePacket(next(server)); // new incoming
    char message[kMessageBytes];
    std::memset(message, 0x5A, sizeof(message));
    message[0] = char(200);
    for (auto _ : state)
    {
        for (int i = 0; i < kMessages; ++i)
            client->Send(message, kMessageBytes, HIGH_PRIORITY, RELIABLE_ORDERED, 0, at, false);
        for (int received = 0; received < kMessages;)
        {
            Packet* p = next(server);
            received += p->length == kMessageBytes ? 1 : 0;
            server->DeallocatePacket(p);
        }
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    Peer::DestroyInstance(client);
    Peer::DestroyInstance(server);
}
BENCHMARK(BM_KitPeers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Raw ENet: each host serviced on a thread of its own (as the kit does), the sender queueing
// from the benchmark thread under a lock, the receiver counting on its thread.
void BM_RawENetHosts(benchmark::State& state)
{
    enet_initialize();
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 2, 4, 0, 0);
    ENetAddress any;
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    ENetHost* client = enet_host_create(&any, 1, 4, 0, 0);
    ENetPeer* toServer = enet_host_connect(client, &server->address, 4, 0);
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> connected{false};
    std::thread serverThread([&] {
        ENetEvent event;
        while (!stop.load())
        {
            if (enet_host_service(server, &event, 1) > 0)
            {
                do
                {
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    {
                        if (event.packet->dataLength == kMessageBytes)
                            received.fetch_add(1);
                        enet_packet_destroy(event.packet);
                    }
                } while (enet_host_check_events(server, &event) > 0);
            }
        }
    });
    std::mutex clientLock;
    std::thread clientThread([&] {
        ENetEvent event;
        while (!stop.load())
        {
            {
                std::lock_guard<std::mutex> lock(clientLock);
                if (enet_host_service(client, &event, 0) > 0)
                {
                    do
                    {
                        if (event.type == ENET_EVENT_TYPE_CONNECT)
                            connected.store(true);
                        else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                            enet_packet_destroy(event.packet);
                    } while (enet_host_check_events(client, &event) > 0);
                }
                enet_host_flush(client);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (!connected.load())
        std::this_thread::yield();
    char message[kMessageBytes];
    std::memset(message, 0x5A, sizeof(message));
    for (auto _ : state)
    {
        received.store(0);
        {
            std::lock_guard<std::mutex> lock(clientLock);
            for (int i = 0; i < kMessages; ++i)
                enet_peer_send(toServer, 3, enet_packet_create(message, kMessageBytes, ENET_PACKET_FLAG_RELIABLE));
            enet_host_flush(client);
        }
        while (received.load() < kMessages)
            std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
    stop.store(true);
    serverThread.join();
    clientThread.join();
    enet_host_destroy(client);
    enet_host_destroy(server);
}
BENCHMARK(BM_RawENetHosts)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

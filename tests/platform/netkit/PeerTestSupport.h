#pragma once
// Kit peers for the netkit tests: owned by a pointer that destroys them, started on loopback.
#include <gtest/gtest.h>

#include <memory>
#include "platform/netkit/Peer.h"

namespace netkittest
{
struct PeerDeleter
{
    void operator()(netkit::Peer* p) const { netkit::Peer::DestroyInstance(p); }
};
using PeerPtr = std::unique_ptr<netkit::Peer, PeerDeleter>;

// Started on any free port of the host, with that many incoming connections; the kit thread
// sleeps at most sleepMs between services.
inline PeerPtr StartPeer(uint16_t maxConnections, uint16_t incoming, const char* host = "127.0.0.1", int sleepMs = 30)
{
    PeerPtr peer(netkit::Peer::GetInstance());
    netkit::SocketDescriptor socket(0, host);
    EXPECT_TRUE(peer->Startup(maxConnections, sleepMs, &socket, 1));
    peer->SetMaximumIncomingConnections(incoming);
    return peer;
}
} // namespace netkittest

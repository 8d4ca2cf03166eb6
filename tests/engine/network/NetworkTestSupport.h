#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "engine/network/NetworkManager.h"
#include "platform/netkit/Peer.h"

namespace networktestsupport
{
// A scripted peer of a test, destroyed through the kit's factory.
struct PeerDeleter
{
    void operator()(netkit::Peer* p) const { netkit::Peer::DestroyInstance(p); }
};
using PeerPtr = std::unique_ptr<netkit::Peer, PeerDeleter>;
struct Logged
{
    std::string message;
    int mode;
};
std::vector<Logged>& Logs();
int CountLogs(const std::string& text);
struct Broadcast
{
    std::string message;
    int64_t value;
};
std::vector<Broadcast>& Broadcasts();
// Run from inside a broadcast's handling (after it is recorded).
std::function<void(const Broadcast&)>& OnBroadcast();
NetworkManager& Manager();
// Makes a fresh manager in slot 13 (the old one is destroyed).
NetworkManager& ResetManager();
// Calls the manager's update until the predicate holds (bounded generously; no timing).
bool PumpUntil(const std::function<bool()>& done, int iterations = 30000);
// A game object that receives the manager's broadcasts (its view records them).
GameObject* MakeReceiver();
void DestroyObject(GameObject* go);
// The test stand-ins for classes whose modules this program does not link (before numbering).
void RegisterStandInClasses();
} // namespace networktestsupport

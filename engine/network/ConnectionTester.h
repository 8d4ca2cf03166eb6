#pragma once
// Two diagnostics of the network manager: the connection tester (is the game port reachable
// from outside, or which kind of NAT is this peer behind) and the ICMP ping, measured on the
// manager's ping worker thread one request at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/String.h"
#include "engine/core/threads/Mutex.h"
#include "platform/netkit/NatPunchthrough.h"
#include "platform/netkit/NetKitTypes.h"

namespace netkit
{
class Peer;
}
class NetworkManager;

// The tester's statuses (the manager keeps the last one polled).
enum ConnectionTesterStatus : int32_t
{
    kTesterError = -2,
    kTesterUndetermined = -1,
    kTesterPublicReachable = 2,
    kTesterPortBlocked = 3,
    kTesterPortRestrictedCone = 5,
    kTesterSymmetric = 6,
    kTesterFullCone = 7,
    kTesterAddressRestrictedCone = 8
};

// The tester's messages: the public address test request and its failure reply.
enum ConnectionTesterMessageId : uint8_t
{
    kTesterRequestPublicTest = 253,
    kTesterCannotConnectBack = 254
};

class ConnectionTester
{
public:
    // mode 1: NAT type test; any other positive value: public address test.
    ConnectionTester(const netkit::SystemAddress& testerAddress, int32_t mode);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // Starts the peer and the connection to the tester (false: refused, status -2).
    bool Connect();
    int32_t PollTester(NetworkManager& manager);
    void StartTest(NetworkManager& manager);
    // The tester connected back to the game port: the test is over.
    void ConnectedBack();
    // Detaches and deletes the NAT type plug-in, destroys the peer.
    void DestroyTester();

    int32_t GetStatus() const { return m_Status; }
    int32_t GetMode() const { return m_Mode; }
    netkit::Peer* GetPeer() const { return m_Peer; }
    const netkit::SystemAddress& GetTesterAddress() const { return m_TesterAddress; }
    double GetStartTime() const { return m_StartTime; }

private:
    void Shut();

    int32_t m_Status = kTesterUndetermined;
    int32_t m_Mode = 0;
    netkit::Peer* m_Peer = nullptr;
    netkit::NatPunchthroughClient m_NatPunchthrough{50};
    netkit::NatTypeDetectionClient* m_NatTypeDetection = nullptr;
    netkit::SystemAddress m_TesterAddress;
    double m_StartTime = 0.0;
};

// One ping: created with one reference, shared by its holders; the last release frees it.
struct PingTime
{
    int32_t time = -1; // milliseconds; -1 until measured and after a failed receive
    int32_t done = 0;
    core::string address;
    std::atomic<int32_t> refCount{1};
    Mutex mutex;

    explicit PingTime(const char* ip);
    int32_t GetTime();
    bool IsDone();
    void Retain() { refCount.fetch_add(1, std::memory_order_relaxed); }
};
void ReleasePing(PingTime* ping);
// The ping worker's entry (an engine thread's entry function; the argument is the PingTime,
// whose reference it releases).
void* RunPing(void* ping);

// The 64-byte ICMP echo request (type 8 for IPv4 with its checksum, 128 for IPv6 without).
constexpr size_t kPingPacketSize = 64;
void BuildEchoRequest(uint8_t* packet64, bool ipv6);
// The Internet checksum (RFC 1071) of the bytes, as it is stored in memory order.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

// The ping's system calls (tests replace the receive to return zero bytes).
struct PingHooks
{
    long (*receive)(int socket, void* buffer, size_t length) = nullptr; // null: recv
};
void SetPingHooks(const PingHooks& hooks);

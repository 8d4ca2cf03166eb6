#include "engine/network/ConnectionTester.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/network/NetworkManager.h"
#include "platform/netkit/BitStream.h"
#include "platform/netkit/Peer.h"

namespace connectiontester_detail
{
struct AddressText
{
    char text[32];
    explicit AddressText(const netkit::SystemAddress& a) { a.ToString(true, text); }
};
PingHooks gPingHooks;
} // namespace connectiontester_detail

ConnectionTester::ConnectionTester(const netkit::SystemAddress& testerAddress, int32_t mode)
    : m_Status(kTesterUndetermined), m_Mode(mode), m_TesterAddress(testerAddress)
{
    m_Peer = netkit::Peer::GetInstance();
    m_NatTypeDetection = new netkit::NatTypeDetectionClient();
    m_StartTime = NetworkManager::WallClock();
}

ConnectionTester::~ConnectionTester()
{
    DestroyTester();
}

bool ConnectionTester::Connect()
{
    netkit::SocketDescriptor socket;
    if (m_Peer == nullptr || !m_Peer->Startup(2, 30, &socket, 1))
    {
        m_Status = kTesterError;
        m_Mode = 0;
        return false;
    }
    m_Peer->AttachPlugin(m_NatTypeDetection);
    m_Peer->AttachPlugin(&m_NatPunchthrough);
    char host[16];
    m_TesterAddress.ToString(false, host);
    m_StartTime = NetworkManager::WallClock();
    if (!m_Peer->Connect(host, m_TesterAddress.port, nullptr, 0, 0, 12, 500))
    {
        m_Status = kTesterError;
        m_Mode = 0;
        return false;
    }
    return true;
}

void ConnectionTester::Shut()
{
    if (m_Peer != nullptr)
        m_Peer->Shutdown(200);
}

void ConnectionTester::ConnectedBack()
{
    m_Status = kTesterPublicReachable;
    m_Mode = 0;
    Shut();
}

void ConnectionTester::DestroyTester()
{
    if (m_Peer != nullptr)
    {
        if (m_NatTypeDetection != nullptr)
            m_Peer->DetachPlugin(m_NatTypeDetection);
        m_Peer->DetachPlugin(&m_NatPunchthrough);
    }
    delete m_NatTypeDetection;
    m_NatTypeDetection = nullptr;
    if (m_Peer != nullptr)
    {
        netkit::Peer::DestroyInstance(m_Peer);
        m_Peer = nullptr;
    }
}

void ConnectionTester::StartTest(NetworkManager& manager)
{
    if (m_Mode == 1)
    {
        NETWORK_LOG_INFO(manager, 0, "Starting NAT connection test.");
        if (m_NatTypeDetection != nullptr)
            m_NatTypeDetection->RequestNatType(m_TesterAddress);
        return;
    }
    int32_t port = int32_t(manager.GetBoundAddress().port);
    if (manager.GetPeer() == nullptr || !manager.GetPeer()->IsActive())
        port = 0;
    netkit::BitStream out;
    out.Write(uint8_t(kTesterRequestPublicTest));
    out.Write(port);
    m_Peer->Send(&out, netkit::HIGH_PRIORITY, netkit::RELIABLE, 0, m_TesterAddress, false);
    NETWORK_LOG_INFO(manager, 0, "Connection Tester requesting test on external IP and port %d", int(port));
}

int32_t ConnectionTester::PollTester(NetworkManager& manager)
{
    namespace d = connectiontester_detail;
    if (m_Mode > 0 && NetworkManager::WallClock() - m_StartTime > 60.0)
    {
        LogString("Timeout during connection test");
        m_Mode = 0;
        return kTesterError;
    }
    if (m_Peer == nullptr || !m_Peer->IsActive() || m_Mode <= 0)
        return m_Status;
    while (netkit::Packet* packet = m_Peer->Receive())
    {
        int id = packet->length != 0 ? packet->data[0] : -1;
        d::AddressText sender(packet->systemAddress);
        bool shut = true;
        switch (id)
        {
        case netkit::kIdConnectionAttemptFailed:
            NETWORK_LOG_INFO(manager, 0, "Failed to connect to connection tester at %s", sender.text);
            m_Status = kTesterError;
            break;
        case netkit::kIdAlreadyConnected:
            NETWORK_LOG_INFO(manager, 0, "Already connected to connection tester, attempting to trigger new test.");
            StartTest(manager);
            shut = false;
            break;
        case netkit::kIdConnectionAccepted:
            StartTest(manager);
            shut = false;
            break;
        case netkit::kIdNoFreeIncomingConnections:
            NETWORK_LOG_ERROR(manager, 0, "The connection tester is not accepting new connections, test finished.");
            m_Status = kTesterError;
            break;
        case netkit::kIdDisconnectionNotification:
            NETWORK_LOG_INFO(manager, 0, "Disconnected from connection tester.");
            m_Status = kTesterError;
            break;
        case netkit::kIdConnectionLost:
            NETWORK_LOG_ERROR(manager, 0, "Lost connection to connection tester.");
            m_Status = kTesterError;
            break;
        case netkit::kIdConnectionBanned:
            NETWORK_LOG_INFO(manager, 0, "The connection tester has banned this connection.");
            m_Status = kTesterError;
            break;
        case netkit::kIdNatTypeDetectionResult:
        {
            static const int32_t kByType[] = {kTesterPublicReachable, kTesterFullCone, kTesterAddressRestrictedCone,
                                              kTesterPortRestrictedCone, kTesterSymmetric};
            if (packet->length >= 2 && packet->data[1] <= 4)
                m_Status = kByType[packet->data[1]];
            else
            {
                NETWORK_LOG_ERROR(manager, 0, "Connection Tester returned invalid NAT type.");
                m_Status = kTesterError;
            }
            break;
        }
        case kTesterCannotConnectBack:
            m_Status = kTesterPortBlocked;
            break;
        default:
            NETWORK_LOG_INFO(manager, 0, "Received invalid message type %d from connection tester at %s", id,
                             sender.text);
            shut = false;
            break;
        }
        m_Peer->DeallocatePacket(packet);
        if (shut)
        {
            m_Mode = 0;
            Shut(); // frees what is still queued
            break;
        }
    }
    return m_Status;
}

// ---- ping ----

PingTime::PingTime(const char* ip) : address(ip != nullptr ? ip : "") {}

int32_t PingTime::GetTime()
{
    mutex.Lock();
    int32_t t = time;
    mutex.Unlock();
    return t;
}

bool PingTime::IsDone()
{
    mutex.Lock();
    bool d = done != 0;
    mutex.Unlock();
    return d;
}

void ReleasePing(PingTime* ping)
{
    if (ping != nullptr && ping->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete ping;
}

void SetPingHooks(const PingHooks& hooks)
{
    connectiontester_detail::gPingHooks = hooks;
}

uint16_t InternetChecksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2)
    {
        uint16_t word;
        std::memcpy(&word, data + i, 2);
        sum += word;
    }
    if (i < length)
    {
        // The odd byte is the first byte of a zero-padded word, in memory order.
        uint16_t word = 0;
        std::memcpy(&word, data + i, 1);
        sum += word;
    }
    while (sum >> 16)
        sum = (sum & 0xFFFFu) + (sum >> 16);
    return uint16_t(~sum);
}

void BuildEchoRequest(uint8_t* packet, bool ipv6)
{
    std::memset(packet, 0, kPingPacketSize);
    packet[0] = ipv6 ? 128 : 8;
    packet[1] = 0;
    std::memset(packet + 8, 'X', kPingPacketSize - 8);
    if (!ipv6)
    {
        uint16_t checksum = InternetChecksum(packet, kPingPacketSize);
        std::memcpy(packet + 2, &checksum, 2);
    }
}

namespace connectiontester_detail
{
void FinishPing(PingTime& ping, int32_t result)
{
    ping.mutex.Lock();
    ping.time = result;
    ping.mutex.Unlock();
    ping.mutex.Lock();
    ping.done = 1;
    ping.mutex.Unlock();
}

void PrintError(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
}

// Everything between the reset and the release: a failure before the receive, and a receive
// of zero bytes, leave time and done as they are.
void MeasurePing(PingTime& ping)
{
    ping.mutex.Lock();
    core::string address = ping.address;
    ping.mutex.Unlock();
    if (address.empty())
    {
        ErrorString("No IP present in PingTime structure.");
        return;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(address.c_str(), nullptr, &hints, &result) != 0 || result == nullptr)
    {
        ErrorString("Incorrectly formatted IP address.");
        return;
    }
    bool ipv6 = result->ai_family == AF_INET6;
    if (ipv6 && IN6_IS_ADDR_V4MAPPED(&reinterpret_cast<const sockaddr_in6*>(result->ai_addr)->sin6_addr))
    {
        freeaddrinfo(result);
        ErrorString("Ping address is IPv4 mapped to IPv6, but we do not handle mapped addresses.");
        return;
    }
    int protocol = ipv6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP);
    int fd = ::socket(result->ai_family, SOCK_DGRAM, protocol);
    if (fd < 0)
    {
        freeaddrinfo(result);
        ErrorString("Cannot open socket");
        return;
    }
    int bufferSize = 61440;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof(bufferSize));
    timeval timeout{};
    timeout.tv_sec = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
    {
        ErrorString("Ping: Error setting socket options");
        ::close(fd);
        freeaddrinfo(result);
        return;
    }
    int connected = ::connect(fd, result->ai_addr, result->ai_addrlen);
    freeaddrinfo(result);
    if (connected != 0)
    {
        PrintError("Ping: Error during connect");
        ::close(fd);
        return;
    }
    uint8_t packet[kPingPacketSize];
    BuildEchoRequest(packet, ipv6);
    uint64_t start = netkit::GetTime();
    if (::send(fd, packet, sizeof(packet), 0) != ssize_t(sizeof(packet)))
    {
        PrintError("Ping: Error sending ICMP packet");
        ::close(fd);
        return;
    }
    uint8_t reply[kPingPacketSize];
    long received = gPingHooks.receive != nullptr ? gPingHooks.receive(fd, reply, sizeof(reply))
                                                  : long(::recv(fd, reply, sizeof(reply), 0));
    int32_t value;
    if (received < 0)
    {
        PrintError("Ping: Error receiving ICMP packet response. Possibly a timeout.");
        value = -1;
    }
    else if (received == 0)
    {
        ConsolePrintf("Ping: Nothing to receive");
        ::close(fd);
        return;
    }
    else
        value = int32_t(netkit::GetTime() - start);
    if (::close(fd) != 0)
        PrintError("Ping: Error closing socket");
    FinishPing(ping, value);
}
} // namespace connectiontester_detail

void* RunPing(void* argument)
{
    namespace d = connectiontester_detail;
    PingTime* ping = static_cast<PingTime*>(argument);
    if (ping == nullptr)
        return nullptr;
    ping->mutex.Lock();
    ping->time = -1;
    ping->mutex.Unlock();
    ping->mutex.Lock();
    ping->done = 0;
    ping->mutex.Unlock();
    d::MeasurePing(*ping);
    ReleasePing(ping);
    return nullptr;
}

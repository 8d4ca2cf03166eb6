// The ICMP ping: the echo request's bytes, and pings measured on the manager's ping worker in a
// network namespace of the test's own (its loopback up, its ping group range opened to every
// group), so no setting of the machine is touched and no packet leaves that namespace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include "engine/network/ConnectionTester.h"
#include "engine/network/NetworkManager.h"
#include "platform/netkit/Peer.h"
#include "tests/engine/network/NetworkTestSupport.h"

namespace pingtests
{
namespace s = networktestsupport;

TEST(PingPacket, EchoRequestBytesAndChecksum)
{
    uint8_t packet[kPingPacketSize];
    BuildEchoRequest(packet, false);
    EXPECT_EQ(packet[0], 8);
    EXPECT_EQ(packet[1], 0);
    // 0x0800 and 28 words of "XX": the complement of the folded sum, in network order.
    EXPECT_EQ(packet[2], 0x4E);
    EXPECT_EQ(packet[3], 0x56);
    for (int i = 4; i < 8; ++i)
        EXPECT_EQ(packet[i], 0);
    for (size_t i = 8; i < kPingPacketSize; ++i)
        EXPECT_EQ(packet[i], 'X');
    // A packet carrying its checksum sums to zero.
    EXPECT_EQ(InternetChecksum(packet, kPingPacketSize), 0);
    uint8_t odd[3] = {0x01, 0x02, 0x03};
    uint16_t sum = InternetChecksum(odd, 3);
    uint8_t bytes[2];
    std::memcpy(bytes, &sum, 2);
    // 0x0102 + 0x0300 = 0x0402, complemented 0xFBFD.
    EXPECT_EQ(bytes[0], 0xFB);
    EXPECT_EQ(bytes[1], 0xFD);

    BuildEchoRequest(packet, true);
    EXPECT_EQ(packet[0], 128);
    EXPECT_EQ(packet[2], 0);
    EXPECT_EQ(packet[3], 0);
}

bool WriteFile(const char* path, const char* text)
{
    int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
    ::close(fd);
    return ok;
}

bool LoopbackUp()
{
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return ok;
}

long ReceiveNothing(int, void*, size_t)
{
    return 0;
}

struct Result
{
    std::string skip;
    int32_t time = -2, done = -2;
    int32_t unansweredTime = -2, unansweredDone = -2;
    uint64_t unansweredMs = 0;
    size_t queuedBehindFirst = 0;
    int32_t emptyDone = -2, zeroDone = -2, mappedDone = -2;
    int32_t refsAfter = -2;
};

// Runs on a thread moved into a network namespace of its own; the ping worker threads it
// starts are in that namespace too. The main thread waits in join meanwhile, so the manager
// is never used by two threads at once.
void RunInNamespace(NetworkManager& manager, Result& r)
{
    if (::unshare(CLONE_NEWNET) != 0)
    {
        r.skip = std::string("making a network namespace needs CAP_SYS_ADMIN (unshare: ") + std::strerror(errno) + ")";
        return;
    }
    if (!LoopbackUp() || !WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
    {
        r.skip = std::string("cannot set up the namespace's loopback or ping group range: ") + std::strerror(errno);
        return;
    }
    // Answered: two pings queued run one after another.
    PingTime* ping = new PingTime("127.0.0.1");
    ping->Retain();
    PingTime* second = new PingTime("");
    second->Retain();
    manager.QueuePing(ping);
    manager.QueuePing(second);
    manager.NetworkUpdate();
    r.queuedBehindFirst = manager.GetQueuedPingCount();
    manager.WaitForPingWorker();
    r.time = ping->GetTime();
    r.done = ping->IsDone() ? 1 : 0;
    r.refsAfter = ping->refCount.load();
    ReleasePing(ping);
    // The empty address: an error, never done.
    manager.NetworkUpdate();
    manager.WaitForPingWorker();
    r.emptyDone = second->IsDone() ? 1 : 0;
    ReleasePing(second);

    // Echo replies switched off: the receive times out after a second.
    if (!WriteFile("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1"))
    {
        r.skip = "cannot switch echo replies off in the namespace";
        return;
    }
    PingTime* unanswered = new PingTime("127.0.0.1");
    unanswered->Retain();
    manager.QueuePing(unanswered);
    uint64_t start = netkit::GetTime();
    manager.NetworkUpdate();
    manager.WaitForPingWorker();
    r.unansweredMs = netkit::GetTime() - start;
    r.unansweredTime = unanswered->GetTime();
    r.unansweredDone = unanswered->IsDone() ? 1 : 0;
    ReleasePing(unanswered);

    // A receive of zero bytes never becomes done; a mapped address is refused.
    PingHooks hooks;
    hooks.receive = &ReceiveNothing;
    SetPingHooks(hooks);
    PingTime* zero = new PingTime("127.0.0.1");
    zero->Retain();
    manager.QueuePing(zero);
    manager.NetworkUpdate();
    manager.WaitForPingWorker();
    r.zeroDone = zero->IsDone() ? 1 : 0;
    ReleasePing(zero);
    SetPingHooks(PingHooks());
    PingTime* mapped = new PingTime("::ffff:127.0.0.1");
    mapped->Retain();
    manager.QueuePing(mapped);
    manager.NetworkUpdate();
    manager.WaitForPingWorker();
    r.mappedDone = mapped->IsDone() ? 1 : 0;
    ReleasePing(mapped);
}

TEST(Ping, MeasuredOnTheWorkerInANamespaceOfItsOwn)
{
    NetworkManager& manager = s::ResetManager();
    s::Logs().clear();
    Result r;
    std::thread worker([&] { RunInNamespace(manager, r); });
    worker.join();
    if (!r.skip.empty())
        GTEST_SKIP() << r.skip;
    EXPECT_EQ(r.queuedBehindFirst, 1u);
    EXPECT_GE(r.time, 0);
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.refsAfter, 1); // the worker released its reference
    EXPECT_EQ(r.emptyDone, 0);
    EXPECT_EQ(s::CountLogs("No IP present in PingTime structure."), 1);
    EXPECT_EQ(r.unansweredTime, -1);
    EXPECT_EQ(r.unansweredDone, 1);
    EXPECT_GE(r.unansweredMs, 900u);
    EXPECT_EQ(r.zeroDone, 0);
    EXPECT_EQ(r.mappedDone, 0);
    EXPECT_EQ(s::CountLogs("Ping address is IPv4 mapped to IPv6, but we do not handle mapped addresses."), 1);
    s::ResetManager();
}

TEST(Ping, QueuedPingsAreReleasedWhenTheManagerQuits)
{
    NetworkManager& manager = s::ResetManager();
    PingTime* ping = new PingTime("127.0.0.1");
    ping->Retain();
    manager.QueuePing(ping);
    manager.OnApplicationQuit();
    EXPECT_EQ(manager.GetQueuedPingCount(), 0u);
    EXPECT_EQ(ping->refCount.load(), 1);
    ReleasePing(ping);
}
} // namespace pingtests

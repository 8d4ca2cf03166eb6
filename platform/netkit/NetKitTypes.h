#pragma once
// The networking kit's values: peer addresses, GUIDs, packets, priorities, reliabilities and
// the message ids the kit itself produces.
#include <cstdint>

namespace netkit
{
// IPv4 address in network byte order, port in host order, and the kit's index of the
// connection (not compared).
struct SystemAddress
{
    uint32_t binaryAddress = 0xFFFFFFFFu;
    uint16_t port = 0xFFFF;
    uint16_t systemIndex = 0xFFFF;

    bool operator==(const SystemAddress& o) const { return binaryAddress == o.binaryAddress && port == o.port; }
    bool operator!=(const SystemAddress& o) const { return !(*this == o); }
    // Dotted-decimal text, with ":port" when asked; into a buffer of at least 22 bytes.
    void ToString(bool writePort, char* dest) const;
    // Parses dotted-decimal IPv4 text (no host names); false leaves the address unchanged.
    bool SetBinaryAddress(const char* text);
};

struct PeerGUID
{
    uint64_t g = ~uint64_t(0);
    uint16_t systemIndex = 0xFFFF;

    bool operator==(const PeerGUID& o) const { return g == o.g; }
    bool operator!=(const PeerGUID& o) const { return g != o.g; }
    // Decimal text into a buffer of at least 21 bytes.
    void ToString(char* dest) const;
};

extern const SystemAddress UNASSIGNED_SYSTEM_ADDRESS;
extern const PeerGUID UNASSIGNED_PEER_GUID;

struct AddressOrGUID
{
    SystemAddress systemAddress;
    PeerGUID guid;
    AddressOrGUID() = default;
    AddressOrGUID(const SystemAddress& a) : systemAddress(a) {}
};

struct Packet
{
    SystemAddress systemAddress;
    PeerGUID guid;
    uint32_t length = 0;
    uint32_t bitSize = 0;
    uint8_t* data = nullptr;
};

enum PacketPriority
{
    SYSTEM_PRIORITY = 0,
    HIGH_PRIORITY = 1,
    MEDIUM_PRIORITY = 2,
    LOW_PRIORITY = 3,
    NUMBER_OF_PRIORITIES = 4
};

enum PacketReliability
{
    UNRELIABLE = 0,
    UNRELIABLE_SEQUENCED = 1,
    RELIABLE = 2,
    RELIABLE_ORDERED = 3
};

// Ids of the packets the kit itself delivers (the first data byte).
enum KitMessageId : uint8_t
{
    kIdRemoteProcedureCall = 11,
    kIdConnectionAccepted = 14,
    kIdConnectionAttemptFailed = 15,
    kIdAlreadyConnected = 16,
    kIdNewIncomingConnection = 17,
    kIdNoFreeIncomingConnections = 18,
    kIdDisconnectionNotification = 19,
    kIdConnectionLost = 20,
    kIdPublicKeyMismatch = 21,
    kIdConnectionBanned = 22,
    kIdInvalidPassword = 23,
    kIdModifiedPacket = 26,
    kIdTimestamp = 27,
    kIdPong = 28,
    // The first id free for users of the kit.
    kIdUserPacketEnum = 127
};

// A stamped message is [27][64-bit kit time][id]...: the id it is dispatched by sits after the
// stamp, and only a message at least this long carries one.
constexpr uint32_t kStampedIdOffset = 1 + 8;
constexpr uint32_t kStampedMinimumLength = kStampedIdOffset + 1;

// Whether a message of this id (its first byte, or the one after a time stamp) is one the kit
// itself produces (connection events, pongs): a connected system's data never carries one.
bool IsKitMessageId(uint8_t id);

// Kit time in milliseconds (monotonic clock; the same base for every peer of the process).
uint64_t GetTime();
// Resolves a host name to IPv4 text through getaddrinfo; false when it does not resolve.
bool ResolveHostName(const char* hostName, char* dest, uint32_t destSize);
} // namespace netkit

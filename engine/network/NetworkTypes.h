#pragma once
// Values shared by the legacy networking: view ids, roles, player records, the manager's
// message ids, the message info handed to scripts, and a growable bit set.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/containers/String.h"
#include "platform/netkit/NetKitTypes.h"

struct NetworkViewID
{
    uint32_t m_LevelPrefix = 0; // not serialized
    uint32_t m_ID = 0;
    uint32_t m_Type = 0; // 1 scene id, 0 allocated id

    enum
    {
        kAllocatedID = 0,
        kSceneID = 1
    };
    bool operator==(const NetworkViewID& o) const
    {
        return m_LevelPrefix == o.m_LevelPrefix && m_ID == o.m_ID && m_Type == o.m_Type;
    }
    bool operator!=(const NetworkViewID& o) const { return !(*this == o); }
    // The level prefix in the low half, the id in the high half.
    uint64_t GetPacked() const { return uint64_t(m_LevelPrefix) | (uint64_t(m_ID) << 32); }
    core::string ToString() const;
    // The same text into a buffer of 128 bytes.
    void ToString(char* buffer128) const;
};

enum PeerRole
{
    kDisconnected = 0,
    kServer = 1,
    kClient = 2
};

struct PlayerRecord
{
    int32_t playerID = -1;
    int32_t initIndex = 0;
    netkit::SystemAddress address;
    uint32_t receiveGroupMask = ~0u;
    uint32_t sendGroupMask = ~0u;
    bool removed = false;
    bool relayed = false;
    core::string guid;
    // The manager's real time when it last heard from this player (a server's idle timeout).
    double lastHeard = 0.0;
    // What this player's calls in the server's RPC buffer weigh (kBufferedRpcBytesPerPlayer).
    size_t bufferedRpcBytes = 0;
    // View id batches the server gave this player (ViewIdAllocator::GetBatchesPerPlayer).
    uint32_t viewIdBatches = 0;
};

// The manager's message ids (one byte, above the kit's own).
enum NetworkMessageId : uint8_t
{
    kStateUpdate = 127,
    kStateInitial = 128,
    kClientInit = 129,
    kRemoveBufferedRpcs = 130,
    kRequestClientInit = 131,
    kProxyClientInit = 132,
    kProxyRelayToServer = 133,
    kProxyRelayToClient = 134,
    kProxyRelayed = 135,
    kProxyServerInit = 136,
    // A client's sign of life for the server's idle drop, sent when it sent nothing else.
    kKeepAlive = 137
};

// What scripts learn about a message: timestamp in seconds (-1 when none), sender player id
// (-1 when none) and the view.
struct NetworkMessageInfo
{
    double timestamp = -1.0;
    int32_t sender = -1;
    NetworkViewID viewID;
};

// A bit set that grows (the init-index set and the views' per-player bits).
class NetworkBitSet
{
public:
    NetworkBitSet() : m_Words(kMemNetwork) {}
    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    bool test(size_t i) const { return i < m_Size && ((m_Words[i >> 5] >> (i & 31)) & 1u) != 0; }
    void set(size_t i, bool value = true)
    {
        if (i >= m_Size)
            return;
        if (value)
            m_Words[i >> 5] |= 1u << (i & 31);
        else
            m_Words[i >> 5] &= ~(1u << (i & 31));
    }
    void reset(size_t i) { set(i, false); }
    // New bits take `value`.
    void resize(size_t count, bool value = false);
    void clear()
    {
        m_Words.clear();
        m_Size = 0;
    }
    // The lowest clear bit, or size() when every bit is set.
    size_t find_first_clear() const;

private:
    dynamic_array<uint32_t> m_Words;
    size_t m_Size = 0;
};

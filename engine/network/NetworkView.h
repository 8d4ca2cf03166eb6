#pragma once
// The behaviour that gives a game object an identity on the network: its view id, the one
// observed component whose state it synchronises, per-player scope and initial-state bits,
// and the packing of that state into state messages and back.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/network/NetworkTypes.h"
#include "engine/object/Behaviour.h"

namespace netkit
{
class BitStream;
}
class NetworkView;
class StatePacker;

// A link of one of the manager's view lists.
struct NetworkViewListNode
{
    NetworkViewListNode* prev = nullptr;
    NetworkViewListNode* next = nullptr;
    NetworkView* view = nullptr;
    bool linked = false;
};

// An intrusive list, appended at the end and walked from the oldest.
class NetworkViewList
{
public:
    void push_back(NetworkViewListNode& node);
    static void unlink(NetworkViewListNode& node, NetworkViewList& list);
    NetworkViewListNode* first() const { return m_Head; }
    size_t size() const { return m_Size; }
    void clear();

private:
    NetworkViewListNode* m_Head = nullptr;
    NetworkViewListNode* m_Tail = nullptr;
    size_t m_Size = 0;
};

class NetworkView : public Behaviour
{
public:
    explicit NetworkView(MemLabelId label);
    ~NetworkView() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
    void CleanupBeforeDestroy() override;
    void PostLoad(int mode) override;
    void Reset() override;
    void Transfer(BinaryWriteTransfer& transfer) override;
    void Transfer(BinaryReadTransfer& transfer) override;
    void Transfer(PPtrRemapTransfer& transfer) override;
    void Transfer(TypeTreeBuildTransfer& transfer) override;
    void Transfer(SwappedBinaryReadTransfer& transfer) override;
    void Transfer(TypeTreeReadTransfer& transfer) override;
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    void AddToManager() override;
    void RemoveFromManager() override;

    void SetViewID(const NetworkViewID& viewID);
    const NetworkViewID& GetViewID() const { return m_ViewID; }
    void SetScope(uint32_t initIndex, bool inScope);
    bool IsInScope(uint32_t initIndex);
    void SetInitialStateSent(uint32_t initIndex, bool sent);
    bool IsInitialStateSent(uint32_t initIndex) const { return m_InitialStateSent.test(initIndex); }

    // Writes a whole state message; false when nothing needs sending.
    bool Pack(netkit::BitStream& stream, dynamic_array<uint8_t>* output, const uint8_t* referenceData,
              int32_t referenceSize, uint8_t messageId);
    // Reads and applies a state whose header was consumed.
    void Unpack(netkit::BitStream& stream, const NetworkMessageInfo& info, uint8_t messageId);

    static void RegisterClass();

    NetworkViewID m_ViewID;
    int32_t m_Observed = 0; // instance id of a Component
    netkit::SystemAddress m_OwnerAddress;
    uint32_t m_Group = 0;
    int32_t m_StateSynchronization = 1;
    dynamic_array<uint8_t> m_SentState;
    dynamic_array<uint8_t> m_ReceivedState;
    NetworkBitSet m_InitialStateSent;
    NetworkBitSet m_InScope;
    NetworkViewListNode m_ManagerNode;
    NetworkViewListNode m_AllViewsNode;
    bool m_InitialStateReceived = false;

private:
    // The observed kind's state, in both directions; false for an unsupported kind.
    enum ObservedKind
    {
        kObservedNone,
        kObservedRigidbody,
        kObservedTransform,
        kObservedAnimation,
        kObservedScript,
        kObservedOther
    };
    ObservedKind Classify(Object*& observed) const;
    void SerializeState(ObservedKind kind, Object& observed, StatePacker& packer, const NetworkMessageInfo& info);
};

// The script state of an observed script behaviour (the managed `BitStream` and
// `OnSerializeNetworkView`), filled by the scripting side; null: scripts' state is not carried.
struct NetworkViewScriptHooks
{
    void (*serializeScriptState)(NetworkView& view, Object& behaviour, StatePacker& packer,
                                 const NetworkMessageInfo& info) = nullptr;
};
void SetNetworkViewScriptHooks(const NetworkViewScriptHooks& hooks);
const NetworkViewScriptHooks& GetNetworkViewScriptHooks();

#pragma once
// Mirrored links between objects that depend on each other (a clip and the animators that use
// it). Every entry knows where its mirror sits in the peer's list, so removal is constant
// time. Main thread only.
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Object;
class MessageIdentifier;
struct MessageData;
class ObjectUserList;

// A one-way holder linked into one list.
class ObjectUserPointer
{
public:
    explicit ObjectUserPointer(Object* owner) : m_Owner(owner), m_List(nullptr), m_Index(-1) {}
    // Unlinks, so that the list never keeps an entry for a holder that is gone.
    ~ObjectUserPointer() { Disconnect(); }
    ObjectUserPointer(const ObjectUserPointer&) = delete;
    ObjectUserPointer& operator=(const ObjectUserPointer&) = delete;

    void Disconnect();
    // The reference forms: Set links the owner into the target list, replacing an earlier link
    // (also one into the same list); Clear unlinks.
    void Set(ObjectUserList& target);
    void Clear() { Disconnect(); }
    bool IsSet() const { return m_List != nullptr; }
    Object* GetOwner() const { return m_Owner; }
    ObjectUserList* GetList() const { return m_List; }
    int32_t GetIndex() const { return m_Index; }

private:
    friend class ObjectUserList;
    Object* m_Owner;
    ObjectUserList* m_List;
    int32_t m_Index;
};

// The holder an object keeps on one asset's user list (an Animator's link to its avatar).
typedef ObjectUserPointer ObjectUserListReference;

struct UserListEntry
{
    void* peer;        // ObjectUserList*, or ObjectUserPointer* when backIndex is -1
    int32_t backIndex; // position of the mirror entry in the peer list; -1 for a pointer peer
};

class ObjectUserList
{
public:
    ObjectUserList(Object* owner, MemLabelId label) : m_Owner(owner), m_Entries(label) {}
    // Unlinks every peer, so that no peer keeps an entry pointing at a destroyed list.
    ~ObjectUserList() { Clear(); }
    ObjectUserList(const ObjectUserList&) = delete;
    ObjectUserList& operator=(const ObjectUserList&) = delete;

    void Connect(ObjectUserList& other);
    void ConnectPointer(ObjectUserPointer& pointer);
    void RemoveEntry(int32_t index);
    void Clear();
    void Reserve(size_t count);

    // To the owner of every peer, last entry first; entries removed by a receiver are skipped.
    void SendMessage(const MessageIdentifier& message, MessageData& data);
    void SendMessage(const MessageIdentifier& message);

    Object* GetOwner() const { return m_Owner; }
    size_t size() const { return m_Entries.size(); }
    bool empty() const { return m_Entries.empty(); }
    const UserListEntry& GetEntry(size_t index) const { return m_Entries[index]; }
    // The object that owns the peer of an entry.
    Object* GetPeerOwner(size_t index) const;

private:
    Object* m_Owner;
    dynamic_array<UserListEntry> m_Entries;
};

// A component's list of the objects it tracks, each entry linked to a back-reference slot (an
// ObjectUserListReference) its object holds: Clear unregisters every entry from its object and
// empties the list; an object that goes first unlinks itself. The same list as ObjectUserList.
typedef ObjectUserList ObjectTracker;

#pragma once
// Versioned handles on playables, graphs and outputs: {pooled node, version}. A handle is valid
// while its node still carries the handle's version; an object that goes away bumps its node's
// version and returns the node to its pool, so every older handle fails the test without ever
// touching the freed object. Version 0 marks a handle that was never created; {null, 10} is the
// null handle.
#include <cstdint>
#include "engine/core/threads/AtomicNode.h"

// One pooled record behind every handle (label Director, alignment 16). The link area is the
// lock-free pool's; the version and object are written on the main thread and read by workers
// only while the main thread waits for them.
struct alignas(16) HandleNode
{
    AtomicNode link;
    int32_t version;
    void* object;

    int32_t GetVersion() const { return __atomic_load_n(&version, __ATOMIC_RELAXED); }
    void SetVersion(int32_t v) { __atomic_store_n(&version, v, __ATOMIC_RELAXED); }
    void* GetObject() const { return __atomic_load_n(&object, __ATOMIC_RELAXED); }
    void SetObject(void* o) { __atomic_store_n(&object, o, __ATOMIC_RELAXED); }
};

const int32_t kNullHandleVersion = 10;
const int32_t kPrefilledHandleVersion = 11;

struct PlayableHandle
{
    HandleNode* node;
    int32_t version;

    static PlayableHandle Null() { return PlayableHandle{nullptr, kNullHandleVersion}; }
    bool operator==(const PlayableHandle& o) const { return node == o.node && version == o.version; }
    bool operator!=(const PlayableHandle& o) const { return !(*this == o); }
};

struct PlayableOutputHandle
{
    HandleNode* node;
    int32_t version;

    static PlayableOutputHandle Null() { return PlayableOutputHandle{nullptr, kNullHandleVersion}; }
    bool operator==(const PlayableOutputHandle& o) const { return node == o.node && version == o.version; }
};

// The graph handle that the scripting value `PlayableGraph` carries.
struct PlayableGraphHandle
{
    HandleNode* node;
    int32_t version;

    static PlayableGraphHandle Null() { return PlayableGraphHandle{nullptr, kNullHandleVersion}; }
    bool operator==(const PlayableGraphHandle& o) const { return node == o.node && version == o.version; }
};

template <typename H>
inline bool IsHandleValid(const H& handle)
{
    return handle.node != nullptr && handle.node->GetVersion() == handle.version;
}
inline bool IsPlayableHandleValid(const PlayableHandle& handle) { return IsHandleValid(handle); }
inline bool IsPlayableGraphHandleValid(const PlayableGraphHandle& handle) { return IsHandleValid(handle); }
inline bool IsPlayableOutputHandleValid(const PlayableOutputHandle& handle) { return IsHandleValid(handle); }

// The object a valid handle stands for; null for an invalid one.
template <typename T, typename H>
inline T* HandleTarget(const H& handle)
{
    return IsHandleValid(handle) ? static_cast<T*>(handle.node->GetObject()) : nullptr;
}

enum HandleNodeKind : int32_t
{
    kPlayableHandleNodes = 0,
    kGraphHandleNodes = 1,
    kOutputHandleNodes = 2,
    kHandleNodeKindCount = 3,
};

// The three pools. Creating fills the playable-node pool with 128 nodes of version 11; destroying
// drains every pool and frees each node (only when no handle is used any more).
void CreateHandleNodePools();
void DestroyHandleNodePools();
bool HandleNodePoolsExist();
// A node from the kind's pool, or a new one {version 10, no object} when the pool is empty.
// Any thread.
HandleNode* AcquireHandleNode(HandleNodeKind kind);
// Clears the node's object, increments its version and pushes it back. Any thread.
void ReleaseHandleNode(HandleNodeKind kind, HandleNode* node);
// Nodes allocated so far for a kind (tests and statistics).
int32_t GetHandleNodesAllocated(HandleNodeKind kind);

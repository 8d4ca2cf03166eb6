#pragma once
// One bit per 16-byte granule of address space for the start of every live block, in a
// four-level table per 4 GiB window (five windows). Blocks in further windows are kept in
// an overflow set so that the owner still recognises and frees them. Not thread-safe:
// the owning allocator locks around it (and logs, outside its lock, when a block went to
// the overflow set).
#include <cstddef>
#include <cstdint>

namespace pointer_registry_detail
{
// Table layouts, top to bottom: address bits 25-31, 18-24, 13-17, then a leaf of 16 words
// (bits 9-12) whose bits 4-8 mark the granule. Each table counts the blocks below it.
struct Table128
{
    void* entries[128];
    uint64_t count;
};
struct Table32
{
    void* entries[32];
    uint64_t count;
};
struct Leaf
{
    uint64_t words[16]; // the low 32 bits of each word are used
    uint64_t count;
};
inline unsigned WordIndex(uint32_t low) { return (low >> 9) & 15; }
inline uint32_t BitMask(uint32_t low) { return 1u << ((low >> 4) & 31); }
} // namespace pointer_registry_detail

class PointerRegistry
{
public:
    enum { kWindowCount = 5 };

    PointerRegistry() = default;
    ~PointerRegistry();
    PointerRegistry(const PointerRegistry&) = delete;
    PointerRegistry& operator=(const PointerRegistry&) = delete;

    // False when the system refused memory for a table (the block is then not registered).
    // *inOverflowSet becomes true when every window holds another 4 GiB range and the block
    // went to the overflow set instead.
    bool Register(const void* ptr, bool* inOverflowSet = nullptr);
    // False when the pointer was not registered (nothing changes then).
    bool Unregister(const void* ptr);
    bool Contains(const void* ptr) const;

    // The common cases, inline for the owner's fast paths: a block on the leaf used last that
    // is already in use, and the removal of a block from that leaf that leaves others in it.
    // Neither changes the bookkeeping bytes; false means nothing was done and the general
    // call above is needed.
    bool RegisterOnHotLeaf(const void* ptr);
    bool UnregisterFromHotLeaf(const void* ptr);

    // Memory set aside so that one later Register cannot fail for want of it: one table of
    // each level (two of 128 entries) and a slot of the overflow set. The owner takes it
    // while the block is still registered, so that a reallocation whose block has already
    // moved never ends with a block nobody can find. Each call is made under the owner's
    // lock; a taken reserve is either registered with or returned.
    struct Reserve
    {
        void* tables[4] = {}; // 128-entry, 128-entry, 32-entry, leaf
        bool overflowSlot = false;
    };
    // False when the system refused memory (nothing is held then).
    bool TakeReserve(Reserve& reserve);
    // Register that cannot fail: the reserve's tables become spares first, and its overflow
    // slot is used. Whatever was not needed stays among the spares.
    void RegisterWithReserve(const void* ptr, Reserve& reserve, bool* inOverflowSet = nullptr);
    void ReturnReserve(Reserve& reserve);
    // Tables taken from the system beyond this count are refused (tests of the callers'
    // failure paths).
    void SetSystemTableLimit(size_t limit) { m_SystemTableLimit = limit; }

    // Bytes of tables and the overflow set currently held.
    uint64_t GetBookKeepingBytes() const { return m_BookKeepingBytes; }
    size_t GetOverflowCount() const { return m_OverflowCount; }
    // Number of tables currently alive, all levels together (for tests).
    size_t GetTableCount() const { return m_TableCount; }

    // Released tables are kept, already zeroed, for the next ones needed, up to
    // kMaxSpareBytes, so that a heap that empties and fills again in a small region takes no
    // table from the system. They are not bookkeeping bytes. The budget stays small on
    // purpose: thousands of spares kept across an unload sit between the freed blocks in the
    // C library's heap, which then cannot merge them, and reusing them walks a list scattered
    // over memory; a 100k-object reload ran at half speed with a 4 MiB budget.
    enum : uint64_t
    {
        kMaxSpareBytes = 64 * 1024,
    };
    uint64_t GetSpareBytes() const { return m_SpareBytes; }
    // Tables taken from the system so far (for tests).
    size_t GetSystemTableAllocations() const { return m_SystemTableAllocations; }

private:
    struct Window
    {
        uint32_t high;
        void* root;
    };
    Window* FindWindow(uint32_t high);
    const Window* FindWindow(uint32_t high) const;

    // A table whose count returns to 0 leaves the bookkeeping at once, but the last emptied
    // path (at most one table per level) stays linked, dormant, until a request for another
    // leaf comes: a block allocated and freed again and again at the same place then neither
    // unlinks nor relinks anything. Only the tables on that path can be linked with a count
    // of 0. Unlinked tables go to the spares (see kMaxSpareBytes) or back to the system.
    void* TakeTable(int kind);
    void ReleaseTable(int kind, void* table);
    void RetireTable(int kind);
    void ReviveTable(int kind);
    void DisposeTable(int kind, void* table);
    bool OnDormantPath(uint32_t high, uint32_t low) const
    {
        return m_DormantHigh == high && (m_DormantLow >> 13) == (low >> 13);
    }
    void FlushDormant();
    void ReviveDormantPath(void* root, void* second, void* third, void* leaf);

    // The path of the leaf used last: consecutive blocks of a heap mostly share one 8 KiB
    // leaf, so registering, unregistering and asking skip the walk from the window. Valid
    // while m_HotKey is not kNoHotKey; disposing of any table on the path clears it.
    enum : uintptr_t { kNoHotKey = ~uintptr_t(0) };
    void SetHotPath(uintptr_t address, void* root, void* second, void* third, void* leaf)
    {
        m_HotKey = address >> 13;
        m_HotRoot = root;
        m_HotSecond = second;
        m_HotThird = third;
        m_HotLeaf = leaf;
    }
    void ForgetHotPathIfOn(const void* table)
    {
        if (table == m_HotLeaf || table == m_HotThird || table == m_HotSecond || table == m_HotRoot)
            m_HotKey = kNoHotKey;
    }
    // Marks a block in the hot leaf and counts it along the hot path.
    void AddToHotPath(uint32_t low);
    bool UnregisterOnPath(uintptr_t address, void* root, void* second, void* third, void* leaf);
    bool RegisterWalk(const void* ptr, bool* inOverflowSet);
    bool UnregisterWalk(uintptr_t address);

    bool OverflowGrow();
    void* TakeRawTable(int kind);
    bool OverflowInsert(uintptr_t key);
    bool OverflowErase(uintptr_t key);
    bool OverflowContains(uintptr_t key) const;

    Window m_Windows[kWindowCount] = {};
    // Per kind, a list of spare tables linked through their first word (the only word of a
    // spare that is not 0).
    void* m_Spare[3] = {};
    uint64_t m_SpareBytes = 0;
    size_t m_SystemTableAllocations = 0;
    uintptr_t* m_Overflow = nullptr;
    size_t m_OverflowCapacity = 0;
    size_t m_OverflowCount = 0;
    size_t m_OverflowReserved = 0; // slots promised to taken reserves
    size_t m_SystemTableLimit = ~size_t(0);
    uint64_t m_BookKeepingBytes = 0;
    size_t m_TableCount = 0;
    bool m_HasDormant = false;
    uint32_t m_DormantHigh = 0;
    uint32_t m_DormantLow = 0;
    uintptr_t m_HotKey = kNoHotKey;
    void* m_HotRoot = nullptr;
    void* m_HotSecond = nullptr;
    void* m_HotThird = nullptr;
    void* m_HotLeaf = nullptr;
};

inline void PointerRegistry::AddToHotPath(uint32_t low)
{
    using namespace pointer_registry_detail;
    Leaf* leaf = static_cast<Leaf*>(m_HotLeaf);
    leaf->words[WordIndex(low)] |= BitMask(low);
    ++leaf->count;
    ++static_cast<Table32*>(m_HotThird)->count;
    ++static_cast<Table128*>(m_HotSecond)->count;
    ++static_cast<Table128*>(m_HotRoot)->count;
}

inline bool PointerRegistry::RegisterOnHotLeaf(const void* ptr)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    // An empty hot leaf is the dormant one: bringing it back changes the bookkeeping.
    if ((address >> 13) != m_HotKey || static_cast<pointer_registry_detail::Leaf*>(m_HotLeaf)->count == 0)
        return false;
    AddToHotPath(static_cast<uint32_t>(address));
    return true;
}

inline bool PointerRegistry::UnregisterFromHotLeaf(const void* ptr)
{
    using namespace pointer_registry_detail;
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    if ((address >> 13) != m_HotKey)
        return false;
    Leaf* leaf = static_cast<Leaf*>(m_HotLeaf);
    const uint32_t low = static_cast<uint32_t>(address);
    uint64_t& word = leaf->words[WordIndex(low)];
    const uint64_t bit = BitMask(low);
    // The last block of the leaf empties tables, which the general path handles.
    if ((word & bit) == 0 || leaf->count <= 1)
        return false;
    word &= ~bit;
    --leaf->count;
    --static_cast<Table32*>(m_HotThird)->count;
    --static_cast<Table128*>(m_HotSecond)->count;
    --static_cast<Table128*>(m_HotRoot)->count;
    return true;
}

#pragma once
// One bit per 16-byte granule of address space for the start of every live block, in a
// four-level table per 4 GiB window (five windows). Blocks in further windows are kept in
// an overflow set so that the owner still recognises and frees them. Not thread-safe:
// the owning allocator locks around it (and logs, outside its lock, when a block went to
// the overflow set).
#include <cstddef>
#include <cstdint>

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

    // Bytes of tables and the overflow set currently held.
    uint64_t GetBookKeepingBytes() const { return m_BookKeepingBytes; }
    size_t GetOverflowCount() const { return m_OverflowCount; }
    // Number of tables currently alive, all levels together (for tests).
    size_t GetTableCount() const { return m_TableCount; }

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
    // of 0. Unlinked tables are kept for reuse, a few per kind.
    enum { kSpareTables = 4 };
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
    bool UnregisterOnPath(uintptr_t address, void* root, void* second, void* third, void* leaf);
    bool RegisterWalk(const void* ptr, bool* inOverflowSet);
    bool UnregisterWalk(uintptr_t address);

    bool OverflowInsert(uintptr_t key);
    bool OverflowErase(uintptr_t key);
    bool OverflowContains(uintptr_t key) const;

    Window m_Windows[kWindowCount] = {};
    void* m_Spare[3][kSpareTables] = {};
    int m_SpareCount[3] = {};
    uintptr_t* m_Overflow = nullptr;
    size_t m_OverflowCapacity = 0;
    size_t m_OverflowCount = 0;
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

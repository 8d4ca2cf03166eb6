#pragma once
// One bit per 16-byte granule of address space for the start of every live block, in a
// four-level table per 4 GiB window (five windows). Blocks in further windows are kept in
// an overflow set so that the owner still recognises and frees them. Not thread-safe:
// the owning allocator locks around it.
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
    bool Register(const void* ptr);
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

    // Emptied tables are unlinked at once but a few are kept for reuse, so that a block
    // allocated and freed alone does not take and return four tables from the system.
    enum { kSpareTables = 4 };
    void* TakeTable(int kind);
    void ReleaseTable(int kind, void* table);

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
};

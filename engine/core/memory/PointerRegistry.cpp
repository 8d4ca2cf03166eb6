#include "engine/core/memory/PointerRegistry.h"
#include "engine/core/memory/LowLevelAllocator.h"
#include <cstring>

using namespace pointer_registry_detail;

namespace
{
static_assert(sizeof(Table128) == 1032, "root and second level tables");
static_assert(sizeof(Table32) == 264, "third level table");
static_assert(sizeof(Leaf) == 136, "leaf table");

inline unsigned RootIndex(uint32_t low) { return (low >> 25) & 127; }
inline unsigned SecondIndex(uint32_t low) { return (low >> 18) & 127; }
inline unsigned ThirdIndex(uint32_t low) { return (low >> 13) & 31; }

inline size_t HashKey(uintptr_t key, size_t mask)
{
    return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}
} // namespace

namespace
{
const size_t kTableSizes[3] = {sizeof(Table128), sizeof(Table32), sizeof(Leaf)};
}

// A zeroed table from the spares or the system, not yet counted anywhere.
void* PointerRegistry::TakeRawTable(int kind)
{
    const size_t size = kTableSizes[kind];
    void* table = m_Spare[kind];
    if (table != nullptr)
    {
        // A table is released only when its count is 0, and then every entry is null or
        // every leaf word clear: apart from the list link it is still zeroed.
        void** link = static_cast<void**>(table);
        m_Spare[kind] = *link;
        *link = nullptr;
        m_SpareBytes -= size;
        return table;
    }
    if (m_SystemTableAllocations >= m_SystemTableLimit)
        return nullptr;
    table = LowLevelAllocator::Calloc(1, size);
    if (table != nullptr)
        ++m_SystemTableAllocations;
    return table;
}

void* PointerRegistry::TakeTable(int kind)
{
    void* table = TakeRawTable(kind);
    if (table == nullptr)
        return nullptr;
    m_BookKeepingBytes += kTableSizes[kind];
    ++m_TableCount;
    return table;
}

namespace
{
const int kRegistryReserveKinds[4] = {0, 0, 1, 2};
}

bool PointerRegistry::TakeReserve(Reserve& reserve)
{
    for (int i = 0; i < 4; ++i)
    {
        reserve.tables[i] = TakeRawTable(kRegistryReserveKinds[i]);
        if (reserve.tables[i] == nullptr)
        {
            ReturnReserve(reserve);
            return false;
        }
    }
    // Every insertion keeps room for the promised slots, so a promised one is always free.
    if ((m_OverflowCount + m_OverflowReserved + 1) * 2 > m_OverflowCapacity && !OverflowGrow())
    {
        ReturnReserve(reserve);
        return false;
    }
    ++m_OverflowReserved;
    reserve.overflowSlot = true;
    return true;
}

void PointerRegistry::ReturnReserve(Reserve& reserve)
{
    for (int i = 0; i < 4; ++i)
    {
        if (reserve.tables[i] == nullptr)
            continue;
        // Onto the spares whatever their budget: the next reserve takes them again.
        const int kind = kRegistryReserveKinds[i];
        void** link = static_cast<void**>(reserve.tables[i]);
        *link = m_Spare[kind];
        m_Spare[kind] = reserve.tables[i];
        m_SpareBytes += kTableSizes[kind];
        reserve.tables[i] = nullptr;
    }
    if (reserve.overflowSlot)
    {
        --m_OverflowReserved;
        reserve.overflowSlot = false;
    }
}

void PointerRegistry::RegisterWithReserve(const void* ptr, Reserve& reserve, bool* inOverflowSet)
{
    // With a table of each level among the spares and a free overflow slot, nothing the
    // registration needs can be refused.
    ReturnReserve(reserve);
    const bool registered = Register(ptr, inOverflowSet);
    (void)registered;
}

inline void PointerRegistry::RetireTable(int kind)
{
    m_BookKeepingBytes -= kTableSizes[kind];
    --m_TableCount;
}

inline void PointerRegistry::ReviveTable(int kind)
{
    m_BookKeepingBytes += kTableSizes[kind];
    ++m_TableCount;
}

void PointerRegistry::DisposeTable(int kind, void* table)
{
    ForgetHotPathIfOn(table);
    const size_t size = kTableSizes[kind];
    if (m_SpareBytes + size <= kMaxSpareBytes)
    {
        void** link = static_cast<void**>(table);
        *link = m_Spare[kind];
        m_Spare[kind] = table;
        m_SpareBytes += size;
    }
    else
    {
        LowLevelAllocator::Free(table);
    }
}

void PointerRegistry::ReleaseTable(int kind, void* table)
{
    RetireTable(kind);
    DisposeTable(kind, table);
}

inline void PointerRegistry::ReviveDormantPath(void* root, void* second, void* third, void* leaf)
{
    // Bring the emptied tables of the dormant path back into the bookkeeping; they are all
    // still linked, so nothing has to be taken.
    m_HasDormant = false;
    if (static_cast<Table128*>(root)->count == 0)
        ReviveTable(0);
    if (static_cast<Table128*>(second)->count == 0)
        ReviveTable(0);
    if (static_cast<Table32*>(third)->count == 0)
        ReviveTable(1);
    if (static_cast<Leaf*>(leaf)->count == 0)
        ReviveTable(2);
}

void PointerRegistry::FlushDormant()
{
    // Unlink, bottom up, the tables of the dormant path that are still empty (a table above
    // one that is in use again is in use too). They left the bookkeeping when they emptied.
    m_HasDormant = false;
    const uint32_t low = m_DormantLow;
    Window* window = FindWindow(m_DormantHigh);
    if (window == nullptr)
        return;
    Table128* root = static_cast<Table128*>(window->root);
    Table128* second = static_cast<Table128*>(root->entries[RootIndex(low)]);
    if (second != nullptr)
    {
        Table32* third = static_cast<Table32*>(second->entries[SecondIndex(low)]);
        if (third != nullptr)
        {
            Leaf* leaf = static_cast<Leaf*>(third->entries[ThirdIndex(low)]);
            if (leaf != nullptr)
            {
                if (leaf->count != 0)
                    return;
                DisposeTable(2, leaf);
                third->entries[ThirdIndex(low)] = nullptr;
            }
            if (third->count != 0)
                return;
            DisposeTable(1, third);
            second->entries[SecondIndex(low)] = nullptr;
        }
        if (second->count != 0)
            return;
        DisposeTable(0, second);
        root->entries[RootIndex(low)] = nullptr;
    }
    if (root->count != 0)
        return;
    DisposeTable(0, root);
    window->root = nullptr;
}

PointerRegistry::~PointerRegistry()
{
    for (void* table : m_Spare)
    {
        while (table != nullptr)
        {
            void* next = *static_cast<void**>(table);
            LowLevelAllocator::Free(table);
            table = next;
        }
    }
    for (Window& w : m_Windows)
    {
        Table128* root = static_cast<Table128*>(w.root);
        if (root == nullptr)
            continue;
        for (void* s : root->entries)
        {
            Table128* second = static_cast<Table128*>(s);
            if (second == nullptr)
                continue;
            for (void* t : second->entries)
            {
                Table32* third = static_cast<Table32*>(t);
                if (third == nullptr)
                    continue;
                for (void* leaf : third->entries)
                    LowLevelAllocator::Free(leaf);
                LowLevelAllocator::Free(third);
            }
            LowLevelAllocator::Free(second);
        }
        LowLevelAllocator::Free(root);
        w.root = nullptr;
    }
    LowLevelAllocator::Free(m_Overflow);
}

inline PointerRegistry::Window* PointerRegistry::FindWindow(uint32_t high)
{
    // Nearly every block of a process lies in the first window it used.
    if (__builtin_expect(m_Windows[0].root != nullptr && m_Windows[0].high == high, 1))
        return &m_Windows[0];
    for (Window& w : m_Windows)
        if (w.root != nullptr && w.high == high)
            return &w;
    return nullptr;
}

inline const PointerRegistry::Window* PointerRegistry::FindWindow(uint32_t high) const
{
    if (__builtin_expect(m_Windows[0].root != nullptr && m_Windows[0].high == high, 1))
        return &m_Windows[0];
    for (const Window& w : m_Windows)
        if (w.root != nullptr && w.high == high)
            return &w;
    return nullptr;
}

bool PointerRegistry::Register(const void* ptr, bool* inOverflowSet)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const uint32_t low = static_cast<uint32_t>(address);
    if ((address >> 13) == m_HotKey)
    {
        // A linked hot leaf without blocks was emptied by the last unregister, so this path
        // is the dormant one.
        if (static_cast<Leaf*>(m_HotLeaf)->count == 0)
            ReviveDormantPath(m_HotRoot, m_HotSecond, m_HotThird, m_HotLeaf);
        AddToHotPath(low);
        return true;
    }
    return RegisterWalk(ptr, inOverflowSet);
}

__attribute__((noinline)) bool PointerRegistry::RegisterWalk(const void* ptr, bool* inOverflowSet)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const uint32_t high = static_cast<uint32_t>(address >> 32);
    const uint32_t low = static_cast<uint32_t>(address);

    // From here on the only empty tables still linked are on this request's own path.
    const bool revive = m_HasDormant && OnDormantPath(high, low);
    if (m_HasDormant && !revive)
        FlushDormant();

    // A window is matched by its high part only while it holds a root table, so a window
    // that emptied can never alias blocks of another 4 GiB range.
    Window* window = FindWindow(high);
    if (window == nullptr)
    {
        for (Window& w : m_Windows)
        {
            if (w.root == nullptr)
            {
                window = &w;
                break;
            }
        }
        if (window == nullptr)
        {
            if (inOverflowSet != nullptr)
                *inOverflowSet = true;
            return OverflowInsert(address);
        }
        window->root = TakeTable(0);
        if (window->root == nullptr)
            return false;
        window->high = high;
    }

    Table128* root = static_cast<Table128*>(window->root);
    if (revive)
    {
        // The dormant path exists down to its leaf; bring back into the bookkeeping what
        // had emptied. No table has to be taken, so nothing below can fail.
        Table128* second = static_cast<Table128*>(root->entries[RootIndex(low)]);
        Table32* third = static_cast<Table32*>(second->entries[SecondIndex(low)]);
        ReviveDormantPath(root, second, third, third->entries[ThirdIndex(low)]);
    }
    void*& secondSlot = root->entries[RootIndex(low)];
    if (secondSlot == nullptr)
    {
        secondSlot = TakeTable(0);
        if (secondSlot == nullptr)
            goto fail;
    }
    {
        Table128* second = static_cast<Table128*>(secondSlot);
        void*& thirdSlot = second->entries[SecondIndex(low)];
        if (thirdSlot == nullptr)
        {
            thirdSlot = TakeTable(1);
            if (thirdSlot == nullptr)
                goto fail;
        }
        Table32* third = static_cast<Table32*>(thirdSlot);
        void*& leafSlot = third->entries[ThirdIndex(low)];
        if (leafSlot == nullptr)
        {
            leafSlot = TakeTable(2);
            if (leafSlot == nullptr)
                goto fail;
        }
        Leaf* leaf = static_cast<Leaf*>(leafSlot);
        leaf->words[WordIndex(low)] |= BitMask(low);
        ++leaf->count;
        ++third->count;
        ++second->count;
        ++root->count;
        SetHotPath(address, root, second, third, leaf);
        return true;
    }
fail:
    // Drop the tables this call created and left empty.
    {
        Table128* rootTable = static_cast<Table128*>(window->root);
        Table128* second = static_cast<Table128*>(rootTable->entries[RootIndex(low)]);
        if (second != nullptr)
        {
            Table32* third = static_cast<Table32*>(second->entries[SecondIndex(low)]);
            if (third != nullptr && third->count == 0)
            {
                ReleaseTable(1, third);
                second->entries[SecondIndex(low)] = nullptr;
            }
            if (second->count == 0)
            {
                ReleaseTable(0, second);
                rootTable->entries[RootIndex(low)] = nullptr;
            }
        }
        if (rootTable->count == 0)
        {
            ReleaseTable(0, rootTable);
            window->root = nullptr;
        }
    }
    return false;
}

bool PointerRegistry::UnregisterOnPath(uintptr_t address, void* rootTable, void* secondTable, void* thirdTable,
                                       void* leafTable)
{
    const uint32_t low = static_cast<uint32_t>(address);
    Leaf* leaf = static_cast<Leaf*>(leafTable);
    if ((leaf->words[WordIndex(low)] & BitMask(low)) == 0)
        return false;
    Table32* third = static_cast<Table32*>(thirdTable);
    Table128* second = static_cast<Table128*>(secondTable);
    Table128* root = static_cast<Table128*>(rootTable);
    // Only tables with a live block below can be unlinked here: this path's are safe.
    if (m_HasDormant && !OnDormantPath(static_cast<uint32_t>(address >> 32), low))
        FlushDormant();
    leaf->words[WordIndex(low)] &= ~static_cast<uint64_t>(BitMask(low));
    // Emptied tables leave the bookkeeping now and stay linked as the dormant path.
    bool emptied = false;
    if (--leaf->count == 0)
    {
        RetireTable(2);
        emptied = true;
    }
    if (--third->count == 0)
        RetireTable(1);
    if (--second->count == 0)
        RetireTable(0);
    if (--root->count == 0)
        RetireTable(0);
    if (emptied)
    {
        m_HasDormant = true;
        m_DormantHigh = static_cast<uint32_t>(address >> 32);
        m_DormantLow = low;
    }
    return true;
}

bool PointerRegistry::Unregister(const void* ptr)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    if ((address >> 13) == m_HotKey)
    {
        // The hot path holds every table this address could be registered in.
        if (UnregisterOnPath(address, m_HotRoot, m_HotSecond, m_HotThird, m_HotLeaf))
            return true;
        return m_OverflowCount != 0 && OverflowErase(address);
    }
    return UnregisterWalk(address);
}

__attribute__((noinline)) bool PointerRegistry::UnregisterWalk(uintptr_t address)
{
    const uint32_t low = static_cast<uint32_t>(address);
    Window* window = FindWindow(static_cast<uint32_t>(address >> 32));
    if (window == nullptr)
        return m_OverflowCount != 0 && OverflowErase(address);
    Table128* root = static_cast<Table128*>(window->root);
    Table128* second = static_cast<Table128*>(root->entries[RootIndex(low)]);
    if (second == nullptr)
        return m_OverflowCount != 0 && OverflowErase(address);
    Table32* third = static_cast<Table32*>(second->entries[SecondIndex(low)]);
    if (third == nullptr)
        return m_OverflowCount != 0 && OverflowErase(address);
    Leaf* leaf = static_cast<Leaf*>(third->entries[ThirdIndex(low)]);
    if (leaf == nullptr || !UnregisterOnPath(address, root, second, third, leaf))
        return m_OverflowCount != 0 && OverflowErase(address);
    // The dormant flush above can only have unlinked tables of another leaf.
    SetHotPath(address, root, second, third, leaf);
    return true;
}

bool PointerRegistry::Contains(const void* ptr) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(ptr);
    const uint32_t low = static_cast<uint32_t>(address);
    if ((address >> 13) == m_HotKey)
    {
        const Leaf* leaf = static_cast<const Leaf*>(m_HotLeaf);
        if ((leaf->words[WordIndex(low)] & BitMask(low)) != 0)
            return true;
        return m_OverflowCount != 0 && OverflowContains(address);
    }
    const Window* window = FindWindow(static_cast<uint32_t>(address >> 32));
    if (window != nullptr)
    {
        const Table128* root = static_cast<const Table128*>(window->root);
        const Table128* second = static_cast<const Table128*>(root->entries[RootIndex(low)]);
        if (second != nullptr)
        {
            const Table32* third = static_cast<const Table32*>(second->entries[SecondIndex(low)]);
            if (third != nullptr)
            {
                const Leaf* leaf = static_cast<const Leaf*>(third->entries[ThirdIndex(low)]);
                if (leaf != nullptr && (leaf->words[WordIndex(low)] & BitMask(low)) != 0)
                    return true;
            }
        }
    }
    return m_OverflowCount != 0 && OverflowContains(address);
}

// Overflow set: open addressing with linear probing, keys are granule addresses (the same
// 16-byte granularity as the tables), 0 marks an empty slot.
bool PointerRegistry::OverflowGrow()
{
    const size_t newCapacity = m_OverflowCapacity == 0 ? 64 : m_OverflowCapacity * 2;
    uintptr_t* table = static_cast<uintptr_t*>(LowLevelAllocator::Calloc(newCapacity, sizeof(uintptr_t)));
    if (table == nullptr)
        return false;
    for (size_t i = 0; i < m_OverflowCapacity; ++i)
    {
        const uintptr_t k = m_Overflow[i];
        if (k == 0)
            continue;
        size_t j = HashKey(k, newCapacity - 1);
        while (table[j] != 0)
            j = (j + 1) & (newCapacity - 1);
        table[j] = k;
    }
    LowLevelAllocator::Free(m_Overflow);
    m_BookKeepingBytes += (newCapacity - m_OverflowCapacity) * sizeof(uintptr_t);
    m_Overflow = table;
    m_OverflowCapacity = newCapacity;
    return true;
}

bool PointerRegistry::OverflowInsert(uintptr_t address)
{
    const uintptr_t key = (address & ~uintptr_t(15)) | 1; // never 0
    if ((m_OverflowCount + m_OverflowReserved + 1) * 2 > m_OverflowCapacity && !OverflowGrow())
        return false;
    const size_t mask = m_OverflowCapacity - 1;
    size_t i = HashKey(key, mask);
    while (m_Overflow[i] != 0)
    {
        if (m_Overflow[i] == key)
            return true;
        i = (i + 1) & mask;
    }
    m_Overflow[i] = key;
    ++m_OverflowCount;
    return true;
}

bool PointerRegistry::OverflowContains(uintptr_t address) const
{
    if (m_OverflowCapacity == 0)
        return false;
    const uintptr_t key = (address & ~uintptr_t(15)) | 1;
    const size_t mask = m_OverflowCapacity - 1;
    for (size_t i = HashKey(key, mask); m_Overflow[i] != 0; i = (i + 1) & mask)
        if (m_Overflow[i] == key)
            return true;
    return false;
}

bool PointerRegistry::OverflowErase(uintptr_t address)
{
    if (m_OverflowCapacity == 0)
        return false;
    const uintptr_t key = (address & ~uintptr_t(15)) | 1;
    const size_t mask = m_OverflowCapacity - 1;
    size_t i = HashKey(key, mask);
    while (m_Overflow[i] != key)
    {
        if (m_Overflow[i] == 0)
            return false;
        i = (i + 1) & mask;
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    size_t hole = i;
    for (size_t j = (i + 1) & mask; m_Overflow[j] != 0; j = (j + 1) & mask)
    {
        const size_t home = HashKey(m_Overflow[j], mask);
        const bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
        if (movable)
        {
            m_Overflow[hole] = m_Overflow[j];
            hole = j;
        }
    }
    m_Overflow[hole] = 0;
    --m_OverflowCount;
    return true;
}

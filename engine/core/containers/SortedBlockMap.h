#pragma once
// SortedBlockMap: a sorted map kept as a two-level B+tree. The top level is two arrays, the
// block pointers and each block's last key (searched first, so a lookup touches one compact
// array and one block); each block is a sorted array of up to kBlockCapacity entries.
//
// Built for maps that mostly grow in ascending order: an append past the last key compares
// with that key only and writes into the last block, or starts a new one when it is full (a
// run of appends therefore fills blocks completely). A run of ascending keys inserted at one
// place in the middle, each with the previous insert's successor as hint, makes no search.
// Such a run (hinted or not) is recognised by landing right after the previous insert: when
// the block it runs through fills up, it splits at the run's position and the run then
// appends to the left part and to new blocks. Other inserts into a full block split it in
// halves. An erase drops a block that becomes empty and merges a block into a neighbour when
// both together hold at most half a block.
//
// Any insert or erase invalidates iterators, except the iterator an insert returns.
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"

template <typename Key, typename Value, typename Less = std::less<Key>, size_t kBlockCapacity = 128>
class SortedBlockMap
{
    static_assert(std::is_trivially_copyable<Key>::value, "entries are moved with memmove");
    static_assert(std::is_trivially_copyable<Value>::value, "entries are moved with memmove");
    static_assert(kBlockCapacity >= 2, "a block split needs two entries");

public:
    struct Entry
    {
        Key first;
        Value second;
    };

private:
    struct Block
    {
        size_t count;
        Entry entries[kBlockCapacity];
    };
    static constexpr size_t kNoInsert = ~size_t(0);

    template <bool kConst>
    class IteratorT
    {
        using MapPtr = std::conditional_t<kConst, const SortedBlockMap*, SortedBlockMap*>;
        using EntryType = std::conditional_t<kConst, const Entry, Entry>;

    public:
        using value_type = Entry;
        using reference = EntryType&;
        using pointer = EntryType*;
        using difference_type = std::ptrdiff_t;

        IteratorT() : m_Map(nullptr), m_Block(0), m_Pos(0) {}
        IteratorT(MapPtr map, size_t block, size_t pos) : m_Map(map), m_Block(block), m_Pos(pos) {}
        // iterator converts to const_iterator.
        template <bool kOther, typename = std::enable_if_t<kConst && !kOther>>
        IteratorT(const IteratorT<kOther>& other) : m_Map(other.m_Map), m_Block(other.m_Block), m_Pos(other.m_Pos)
        {
        }

        reference operator*() const { return m_Map->m_Blocks[m_Block]->entries[m_Pos]; }
        pointer operator->() const { return &m_Map->m_Blocks[m_Block]->entries[m_Pos]; }

        IteratorT& operator++()
        {
            if (++m_Pos == m_Map->m_Blocks[m_Block]->count)
            {
                ++m_Block;
                m_Pos = 0;
            }
            return *this;
        }
        IteratorT operator++(int)
        {
            IteratorT old = *this;
            ++*this;
            return old;
        }
        IteratorT& operator--()
        {
            if (m_Pos == 0)
            {
                --m_Block;
                m_Pos = m_Map->m_Blocks[m_Block]->count;
            }
            --m_Pos;
            return *this;
        }
        IteratorT operator--(int)
        {
            IteratorT old = *this;
            --*this;
            return old;
        }

        friend bool operator==(const IteratorT& a, const IteratorT& b)
        {
            return a.m_Block == b.m_Block && a.m_Pos == b.m_Pos && a.m_Map == b.m_Map;
        }
        friend bool operator!=(const IteratorT& a, const IteratorT& b) { return !(a == b); }

    private:
        friend class SortedBlockMap;
        template <bool>
        friend class IteratorT;
        MapPtr m_Map;
        size_t m_Block;
        size_t m_Pos;
    };

public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = Entry;
    using iterator = IteratorT<false>;
    using const_iterator = IteratorT<true>;

    explicit SortedBlockMap(MemLabelId label, Less less = Less())
        : m_Blocks(label), m_LastKeys(label), m_Size(0), m_LastInsertBlock(kNoInsert), m_LastInsertPos(0),
          m_Label(label), m_Less(less)
    {
    }
    ~SortedBlockMap() { FreeBlocks(); }
    SortedBlockMap(const SortedBlockMap&) = delete;
    SortedBlockMap& operator=(const SortedBlockMap&) = delete;

    size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(this, m_Blocks.size(), 0); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, m_Blocks.size(), 0); }

    iterator find(const Key& key)
    {
        const_iterator it = static_cast<const SortedBlockMap*>(this)->find(key);
        return iterator(this, it.m_Block, it.m_Pos);
    }
    const_iterator find(const Key& key) const
    {
        const_iterator it = lower_bound(key);
        if (it.m_Block == m_Blocks.size() || m_Less(key, m_Blocks[it.m_Block]->entries[it.m_Pos].first))
            return end();
        return it;
    }
    iterator lower_bound(const Key& key)
    {
        const_iterator it = static_cast<const SortedBlockMap*>(this)->lower_bound(key);
        return iterator(this, it.m_Block, it.m_Pos);
    }
    const_iterator lower_bound(const Key& key) const
    {
        size_t block = LowerBoundBlock(key);
        if (block == m_Blocks.size())
            return end();
        return const_iterator(this, block, LowerBoundInBlock(*m_Blocks[block], key));
    }

    std::pair<iterator, bool> insert(const Key& key, const Value& value)
    {
        const size_t blockCount = m_Blocks.size();
        if (blockCount == 0 || m_Less(m_LastKeys[blockCount - 1], key))
            return {InsertBefore(blockCount, 0, key, value, true), true};
        // The key is at most the last key, so its block exists and the position is inside it.
        size_t block = LowerBoundBlock(key);
        size_t pos = LowerBoundInBlock(*m_Blocks[block], key);
        if (!m_Less(key, m_Blocks[block]->entries[pos].first))
            return {iterator(this, block, pos), false};
        return {InsertBefore(block, pos, key, value, IsRunAt(block, pos)), true};
    }

    std::pair<iterator, bool> insert(const_iterator hint, const Key& key, const Value& value)
    {
        const size_t block = hint.m_Block;
        const size_t pos = hint.m_Pos;
        const size_t blockCount = m_Blocks.size();
        if (block < blockCount)
        {
            const Key& next = m_Blocks[block]->entries[pos].first;
            if (!m_Less(key, next))
            {
                if (!m_Less(next, key))
                    return {iterator(this, block, pos), false};
                return insert(key, value);
            }
        }
        if (pos > 0 || block > 0)
        {
            const Key& prev = pos > 0 ? m_Blocks[block]->entries[pos - 1].first : m_LastKeys[block - 1];
            if (!m_Less(prev, key))
            {
                if (!m_Less(key, prev))
                    return {pos > 0 ? iterator(this, block, pos - 1)
                                    : iterator(this, block - 1, m_Blocks[block - 1]->count - 1),
                            false};
                return insert(key, value);
            }
        }
        return {InsertBefore(block, pos, key, value, block == blockCount || IsRunAt(block, pos)), true};
    }

    // Whether `key` is above every key (or the map is empty): AppendAboveAll may then add it.
    bool IsAboveAll(const Key& key) const
    {
        const size_t blockCount = m_LastKeys.size();
        return blockCount == 0 || m_Less(m_LastKeys[blockCount - 1], key);
    }
    // Adds an entry whose key is above every key (IsAboveAll), with no comparison at all: the
    // cheapest way to grow a map at its end.
    iterator AppendAboveAll(const Key& key, const Value& value)
    {
        const size_t blockCount = m_Blocks.size();
        Block* b = blockCount != 0 ? m_Blocks[blockCount - 1] : nullptr;
        if (b == nullptr || b->count == kBlockCapacity)
        {
            b = AllocateBlock();
            m_Blocks.push_back(b);
            m_LastKeys.push_back(key);
        }
        else
            m_LastKeys[blockCount - 1] = key;
        Entry& e = b->entries[b->count++];
        e.first = key;
        e.second = value;
        return Inserted(m_Blocks.size() - 1, b->count - 1);
    }

    bool erase(const Key& key)
    {
        const_iterator it = find(key);
        if (it.m_Block == m_Blocks.size())
            return false;
        erase(it);
        return true;
    }

    iterator erase(const_iterator position)
    {
        m_LastInsertBlock = kNoInsert;
        size_t block = position.m_Block;
        size_t pos = position.m_Pos;
        Block* b = m_Blocks[block];
        memmove(static_cast<void*>(b->entries + pos), b->entries + pos + 1, (b->count - pos - 1) * sizeof(Entry));
        --b->count;
        --m_Size;
        if (b->count == 0)
        {
            RemoveBlock(block);
            return iterator(this, block, 0);
        }
        if (pos == b->count)
            m_LastKeys[block] = b->entries[pos - 1].first;

        // Merge with a neighbour when both fit in half a block, so that erasing most entries
        // does not leave many nearly empty blocks behind; half keeps room for inserts after.
        const size_t kMergeLimit = kBlockCapacity / 2;
        if (block + 1 < m_Blocks.size() && b->count + m_Blocks[block + 1]->count <= kMergeLimit)
        {
            Block* next = m_Blocks[block + 1];
            memcpy(static_cast<void*>(b->entries + b->count), next->entries, next->count * sizeof(Entry));
            b->count += next->count;
            m_LastKeys[block] = m_LastKeys[block + 1];
            RemoveBlock(block + 1);
        }
        else if (block > 0 && m_Blocks[block - 1]->count + b->count <= kMergeLimit)
        {
            Block* prev = m_Blocks[block - 1];
            memcpy(static_cast<void*>(prev->entries + prev->count), b->entries, b->count * sizeof(Entry));
            pos += prev->count;
            prev->count += b->count;
            m_LastKeys[block - 1] = m_LastKeys[block];
            RemoveBlock(block);
            --block;
            b = prev;
        }
        if (pos == b->count)
            return iterator(this, block + 1, 0);
        return iterator(this, block, pos);
    }

    // Removes every entry for which pred(entry) is true in one pass that packs the entries left
    // into full blocks; answers how many were removed.
    template <typename Pred>
    size_t erase_if(Pred pred)
    {
        m_LastInsertBlock = kNoInsert;
        const size_t blockCount = m_Blocks.size();
        size_t writeBlock = 0;
        size_t writePos = 0;
        size_t removed = 0;
        for (size_t readBlock = 0; readBlock < blockCount; ++readBlock)
        {
            Block* r = m_Blocks[readBlock];
            // The write position never passes the read position, so counts are set at the end.
            const size_t count = r->count;
            for (size_t i = 0; i < count; ++i)
            {
                const Entry& e = r->entries[i];
                if (pred(static_cast<const Entry&>(e)))
                {
                    ++removed;
                    continue;
                }
                if (writePos == kBlockCapacity)
                {
                    m_Blocks[writeBlock]->count = kBlockCapacity;
                    m_LastKeys[writeBlock] = m_Blocks[writeBlock]->entries[kBlockCapacity - 1].first;
                    ++writeBlock;
                    writePos = 0;
                }
                Entry* dst = m_Blocks[writeBlock]->entries + writePos;
                if (dst != &e)
                    memcpy(static_cast<void*>(dst), &e, sizeof(Entry));
                ++writePos;
            }
        }
        size_t keep = writeBlock;
        if (writePos > 0)
        {
            m_Blocks[writeBlock]->count = writePos;
            m_LastKeys[writeBlock] = m_Blocks[writeBlock]->entries[writePos - 1].first;
            keep = writeBlock + 1;
        }
        for (size_t i = keep; i < blockCount; ++i)
            QUARN_FREE(m_Label, m_Blocks[i]);
        m_Blocks.resize_uninitialized(keep);
        m_LastKeys.resize_uninitialized(keep);
        m_Size -= removed;
        return removed;
    }

    void clear()
    {
        FreeBlocks();
        m_Blocks.clear_dealloc();
        m_LastKeys.clear_dealloc();
        m_Size = 0;
        m_LastInsertBlock = kNoInsert;
    }

    size_t GetMemoryUsage() const
    {
        return m_Blocks.size() * sizeof(Block) + m_Blocks.capacity() * sizeof(Block*) +
               m_LastKeys.capacity() * sizeof(Key);
    }
    // Number of blocks, for tests of the fill.
    size_t GetBlockCount() const { return m_Blocks.size(); }
    static constexpr size_t GetBlockBytes() { return sizeof(Block); }

private:
    // Branch-free lower bounds: the loop's trip count depends only on the length, and the
    // comparison picks the half with a conditional move instead of a mispredicted jump.
    size_t LowerBoundBlock(const Key& key) const
    {
        const size_t n = m_LastKeys.size();
        if (n == 0)
            return 0;
        const Key* base = m_LastKeys.data();
        const Key* first = base;
        for (size_t len = n; len > 1;)
        {
            const size_t half = len / 2;
            first = m_Less(first[half], key) ? first + half : first;
            len -= half;
        }
        return static_cast<size_t>(first - base) + (m_Less(*first, key) ? 1 : 0);
    }
    size_t LowerBoundInBlock(const Block& b, const Key& key) const
    {
        const Entry* first = b.entries;
        for (size_t len = b.count; len > 1;)
        {
            const size_t half = len / 2;
            first = m_Less(first[half].first, key) ? first + half : first;
            len -= half;
        }
        return static_cast<size_t>(first - b.entries) + (m_Less(first->first, key) ? 1 : 0);
    }

    Block* AllocateBlock()
    {
        constexpr size_t kAlign = alignof(Block) > QUARN_DEFAULT_ALIGN ? alignof(Block) : QUARN_DEFAULT_ALIGN;
        Block* b = static_cast<Block*>(QUARN_MALLOC_ALIGNED(m_Label, sizeof(Block), kAlign));
        b->count = 0;
        return b;
    }
    void FreeBlocks()
    {
        for (size_t i = 0; i < m_Blocks.size(); ++i)
            QUARN_FREE(m_Label, m_Blocks[i]);
        m_Blocks.clear();
        m_LastKeys.clear();
    }
    void RemoveBlock(size_t block)
    {
        QUARN_FREE(m_Label, m_Blocks[block]);
        m_Blocks.erase(m_Blocks.begin() + block);
        m_LastKeys.erase(m_LastKeys.begin() + block);
    }
    void InsertBlockAt(size_t block, Block* b, const Key& lastKey)
    {
        if (block == m_Blocks.size())
        {
            m_Blocks.push_back(b);
            m_LastKeys.push_back(lastKey);
            return;
        }
        m_Blocks.insert(m_Blocks.begin() + block, b);
        m_LastKeys.insert(m_LastKeys.begin() + block, lastKey);
    }
    // A run in progress: (block, pos) is the successor of the entry the previous insert made.
    bool IsRunAt(size_t block, size_t pos) const
    {
        if (m_LastInsertBlock == kNoInsert)
            return false;
        if (block == m_LastInsertBlock)
            return pos == m_LastInsertPos + 1;
        return pos == 0 && block == m_LastInsertBlock + 1 && m_LastInsertPos + 1 == m_Blocks[m_LastInsertBlock]->count;
    }
    iterator Inserted(size_t block, size_t pos)
    {
        ++m_Size;
        m_LastInsertBlock = block;
        m_LastInsertPos = pos;
        return iterator(this, block, pos);
    }

    // Inserts the entry before (block, pos): pos is inside the block, or 0 with block up to the
    // block count. `run` prefers leaving the right part alone: a full block splits at pos, and
    // an insert between two blocks never shifts the right block.
    iterator InsertBefore(size_t block, size_t pos, const Key& key, const Value& value, bool run)
    {
        if (pos == 0)
        {
            if (block > 0 && m_Blocks[block - 1]->count < kBlockCapacity)
            {
                Block* prev = m_Blocks[block - 1];
                Entry& e = prev->entries[prev->count++];
                e.first = key;
                e.second = value;
                m_LastKeys[block - 1] = key;
                return Inserted(block - 1, prev->count - 1);
            }
            if (run || block == m_Blocks.size() || m_Blocks[block]->count == kBlockCapacity)
            {
                Block* b = AllocateBlock();
                b->entries[0].first = key;
                b->entries[0].second = value;
                b->count = 1;
                InsertBlockAt(block, b, key);
                return Inserted(block, 0);
            }
        }
        Block* b = m_Blocks[block];
        if (b->count == kBlockCapacity)
        {
            // pos is inside the block here, and above 0 when `run` is set.
            const size_t at = run ? pos : kBlockCapacity / 2;
            Block* right = AllocateBlock();
            memcpy(static_cast<void*>(right->entries), b->entries + at, (kBlockCapacity - at) * sizeof(Entry));
            right->count = kBlockCapacity - at;
            b->count = at;
            const Key rightLast = m_LastKeys[block];
            m_LastKeys[block] = b->entries[at - 1].first;
            InsertBlockAt(block + 1, right, rightLast);
            if (pos > at)
            {
                ++block;
                pos -= at;
                b = right;
            }
        }
        memmove(static_cast<void*>(b->entries + pos + 1), b->entries + pos, (b->count - pos) * sizeof(Entry));
        b->entries[pos].first = key;
        b->entries[pos].second = value;
        if (pos == b->count)
            m_LastKeys[block] = key;
        ++b->count;
        return Inserted(block, pos);
    }

    dynamic_array<Block*> m_Blocks;
    dynamic_array<Key> m_LastKeys;
    size_t m_Size;
    // Where the previous insert put its entry, to recognise a run of hinted inserts.
    size_t m_LastInsertBlock;
    size_t m_LastInsertPos;
    MemLabelId m_Label;
    [[no_unique_address]] Less m_Less;
};

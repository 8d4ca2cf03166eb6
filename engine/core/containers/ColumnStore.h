#pragma once
// A structure of arrays: one slot index selects an entry in every registered bit column and
// data column. Columns register themselves with their store; slots are handed out and freed
// by the store, which keeps every column's arrays at its capacity.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/BitArray.h"
#include "engine/core/containers/DynamicArray.h"

class ColumnStore
{
public:
    ColumnStore();
    ~ColumnStore();
    ColumnStore(const ColumnStore&) = delete;
    ColumnStore& operator=(const ColumnStore&) = delete;

    // A free slot (released ones first, last released first); new slots get every column's
    // default.
    int Allocate();
    // Clears the slot's bits (counting them down), writes the data defaults, and keeps the
    // index for reuse.
    void Free(int index);

    // Registers the data array at *dataPointer with elements of elementSize bytes and the
    // default element (which must outlive the column).
    void AddDataColumn(size_t elementSize, void** dataPointer, const void* defaultElement);
    void RemoveDataColumn(void** dataPointer);

    int GetCapacity() const { return m_Capacity; }
    int GetHighWaterCount() const { return m_HighWaterCount; }
    size_t GetFreeCount() const { return m_FreeIndices.size(); }

private:
    friend class BitColumn;
    friend class CountedBitColumn;
    struct BitColumnRecord
    {
        uint32_t** bits;
        int32_t* counter;
        int32_t defaultBit;
    };
    struct DataColumnRecord
    {
        size_t elementSize;
        void** data;
        const void* defaultElement;
    };
    void AddBitColumn(uint32_t** bits, int32_t* counter, bool defaultBit);
    void RemoveBitColumn(uint32_t** bits);
    void InitializeSlot(int index);

    int32_t m_Capacity;
    int32_t m_HighWaterCount;
    int32_t m_SharedCounter;
    dynamic_array<int32_t> m_FreeIndices;
    dynamic_array<BitColumnRecord> m_BitColumns;
    dynamic_array<DataColumnRecord> m_DataColumns;
};

// One bit per slot.
class BitColumn
{
public:
    BitColumn(ColumnStore& owner, bool defaultBit);
    ~BitColumn();
    BitColumn(const BitColumn&) = delete;
    BitColumn& operator=(const BitColumn&) = delete;

    bool Get(int index) const { return TestBit(m_Bits, static_cast<size_t>(index)); }
    void Set(int index, bool value)
    {
        if (value)
            SetBit(m_Bits, static_cast<size_t>(index));
        else
            ClearBit(m_Bits, static_cast<size_t>(index));
    }
    uint32_t* GetBits() { return m_Bits; }
    const uint32_t* GetBits() const { return m_Bits; }

protected:
    // For derived columns that register themselves with their own counter.
    explicit BitColumn(ColumnStore& owner) : m_Owner(owner), m_Bits(nullptr) {}

    ColumnStore& m_Owner;
    uint32_t* m_Bits;
};

// A bit column that knows how many of its bits are set.
class CountedBitColumn : public BitColumn
{
public:
    CountedBitColumn(ColumnStore& owner, bool defaultBit);
    ~CountedBitColumn() = default;

    void Set(int index, bool value)
    {
        if (Get(index) != value)
            m_SetCount += value ? 1 : -1;
        BitColumn::Set(index, value);
    }
    int GetSetCount() const { return m_SetCount; }

private:
    int32_t m_SetCount;
};

#include "engine/core/containers/ColumnStore.h"
#include <cstring>
#include "engine/core/memory/MemoryMacros.h"

namespace
{
void* ResizeColumnArray(void* data, size_t bytes)
{
    return ReallocateMemory(data, bytes, 16, kMemDefault, 0, __FILE__, __LINE__);
}
} // namespace

ColumnStore::ColumnStore()
    : m_Capacity(0), m_HighWaterCount(0), m_SharedCounter(0), m_FreeIndices(kMemDynamicArray),
      m_BitColumns(kMemDynamicArray), m_DataColumns(kMemDynamicArray)
{
}

ColumnStore::~ColumnStore()
{
    // Columns normally go first; free what is still registered.
    for (BitColumnRecord& r : m_BitColumns)
    {
        FreeMemory(*r.bits, kMemDefault);
        *r.bits = nullptr;
    }
    for (DataColumnRecord& r : m_DataColumns)
    {
        FreeMemory(*r.data, kMemDefault);
        *r.data = nullptr;
    }
}

void ColumnStore::InitializeSlot(int index)
{
    for (BitColumnRecord& r : m_BitColumns)
    {
        if (r.defaultBit)
        {
            ++*r.counter;
            SetBit(*r.bits, static_cast<size_t>(index));
        }
        else
            ClearBit(*r.bits, static_cast<size_t>(index));
    }
    for (DataColumnRecord& r : m_DataColumns)
        memcpy(static_cast<char*>(*r.data) + static_cast<size_t>(index) * r.elementSize, r.defaultElement,
               r.elementSize);
}

int ColumnStore::Allocate()
{
    int index;
    if (!m_FreeIndices.empty())
    {
        index = m_FreeIndices.back();
        m_FreeIndices.pop_back();
    }
    else
    {
        index = m_HighWaterCount;
        if (index >= m_Capacity)
        {
            int32_t newCapacity = m_Capacity <= 0 ? 1 : m_Capacity * 2;
            size_t oldWords = BitArrayWordCount(static_cast<size_t>(m_Capacity > 0 ? m_Capacity : 0));
            size_t newWords = BitArrayWordCount(static_cast<size_t>(newCapacity));
            if (newWords != oldWords)
                for (BitColumnRecord& r : m_BitColumns)
                    *r.bits = static_cast<uint32_t*>(ResizeColumnArray(*r.bits, newWords * sizeof(uint32_t)));
            for (DataColumnRecord& r : m_DataColumns)
                *r.data = ResizeColumnArray(*r.data, static_cast<size_t>(newCapacity) * r.elementSize);
            m_Capacity = newCapacity;
        }
        ++m_HighWaterCount;
    }
    InitializeSlot(index);
    return index;
}

void ColumnStore::Free(int index)
{
    for (BitColumnRecord& r : m_BitColumns)
    {
        if (TestBit(*r.bits, static_cast<size_t>(index)))
            --*r.counter;
        ClearBit(*r.bits, static_cast<size_t>(index));
    }
    for (DataColumnRecord& r : m_DataColumns)
        memcpy(static_cast<char*>(*r.data) + static_cast<size_t>(index) * r.elementSize, r.defaultElement,
               r.elementSize);
    m_FreeIndices.push_back(index);
}

void ColumnStore::AddBitColumn(uint32_t** bits, int32_t* counter, bool defaultBit)
{
    *bits = nullptr;
    if (m_Capacity > 0)
    {
        // A column added after slots exist gets its array and the default in every slot in use.
        size_t words = BitArrayWordCount(static_cast<size_t>(m_Capacity));
        *bits = static_cast<uint32_t*>(ResizeColumnArray(nullptr, words * sizeof(uint32_t)));
        memset(*bits, 0, words * sizeof(uint32_t));
        if (defaultBit)
        {
            for (int i = 0; i < m_HighWaterCount; ++i)
                SetBit(*bits, static_cast<size_t>(i));
            for (int32_t freeIndex : m_FreeIndices)
                ClearBit(*bits, static_cast<size_t>(freeIndex));
            *counter += m_HighWaterCount - static_cast<int32_t>(m_FreeIndices.size());
        }
    }
    m_BitColumns.push_back(BitColumnRecord{bits, counter, defaultBit ? 1 : 0});
}

void ColumnStore::RemoveBitColumn(uint32_t** bits)
{
    for (size_t i = 0; i < m_BitColumns.size(); ++i)
        if (m_BitColumns[i].bits == bits)
        {
            FreeMemory(*bits, kMemDefault);
            *bits = nullptr;
            m_BitColumns[i] = m_BitColumns.back();
            m_BitColumns.pop_back();
            return;
        }
}

void ColumnStore::AddDataColumn(size_t elementSize, void** dataPointer, const void* defaultElement)
{
    *dataPointer = nullptr;
    if (m_Capacity > 0)
    {
        // A column added after slots exist gets its array, every slot holding the default.
        *dataPointer = ResizeColumnArray(nullptr, static_cast<size_t>(m_Capacity) * elementSize);
        for (int i = 0; i < m_Capacity; ++i)
            memcpy(static_cast<char*>(*dataPointer) + static_cast<size_t>(i) * elementSize, defaultElement,
                   elementSize);
    }
    m_DataColumns.push_back(DataColumnRecord{elementSize, dataPointer, defaultElement});
}

void ColumnStore::RemoveDataColumn(void** dataPointer)
{
    for (size_t i = 0; i < m_DataColumns.size(); ++i)
        if (m_DataColumns[i].data == dataPointer)
        {
            FreeMemory(*dataPointer, kMemDefault);
            *dataPointer = nullptr;
            m_DataColumns[i] = m_DataColumns.back();
            m_DataColumns.pop_back();
            return;
        }
}

BitColumn::BitColumn(ColumnStore& owner, bool defaultBit) : m_Owner(owner), m_Bits(nullptr)
{
    owner.AddBitColumn(&m_Bits, &owner.m_SharedCounter, defaultBit);
}

BitColumn::~BitColumn()
{
    m_Owner.RemoveBitColumn(&m_Bits);
}

CountedBitColumn::CountedBitColumn(ColumnStore& owner, bool defaultBit) : BitColumn(owner), m_SetCount(0)
{
    owner.AddBitColumn(&m_Bits, &m_SetCount, defaultBit);
}

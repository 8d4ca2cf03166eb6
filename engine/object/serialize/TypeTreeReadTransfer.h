#pragma once
// Reads data described by a stored TypeTree into the current layout: every requested field is
// found by name (or a registered former name) and read at its stored position, converted when
// the stored type differs, or left unchanged when it is not stored.
#include <type_traits>
#include "engine/object/serialize/ByteSwap.h"
#include "engine/object/serialize/CachedReader.h"
#include "engine/object/serialize/TransferBase.h"

class TypeTreeReadTransfer;
typedef bool (*ConversionFunction)(void* data, TypeTreeReadTransfer& transfer);

// {class name, new field name} -> former field names. Keeps the pointers it is given.
class FieldRenameTable
{
public:
    explicit FieldRenameTable(MemLabelId label = kMemSerialization) : m_Entries(label) {}
    void Add(const char* className, const char* oldName, const char* newName);
    bool Contains(const char* className, const char* newName, const char* oldName) const;
    // Former names of {className, newName}; answers how many were written to `out`.
    int Find(const char* className, const char* newName, const char** out, int capacity) const;
    void Clear() { m_Entries.clear(); }

private:
    struct Entry
    {
        const char* className;
        const char* newName;
        const char* oldName;
    };
    dynamic_array<Entry> m_Entries;
};

void RegisterFieldRename(const char* className, const char* oldName, const char* newName);
void RegisterFieldRenameForDerived(const char* className, const char* oldName, const char* newName);
const FieldRenameTable& GetFieldRenames();
int FindRenamedFields(const FieldRenameTable* table, const char* className, const char* newName, const char** out,
                      int capacity);
void ClearFieldRenames();

void RegisterTypeConversion(const char* storedType, const char* requestedType, ConversionFunction converter);
ConversionFunction FindTypeConversion(const char* storedType, const char* requestedType);

class TypeTreeReadTransfer : public TransferBase
{
public:
    TypeTreeReadTransfer();

    void InitRead(const TypeTreeIterator& oldBaseType, size_t objectStart, size_t objectSize, uint32_t options,
                  uint32_t userValue = 0);
    CachedReader& GetCachedReader() { return m_Cache; }
    void SetRenameTable(const FieldRenameTable* table)
    {
        m_Renames = table;
        ++m_Generation;
    }
    // The label of the object being read: an array field that has no storage yet takes it
    // before it is filled, so the object's arrays live under the object's label.
    void SetObjectLabel(MemLabelId label)
    {
        m_ObjectLabel = label;
        m_HasObjectLabel = true;
    }

    bool IsReading() const { return true; }
    bool IsTypeTreeTransfer() const { return true; }

    template <typename T>
    void Transfer(T& data, const char* name, uint32_t /*metaFlags*/ = 0)
    {
        ConversionFunction converter;
        int result = BeginTransfer(name, SerializeTraits<T>::GetTypeString(), &converter, SerializeTraits<T>::kBeginFlags);
        if (result == 0)
            return;
        if (result > 0)
            SerializeTraits<T>::Transfer(data, *this);
        else if (converter != nullptr)
            converter(&data, *this);
        EndTransfer();
    }
    // Reads the open field's value at its stored position.
    template <typename T>
    void TransferBasicData(T& data)
    {
        if constexpr (std::is_same_v<T, bool>)
            data = ReadActive<uint8_t>() != 0;
        else
            data = ReadActive<T>();
    }
    template <typename T>
    T ReadActive()
    {
        return ReadValueAt<T>(m_CurrentEntry->position);
    }
    template <typename T>
    T ReadValueAt(size_t position)
    {
        T value = m_Cache.ReadAt<T>(position);
        if (ConvertEndianess())
            SwapEndianBytes(value);
        return value;
    }
    void TransferString(core::string& data);
    template <typename Container>
    void TransferArray(Container& data)
    {
        typedef typename Container::value_type Element;
        int32_t count = int32_t(data.size());
        if (!BeginArrayTransfer("Array", "Array", count))
            return;
        if (!CheckArrayCount(count))
            count = 0;
        if constexpr (requires { data.set_memory_label(m_ObjectLabel); })
            if (m_HasObjectLabel && data.capacity() == 0)
                data.set_memory_label(m_ObjectLabel);
        data.resize(size_t(count));
        int32_t start = 0;
        if constexpr (SerializeTraits<Element>::kIsBasic)
        {
            if (count > 0)
            {
                ConversionFunction converter;
                int result = BeginTransfer("data", SerializeTraits<Element>::GetTypeString(), &converter, 0);
                if (result == 2 && GetActiveNode().GetNode().m_ByteSize == int32_t(sizeof(Element)))
                {
                    // One lookup for the whole array: elements sit at computed positions.
                    size_t position = m_CurrentEntry->position;
                    for (int32_t i = 0; i < count; ++i)
                    {
                        if constexpr (std::is_same_v<Element, bool>)
                            data[i] = ReadValueAt<uint8_t>(position + size_t(i)) != 0;
                        else
                            data[i] = ReadValueAt<Element>(position + size_t(i) * sizeof(Element));
                    }
                    start = count;
                }
                else if (result > 0)
                    TransferBasicData(data[0]);
                else if (result < 0 && converter != nullptr)
                    converter(&data[0], *this);
                if (result != 0)
                {
                    EndTransfer();
                    start = start == 0 ? 1 : start;
                }
                else
                    start = count;
            }
        }
        for (int32_t i = start; i < count; ++i)
            Transfer(data[i], "data");
        EndArrayTransfer();
    }
    void TransferPPtr(int32_t& instanceID);
    void TransferTypeless(uint32_t* byteSize, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t byteSize, void* data);
    void AddMetaFlag(uint32_t) {}
    void Align() {}

    int BeginTransfer(const char* name, const char* typeName, ConversionFunction* converter, int flags);
    void EndTransfer();
    bool BeginArrayTransfer(const char* name, const char* typeName, int32_t& size);
    void EndArrayTransfer();
    void SetCurrentTypeName(const char* typeName);

    void SetVersion(int version);
    bool IsCurrentVersion() const;
    bool IsVersion(int version) const;
    bool IsVersionAtMost(int version) const;
    bool DidReadLastProperty() const { return m_DidReadLastProperty; }

    const TypeTreeIterator& GetActiveNode() const { return m_CurrentEntry->node; }
    size_t GetActivePosition() const { return m_CurrentEntry->position; }
    // The stored byte length of a node's data starting at `position` (walks variable data).
    // Each node walked is charged to the object's budget (kSkipBudgetBase plus
    // kSkipBudgetPerByte per byte of the object); past it the stream is out of bounds.
    size_t SkipNode(const TypeTreeIterator& node, size_t position);
    static const uint64_t kSkipBudgetBase = uint64_t(1) << 24;
    static const uint64_t kSkipBudgetPerByte = 64;
    // Nodes walked by SkipNode since InitRead.
    uint64_t GetSkippedNodeCount() const { return m_SkippedNodes; }

private:
    struct Entry
    {
        TypeTreeIterator node;
        const char* requestedType;
        size_t position;
        int32_t expectedVersion;
        size_t cursorPosition;
        TypeTreeIterator cursorChild;
        int32_t arrayEntry; // index of the array frame opened on this field, or -1
    };
    struct ArrayEntry
    {
        int32_t index;
        size_t cachedPosition;
        int32_t cachedIndex;
    };
    void PushEntry(const TypeTreeIterator& node, const char* typeName, size_t position);
    bool IsRenamed(const char* className, const char* newName, const char* storedName) const;
    // A count the remaining data cannot hold marks the stream out of bounds.
    bool CheckArrayCount(int32_t count);

    // Where a requested field was found under a stored node (or that it is absent), so later
    // lookups of the same field (array elements, renamed or missing fields) skip the search.
    // Field names are string literals, so their addresses identify them.
    struct LookupCacheEntry
    {
        uint32_t generation;
        uint32_t parentIndex;
        const char* name;
        const char* parentType;
        int64_t childIndex;
        const char* requestedType; // last type asked for, and whether the stored type equals it
        bool sameType;
    };
    static const int kLookupCacheSize = 256;
    bool FindStoredChild(Entry& parent, const char* name, TypeTreeIterator& found, size_t& foundPosition,
                         LookupCacheEntry*& slot);

    CachedReader m_Cache;
    uint32_t m_UserValue;
    uint32_t m_Generation;
    LookupCacheEntry m_LookupCache[kLookupCacheSize];
    size_t m_ObjectStart;
    size_t m_ObjectSize;
    TypeTreeIterator m_OldBaseType;
    Entry* m_CurrentEntry;
    ArrayEntry* m_CurrentArrayEntry;
    dynamic_array<Entry> m_Entries;
    dynamic_array<ArrayEntry> m_ArrayEntries;
    bool m_DidReadLastProperty;
    const FieldRenameTable* m_Renames;
    size_t m_TypelessPosition;
    MemLabelId m_ObjectLabel = kMemDynamicArray;
    uint64_t m_SkippedNodes = 0;
    uint64_t m_SkipBudget = kSkipBudgetBase;
    bool m_HasObjectLabel = false;
};

#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include <cstring>
#include "engine/core/log/Log.h"
#include "engine/core/utility/RuntimeStatic.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/BinaryReadTransfer.h"

// ---------------------------------------------------------------------------------------------
// Rename and conversion tables

void FieldRenameTable::Add(const char* className, const char* oldName, const char* newName)
{
    if (Contains(className, newName, oldName))
        return;
    m_Entries.push_back(Entry{className, newName, oldName});
}

bool FieldRenameTable::Contains(const char* className, const char* newName, const char* oldName) const
{
    for (const Entry& e : m_Entries)
        if (strcmp(e.oldName, oldName) == 0 && strcmp(e.newName, newName) == 0 && strcmp(e.className, className) == 0)
            return true;
    return false;
}

int FieldRenameTable::Find(const char* className, const char* newName, const char** out, int capacity) const
{
    int count = 0;
    for (const Entry& e : m_Entries)
        if (strcmp(e.newName, newName) == 0 && strcmp(e.className, className) == 0)
        {
            if (count < capacity)
                out[count] = e.oldName;
            ++count;
        }
    return count < capacity ? count : capacity;
}

namespace
{
struct ConversionTable
{
    struct Entry
    {
        const char* stored;
        const char* requested;
        ConversionFunction converter;
    };
    dynamic_array<Entry> entries{kMemSerialization};
};

RuntimeStatic<FieldRenameTable> gFieldRenames("Serialize", "FieldRenames", kRuntimeStaticConstructOnFirstUse, 0,
                                              kMemSerialization);
RuntimeStatic<ConversionTable> gConversions("Serialize", "Conversions", kRuntimeStaticConstructOnFirstUse, 0,
                                            kMemSerialization);
} // namespace

void RegisterFieldRename(const char* className, const char* oldName, const char* newName)
{
    gFieldRenames->Add(className, oldName, newName);
}

void RegisterFieldRenameForDerived(const char* className, const char* oldName, const char* newName)
{
    TypeRegistry* registry = GetTypeRegistry();
    const Type* type = registry != nullptr ? registry->FindTypeByName(className) : nullptr;
    if (type == nullptr)
        return;
    TypeArray derived;
    registry->FindAllDerivedTypes(type, derived, false);
    for (const Type* t : derived)
        RegisterFieldRename(t->GetName(), oldName, newName);
}

const FieldRenameTable& GetFieldRenames()
{
    return *gFieldRenames;
}

int FindRenamedFields(const FieldRenameTable* table, const char* className, const char* newName, const char** out,
                      int capacity)
{
    return (table != nullptr ? table : &GetFieldRenames())->Find(className, newName, out, capacity);
}

void ClearFieldRenames()
{
    gFieldRenames->Clear();
}

void RegisterTypeConversion(const char* storedType, const char* requestedType, ConversionFunction converter)
{
    for (ConversionTable::Entry& e : gConversions->entries)
        if (strcmp(e.stored, storedType) == 0 && strcmp(e.requested, requestedType) == 0)
        {
            e.converter = converter;
            return;
        }
    gConversions->entries.push_back(ConversionTable::Entry{storedType, requestedType, converter});
}

ConversionFunction FindTypeConversion(const char* storedType, const char* requestedType)
{
    for (const ConversionTable::Entry& e : gConversions->entries)
        if (strcmp(e.stored, storedType) == 0 && strcmp(e.requested, requestedType) == 0)
            return e.converter;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Transfer

namespace
{
const uint32_t kAnyAlign = kAlignBytesFlag | kAnyChildUsesAlignBytesFlag;

bool IsFixedSize(const TypeTreeNode& n)
{
    return n.m_ByteSize >= 0 && (n.m_MetaFlag & kAnyAlign) == 0;
}
} // namespace

TypeTreeReadTransfer::TypeTreeReadTransfer()
    : TransferBase(0), m_UserValue(0), m_ObjectStart(0), m_ObjectSize(0), m_CurrentEntry(nullptr),
      m_CurrentArrayEntry(nullptr), m_Entries(kMemSerialization), m_ArrayEntries(kMemSerialization),
      m_DidReadLastProperty(false), m_Renames(nullptr), m_TypelessPosition(0)
{
    m_Generation = 1;
    memset(m_LookupCache, 0, sizeof(m_LookupCache));
    m_Entries.reserve(64);
    m_ArrayEntries.reserve(64);
}

void TypeTreeReadTransfer::InitRead(const TypeTreeIterator& oldBaseType, size_t objectStart, size_t objectSize,
                                    uint32_t options, uint32_t userValue)
{
    m_OldBaseType = oldBaseType;
    m_ObjectStart = objectStart;
    m_ObjectSize = objectSize;
    m_Flags = options;
    m_UserValue = userValue;
    m_Renames = nullptr;
    ++m_Generation;
    m_Entries.clear();
    m_ArrayEntries.clear();
    m_CurrentEntry = nullptr;
    m_CurrentArrayEntry = nullptr;
    m_SkippedNodes = 0;
    m_SkipBudget = kSkipBudgetBase + kSkipBudgetPerByte * uint64_t(objectSize);
}

void TypeTreeReadTransfer::PushEntry(const TypeTreeIterator& node, const char* typeName, size_t position)
{
    m_Entries.push_back(Entry{node, typeName, position, 1, position, node.Children(), -1});
    m_CurrentEntry = &m_Entries.back();
}

bool TypeTreeReadTransfer::IsRenamed(const char* className, const char* newName, const char* storedName) const
{
    if (m_Renames != nullptr && m_Renames->Contains(className, newName, storedName))
        return true;
    return gFieldRenames.Exists() && gFieldRenames->Contains(className, newName, storedName);
}

size_t TypeTreeReadTransfer::SkipNode(const TypeTreeIterator& node, size_t position)
{
    if (m_Cache.IsOutOfBounds())
        return position;
    // Stored trees and counts are outside data: arrays of elements with many stored children
    // would make the walk grow with their product, so it is charged against the object's size.
    if (++m_SkippedNodes > m_SkipBudget)
    {
        m_Cache.CheckRange(m_Cache.GetRangeEnd(), 1);
        return position;
    }
    const TypeTreeNode& n = node.GetNode();
    // A fixed-size node whose descendants do not align occupies exactly its byte size, also
    // when it aligns after itself (the alignment follows below).
    if (n.m_ByteSize >= 0 && (n.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
        position += size_t(n.m_ByteSize);
    else if (n.m_TypeFlags & 1)
    {
        int32_t count = ReadValueAt<int32_t>(position);
        position += 4;
        TypeTreeIterator size = node.Children();
        TypeTreeIterator element = size.IsNull() ? size : size.Next();
        if (element.IsNull())
        {
            m_Cache.CheckRange(m_Cache.GetRangeEnd(), 1);
            return position;
        }
        const TypeTreeNode& e = element.GetNode();
        uint64_t minimum = IsFixedSize(e) ? uint64_t(e.m_ByteSize) * uint64_t(count) : uint64_t(count);
        if (count < 0 || !m_Cache.CheckRange(position, minimum))
            return position;
        if (IsFixedSize(e))
            position += size_t(minimum);
        else
            for (int32_t i = 0; i < count && !m_Cache.IsOutOfBounds(); ++i)
            {
                // An element that took no bytes read no count either, so every later one,
                // starting at the same place, takes none too.
                const size_t before = position;
                position = SkipNode(element, position);
                if (position == before)
                    break;
            }
    }
    else
    {
        for (TypeTreeIterator c = node.Children(); !c.IsNull(); c = c.Next())
            position = SkipNode(c, position);
    }
    if (n.m_MetaFlag & kAlignBytesFlag)
        position = (position + 3) & ~size_t(3);
    return position;
}

bool TypeTreeReadTransfer::FindStoredChild(Entry& parent, const char* name, TypeTreeIterator& found,
                                           size_t& foundPosition, LookupCacheEntry*& slot)
{
    uint32_t parentIndex = uint32_t(parent.node.GetIndex());
    uint64_t key = (uint64_t(parentIndex) << 40) ^ uint64_t(reinterpret_cast<uintptr_t>(name));
    size_t slotIndex = size_t((key * 0x9E3779B97F4A7C15ull) >> 56) % kLookupCacheSize;
    LookupCacheEntry& cached = m_LookupCache[slotIndex];
    slot = &cached;
    if (cached.generation == m_Generation && cached.parentIndex == parentIndex && cached.name == name &&
        cached.parentType == parent.requestedType)
    {
        if (cached.childIndex < 0)
            return false;
        size_t target = size_t(cached.childIndex);
        TypeTreeIterator c = parent.node.Children();
        size_t position = parent.position;
        if (!parent.cursorChild.IsNull() && parent.cursorChild.GetIndex() <= target)
        {
            c = parent.cursorChild;
            position = parent.cursorPosition;
        }
        while (!c.IsNull() && c.GetIndex() != target)
        {
            position = SkipNode(c, position);
            c = c.Next();
        }
        if (!c.IsNull())
        {
            found = c;
            foundPosition = position;
            return true;
        }
    }

    // Forward scan from the last match, then the full search with renames. are found by a forward scan from the last match.
    size_t position = parent.cursorPosition;
    for (TypeTreeIterator c = parent.cursorChild; !c.IsNull(); c = c.Next())
    {
        if (strcmp(c.Name(), name) == 0)
        {
            found = c;
            foundPosition = position;
            break;
        }
        position = SkipNode(c, position);
    }
    if (found.IsNull())
    {
        position = parent.position;
        for (TypeTreeIterator c = parent.node.Children(); !c.IsNull(); c = c.Next())
        {
            const char* storedName = c.Name();
            if (strcmp(storedName, name) == 0 || IsRenamed(parent.requestedType, name, storedName))
            {
                found = c;
                foundPosition = position;
                break;
            }
            position = SkipNode(c, position);
        }
    }
    cached = LookupCacheEntry{m_Generation, parentIndex, name, parent.requestedType,
                              found.IsNull() ? -1 : int64_t(found.GetIndex()), nullptr, false};
    return !found.IsNull();
}

int TypeTreeReadTransfer::BeginTransfer(const char* name, const char* typeName, ConversionFunction* converter,
                                        int flags)
{
    if (converter != nullptr)
        *converter = nullptr;
    m_DidReadLastProperty = false;

    if (m_Entries.empty())
    {
        if (strcmp(name, m_OldBaseType.Name()) != 0)
            ErrorString("name != m_OldBaseType.Name()");
        PushEntry(m_OldBaseType, typeName, m_ObjectStart);
        return 1;
    }

    Entry& parent = *m_CurrentEntry;
    TypeTreeIterator found;
    size_t foundPosition = 0;
    LookupCacheEntry* slot = nullptr;
    if (!FindStoredChild(parent, name, found, foundPosition, slot))
        return 0;
    parent.cursorChild = found;
    parent.cursorPosition = foundPosition;

    size_t fieldPosition = foundPosition;
    if ((parent.node.GetNode().m_TypeFlags & 1) && parent.arrayEntry >= 0 && !(found == parent.node.Children()))
    {
        ArrayEntry& array = m_ArrayEntries[size_t(parent.arrayEntry)];
        const TypeTreeNode& element = found.GetNode();
        int32_t index = array.index;
        if (!IsFixedSize(element))
        {
            size_t p;
            int32_t from;
            if (index < array.cachedIndex)
            {
                p = foundPosition;
                from = 0;
            }
            else
            {
                p = array.cachedPosition;
                from = array.cachedIndex;
            }
            for (int32_t i = from; i < index && !m_Cache.IsOutOfBounds(); ++i)
                p = SkipNode(found, p);
            array.cachedIndex = index;
            array.cachedPosition = p;
            fieldPosition = p;
        }
        else
            fieldPosition = foundPosition + size_t(index) * size_t(element.m_ByteSize);
        array.index = index + 1;
    }

    const char* storedType = found.Type();
    PushEntry(found, typeName, fieldPosition);
    const TypeTreeNode& stored = found.GetNode();
    if (slot->requestedType != typeName)
    {
        slot->requestedType = typeName;
        slot->sameType = strcmp(storedType, typeName) == 0;
    }
    if (slot->sameType || (flags & 1) != 0)
        return IsFixedSize(stored) ? 2 : 1;
    if (converter != nullptr)
        *converter = FindTypeConversion(storedType, typeName);
    return -1;
}

void TypeTreeReadTransfer::EndTransfer()
{
    if (!m_Entries.empty())
        m_Entries.pop_back();
    m_CurrentEntry = m_Entries.empty() ? nullptr : &m_Entries.back();
    m_DidReadLastProperty = true;
}

bool TypeTreeReadTransfer::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size)
{
    if (BeginTransfer(name, typeName, nullptr, 0) == 0)
        return false;
    ConversionFunction converter;
    int result = BeginTransfer("size", "int", &converter, 0);
    if (result > 0)
        size = ReadActive<int32_t>();
    else if (result < 0 && converter != nullptr)
        converter(&size, *this);
    if (result != 0)
        EndTransfer();
    m_ArrayEntries.push_back(ArrayEntry{0, size_t(-1), 0x7fffffff});
    m_CurrentArrayEntry = &m_ArrayEntries.back();
    m_CurrentEntry->arrayEntry = int32_t(m_ArrayEntries.size() - 1);
    return true;
}

void TypeTreeReadTransfer::EndArrayTransfer()
{
    if (!m_ArrayEntries.empty())
        m_ArrayEntries.pop_back();
    m_CurrentArrayEntry = m_ArrayEntries.empty() ? nullptr : &m_ArrayEntries.back();
    EndTransfer();
}

bool TypeTreeReadTransfer::CheckArrayCount(int32_t count)
{
    if (count < 0)
        return m_Cache.CheckRange(m_Cache.GetRangeEnd(), 1);
    return m_Cache.CheckRange(m_CurrentEntry->position + 4, uint64_t(count));
}

void TypeTreeReadTransfer::SetCurrentTypeName(const char* typeName)
{
    if (m_CurrentEntry != nullptr)
        m_CurrentEntry->requestedType = typeName;
}

void TypeTreeReadTransfer::SetVersion(int version)
{
    if (m_CurrentEntry != nullptr)
        m_CurrentEntry->expectedVersion = version;
}

bool TypeTreeReadTransfer::IsCurrentVersion() const
{
    return int16_t(m_CurrentEntry->node.GetNode().m_Version) == m_CurrentEntry->expectedVersion;
}

bool TypeTreeReadTransfer::IsVersion(int version) const
{
    return int16_t(m_CurrentEntry->node.GetNode().m_Version) == version;
}

bool TypeTreeReadTransfer::IsVersionAtMost(int version) const
{
    return int16_t(m_CurrentEntry->node.GetNode().m_Version) <= version;
}

void TypeTreeReadTransfer::TransferString(core::string& data)
{
    int32_t count = int32_t(data.size());
    if (!BeginArrayTransfer("Array", "Array", count))
        return;
    if (!CheckArrayCount(count))
        count = 0;
    // Exactly the stored length: a read string is not about to grow.
    data.resize(size_t(count), false);
    int32_t start = count;
    if (count > 0)
    {
        char* chars = data.data();
        ConversionFunction converter;
        int result = BeginTransfer("data", "char", &converter, 0);
        // The resize left the characters as the heap had them: unless all are read below, a
        // stored element of another kind (or none) leaves zeros, as an array's elements are left.
        if (result != 2)
            memset(chars, 0, size_t(count));
        start = 1;
        if (result == 2)
        {
            size_t position = m_CurrentEntry->position;
            int32_t stride = GetActiveNode().GetNode().m_ByteSize;
            if (stride == 1)
            {
                m_Cache.SetPosition(position);
                m_Cache.ReadDirect(chars, size_t(count));
            }
            else
                for (int32_t i = 0; i < count; ++i)
                    chars[i] = ReadValueAt<char>(position + size_t(i) * size_t(stride));
            start = count;
        }
        else if (result > 0)
            TransferBasicData(chars[0]);
        else if (result < 0 && converter != nullptr)
            converter(&chars[0], *this);
        if (result != 0)
            EndTransfer();
        else
            start = count;
        for (int32_t i = start; i < count; ++i)
            Transfer(chars[i], "data");
    }
    EndArrayTransfer();
}

void TypeTreeReadTransfer::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID = 0;
    int64_t pathID = 0;
    Transfer(fileID, "m_FileID");
    Transfer(pathID, "m_PathID");
    instanceID = StoredPPtrToInstanceID(fileID, pathID, m_Flags);
}

void TypeTreeReadTransfer::TransferTypeless(uint32_t* byteSize, const char* name, uint32_t)
{
    int32_t count = 0;
    if (BeginArrayTransfer(name, "TypelessData", count))
    {
        m_TypelessPosition = m_CurrentEntry->position + 4;
        if (!CheckArrayCount(count))
            count = 0;
        EndArrayTransfer();
    }
    else
        count = 0;
    *byteSize = uint32_t(count);
}

void TypeTreeReadTransfer::TransferTypelessData(uint32_t byteSize, void* data)
{
    if (byteSize == 0 || data == nullptr)
        return;
    m_Cache.SetPosition(m_TypelessPosition);
    m_Cache.ReadDirect(data, byteSize);
}

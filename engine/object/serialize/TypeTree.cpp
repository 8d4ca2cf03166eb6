#include "engine/object/serialize/TypeTree.h"
#include <algorithm>
#include <cstring>
#include "engine/core/containers/CommonString.h"
#include "engine/core/log/Log.h"

namespace
{
// Lookup by content without the process pool (before start-up, in tools and tests): the
// table's offsets sorted by text, built once.
struct CommonStringIndex
{
    uint16_t offsets[128];
    int count;
    CommonStringIndex() : count(0)
    {
        for (size_t o = 0; o < kCommonStringTableSize && count < 128; o += strlen(kCommonStringTable + o) + 1)
            if (kCommonStringTable[o] != 0)
                offsets[count++] = uint16_t(o);
        std::sort(offsets, offsets + count,
                  [](uint16_t a, uint16_t b) { return strcmp(kCommonStringTable + a, kCommonStringTable + b) < 0; });
    }
};

const CommonStringIndex& GetIndex()
{
    static const CommonStringIndex index;
    return index;
}
} // namespace

const char* const kCommonStringTablePointer = kCommonStringTable;
// Names only: the table's final empty string is not one a tree refers to.
const size_t kCommonStringTableSizeValue = kCommonStringTableSize - 1;

int32_t FindCommonStringOffset(const char* text)
{
    if (IsCommonString(text))
        return int32_t(text - kCommonStringTable);
    if (CommonStringPool* pool = CommonStringPool::Get())
    {
        const char* found = pool->Find(text);
        return found != nullptr && *found != 0 ? int32_t(found - kCommonStringTable) : -1;
    }
    const CommonStringIndex& index = GetIndex();
    const uint16_t* it = std::lower_bound(index.offsets, index.offsets + index.count, text, [](uint16_t a, const char* t) {
        return strcmp(kCommonStringTable + a, t) < 0;
    });
    if (it != index.offsets + index.count && strcmp(kCommonStringTable + *it, text) == 0)
        return *it;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TypeTree

static TypeTreeNode MakeNode(uint8_t level)
{
    TypeTreeNode n;
    n.m_Version = 1;
    n.m_Level = level;
    n.m_TypeFlags = 0;
    n.m_TypeStrOffset = 0;
    n.m_NameStrOffset = 0;
    n.m_ByteSize = -1;
    n.m_Index = -1;
    n.m_MetaFlag = 0;
    return n;
}

TypeTree::TypeTree(MemLabelId label) : m_Nodes(label), m_StringBuffer(label), m_ByteOffsets(label)
{
    m_Nodes.push_back(MakeNode(0));
}

void TypeTree::Clear()
{
    m_Nodes.clear();
    m_StringBuffer.clear();
    m_ByteOffsets.clear();
    m_Nodes.push_back(MakeNode(0));
}

TypeTreeIterator TypeTree::AddChild(const TypeTreeIterator& parent)
{
    m_Nodes.push_back(MakeNode(uint8_t(m_Nodes[parent.GetIndex()].m_Level + 1)));
    return TypeTreeIterator(this, m_Nodes.size() - 1);
}

uint32_t TypeTree::InternString(const char* text)
{
    int32_t common = FindCommonStringOffset(text);
    if (common >= 0)
        return uint32_t(common) | kCommonStringBit;
    size_t length = strlen(text);
    size_t size = m_StringBuffer.size();
    for (size_t o = 0; o < size;)
    {
        const char* s = m_StringBuffer.data() + o;
        size_t l = strnlen(s, size - o);
        if (l == length && memcmp(s, text, length) == 0)
            return uint32_t(o);
        o += l + 1;
    }
    m_StringBuffer.insert(m_StringBuffer.end(), text, text + length + 1);
    return uint32_t(size);
}

void TypeTree::SetTypeName(const TypeTreeIterator& it, const char* text)
{
    m_Nodes[it.GetIndex()].m_TypeStrOffset = InternString(text);
}

void TypeTree::SetFieldName(const TypeTreeIterator& it, const char* text)
{
    m_Nodes[it.GetIndex()].m_NameStrOffset = InternString(text);
}

void TypeTree::SetByteOffset(const TypeTreeIterator& it, int32_t offset)
{
    size_t index = it.GetIndex();
    if (m_ByteOffsets.size() <= index)
        m_ByteOffsets.resize_initialized(index + 1, -1);
    m_ByteOffsets[index] = offset;
}


// ---------------------------------------------------------------------------------------------
// Iterator



TypeTreeIterator TypeTreeIterator::Next() const
{
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    uint8_t level = nodes[m_Index].m_Level;
    for (size_t i = m_Index + 1; i < nodes.size(); ++i)
    {
        if (nodes[i].m_Level <= level)
            return nodes[i].m_Level == level ? TypeTreeIterator(m_Tree, i) : TypeTreeIterator();
    }
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::Parent() const
{
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    uint8_t level = nodes[m_Index].m_Level;
    for (size_t i = m_Index; i-- > 0;)
        if (nodes[i].m_Level + 1 == level)
            return TypeTreeIterator(m_Tree, i);
    return TypeTreeIterator();
}

TypeTreeIterator TypeTreeIterator::LastSibling() const
{
    TypeTreeIterator it = *this;
    for (TypeTreeIterator n = Next(); !n.IsNull(); n = n.Next())
        it = n;
    return it;
}



int32_t TypeTreeIterator::ByteOffset() const
{
    const dynamic_array<int32_t>& offsets = m_Tree->GetByteOffsets();
    return m_Index < offsets.size() ? offsets[m_Index] : -1;
}

TypeTreeIterator TypeTreeIterator::FindChild(const char* path) const
{
    const char* dot = strchr(path, '.');
    size_t length = dot ? size_t(dot - path) : strlen(path);
    for (TypeTreeIterator c = Children(); !c.IsNull(); c = c.Next())
    {
        const char* name = c.Name();
        if (strncmp(name, path, length) == 0 && name[length] == 0)
            return dot ? c.FindChild(dot + 1) : c;
    }
    return TypeTreeIterator();
}

// ---------------------------------------------------------------------------------------------
// Comparison

bool TypeTreeEqual(const TypeTreeIterator& a, const TypeTreeIterator& b)
{
    const TypeTreeNode& na = a.GetNode();
    const TypeTreeNode& nb = b.GetNode();
    if (na.m_ByteSize != nb.m_ByteSize || na.m_Version != nb.m_Version || na.m_Level != nb.m_Level ||
        na.m_TypeFlags != nb.m_TypeFlags)
        return false;
    if (strcmp(a.Type(), b.Type()) != 0 || strcmp(a.Name(), b.Name()) != 0)
        return false;
    if ((na.m_MetaFlag & kAlignBytesFlag) != (nb.m_MetaFlag & kAlignBytesFlag))
        return false;
    TypeTreeIterator ca = a.Children();
    TypeTreeIterator cb = b.Children();
    while (!ca.IsNull() && !cb.IsNull())
    {
        if (!TypeTreeEqual(ca, cb))
            return false;
        ca = ca.Next();
        cb = cb.Next();
    }
    return ca.IsNull() && cb.IsNull();
}

void NormalizeLegacyTypeName(TypeTreeNode& node)
{
    if ((node.m_TypeStrOffset & kCommonStringBit) == 0)
        return;
    const char* name = GetCommonStringTable() + (node.m_TypeStrOffset & ~kCommonStringBit);
    if ((node.m_TypeStrOffset & ~kCommonStringBit) >= GetCommonStringTableSize())
        return;
    if (strcmp(name, "SInt32") == 0)
        node.m_TypeStrOffset = uint32_t(FindCommonStringOffset("int")) | kCommonStringBit;
    else if (strcmp(name, "UInt32") == 0)
        node.m_TypeStrOffset = uint32_t(FindCommonStringOffset("unsigned int")) | kCommonStringBit;
}

// ---------------------------------------------------------------------------------------------
// Stored forms

namespace
{
uint32_t Swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// The size a value of a basic type takes, or -1 for other types. The readers step over and
// index into stored data by a node's byte size, so a basic leaf stating another size would have
// them read the object's bytes as some other layout, unreported.
int32_t BasicTypeSize(const char* type)
{
    static const struct
    {
        const char* name;
        int32_t size;
    } kBasic[] = {{"bool", 1},   {"char", 1},         {"SInt8", 1},  {"UInt8", 1},  {"SInt16", 2},
                  {"UInt16", 2}, {"int", 4},          {"SInt32", 4}, {"UInt32", 4}, {"unsigned int", 4},
                  {"float", 4},  {"SInt64", 8},       {"UInt64", 8}, {"double", 8}};
    for (const auto& b : kBasic)
        if (strcmp(type, b.name) == 0)
            return b.size;
    return -1;
}

// Levels must form a tree, every string offset must name a terminated string, every leaf of
// a basic type must have that type's size and the alignment marks must agree from node to parent.
bool ValidateTree(const TypeTree& tree)
{
    const dynamic_array<TypeTreeNode>& nodes = tree.GetNodes();
    const dynamic_array<char>& strings = tree.GetStringBuffer();
    if (nodes.empty() || nodes[0].m_Level != 0)
        return false;
    if (!strings.empty() && strings[strings.size() - 1] != 0)
        return false;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const TypeTreeNode& n = nodes[i];
        if (i > 0 && (n.m_Level == 0 || n.m_Level > nodes[i - 1].m_Level + 1))
            return false;
        for (uint32_t offset : {n.m_TypeStrOffset, n.m_NameStrOffset})
        {
            if (offset & kCommonStringBit)
            {
                if ((offset & ~kCommonStringBit) >= GetCommonStringTableSize())
                    return false;
            }
            else if (offset >= strings.size())
                return false;
        }
        const bool leaf = i + 1 == nodes.size() || nodes[i + 1].m_Level <= n.m_Level;
        const int32_t basic = leaf ? BasicTypeSize(TypeTreeIterator(&tree, i).Type()) : -1;
        if (basic >= 0 && (n.m_ByteSize != basic || (n.m_TypeFlags & 1) != 0))
            return false;
        // The alignment flags as a writer sets them: aligning after a node marks its parent as
        // having a child that aligns, and that mark goes up to every ancestor. A mark with no
        // child under it that aligns, or a child's mark missing on its parent, is not a layout
        // any writer made: stepping over the node (by its byte size, or through its children)
        // and reading it field by field would place what follows differently.
        bool childAligns = false;
        for (TypeTreeIterator c = leaf ? TypeTreeIterator() : TypeTreeIterator(&tree, i).Children(); !c.IsNull();
             c = c.Next())
        {
            const uint32_t flags = c.GetNode().m_MetaFlag;
            if ((flags & kAnyChildUsesAlignBytesFlag) != 0 && (n.m_MetaFlag & kAnyChildUsesAlignBytesFlag) == 0)
                return false;
            childAligns = childAligns || (flags & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) != 0;
            // A node stepped over by its byte size must not hide a child's own alignment (one
            // taken from the node's own flag is the node's).
            if ((flags & kAlignBytesFlag) != 0 && n.m_ByteSize >= 0 &&
                (n.m_MetaFlag & (kAlignBytesFlag | kAnyChildUsesAlignBytesFlag)) == 0)
                return false;
        }
        if ((n.m_MetaFlag & kAnyChildUsesAlignBytesFlag) != 0 && !childAligns)
            return false;
        // An array node is read through its "size" and element children.
        if (n.m_TypeFlags & 1)
        {
            TypeTreeIterator c = TypeTreeIterator(&tree, i).Children();
            if (c.IsNull() || c.Next().IsNull())
                return false;
        }
    }
    return true;
}

bool ReadBlob(TypeTree& tree, const uint8_t*& position, const uint8_t* end, bool swap)
{
    if (end - position < 8)
        return false;
    uint32_t count, stringSize;
    memcpy(&count, position, 4);
    memcpy(&stringSize, position + 4, 4);
    if (swap)
    {
        count = Swap32(count);
        stringSize = Swap32(stringSize);
    }
    uint64_t total = 8 + uint64_t(count) * sizeof(TypeTreeNode) + stringSize;
    if (total > uint64_t(end - position))
        return false;
    const uint8_t* p = position + 8;
    dynamic_array<TypeTreeNode>& nodes = tree.GetNodesForWrite();
    nodes.resize_uninitialized(count);
    if (count != 0)
        memcpy(nodes.data(), p, size_t(count) * sizeof(TypeTreeNode));
    if (swap)
    {
        for (TypeTreeNode& n : nodes)
        {
            n.m_Version = uint16_t((n.m_Version >> 8) | (n.m_Version << 8));
            n.m_TypeStrOffset = Swap32(n.m_TypeStrOffset);
            n.m_NameStrOffset = Swap32(n.m_NameStrOffset);
            n.m_ByteSize = int32_t(Swap32(uint32_t(n.m_ByteSize)));
            n.m_Index = int32_t(Swap32(uint32_t(n.m_Index)));
            n.m_MetaFlag = Swap32(n.m_MetaFlag);
        }
    }
    p += size_t(count) * sizeof(TypeTreeNode);
    dynamic_array<char>& strings = tree.GetStringBufferForWrite();
    strings.assign(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(p) + stringSize);
    position = p + stringSize;
    return true;
}

struct RecursiveReader
{
    TypeTree& tree;
    const uint8_t*& p;
    const uint8_t* end;
    int version;
    bool swap;

    bool Read32(uint32_t& v)
    {
        if (end - p < 4)
            return false;
        memcpy(&v, p, 4);
        p += 4;
        if (swap)
            v = Swap32(v);
        return true;
    }
    // A string runs to its NUL or to the end of the data.
    uint32_t ReadString()
    {
        const uint8_t* start = p;
        while (p < end && *p != 0)
            ++p;
        char buffer[1024];
        size_t length = std::min(size_t(p - start), sizeof(buffer) - 1);
        if (length != 0)
            memcpy(buffer, start, length);
        buffer[length] = 0;
        if (p < end)
            ++p;
        return tree.InternString(buffer);
    }
    // The depth is the node's level in this reader's tree, so readers on other threads
    // never count into it.
    bool Node(size_t index, uint8_t level)
    {
        if (int(level) + 1 >= 51)
        {
            ErrorString("Fatal error while reading file. Header is invalid!");
            return false;
        }
        uint32_t type = ReadString();
        uint32_t name = ReadString();
        uint32_t byteSize, nodeIndex = uint32_t(-1), flagsWord, nodeVersion, meta = 0, children;
        if (!Read32(byteSize))
            return false;
        if (version == 2)
        {
            if (end - p < 4)
                return false;
            p += 4;
        }
        if (version != 3 && !Read32(nodeIndex))
            return false;
        if (end - p < 4)
            return false;
        uint8_t typeFlags = swap ? p[3] : p[0];
        p += 4;
        (void)flagsWord;
        if (!Read32(nodeVersion))
            return false;
        if (version != 3 && !Read32(meta))
            return false;
        if (!Read32(children))
            return false;
        if (children > 5000)
        {
            ErrorString("Fatal error while reading file. Header is invalid!");
            return false;
        }
        TypeTreeNode& n = tree.GetMutableNode(index);
        n.m_TypeStrOffset = type;
        n.m_NameStrOffset = name;
        NormalizeLegacyTypeName(n);
        n.m_ByteSize = int32_t(byteSize);
        n.m_Index = int32_t(nodeIndex);
        n.m_TypeFlags = typeFlags;
        n.m_Version = uint16_t(nodeVersion);
        n.m_MetaFlag = meta;
        n.m_Level = level;
        for (uint32_t c = 0; c < children; ++c)
        {
            size_t child = tree.AddChild(TypeTreeIterator(&tree, index)).GetIndex();
            if (!Node(child, uint8_t(level + 1)))
                return false;
        }
        return true;
    }
};
} // namespace

bool ReadTypeTree(TypeTree& tree, const uint8_t*& position, const uint8_t* end, int fileVersion, bool swap)
{
    tree.Clear();
    bool ok;
    if (fileVersion == 10 || fileVersion >= 12)
        ok = ReadBlob(tree, position, end, swap);
    else
    {
        RecursiveReader reader{tree, position, end, fileVersion, swap};
        ok = reader.Node(0, 0);
    }
    if (ok)
        ok = ValidateTree(tree);
    if (!ok)
        tree.Clear();
    return ok;
}

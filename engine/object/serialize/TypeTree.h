#pragma once
// Serialized type description: a flat depth-first array of fixed-size nodes plus a string
// buffer. Names in the built-in common-string table cost no buffer space.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"

class Object;

enum TransferMetaFlags : uint32_t
{
    kNoTransferFlags = 0,
    kHideInEditorMask = 0x1,
    kStrongPPtrMask = 0x40,
    kIgnoreWithInspectorUndoMask = 0x1000,
    kAlignBytesFlag = 0x4000,
    kAnyChildUsesAlignBytesFlag = 0x8000,
    kTransferAsColorFlag = 0x200000,
};

enum TransferInstructionFlags : uint32_t
{
    kReadWriteFromSerializedFile = 0x1,
    kDontNumberIgnoredNodes = 0x20,
    kDontCallScriptCallbacks = 0x80,
    kSerializedFileData = 0x100,
    kSwapEndianess = 0x200,
    kBuildTypeTreeForComparison = 0x2000,
    kCopySerializedState = 0x4000,
    kLoadFromSerializedFile = 0x800000,
    kIsBuiltinResourcesFile = 0x1000000,
    kReadIntoClone = 0x10000000,
};

struct TypeTreeNode
{
    uint16_t m_Version;
    uint8_t m_Level;
    uint8_t m_TypeFlags;
    uint32_t m_TypeStrOffset;
    uint32_t m_NameStrOffset;
    int32_t m_ByteSize;
    int32_t m_Index;
    uint32_t m_MetaFlag;
};
static_assert(sizeof(TypeTreeNode) == 24, "stored node layout");

const uint32_t kCommonStringBit = 0x80000000u;

// The common-string table (NUL-separated, 1057 bytes) and lookups in it.
extern const char* const kCommonStringTablePointer;
extern const size_t kCommonStringTableSizeValue;
inline const char* GetCommonStringTable()
{
    return kCommonStringTablePointer;
}
inline size_t GetCommonStringTableSize()
{
    return kCommonStringTableSizeValue;
}
// Offset of text in the table, or -1.
int32_t FindCommonStringOffset(const char* text);

class TypeTree;

class TypeTreeIterator
{
public:
    TypeTreeIterator() : m_Tree(nullptr), m_Index(0) {}
    TypeTreeIterator(const TypeTree* tree, size_t index) : m_Tree(tree), m_Index(index) {}

    bool IsNull() const { return m_Tree == nullptr; }
    const TypeTreeNode& GetNode() const;
    size_t GetIndex() const { return m_Index; }
    const TypeTree* GetTree() const { return m_Tree; }

    TypeTreeIterator Children() const;
    TypeTreeIterator Next() const;
    TypeTreeIterator Parent() const;
    TypeTreeIterator LastSibling() const;
    TypeTreeIterator FindChild(const char* path) const;
    const char* Name() const;
    const char* Type() const;
    int32_t ByteOffset() const;

    bool operator==(const TypeTreeIterator& o) const { return m_Tree == o.m_Tree && m_Index == o.m_Index; }

private:
    const TypeTree* m_Tree;
    size_t m_Index;
};

class TypeTree
{
public:
    explicit TypeTree(MemLabelId label = kMemTypeTree);

    // Back to a single fresh root.
    void Clear();

    TypeTreeIterator Root() const { return TypeTreeIterator(this, 0); }
    TypeTreeIterator AddChild(const TypeTreeIterator& parent);
    void SetTypeName(const TypeTreeIterator& it, const char* text);
    void SetFieldName(const TypeTreeIterator& it, const char* text);
    void SetByteOffset(const TypeTreeIterator& it, int32_t offset);
    uint32_t InternString(const char* text);
    TypeTreeNode& GetMutableNode(size_t index) { return m_Nodes[index]; }

    const char* GetString(uint32_t offset) const
    {
        // Offsets of stored trees are checked when they are read; these bounds are a last guard.
        if (offset & kCommonStringBit)
        {
            uint32_t o = offset & ~kCommonStringBit;
            return o < GetCommonStringTableSize() ? GetCommonStringTable() + o : "";
        }
        return offset < m_StringBuffer.size() ? m_StringBuffer.data() + offset : "";
    }
    size_t GetNodeCount() const { return m_Nodes.size(); }
    const dynamic_array<TypeTreeNode>& GetNodes() const { return m_Nodes; }
    const dynamic_array<char>& GetStringBuffer() const { return m_StringBuffer; }
    const dynamic_array<int32_t>& GetByteOffsets() const { return m_ByteOffsets; }
    dynamic_array<TypeTreeNode>& GetNodesForWrite() { return m_Nodes; }
    dynamic_array<char>& GetStringBufferForWrite() { return m_StringBuffer; }

private:
    dynamic_array<TypeTreeNode> m_Nodes;
    dynamic_array<char> m_StringBuffer;
    dynamic_array<int32_t> m_ByteOffsets;
};

inline const TypeTreeNode& TypeTreeIterator::GetNode() const
{
    return m_Tree->GetNodes()[m_Index];
}

inline TypeTreeIterator TypeTreeIterator::Children() const
{
    const dynamic_array<TypeTreeNode>& nodes = m_Tree->GetNodes();
    if (m_Index + 1 < nodes.size() && nodes[m_Index + 1].m_Level == nodes[m_Index].m_Level + 1)
        return TypeTreeIterator(m_Tree, m_Index + 1);
    return TypeTreeIterator();
}

inline const char* TypeTreeIterator::Name() const
{
    return m_Tree->GetString(GetNode().m_NameStrOffset);
}

inline const char* TypeTreeIterator::Type() const
{
    return m_Tree->GetString(GetNode().m_TypeStrOffset);
}

// Reads a stored tree into `tree`, advancing `position`; false when it is malformed. File
// versions 10 and 12 and above use the blob form, the others the recursive form.
bool ReadTypeTree(TypeTree& tree, const uint8_t*& position, const uint8_t* end, int fileVersion, bool swap);
bool TypeTreeEqual(const TypeTreeIterator& a, const TypeTreeIterator& b);
// Builds the tree of an object's class (root "Base" of the class's name).
void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options);
// "SInt32" becomes "int", "UInt32" becomes "unsigned int" (common strings only).
void NormalizeLegacyTypeName(TypeTreeNode& node);
// Registers the basic numeric and "Type*" conversions (idempotent).
void RegisterBasicTypeConversions();

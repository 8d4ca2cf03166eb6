#include "engine/object/serialize/TypeTreeBuildTransfer.h"

TypeTreeBuildTransfer::TypeTreeBuildTransfer(uint32_t options, TypeTree& tree, const void* objectBase,
                                             int32_t objectSize)
    : TransferBase(options), m_Tree(tree), m_Stack(kMemSerialization),
      m_ObjectBase(static_cast<const uint8_t*>(objectBase)), m_ObjectSize(objectSize), m_ManagedBase(nullptr),
      m_ManagedSize(0), m_NodeCounter(0), m_BytePosition(0), m_TypelessData(false)
{
}

void TypeTreeBuildTransfer::SetManagedInstance(const void* base, int32_t size)
{
    m_ManagedBase = static_cast<const uint8_t*>(base);
    m_ManagedSize = size;
}

TypeTreeIterator TypeTreeBuildTransfer::GetCurrentNode() const
{
    return m_Stack.empty() ? TypeTreeIterator() : TypeTreeIterator(&m_Tree, m_Stack.back());
}

void TypeTreeBuildTransfer::BeginTransfer(const char* name, const char* typeName, const void* data,
                                          uint32_t metaFlags)
{
    TypeTreeIterator node;
    uint32_t flags = metaFlags;
    if (!m_Stack.empty())
    {
        // Children take their parent's flags but not its alignment: that is the parent's own,
        // after its whole data (a string's characters aligning one by one is no layout written).
        flags = metaFlags | (Current().m_MetaFlag & ~uint32_t(kAlignBytesFlag | kAnyChildUsesAlignBytesFlag));
        node = m_Tree.AddChild(GetCurrentNode());
    }
    else
        node = m_Tree.Root();
    m_Tree.SetTypeName(node, typeName);
    m_Tree.SetFieldName(node, name);
    TypeTreeNode& n = m_Tree.GetMutableNode(node.GetIndex());
    n.m_MetaFlag = flags;
    n.m_ByteSize = 0;
    if ((flags & kIgnoreWithInspectorUndoMask) && (m_Flags & kDontNumberIgnoredNodes))
        n.m_Index = -1;
    else
        n.m_Index = m_NodeCounter++;
    if (data != nullptr && m_ObjectBase != nullptr)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        // Compared as addresses so that a field outside both ranges never computes a difference.
        if (p >= m_ObjectBase && p < m_ObjectBase + m_ObjectSize)
            m_Tree.SetByteOffset(node, int32_t(p - m_ObjectBase));
        else if (m_ManagedBase != nullptr && p >= m_ManagedBase && p < m_ManagedBase + m_ManagedSize)
            m_Tree.SetByteOffset(node, int32_t(uint32_t(p - m_ManagedBase) | 0x80000000u));
    }
    m_Stack.push_back(uint32_t(node.GetIndex()));
}

void TypeTreeBuildTransfer::EndTransfer()
{
    if (m_Stack.empty())
        return;
    TypeTreeNode child = Current();
    m_Stack.pop_back();
    if (m_Stack.empty())
        return;
    TypeTreeNode& parent = Current();
    if (child.m_ByteSize != -1 && parent.m_ByteSize != -1)
        parent.m_ByteSize += child.m_ByteSize;
    else
        parent.m_ByteSize = -1;
    if (child.m_MetaFlag & kAnyChildUsesAlignBytesFlag)
        parent.m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeBuildTransfer::BeginArrayTransfer(const char* name, const char* typeName, int32_t* size,
                                               uint32_t metaFlags)
{
    BeginTransfer(name, typeName, nullptr, metaFlags);
    Current().m_TypeFlags = 1;
    BeginTransfer("size", "int", size, 0);
    SetByteSize(4);
    EndTransfer();
}

void TypeTreeBuildTransfer::EndArrayTransfer()
{
    SetByteSize(-1);
    EndTransfer();
}

void TypeTreeBuildTransfer::SetVersion(int version)
{
    if (!m_Stack.empty())
        Current().m_Version = uint16_t(version);
}

void TypeTreeBuildTransfer::SetByteSize(int32_t size)
{
    if (!m_Stack.empty())
        Current().m_ByteSize = size;
}

void TypeTreeBuildTransfer::AddMetaFlag(uint32_t flags)
{
    if (!m_Stack.empty())
        Current().m_MetaFlag |= flags;
}

void TypeTreeBuildTransfer::Align()
{
    m_BytePosition = (m_BytePosition + 3) & ~3;
    if (m_Stack.empty())
        return;
    size_t current = m_Stack.back();
    TypeTreeIterator first = GetCurrentNode().Children();
    if (first.IsNull())
        return;
    m_Tree.GetMutableNode(first.LastSibling().GetIndex()).m_MetaFlag |= kAlignBytesFlag;
    m_Tree.GetMutableNode(current).m_MetaFlag |= kAnyChildUsesAlignBytesFlag;
}

void TypeTreeBuildTransfer::TransferString(core::string&)
{
    int32_t size = 0;
    BeginArrayTransfer("Array", "Array", &size, 0);
    BeginTransfer("data", "char", nullptr, 0);
    SetByteSize(1);
    EndTransfer();
    EndArrayTransfer();
    Align();
}

void TypeTreeBuildTransfer::TransferPPtr(int32_t& instanceID)
{
    BeginTransfer("m_FileID", "int", &instanceID, kHideInEditorMask);
    SetByteSize(4);
    EndTransfer();
    BeginTransfer("m_PathID", "SInt64", nullptr, kHideInEditorMask);
    SetByteSize(8);
    EndTransfer();
}

void TypeTreeBuildTransfer::TransferTypeless(uint32_t* byteSize, const char* name, uint32_t metaFlags)
{
    int32_t size = int32_t(*byteSize);
    BeginArrayTransfer(name, "TypelessData", &size, metaFlags);
    BeginTransfer("data", "UInt8", nullptr, metaFlags);
    SetByteSize(1);
    EndTransfer();
    EndArrayTransfer();
    m_TypelessData = true;
    Align();
}

void TypeTreeBuildTransfer::TransferTypelessData(uint32_t, void*)
{
    m_TypelessData = false;
}

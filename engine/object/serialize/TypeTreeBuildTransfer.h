#pragma once
// Describes a class instead of moving its data: every field visited becomes a TypeTree node
// with its name, type, size, version, meta flags and, inside the object, its byte offset.
#include "engine/object/serialize/TransferBase.h"

class TypeTreeBuildTransfer : public TransferBase
{
public:
    TypeTreeBuildTransfer(uint32_t options, TypeTree& tree, const void* objectBase, int32_t objectSize);
    void SetManagedInstance(const void* base, int32_t size);

    bool IsTypeTreeTransfer() const { return true; }

    template <typename T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        BeginTransfer(name, SerializeTraits<T>::GetTypeString(), &data, metaFlags);
        SerializeTraits<T>::Transfer(data, *this);
        EndTransfer();
    }
    template <typename T>
    void TransferBasicData(T&)
    {
        SetByteSize(int32_t(sizeof(T)));
        m_BytePosition += int32_t(sizeof(T));
    }
    void TransferString(core::string& data);
    template <typename Container>
    void TransferArray(Container&)
    {
        typedef typename Container::value_type Element;
        int32_t size = 0;
        BeginArrayTransfer("Array", "Array", &size, 0);
        Element element{};
        Transfer(element, "data");
        EndArrayTransfer();
    }
    void TransferPPtr(int32_t& instanceID);
    void TransferTypeless(uint32_t* byteSize, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t byteSize, void* data);

    void BeginTransfer(const char* name, const char* typeName, const void* data, uint32_t metaFlags);
    void EndTransfer();
    void BeginArrayTransfer(const char* name, const char* typeName, int32_t* size, uint32_t metaFlags);
    void EndArrayTransfer();
    void SetVersion(int version);
    void Align();
    void SetByteSize(int32_t size);
    void AddMetaFlag(uint32_t flags);

    bool HasCurrentNode() const { return !m_Stack.empty(); }
    TypeTreeIterator GetCurrentNode() const;
    bool IsInTypelessData() const { return m_TypelessData; }

private:
    TypeTreeNode& Current() { return m_Tree.GetMutableNode(m_Stack.back()); }

    TypeTree& m_Tree;
    dynamic_array<uint32_t> m_Stack;
    const uint8_t* m_ObjectBase;
    int32_t m_ObjectSize;
    const uint8_t* m_ManagedBase;
    int32_t m_ManagedSize;
    int32_t m_NodeCounter;
    int32_t m_BytePosition;
    bool m_TypelessData;
};

#include "engine/object/serialize/SerializeUtility.h"
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"

const char* MakePPtrTypeString(const char* className)
{
    thread_local char buffer[160];
    snprintf(buffer, sizeof(buffer), "PPtr<%s>", className);
    return buffer;
}

void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options)
{
    tree.Clear();
    const Type* type = object.GetTypeRecord();
    int32_t size = type != nullptr && type->GetSize() > 0 ? type->GetSize() : 0;
    TypeTreeBuildTransfer transfer(options, tree, &object, size);
    transfer.BeginTransfer("Base", type != nullptr ? type->GetName() : "Object", &object, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
}

void WriteObjectToBuffer(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    buffer.clear();
    MemoryCacheWriter cacher(buffer);
    BinaryWriteTransfer transfer(options, -2, 0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.Transfer(transfer);
    size_t length = transfer.GetCachedWriter().GetPosition();
    if (!transfer.GetCachedWriter().CompleteWriting() || buffer.size() != length)
        ErrorString("Error while writing serialized data.");
}

void ReadObjectFromBuffer(Object& object, dynamic_array<uint8_t>& buffer, uint32_t options)
{
    MemoryCacheReader cacher(buffer);
    BinaryReadTransfer transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    object.Transfer(transfer);
    bool outOfBounds = transfer.GetCachedReader().IsOutOfBounds();
    size_t end = transfer.GetCachedReader().End();
    if (end > buffer.size() || outOfBounds)
        ErrorString("Error while reading serialized data.");
}

void CopySerializedState(Object& source, Object& destination)
{
    if (source.GetTypeRecord() != destination.GetTypeRecord())
    {
        ErrorString("Source and Destination Types do not match");
        return;
    }
    if (source.ScriptFlagQuery())
    {
        TypeTree a(kMemTempAlloc);
        TypeTree b(kMemTempAlloc);
        GenerateTypeTree(source, a, kCopySerializedState);
        GenerateTypeTree(destination, b, kCopySerializedState);
        if (!TypeTreeEqual(a.Root(), b.Root()))
        {
            ErrorString("Source and Destination Types do not match");
            return;
        }
    }
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    WriteObjectToBuffer(source, buffer, kCopySerializedState);
    ReadObjectFromBuffer(destination, buffer, kCopySerializedState);
    destination.CheckConsistency();
    destination.PostLoad(kDefaultAwakeFromLoad);
}

namespace
{
// Follows strong references with a work list, so long reference chains cannot exhaust the stack.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    IDCollectorFunctor(InstanceIDSet& collected, dynamic_array<int32_t>& work) : m_Collected(collected), m_Work(work) {}
    int32_t GenerateInstanceID(int32_t instanceID, uint32_t metaFlags) override
    {
        if ((metaFlags & kStrongPPtrMask) == 0 || instanceID == 0)
            return instanceID;
        if (m_Collected.count(instanceID) != 0)
            return instanceID;
        if (PPtrDereference(instanceID) == nullptr)
            return instanceID;
        m_Collected.insert(instanceID);
        m_Work.push_back(instanceID);
        return instanceID;
    }

private:
    InstanceIDSet& m_Collected;
    dynamic_array<int32_t>& m_Work;
};
} // namespace

void CollectReferencedObjects(Object& object, InstanceIDSet& collected)
{
    dynamic_array<int32_t> work(kMemTempAlloc);
    IDCollectorFunctor functor(collected, work);
    if (collected.insert(object.GetInstanceID()).second == false)
        return;
    PPtrRemapTransfer first(0, false);
    first.SetGenerateIDFunctor(&functor);
    object.Transfer(first);
    while (!work.empty())
    {
        int32_t id = work.back();
        work.pop_back();
        Object* o = PPtrDereference(id);
        if (o == nullptr)
            continue;
        PPtrRemapTransfer transfer(0, false);
        transfer.SetGenerateIDFunctor(&functor);
        o->Transfer(transfer);
    }
}

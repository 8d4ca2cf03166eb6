#include "engine/object/PersistentManagerHooks.h"
#include "engine/object/Object.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"

int32_t StoredPPtrToInstanceID(int32_t fileID, int64_t pathID, uint32_t options)
{
    if ((options & kReadWriteFromSerializedFile) == 0)
        return fileID;
    if (pathID == 0)
        return 0;
    ObjectIdentifier identifier;
    identifier.serializedFileIndex = fileID;
    identifier.localIdentifierInFile = pathID;
    return ObjectIdentifierToInstanceID(identifier);
}

void InstanceIDToStoredPPtr(int32_t instanceID, uint32_t options, int32_t& fileID, int64_t& pathID)
{
    if ((options & kReadWriteFromSerializedFile) == 0)
    {
        fileID = instanceID;
        pathID = 0;
        return;
    }
    fileID = 0;
    pathID = 0;
    if (instanceID == 0)
        return;
    ObjectIdentifier identifier = InstanceIDToObjectIdentifier(instanceID);
    fileID = identifier.serializedFileIndex;
    pathID = identifier.localIdentifierInFile;
}

// ---------------------------------------------------------------------------------------------
// Write

void BinaryWriteTransfer::TransferString(core::string& data)
{
    int32_t length = int32_t(data.size());
    m_Cache.Write(length);
    const char* chars = data.c_str();
    for (int32_t i = 0; i < length; ++i)
        m_Cache.Write(chars[i]);
    Align();
}

void BinaryWriteTransfer::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID;
    int64_t pathID;
    InstanceIDToStoredPPtr(instanceID, m_Flags, fileID, pathID);
    m_Cache.Write(fileID);
    m_Cache.Write(pathID);
}

void BinaryWriteTransfer::TransferTypeless(uint32_t* byteSize, const char*, uint32_t)
{
    int32_t count = int32_t(*byteSize);
    m_Cache.Write(count);
}

void BinaryWriteTransfer::TransferTypelessData(uint32_t byteSize, void* data)
{
    if (byteSize != 0)
        m_Cache.WriteLarge(data, byteSize);
    m_Cache.Align4();
}

// ---------------------------------------------------------------------------------------------
// Read and swapped read

template <typename Derived, bool kSwap>
void BinaryReadTransferImpl<Derived, kSwap>::TransferPPtr(int32_t& instanceID)
{
    int32_t fileID;
    int64_t pathID;
    TransferBasicData(fileID);
    TransferBasicData(pathID);
    instanceID = StoredPPtrToInstanceID(fileID, pathID, m_Flags);
}

template <typename Derived, bool kSwap>
void BinaryReadTransferImpl<Derived, kSwap>::TransferTypeless(uint32_t* byteSize, const char*, uint32_t)
{
    int32_t count;
    TransferBasicData(count);
    if (!CheckCount(count, 1))
        count = 0;
    *byteSize = uint32_t(count);
}

template <typename Derived, bool kSwap>
void BinaryReadTransferImpl<Derived, kSwap>::TransferTypelessData(uint32_t byteSize, void* data)
{
    if (byteSize != 0)
    {
        if (data != nullptr)
            m_Cache.ReadDirect(data, byteSize);
        else
            m_Cache.Skip(byteSize);
    }
    m_Cache.Align4();
}

template class BinaryReadTransferImpl<BinaryReadTransfer, false>;
template class BinaryReadTransferImpl<SwappedBinaryReadTransfer, true>;

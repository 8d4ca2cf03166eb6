#pragma once
// Reads an object's stored bytes through the type-tree reader, with the object's fields as
// children of the stored root as the serialized file reads them; the read must stay inside
// the buffer.
#include <gtest/gtest.h>
#include "engine/object/Object.h"
#include "engine/object/Type.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/TransferFunctions.h"

inline void ReadObjectWithTree(Object& object, const TypeTree& tree, dynamic_array<uint8_t>& buffer)
{
    MemoryCacheReader cacher(buffer);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, buffer.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, buffer.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    EXPECT_FALSE(transfer.GetCachedReader().IsOutOfBounds());
    transfer.GetCachedReader().End();
}

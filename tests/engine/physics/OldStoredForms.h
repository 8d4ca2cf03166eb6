#pragma once
// Reads a test record written in an older stored form (its own fields and class version) into
// a component through the type-tree reader, as a file of that form would be read.
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "tests/engine/object/serialize/ReadObjectWithTree.h"

namespace oldstoredforms
{
template <typename Old>
void ReadOld(Old& old, Object& target)
{
    dynamic_array<uint8_t> data;
    {
        MemoryCacheWriter cacher(data);
        BinaryWriteTransfer w;
        w.GetCachedWriter().InitWrite(cacher);
        old.Transfer(w);
        w.GetCachedWriter().CompleteWriting();
    }
    TypeTree tree;
    {
        TypeTreeBuildTransfer b(0, tree, &old, int32_t(sizeof(old)));
        b.Transfer(old, "Base");
    }
    ReadObjectWithTree(target, tree, data);
}
} // namespace oldstoredforms

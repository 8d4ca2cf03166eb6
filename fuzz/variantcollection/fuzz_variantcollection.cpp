// A variant collection read with the binary reader, its byte-swapped twin and the type-tree
// reader must stay inside the data whatever its pair and variant counts and keyword string
// lengths say; what was read answers its queries, warms up without a device and is written back.
#include <cstddef>
#include <cstdint>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace fuzz_variantcollection
{
void Exercise(ShaderVariantCollection& collection)
{
    int variants = 0;
    for (const ShaderVariantCollection::ShaderMap::value_type& entry : collection.GetShaders())
        variants += int(entry.second.variants.size());
    if (variants != collection.GetVariantCount())
        __builtin_trap();
    collection.WarmUp();
    dynamic_array<uint8_t> written(kMemTempAlloc);
    MemoryCacheWriter cacher(written);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    collection.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
}

template <typename Reader>
void ReadOne(dynamic_array<uint8_t>& bytes)
{
    ShaderVariantCollection* collection = QUARN_NEW(ShaderVariantCollection, kMemBaseObject)(kMemBaseObject);
    {
        MemoryCacheReader cacher(bytes);
        Reader transfer;
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        collection->Transfer(transfer);
        transfer.GetCachedReader().End();
    }
    Exercise(*collection);
    QUARN_DELETE(collection, kMemBaseObject);
}

void ReadWithTree(dynamic_array<uint8_t>& bytes)
{
    ShaderVariantCollection* collection = QUARN_NEW(ShaderVariantCollection, kMemBaseObject)(kMemBaseObject);
    TypeTree tree;
    {
        TypeTreeBuildTransfer build(0, tree, collection, int32_t(sizeof(ShaderVariantCollection)));
        build.Transfer(*collection, "Base");
    }
    {
        MemoryCacheReader cacher(bytes);
        TypeTreeReadTransfer transfer;
        transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(*collection, "Base");
        transfer.GetCachedReader().End();
    }
    Exercise(*collection);
    QUARN_DELETE(collection, kMemBaseObject);
}
} // namespace fuzz_variantcollection

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = [] {
        InstallNamedObjectTransfers();
        return true;
    }();
    (void)started;
    // A fresh keyword registry for every input, so no run depends on an earlier one.
    ShaderKeywords::Initialize();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data, data + size);
    fuzz_variantcollection::ReadOne<BinaryReadTransfer>(bytes);
    fuzz_variantcollection::ReadOne<SwappedBinaryReadTransfer>(bytes);
    fuzz_variantcollection::ReadWithTree(bytes);
    ShaderKeywords::Cleanup();
    return 0;
}

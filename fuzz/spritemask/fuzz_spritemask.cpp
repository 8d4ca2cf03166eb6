// Input: one selector byte (bits 0-1: 0 a SortingGroup, 1 a SpriteMask, 2 or 3 a SparseTexture;
// bit 2: the byte-swapped reader; bit 3: the type-tree reader), then the serialized object.
// Whatever is read, a mask's consistency check leaves its cutoff in [0, 1] and its range with
// the back at or below the front, its keys follow the range, and every object writes again.
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/textures/SparseTexture.h"
#include "engine/object/serialize/BinaryReadTransfer.h"
#include "engine/object/serialize/BinaryWriteTransfer.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/CacheWriterBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/object/serialize/TypeTreeBuildTransfer.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/sprites/SortingGroup.h"
#include "engine/sprites/SpriteMask.h"

namespace fuzzspritemask
{
template <typename T>
struct Holder
{
    T* value;
    static const char* GetTypeString() { return "Base"; }
    template <typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        value->Transfer(transfer);
    }
};

template <typename T>
void Read(dynamic_array<uint8_t>& bytes, T& value, uint8_t selector)
{
    if (selector & 8)
    {
        T* layout = QUARN_NEW(T, kMemBaseObject)(kMemBaseObject);
        TypeTree tree;
        {
            Holder<T> h{layout};
            TypeTreeBuildTransfer build(0, tree, layout, int32_t(sizeof(T)));
            build.Transfer(h, "Base");
        }
        MemoryCacheReader cacher(bytes);
        TypeTreeReadTransfer transfer;
        transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        Holder<T> holder{&value};
        transfer.Transfer(holder, "Base");
        transfer.GetCachedReader().End();
        QUARN_DELETE(layout, kMemBaseObject);
        return;
    }
    MemoryCacheReader cacher(bytes);
    Holder<T> holder{&value};
    if (selector & 4)
    {
        SwappedBinaryReadTransfer transfer(kSwapEndianess);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(holder, "Base");
        transfer.GetCachedReader().End();
    }
    else
    {
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        transfer.Transfer(holder, "Base");
        transfer.GetCachedReader().End();
    }
}

template <typename T>
void WriteBack(T& value)
{
    dynamic_array<uint8_t> out(kMemTempAlloc);
    MemoryCacheWriter cacher(out);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    Holder<T> holder{&value};
    transfer.Transfer(holder, "Base");
    transfer.GetCachedWriter().CompleteWriting();
}

void CheckMask(SpriteMask& mask)
{
    mask.CheckConsistency();
    const float cutoff = mask.GetAlphaCutoff();
    if (!(cutoff >= 0.0f && cutoff <= 1.0f))
        __builtin_trap();
    mask.UpdateSortingKey();
    // In 64 bits: the lowest layer times 65536 with a negative order is below the int range.
    const int64_t back = int64_t(mask.GetBackSortingLayer()) * 65536 + mask.GetBackSortingOrder();
    const int64_t front = int64_t(mask.GetFrontSortingLayer()) * 65536 + mask.GetFrontSortingOrder();
    if (back > front)
        __builtin_trap();
    if (mask.IsCustomRangeActive() ? mask.GetEntryKey(0) > mask.GetEntryKey(1)
                                   : (mask.GetEntryKey(0) != 0 || mask.GetEntryKey(1) != 0xFFFFFFFFu))
        __builtin_trap();
}
} // namespace fuzzspritemask

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace f = fuzzspritemask;
    if (size < 1)
        return 0;
    static bool installed = false;
    if (!installed)
    {
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        RegisterBasicTypeConversions();
        installed = true;
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);
    const uint8_t selector = data[0];
    switch (selector & 3)
    {
    case 0:
    {
        SortingGroup* group = QUARN_NEW(SortingGroup, kMemBaseObject)(kMemBaseObject);
        f::Read(bytes, *group, selector);
        if (group->GetSortingKey() != SortingKeyOf(group->GetSortingLayer(), group->GetSortingOrder()))
            __builtin_trap();
        f::WriteBack(*group);
        QUARN_DELETE(group, kMemBaseObject);
        break;
    }
    case 1:
    {
        SpriteMask* mask = QUARN_NEW(SpriteMask, kMemBaseObject)(kMemBaseObject);
        f::Read(bytes, *mask, selector);
        f::CheckMask(*mask);
        f::WriteBack(*mask);
        QUARN_DELETE(mask, kMemBaseObject);
        break;
    }
    default:
    {
        SparseTexture* texture = QUARN_NEW(SparseTexture, kMemBaseObject)(kMemBaseObject);
        f::Read(bytes, *texture, selector);
        if (texture->GetDataWidth() < 0 || texture->GetDataHeight() < 0 || texture->HasDeviceStorage())
            __builtin_trap();
        f::WriteBack(*texture);
        QUARN_DELETE(texture, kMemBaseObject);
        break;
    }
    }
    return 0;
}

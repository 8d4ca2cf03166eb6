// Input: one selector byte, then the record's stored bytes. Selector bits 0-1 pick the form
// (binary, byte-swapped binary, type tree of the current version); bit 2 sets the transfer
// option that keeps pixels a record does not carry; bits 3-4 pick the class (Cubemap,
// Texture2DArray, Texture3D, CubemapArray).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Cubemap.h"
#include "engine/graphics/textures/CubemapArray.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2DArray.h"
#include "engine/graphics/textures/Texture3D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace fuzztexturekinds_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

void InitializeOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    SetConsoleHook(Quiet);
    InitializeObjectModelRuntime();
    RegisterTextureClasses();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
}

template <typename Reader>
void ReadBinary(Object& object, dynamic_array<uint8_t>& bytes, uint32_t options)
{
    MemoryCacheReader cacher(bytes);
    Reader transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.Transfer(transfer);
    transfer.GetCachedReader().End();
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes, uint32_t options)
{
    TypeTree tree;
    GenerateTypeTree(object, tree, 0);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}
} // namespace fuzztexturekinds_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzztexturekinds_detail;
    InitializeOnce();
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    const uint32_t options = (data[0] & 4) != 0 ? (1u << 24) : 0u;
    const Type* const kinds[4] = {&TypeStorage::Cubemap, &TypeStorage::Texture2DArray, &TypeStorage::Texture3D,
                                  &TypeStorage::CubemapArray};
    const Type* type = kinds[(data[0] >> 3) & 3];
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);

    Object* object = Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault);
    if (form == 2)
        ReadWithTree(*object, bytes, options);
    else if (form == 1)
        ReadBinary<SwappedBinaryReadTransfer>(*object, bytes, options | kSwapEndianess);
    else
        ReadBinary<BinaryReadTransfer>(*object, bytes, options);

    // What the sizes the record passed allow: mip rebuilds and extraction.
    Image image(16, 16, kTexFormatRGBA32);
    if (type == &TypeStorage::Cubemap)
        static_cast<Cubemap*>(object)->RebuildMipMap();
    else if (type == &TypeStorage::Texture2DArray)
        static_cast<Texture2DArray*>(object)->RebuildMipMap();
    else if (type == &TypeStorage::Texture3D)
        static_cast<Texture3D*>(object)->RebuildMipMap();
    else
        static_cast<CubemapArray*>(object)->RebuildMipMap();
    static_cast<Texture*>(object)->ExtractImage(image, 0, true, 0);
    dynamic_array<uint8_t> written(kMemTempAlloc);
    WriteObjectToBuffer(*object, written);
    DeleteObject(object);
    return 0;
}

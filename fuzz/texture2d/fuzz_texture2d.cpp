// Input: one selector byte, then the record's stored bytes. Selector bits 0-1 pick the form
// (binary, byte-swapped binary, type tree of the current version); bit 2 sets the transfer
// option that allocates pixels a record does not carry.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace fuzztexture2d_detail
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
} // namespace fuzztexture2d_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzztexture2d_detail;
    InitializeOnce();
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    const uint32_t options = (data[0] & 4) != 0 ? (1u << 24) : 0u;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);

    Texture2D* texture =
        static_cast<Texture2D*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault));
    if (form == 2)
        ReadWithTree(*texture, bytes, options);
    else if (form == 1)
        ReadBinary<SwappedBinaryReadTransfer>(*texture, bytes, options | kSwapEndianess);
    else
        ReadBinary<BinaryReadTransfer>(*texture, bytes, options);
    texture->CheckConsistency();

    // What the sizes the record passed allow: reading pixels back, extraction, mip rebuilding.
    const int64_t pixels = int64_t(texture->GetDataWidth()) * texture->GetDataHeight();
    if (pixels > 0 && pixels <= (1 << 20))
    {
        std::vector<ColorRGBA32> out(size_t(pixels) + 16);
        texture->GetPixels32(0, out.data(), int32_t(out.size()));
        texture->GetPixels32(1, out.data(), int32_t(out.size()));
    }
    Image image(16, 16, kTexFormatRGBA32);
    if (texture->GetImageData() != nullptr)
    {
        texture->ExtractImage(image, 0, true, 0);
        texture->ExtractImage(image, 2, false, 0);
        texture->RebuildMipMap();
    }
    dynamic_array<uint8_t> written(kMemTempAlloc);
    WriteObjectToBuffer(*texture, written);
    DeleteObject(texture);
    return 0;
}

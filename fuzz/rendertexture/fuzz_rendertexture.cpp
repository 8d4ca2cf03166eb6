// Input: one selector byte, then the record's stored bytes. Selector bits 0-1 pick the form
// (binary, byte-swapped binary, type tree of the current version); bit 2 also creates the
// texture on the null device and makes it the active target; bit 3 reads a custom render
// texture (its zones, second buffer and update slices are then built too).
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/device/GfxDeviceServices.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/CustomRenderTexture.h"
#include "engine/graphics/textures/CustomRenderTextureUpdater.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"

namespace fuzzrendertexture_detail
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
    // The null device: render surfaces are records, nothing is allocated by their size.
    GfxPlatformFunctions platform;
    platform.getSelectedRenderingAPI = [] { return int32_t(3); };
    SetGfxPlatformFunctions(platform);
    RegisterGLESDeviceFactory([](int32_t) -> GfxDevice* { return QUARN_NEW(GfxDeviceNull, kMemGfxDevice)(); });
    InitializeGfxDevice(0);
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
} // namespace fuzzrendertexture_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzzrendertexture_detail;
    InitializeOnce();
    if (size == 0)
        return 0;
    const int form = data[0] & 3;
    const bool create = (data[0] & 4) != 0;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);

    const bool custom = (data[0] & 8) != 0;
    RenderTexture* texture = static_cast<RenderTexture*>(Object::Produce(
        custom ? &TypeStorage::CustomRenderTexture : &TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    if (form == 2)
        ReadWithTree(*texture, bytes, 0);
    else if (form == 1)
        ReadBinary<SwappedBinaryReadTransfer>(*texture, bytes, kSwapEndianess);
    else
        ReadBinary<BinaryReadTransfer>(*texture, bytes, 0);
    texture->PostLoad(0);
    (void)texture->GetRuntimeMemorySize();
    (void)texture->GetDescriptor();
    if (custom)
    {
        CustomRenderTexture& crt = *static_cast<CustomRenderTexture*>(texture);
        crt.CheckConsistency();
        crt.RebuildZoneArrays();
        dynamic_array<int32_t> slices(kMemTempAlloc);
        CustomRenderTextureUpdater::CollectUpdateSlices(crt, slices);
        for (int32_t slice : slices)
            if (slice < 0 || slice >= std::max(crt.GetVolumeDepth(), 6))
                __builtin_trap();
        if (create)
            crt.SyncSecondBuffer();
    }
    if (create && texture->Create())
    {
        RenderTexture::SetActive(texture);
        int32_t x = -3, y = 5, w = texture->GetWidth() + 7, h = texture->GetHeight() * 2;
        texture->ClipRect(x, y, w, h);
        texture->DiscardContents();
        RenderTexture::SetActive(nullptr);
    }
    dynamic_array<uint8_t> written(kMemTempAlloc);
    WriteObjectToBuffer(*texture, written);
    DeleteObject(texture);
    return 0;
}

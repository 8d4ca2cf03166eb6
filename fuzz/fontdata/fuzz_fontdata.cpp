// Input: one selector byte, then the font record's stored bytes. Selector bit 0 picks the form
// (binary, or type tree of the current version); bit 1 reads it byte-swapped (binary only).
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include "engine/core/containers/DynamicArray.h"
#include "engine/core/log/Log.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/CacheReaderBase.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/text/fonts/Font.h"
#include "engine/text/fonts/FontModule.h"
#include "engine/text/fonts/FontServices.h"

namespace fuzzfontdata_detail
{
bool Quiet(int, const char*, va_list)
{
    return false;
}

// No operating-system fonts: every search ends in the record's own data.
TextRendering::PlatformFontMatch NoSystemFonts(const core::string&, bool, bool)
{
    return TextRendering::PlatformFontMatch();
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
    TextRendering::RegisterFontClass();
    RegisterAndNumberNativeClasses();
    GetTypeRegistry()->InitializeAllClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    InstallNamedObjectTransfers();
    TextRendering::GetFontServices().findPlatformFontFile = &NoSystemFonts;
    TextRendering::GetFontServices().textureUpdatesThroughCPUImage = true;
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

// The font's type tree, generated once from the first freshly reset font and kept for the process.
const TypeTree& FontTree(Object& font)
{
    static TypeTree* const tree = [&font] {
        TypeTree* made = new TypeTree();
        GenerateTypeTree(font, *made, 0);
        return made;
    }();
    return *tree;
}

void ReadWithTree(Object& object, dynamic_array<uint8_t>& bytes)
{
    const TypeTree& tree = FontTree(object);
    MemoryCacheReader cacher(bytes);
    TypeTreeReadTransfer transfer;
    transfer.InitRead(tree.Root(), 0, bytes.size(), 0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    transfer.BeginTransfer("Base", object.GetTypeRecord()->GetName(), nullptr, 0);
    object.Transfer(transfer);
    transfer.EndTransfer();
    transfer.GetCachedReader().End();
}
} // namespace fuzzfontdata_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace d = fuzzfontdata_detail;
    d::InitializeOnce();
    if (size == 0)
        return 0;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.assign(data + 1, data + size);

    auto* font = static_cast<TextRendering::Font*>(
        Object::Produce(&TypeStorage::Font, 0, kMemBaseObject, kCreateObjectDefault));
    font->Reset();
    if ((data[0] & 1) != 0)
        d::ReadWithTree(*font, bytes);
    else if ((data[0] & 2) != 0)
        d::ReadBinary<SwappedBinaryReadTransfer>(*font, bytes, kSwapEndianess);
    else
        d::ReadBinary<BinaryReadTransfer>(*font, bytes, 0);

    // The record's references point nowhere here; the font draws into a texture of its own.
    Texture* texture = static_cast<Texture*>(Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject,
                                                             kCreateObjectDefault));
    texture->Reset();
    font->SetTexture(PPtr<Texture>(texture));
    font->SetMaterial(PPtr<Material>());
    font->Impl().m_FallbackFonts.clear();
    font->PostLoad(kDidLoadFromDisk);

    static const uint16_t kText[] = {'A', 'g', ' ', 'W', 'i', '-', 0x00E9, 0x2713, 'a', '\t', 0xD83D, 0xDE00};
    const int32_t count = int32_t(sizeof(kText) / sizeof(kText[0]));
    TextRendering::FontImpl& impl = font->Impl();
    impl.RequestCharactersInTexture(kText, count, 12, 0, nullptr, 1.0f);
    impl.RequestCharactersInTexture(kText, count, 24, TextRendering::kStyleBold, nullptr, 1.0f);
    impl.RequestCharactersInTexture(kText, count, 48, TextRendering::kStyleItalic, nullptr, 1.5f);
    for (uint16_t c : kText)
    {
        Rectf vert, uv;
        bool flipped = false;
        impl.GetCharacterInfo(c, 24, TextRendering::kStyleBold, 1.0f, vert, uv, flipped);
        impl.GetCharacterAdvance(c, 12, 0, 1.0f);
        impl.HasCharacter(c);
    }
    dynamic_array<uint8_t> written(kMemTempAlloc);
    WriteObjectToBuffer(*font, written);
    DestroyObjectImmediate(font, true);
    DestroyObjectImmediate(texture, true);
    return 0;
}

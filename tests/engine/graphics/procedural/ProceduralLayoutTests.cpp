// The serialized forms of ProceduralMaterial, ProceduralTexture and SubstanceArchive: field order
// and padding against records written here, the fix-ups on reading and writing, byte-swapped and
// type-tree reads, older records, and the package record's lifetime.
#include <gtest/gtest.h>
#include <cstring>
#include "engine/core/utility/Hash128.h"
#include "engine/graphics/textures/GLTextureSettingsTransfer.h"
#include "engine/object/serialize/CoreValueTransfers.h"
#include "engine/object/serialize/SerializeUtility.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/procedural/ProceduralTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace procedurallayout_tests
{
using procedural_tests::ProceduralTest;

struct StoredParameters
{
    int32_t width = 0, height = 0, mipLevels = 0, textureFormat = 64;
    static const char* GetTypeString() { return "TextureParameters"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(width);
        TRANSFER(height);
        TRANSFER(mipLevels);
        TRANSFER(textureFormat);
    }
    bool operator==(const StoredParameters&) const = default;
};

// A procedural texture's record as stored, field by field.
struct StoredTexture
{
    core::string m_Name;
    int32_t fileID = 0;
    int64_t pathID = 0;
    uint64_t m_SubstanceTextureUID = 0;
    int32_t Type = 0, AlphaSource = 0;
    uint64_t m_AlphaSourceUID = 0;
    bool AlphaSourceIsGrayscale = true, m_AlphaSourceIsInverted = false;
    int32_t m_Mipmaps = 0, Format = 0;
    GLTextureSettings m_TextureSettings;
    dynamic_array<uint8_t> m_BakedData;
    StoredParameters m_BakedParameters, m_TextureParameters;
    int32_t m_LightmapFormat = 0, m_ColorSpace = 0;

    static const char* GetTypeString() { return "ProceduralTexture"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(fileID);
        TRANSFER(pathID);
        TRANSFER(m_SubstanceTextureUID);
        TRANSFER(Type);
        TRANSFER(AlphaSource);
        TRANSFER(m_AlphaSourceUID);
        TRANSFER(AlphaSourceIsGrayscale);
        TRANSFER(m_AlphaSourceIsInverted);
        transfer.Align();
        TRANSFER(m_Mipmaps);
        TRANSFER(Format);
        TRANSFER(m_TextureSettings);
        TRANSFER(m_BakedData);
        transfer.Align();
        TRANSFER(m_BakedParameters);
        TRANSFER(m_TextureParameters);
        TRANSFER(m_LightmapFormat);
        TRANSFER(m_ColorSpace);
    }
};

// Reads into a live object through a value wrapper, so the helpers' "Base" root is used.
template <class O>
struct ObjectRef
{
    O* object;
    static const char* GetTypeString() { return O::GetTypeStatic()->GetName(); }
    template <typename T>
    void Transfer(T& transfer)
    {
        object->Transfer(transfer);
    }
};

TEST_F(ProceduralTest, TextureRecordHasTheFieldOrderAndFormatFixUp)
{
    ProceduralTexture* t = Make<ProceduralTexture>();
    t->SetName("out");
    ProceduralTextureDesc& d = t->GetDesc();
    d.substanceTextureUID = 0x1122334455667788ull;
    d.alphaSourceUID = 0x8877665544332211ull;
    d.type = 3;
    d.alphaSource = 2;
    d.alphaSourceIsGrayscale = false;
    d.alphaSourceIsInverted = true;
    d.mipmaps = 7;
    d.format = 5;
    t->GetBakedData().push_back(1);
    t->GetBakedData().push_back(2);
    t->GetBakedData().push_back(3);
    t->GetBakedData().push_back(4);
    t->GetBakedData().push_back(5);
    t->GetBakedParameters() = TextureParameters{1, 1, 1, 4};
    dynamic_array<uint8_t> bytes;
    WriteObjectToBuffer(*t, bytes);
    // Written as held, then 0 in memory.
    EXPECT_EQ(d.format, 0);
    StoredTexture r;
    size_t consumed = 0;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, r, 0, &consumed));
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_STREQ(r.m_Name.c_str(), "out");
    EXPECT_EQ(r.m_SubstanceTextureUID, 0x1122334455667788ull);
    EXPECT_EQ(r.m_AlphaSourceUID, 0x8877665544332211ull);
    EXPECT_EQ(r.Type, 3);
    EXPECT_EQ(r.AlphaSource, 2);
    EXPECT_FALSE(r.AlphaSourceIsGrayscale);
    EXPECT_TRUE(r.m_AlphaSourceIsInverted);
    EXPECT_EQ(r.m_Mipmaps, 7);
    EXPECT_EQ(r.Format, 5);
    EXPECT_EQ(r.m_BakedData.size(), 5u);
    EXPECT_EQ(r.m_BakedParameters, (StoredParameters{1, 1, 1, 4}));
    EXPECT_EQ(r.m_TextureParameters, (StoredParameters{0, 0, 0, 64}));
    // The name (4 + 4), reference 12, uids 16, two ints 8, bools 2 + 2 padding, two ints 8,
    // settings 24, 5 baked bytes + 4 count + 3 padding, two records 32, two ints 8.
    EXPECT_EQ(bytes.size(), 8u + 12 + 16 + 8 + 4 + 8 + 24 + 12 + 32 + 8);

    // Stored formats: 3 stays, 4, 7 and -1 become 0; the uids' high words survive both orders.
    const int32_t formats[][2] = {{3, 3}, {4, 0}, {7, 0}, {-1, 0}, {1, 1}};
    for (const auto& f : formats)
    {
        StoredTexture s;
        s.Format = f[0];
        s.m_SubstanceTextureUID = 0xF00000010000000Full;
        dynamic_array<uint8_t> b = WriteValue<BinaryWriteTransfer>(s);
        ProceduralTexture* u = Make<ProceduralTexture>();
        ObjectRef<ProceduralTexture> ref{u};
        ASSERT_TRUE(ReadValue<BinaryReadTransfer>(b, ref));
        EXPECT_EQ(u->GetDesc().format, f[1]) << f[0];
        EXPECT_EQ(u->GetDesc().substanceTextureUID, 0xF00000010000000Full);
        b = WriteValue<SwappedBinaryWriteTransfer>(s);
        ProceduralTexture* v = Make<ProceduralTexture>();
        ObjectRef<ProceduralTexture> swapped{v};
        ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(b, swapped, kSwapEndianess));
        EXPECT_EQ(v->GetDesc().format, f[1]) << f[0];
        EXPECT_EQ(v->GetDesc().substanceTextureUID, 0xF00000010000000Full);
    }
}

struct ShortTexture
{
    core::string m_Name;
    int32_t Format = 1;
    static const char* GetTypeString() { return "ProceduralTexture"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(Format);
    }
};

TEST_F(ProceduralTest, TextureBakedPaddingAndTypeTreeDefaults)
{
    StoredTexture s;
    dynamic_array<uint8_t> none = WriteValue<BinaryWriteTransfer>(s);
    for (int i = 0; i < 5; ++i)
        s.m_BakedData.push_back(uint8_t(i));
    dynamic_array<uint8_t> five = WriteValue<BinaryWriteTransfer>(s);
    EXPECT_EQ(five.size() - none.size(), 8u); // 5 bytes and 3 of padding

    // A tree without "m_BakedParameters": a new texture keeps 0, 0, 0, 64.
    ShortTexture shortRecord;
    TypeTree tree;
    BuildTree(shortRecord, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(shortRecord);
    ProceduralTexture* t = Make<ProceduralTexture>();
    ObjectRef<ProceduralTexture> ref{t};
    ASSERT_TRUE(ReadWithTree(tree, bytes, ref));
    EXPECT_EQ(t->GetDesc().format, 1);
    EXPECT_EQ(t->GetBakedParameters(), (TextureParameters{0, 0, 0, 64}));
    EXPECT_TRUE(t->GetDesc().alphaSourceIsGrayscale);
}

TEST_F(ProceduralTest, MaterialRoundTripsWithItsFixUps)
{
    ProceduralMaterial* m = Make<ProceduralMaterial>();
    m->SetName("Bricks");
    ProceduralMaterialData& d = m->GetData();
    d.m_Flags = 0x20000 | 0x1000 | 0x1;
    d.m_LoadingBehavior = 2;
    d.m_Hash = Hash128(0x0102030405060708ull, 0x1112131415161718ull);
    SubstanceInput a;
    a.name = "$randomseed";
    a.componentLabels.push_back(core::string("x"));
    a.alteredTexturesUID = {3, 1};
    a.flags = 4;
    SubstanceEnumItem item;
    item.value = 2;
    item.text = "two";
    a.enumValues.push_back(item);
    a.value.scalar[2] = 0.5f;
    d.m_Inputs.push_back(a);
    SubstanceInput b;
    b.flags = 1;
    d.m_Inputs.push_back(b);
    m->m_Width = 10;
    m->m_GenerateMipmaps = false;

    dynamic_array<uint8_t> bytes;
    WriteObjectToBuffer(*m, bytes);
    // The transient bit is written and dropped; an empty prototype name becomes the name.
    EXPECT_EQ(d.m_Flags, 0x1001u);
    EXPECT_STREQ(d.m_PrototypeName.c_str(), "Bricks");

    ProceduralMaterial* r = Make<ProceduralMaterial>();
    ReadObjectFromBuffer(*r, bytes);
    const ProceduralMaterialData& rd = r->GetData();
    EXPECT_EQ(r->m_Width, 10);
    EXPECT_EQ(r->m_Height, 9);
    EXPECT_FALSE(r->m_GenerateMipmaps);
    // Bits 0 and 17 are not kept; the stored behaviour wins in binary records.
    EXPECT_EQ(rd.m_Flags, 0x1000u);
    EXPECT_EQ(rd.m_LoadingBehavior, 2);
    EXPECT_EQ(rd.m_Hash, d.m_Hash);
    EXPECT_STREQ(rd.m_PrototypeName.c_str(), "Bricks");
    ASSERT_EQ(rd.m_Inputs.size(), 2u);
    EXPECT_STREQ(rd.m_Inputs[0].name.c_str(), "$randomseed");
    EXPECT_EQ(rd.m_Inputs[0].alteredTexturesUID, (std::set<uint32_t>{1, 3}));
    ASSERT_EQ(rd.m_Inputs[0].enumValues.size(), 1u);
    EXPECT_STREQ(rd.m_Inputs[0].enumValues[0].text.c_str(), "two");
    EXPECT_EQ(rd.m_Inputs[0].value.scalar[2], 0.5f);
    // Stored 4 loads as 8, stored 1 as 9.
    EXPECT_EQ(rd.m_Inputs[0].flags, 8u);
    EXPECT_EQ(rd.m_Inputs[1].flags, 9u);
    EXPECT_EQ(rd.m_Inputs[1].minimum, -3.4028235e38f);
    EXPECT_EQ(rd.m_Inputs[1].maximum, 3.4028235e38f);

    // A shorter list empties the tail; a record ending early loads the rest as zero.
    d.m_Inputs.clear();
    WriteObjectToBuffer(*m, bytes);
    ReadObjectFromBuffer(*r, bytes);
    EXPECT_TRUE(r->GetData().m_Inputs.empty());
}

// A version-2 record: one "m_MaximumSize" and a flag word without a loading behaviour.
struct OldMaterial
{
    core::string m_Name;
    int32_t m_MaximumSize = 10;
    uint32_t m_Flags = 0x20001;
    bool withSize = true;
    static const char* GetTypeString() { return "ProceduralMaterial"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(2);
        TRANSFER(m_Name);
        if (withSize)
            TRANSFER(m_MaximumSize);
        TRANSFER(m_Flags);
    }
};

struct NewMaterial
{
    core::string m_Name;
    int32_t m_Width = 6, m_Height = 7, m_MaximumSize = 99;
    static const char* GetTypeString() { return "ProceduralMaterial"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(6);
        TRANSFER(m_Name);
        TRANSFER(m_Width);
        TRANSFER(m_Height);
        TRANSFER(m_MaximumSize);
    }
};

TEST_F(ProceduralTest, MaterialTypeTreeReadsOlderRecords)
{
    OldMaterial old;
    TypeTree tree;
    BuildTree(old, tree);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(old);
    ProceduralMaterial* m = Make<ProceduralMaterial>();
    m->m_GenerateMipmaps = false;
    ObjectRef<ProceduralMaterial> ref{m};
    ASSERT_TRUE(ReadWithTree(tree, bytes, ref));
    EXPECT_EQ(m->m_Width, 10);
    EXPECT_EQ(m->m_Height, 10);
    // Without "m_GenerateMipmaps" mipmaps are on; without "m_LoadingBehavior" bit 0 is kept.
    EXPECT_TRUE(m->m_GenerateMipmaps);
    EXPECT_EQ(m->GetData().m_LoadingBehavior, 1);
    EXPECT_EQ(m->GetData().m_Flags, 0u);

    old.withSize = false;
    BuildTree(old, tree);
    bytes = WriteValue<BinaryWriteTransfer>(old);
    ProceduralMaterial* n = Make<ProceduralMaterial>();
    ObjectRef<ProceduralMaterial> nref{n};
    ASSERT_TRUE(ReadWithTree(tree, bytes, nref));
    EXPECT_EQ(n->m_Width, 9);
    EXPECT_EQ(n->m_Height, 9);

    NewMaterial current;
    BuildTree(current, tree);
    bytes = WriteValue<BinaryWriteTransfer>(current);
    ProceduralMaterial* c = Make<ProceduralMaterial>();
    ObjectRef<ProceduralMaterial> cref{c};
    ASSERT_TRUE(ReadWithTree(tree, bytes, cref));
    EXPECT_EQ(c->m_Width, 6);
    EXPECT_EQ(c->m_Height, 7);
}

TEST_F(ProceduralTest, MaterialTypeTreeRoundTripKeepsTheUidSet)
{
    ProceduralMaterial* m = Make<ProceduralMaterial>();
    SubstanceInput a;
    a.alteredTexturesUID = {9, 2, 5};
    m->GetData().m_Inputs.push_back(a);
    m->GetData().m_PrototypeName = "P";
    TypeTree tree;
    ObjectRef<ProceduralMaterial> wref{m};
    BuildTree(wref, tree);
    dynamic_array<uint8_t> bytes;
    WriteObjectToBuffer(*m, bytes);
    ProceduralMaterial* r = Make<ProceduralMaterial>();
    ObjectRef<ProceduralMaterial> ref{r};
    ASSERT_TRUE(ReadWithTree(tree, bytes, ref));
    ASSERT_EQ(r->GetData().m_Inputs.size(), 1u);
    EXPECT_EQ(r->GetData().m_Inputs[0].alteredTexturesUID, (std::set<uint32_t>{2, 5, 9}));
    EXPECT_STREQ(r->GetData().m_PrototypeName.c_str(), "P");
}

// The archive's record: name, count, bytes, padding.
struct StoredArchive
{
    core::string m_Name;
    dynamic_array<uint8_t> m_PackageData;
    static const char* GetTypeString() { return "SubstanceArchive"; }
    template <typename T>
    void Transfer(T& transfer)
    {
        TRANSFER(m_Name);
        TRANSFER(m_PackageData);
        transfer.Align();
    }
};

TEST_F(ProceduralTest, ArchiveRecordAndPackageLifetime)
{
    SubstanceArchive* a = Make<SubstanceArchive>();
    a->SetName("pkg");
    dynamic_array<uint8_t> bytes;
    WriteObjectToBuffer(*a, bytes);
    EXPECT_EQ(bytes.size(), 8u + 4u); // the name's 8, a count of 0, no padding
    for (uint8_t i = 0; i < 6; ++i)
        a->GetPackage()->m_PackageData.push_back(i);
    WriteObjectToBuffer(*a, bytes);
    EXPECT_EQ(bytes.size(), 8u + 4u + 8u);
    StoredArchive s;
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, s));
    ASSERT_EQ(s.m_PackageData.size(), 6u);
    EXPECT_EQ(s.m_PackageData[5], 5);
    SubstanceArchive* b = Make<SubstanceArchive>();
    ReadObjectFromBuffer(*b, bytes);
    ASSERT_EQ(b->GetPackage()->m_PackageData.size(), 6u);

    // A material's own reference keeps the record and its bytes after the archive is gone.
    SubstancePackage* package = b->GetPackage();
    ProceduralMaterial* m = Make<ProceduralMaterial>();
    package->AddReference();
    m->GetData().package = package;
    DeleteObject(b);
    EXPECT_EQ(package->referenceCount.load(), 1);
    EXPECT_EQ(package->m_PackageData[3], 3);
}
} // namespace procedurallayout_tests

// A material's saved properties in their stored form: entries written sorted by name whatever
// their ids, the unset id as "<noninit>", the first of two equal names kept, empty and negative
// counts, the older form's "FastPropertyName" keys, absent maps left alone, and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/graphics/shaders/QuarnPropertySheet.h"
#include "engine/graphics/shaders/SerializedShaderTransfer.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace quarnpropertysheet_tests
{
using namespace shaderobject_tests;

int32_t IdOf(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

// The stored float map written by hand: a count, then (name, value) pairs.
struct FloatPair
{
    core::string first;
    float second = 0.0f;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct OldKey
{
    core::string name;
    static const char* GetTypeString() { return "FastPropertyName"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(name, "name");
    }
};
struct OldFloatPair
{
    OldKey first;
    float second = 0.0f;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// A sheet of floats only (empty texture and colour maps), written in the given key form.
template <class Pair, int Version>
struct FloatSheet
{
    SerializedStoredMap<Pair> texEnvs;
    SerializedStoredMap<Pair> floats;
    SerializedStoredMap<Pair> colors;
    static const char* GetTypeString() { return "QuarnPropertySheet"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.SetVersion(Version);
        transfer.Transfer(floats, "m_Floats");
    }
};

class QuarnPropertySheetTest : public ShaderObjectTest
{
};

TEST_F(QuarnPropertySheetTest, WritesEntriesSortedByNameAndReadsThemBack)
{
    // Ids in the opposite order of the names.
    const int32_t zeta = IdOf("_Zeta"), alpha = IdOf("_Alpha");
    ASSERT_LT(zeta, alpha);
    QuarnPropertySheet sheet;
    sheet.InsertFloat(zeta, 2.0f);
    sheet.InsertFloat(alpha, 1.0f);
    sheet.InsertFloat(-1, 3.0f);
    QuarnTexEnv env;
    env.m_Scale[0] = 4.0f;
    env.m_Offset[1] = 0.5f;
    sheet.InsertTexEnv(IdOf("_MainTex"), env);
    sheet.InsertColor(IdOf("_Color"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(sheet);
    const std::string text(bytes.begin(), bytes.end());
    const size_t a = text.find("_Alpha"), z = text.find("_Zeta"), n = text.find("<noninit>");
    ASSERT_NE(n, std::string::npos);
    EXPECT_LT(n, a); // '<' sorts before '_'
    EXPECT_LT(a, z);

    for (bool typeTree : {false, true})
    {
        QuarnPropertySheet read;
        if (typeTree)
        {
            TypeTree tree;
            BuildTree(sheet, tree);
            ASSERT_TRUE(ReadWithTree(tree, bytes, read));
        }
        else
            ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, read));
        ASSERT_EQ(read.m_Floats.size(), 3u);
        EXPECT_EQ(read.m_Floats.at(-1), 3.0f);
        EXPECT_EQ(read.m_Floats.at(alpha), 1.0f);
        EXPECT_EQ(read.m_TexEnvs.at(IdOf("_MainTex")).m_Scale[0], 4.0f);
        EXPECT_EQ(read.m_TexEnvs.at(IdOf("_MainTex")).m_Scale[1], 1.0f);
        EXPECT_EQ(read.m_TexEnvs.at(IdOf("_MainTex")).m_Offset[1], 0.5f);
        EXPECT_EQ(read.m_Colors.at(IdOf("_Color")).w, 0.4f);
    }
    // Equal sets give equal bytes whatever the order they were set in.
    QuarnPropertySheet other;
    other.InsertColor(IdOf("_Color"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
    other.InsertTexEnv(IdOf("_MainTex"), env);
    other.InsertFloat(-1, 3.0f);
    other.InsertFloat(alpha, 1.0f);
    other.InsertFloat(zeta, 2.0f);
    const dynamic_array<uint8_t> again = WriteValue<BinaryWriteTransfer>(other);
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), bytes.data(), bytes.size()), 0);
}

TEST_F(QuarnPropertySheetTest, FirstOfEqualNamesStaysAndCountsOfZeroOrLessEmpty)
{
    FloatSheet<FloatPair, 3> stored;
    FloatPair first, second;
    first.first = "_Twice";
    first.second = 1.0f;
    second.first = "_Twice";
    second.second = 2.0f;
    stored.floats.push_back(first);
    stored.floats.push_back(second);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    TypeTree tree;
    BuildTree(stored, tree);
    QuarnPropertySheet read;
    read.InsertColor(IdOf("_Kept"), Vector4f(1, 1, 1, 1));
    ASSERT_TRUE(ReadWithTree(tree, bytes, read));
    ASSERT_EQ(read.m_Floats.size(), 1u);
    EXPECT_EQ(read.m_Floats.at(IdOf("_Twice")), 1.0f);
    // Maps the stored data lacks are left as they were.
    EXPECT_EQ(read.m_Colors.size(), 1u);

    // Binary counts of 0 and -1 give empty maps.
    for (int32_t count : {0, -1})
    {
        dynamic_array<uint8_t> raw;
        for (int i = 0; i < 3; ++i)
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&count);
            raw.insert(raw.end(), p, p + 4);
        }
        QuarnPropertySheet sheet;
        sheet.InsertFloat(IdOf("_Old"), 1.0f);
        ReadValue<BinaryReadTransfer>(raw, sheet);
        EXPECT_TRUE(sheet.m_Floats.empty()) << count;
    }
}

TEST_F(QuarnPropertySheetTest, OlderFormKeysReadLikeNames)
{
    FloatSheet<OldFloatPair, 2> stored;
    OldFloatPair pair;
    pair.first.name = "_OldForm";
    pair.second = 5.0f;
    stored.floats.push_back(pair);
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    TypeTree tree;
    BuildTree(stored, tree);
    QuarnPropertySheet read;
    ASSERT_TRUE(ReadWithTree(tree, bytes, read));
    ASSERT_EQ(read.m_Floats.size(), 1u);
    EXPECT_EQ(read.m_Floats.at(IdOf("_OldForm")), 5.0f);
}

TEST_F(QuarnPropertySheetTest, CopiesAreIndependentAndMergeKeepsPresentEntries)
{
    QuarnPropertySheet source;
    source.InsertFloat(IdOf("_A"), 1.0f);
    QuarnPropertySheet copy;
    copy.InsertFloat(IdOf("_Gone"), 9.0f);
    copy.CopyFrom(source);
    copy.m_Floats[IdOf("_A")] = 2.0f;
    EXPECT_EQ(source.m_Floats.at(IdOf("_A")), 1.0f);
    EXPECT_EQ(copy.m_Floats.count(IdOf("_Gone")), 0u);
    QuarnPropertySheet merged;
    merged.InsertFloat(IdOf("_A"), 7.0f);
    merged.MergeMissing(source);
    source.InsertFloat(IdOf("_B"), 3.0f);
    merged.MergeMissing(source);
    EXPECT_EQ(merged.m_Floats.at(IdOf("_A")), 7.0f);
    EXPECT_EQ(merged.m_Floats.at(IdOf("_B")), 3.0f);
    EXPECT_FALSE(merged.InsertFloat(IdOf("_B"), 4.0f).second);
}
} // namespace quarnpropertysheet_tests

namespace quarnpropertysheet_tests
{
// A live sheet: a float, a colour, a texture with its companions (scale/offset set) and one
// without any companion.
struct LiveSheet
{
    ShaderPropertySheet sheet{kMemShader};
    LiveSheet()
    {
        sheet.SetFloat(IdOf("_Glossiness"), 0.25f, 0);
        sheet.SetVector(IdOf("_Color"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f), 0);
        const TexturePropertyNameSet main(IdOf("_MainTex"));
        sheet.AddTextureProperty(main, nullptr);
        const float scale[2] = {2.0f, 3.0f};
        const float offset[2] = {0.5f, 0.25f};
        sheet.SetTextureScaleAndOffset(main, scale, offset);
        sheet.SetTexture(IdOf("_BumpMap"), 0, kTexDim2D, 0);
    }
};

TEST_F(QuarnPropertySheetTest, AddNewShaderPropertiesSkipsCompanionsAndTakesScaleOffset)
{
    LiveSheet live;
    QuarnPropertySheet saved;
    saved.InsertFloat(IdOf("_Glossiness"), 0.75f); // present: kept
    EXPECT_TRUE(saved.AddNewShaderProperties(live.sheet));
    EXPECT_FLOAT_EQ(saved.m_Floats.at(IdOf("_Glossiness")), 0.75f);
    ASSERT_EQ(saved.m_Colors.size(), 1u) << "the texture companions are never saved as colours";
    EXPECT_FLOAT_EQ(saved.m_Colors.at(IdOf("_Color")).w, 0.4f);
    EXPECT_EQ(saved.m_Colors.count(IdOf("_MainTex_ST")), 0u);
    ASSERT_EQ(saved.m_TexEnvs.size(), 2u);
    const QuarnTexEnv& main = saved.m_TexEnvs.at(IdOf("_MainTex"));
    EXPECT_FLOAT_EQ(main.m_Scale[0], 2.0f);
    EXPECT_FLOAT_EQ(main.m_Scale[1], 3.0f);
    EXPECT_FLOAT_EQ(main.m_Offset[0], 0.5f);
    EXPECT_FLOAT_EQ(main.m_Offset[1], 0.25f);
    const QuarnTexEnv& bump = saved.m_TexEnvs.at(IdOf("_BumpMap"));
    EXPECT_FLOAT_EQ(bump.m_Scale[0], 1.0f);
    EXPECT_FLOAT_EQ(bump.m_Scale[1], 1.0f);
    EXPECT_FLOAT_EQ(bump.m_Offset[0], 0.0f);
    EXPECT_FLOAT_EQ(bump.m_Offset[1], 0.0f);
    // A second pass over the same live sheet adds nothing.
    EXPECT_FALSE(saved.AddNewShaderProperties(live.sheet));
}

TEST_F(QuarnPropertySheetTest, AssignDefinedPropertiesWritesOnlyDeclaredProperties)
{
    LiveSheet live;
    QuarnPropertySheet saved;
    saved.InsertFloat(IdOf("_Glossiness"), 0.5f);
    saved.InsertFloat(IdOf("_NoLongerDeclared"), 9.0f);
    saved.InsertColor(IdOf("_Color"), Vector4f(1.0f, 0.5f, 0.0f, 1.0f));
    QuarnTexEnv tex;
    tex.m_Scale[0] = 4.0f;
    tex.m_Offset[1] = 0.75f;
    saved.InsertTexEnv(IdOf("_MainTex"), tex);
    const int32_t before = live.sheet.GetPropertyCount();
    saved.AssignDefinedPropertiesTo(live.sheet);
    EXPECT_EQ(live.sheet.GetPropertyCount(), before) << "the live sheet never gains properties";
    EXPECT_EQ(live.sheet.FindFloat(IdOf("_NoLongerDeclared")), -1);
    EXPECT_EQ(saved.m_Floats.count(IdOf("_NoLongerDeclared")), 1u);
    EXPECT_FLOAT_EQ(*live.sheet.GetFloatAt(live.sheet.FindFloat(IdOf("_Glossiness"))), 0.5f);
    EXPECT_FLOAT_EQ(live.sheet.GetFloatAt(live.sheet.FindVector(IdOf("_Color")))[1], 0.5f);
    const float* st = live.sheet.GetFloatAt(live.sheet.FindVector(IdOf("_MainTex_ST")));
    EXPECT_FLOAT_EQ(st[0], 4.0f);
    EXPECT_FLOAT_EQ(st[1], 1.0f);
    EXPECT_FLOAT_EQ(st[2], 0.0f);
    EXPECT_FLOAT_EQ(st[3], 0.75f);
}

TEST_F(QuarnPropertySheetTest, AddNewSerializedPropertiesKeepsExistingEntries)
{
    QuarnPropertySheet mine, other;
    mine.InsertColor(IdOf("_Tint"), Vector4f(1, 1, 1, 1));
    other.InsertColor(IdOf("_Tint"), Vector4f(0, 0, 0, 0));
    other.InsertColor(IdOf("_Extra"), Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    QuarnTexEnv tex;
    tex.m_Scale[1] = 8.0f;
    other.InsertTexEnv(IdOf("_Detail"), tex);
    mine.AddNewSerializedProperties(other);
    EXPECT_FLOAT_EQ(mine.m_Colors.at(IdOf("_Tint")).x, 1.0f);
    EXPECT_FLOAT_EQ(mine.m_Colors.at(IdOf("_Extra")).x, 0.5f);
    EXPECT_FLOAT_EQ(mine.m_TexEnvs.at(IdOf("_Detail")).m_Scale[1], 8.0f);
}

TEST_F(QuarnPropertySheetTest, SortedListsOrderByNameWhateverTheIds)
{
    // _B and _BB registered before _A: ids ascend B, BB, A; names sort A, B, BB.
    const int32_t b = IdOf("_SortCaseB"), bb = IdOf("_SortCaseBB"), a = IdOf("_SortCaseA");
    ASSERT_LT(b, a);
    QuarnPropertySheet saved;
    saved.InsertFloat(bb, 3.0f);
    saved.InsertFloat(b, 2.0f);
    saved.InsertFloat(a, 1.0f);
    QuarnPropertySheet::SortedFloats floats;
    saved.GetSortedFloats(floats);
    ASSERT_EQ(floats.size(), 3u);
    EXPECT_EQ(floats[0].first, a);
    EXPECT_EQ(floats[1].first, b) << "a name that is a prefix of another comes first";
    EXPECT_EQ(floats[2].first, bb);
    EXPECT_FLOAT_EQ(floats[2].second, 3.0f);
    saved.InsertColor(b, Vector4f(0, 0, 0, 1));
    saved.InsertColor(a, Vector4f(1, 0, 0, 1));
    QuarnPropertySheet::SortedColors colors;
    saved.GetSortedColors(colors);
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0].first, a);
    EXPECT_FLOAT_EQ(colors[0].second.x, 1.0f);
    saved.InsertTexEnv(b, QuarnTexEnv());
    saved.InsertTexEnv(a, QuarnTexEnv());
    QuarnPropertySheet::SortedTexEnvs texEnvs;
    saved.GetSortedTexEnvs(texEnvs);
    ASSERT_EQ(texEnvs.size(), 2u);
    EXPECT_EQ(texEnvs[0].first, a);
    EXPECT_EQ(texEnvs[1].first, b);
}
} // namespace quarnpropertysheet_tests

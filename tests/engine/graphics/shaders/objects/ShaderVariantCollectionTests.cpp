// Shader variant collections on the object model: the variant set's argument checks and its
// warmed-up flag, the stored form through the binary writer and readers (native, byte-swapped,
// type tree), duplicate shaders in stored data, the reference remap keeping the map ordered,
// and warming up on the null device (nothing drawn, nothing printed).
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/graphics/device/testing/GfxDeviceNull.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/PPtrRemapTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tests/engine/object/serialize/TransferTestSupport.h"

namespace shadervariantcollection_tests
{
using namespace shaderobject_tests;

ShaderKeywordSet Keywords(const char* text)
{
    ShaderKeywordSet set;
    ShaderKeywordSet::FromString(text, set);
    return set;
}

class ShaderVariantCollectionTest : public ShaderObjectTest
{
protected:
    ShaderVariantCollection* MakeCollection()
    {
        Object* produced =
            Object::Produce(&TypeStorage::ShaderVariantCollection, 0, kMemBaseObject, kCreateObjectDefault);
        made.push_back(produced);
        return static_cast<ShaderVariantCollection*>(produced);
    }
    Shader* MakeBuilt(const char* name)
    {
        Shader* shader = MakeShader(name, [name](SerializedShader& form) { FillSimpleForm(form, name, MakePass("P")); });
        shader->PostLoad(0);
        return shader;
    }
};

TEST_F(ShaderVariantCollectionTest, VariantOperationsCheckArgumentsAndTrackTheWarmedUpFlag)
{
    ShaderVariantCollection* collection = MakeCollection();
    Shader* shader = MakeBuilt("Test/Variants");
    const ShaderKeywordSet ab = Keywords("SVC_A SVC_B");
    EXPECT_FALSE(collection->AddVariant(nullptr, 0, ab));
    EXPECT_FALSE(collection->AddVariant(shader, 14, ab));
    EXPECT_FALSE(collection->AddVariant(shader, -1, ab));
    EXPECT_EQ(collection->GetShaderCount(), 0);

    EXPECT_TRUE(collection->AddVariant(shader, 4, ab));
    EXPECT_FALSE(collection->IsWarmedUp());
    collection->WarmUp(); // no device: the flag is set all the same
    EXPECT_TRUE(collection->IsWarmedUp());
    // A variant already there changes nothing, the flag included.
    EXPECT_FALSE(collection->AddVariant(shader, 4, Keywords("SVC_B  SVC_A")));
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_TRUE(collection->AddVariant(shader, 13, ShaderKeywordSet()));
    EXPECT_TRUE(collection->AddVariant(shader, 4, Keywords("SVC_A")));
    EXPECT_FALSE(collection->IsWarmedUp());
    EXPECT_EQ(collection->GetVariantCount(), 3);
    // Sorted by pass type, then keyword set.
    const dynamic_array<VariantInfo>& variants = collection->GetShaders().begin()->second.variants;
    EXPECT_EQ(variants[0].passType, 4);
    EXPECT_EQ(variants[0].keywords, Keywords("SVC_A"));
    EXPECT_EQ(variants[1].keywords, ab);
    EXPECT_EQ(variants[2].passType, 13);

    EXPECT_TRUE(collection->ContainsVariant(shader, 4, ab));
    EXPECT_FALSE(collection->ContainsVariant(shader, 5, ab));
    EXPECT_FALSE(collection->ContainsVariant(nullptr, 4, ab));
    EXPECT_FALSE(collection->ContainsVariant(shader, 14, ab));

    collection->WarmUp();
    EXPECT_FALSE(collection->RemoveVariant(shader, 5, ab));
    EXPECT_TRUE(collection->IsWarmedUp());
    for (const ShaderKeywordSet& set : {ab, Keywords("SVC_A")})
        EXPECT_TRUE(collection->RemoveVariant(shader, 4, set));
    EXPECT_TRUE(collection->RemoveVariant(shader, 13, ShaderKeywordSet()));
    EXPECT_FALSE(collection->IsWarmedUp());
    // The emptied shader keeps its entry.
    EXPECT_EQ(collection->GetShaderCount(), 1);
    EXPECT_EQ(collection->GetVariantCount(), 0);

    collection->WarmUp();
    collection->Clear();
    EXPECT_FALSE(collection->IsWarmedUp());
    EXPECT_EQ(collection->GetShaderCount(), 0);
}

TEST_F(ShaderVariantCollectionTest, StoredFormRoundTripsThroughEveryReader)
{
    ShaderVariantCollection* collection = MakeCollection();
    collection->SetName("Warm Set");
    Shader* first = MakeBuilt("Test/First");
    Shader* second = MakeBuilt("Test/Second");
    ASSERT_TRUE(collection->AddVariant(first, 0, Keywords("SVC_ZED SVC_ALPHA")));
    ASSERT_TRUE(collection->AddVariant(first, 2, ShaderKeywordSet()));
    ASSERT_TRUE(collection->AddVariant(second, 1, Keywords("SVC_ALPHA")));
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(*collection);
    // The keyword string lists the names in byte order with single spaces.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("SVC_ALPHA SVC_ZED"), std::string::npos);

    TypeTree tree;
    BuildTree(*collection, tree);
    EXPECT_STREQ(tree.Root().FindChild("m_Shaders").Type(), "map");
    EXPECT_STREQ(tree.Root().FindChild("m_Shaders.Array.data.second.variants").Type(), "set");
    EXPECT_STREQ(tree.Root().FindChild("m_Shaders.Array.data.second.variants.Array.data.keywords").Type(), "string");

    dynamic_array<uint8_t> swapped = bytes;
    ASSERT_TRUE(SwapBytesWithTree(tree, swapped));
    for (int reader = 0; reader < 3; ++reader)
    {
        ShaderVariantCollection* read = MakeCollection();
        read->WarmUp();
        if (reader == 0)
            ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, *read));
        else if (reader == 1)
            ASSERT_TRUE(ReadValue<SwappedBinaryReadTransfer>(swapped, *read));
        else
            ASSERT_TRUE(ReadWithTree(tree, bytes, *read));
        SCOPED_TRACE(reader);
        EXPECT_STREQ(read->GetName(), "Warm Set");
        EXPECT_EQ(read->GetShaderCount(), 2);
        EXPECT_EQ(read->GetVariantCount(), 3);
        EXPECT_TRUE(read->ContainsVariant(first, 0, Keywords("SVC_ALPHA SVC_ZED")));
        EXPECT_TRUE(read->ContainsVariant(first, 2, ShaderKeywordSet()));
        EXPECT_TRUE(read->ContainsVariant(second, 1, Keywords("SVC_ALPHA")));
        EXPECT_FALSE(read->ContainsVariant(second, 0, Keywords("SVC_ALPHA")));
        // Writing what was read gives the same bytes.
        const dynamic_array<uint8_t> again = WriteValue<BinaryWriteTransfer>(*read);
        EXPECT_TRUE(again.size() == bytes.size() && std::equal(again.begin(), again.end(), bytes.begin()));
    }
}

// The stored map written by hand: the same shader twice (the first entry stays) and a count that
// the data cannot hold (refused by the reader).
struct StoredVariant
{
    core::string keywords;
    int32_t passType = 0;
    static const char* GetTypeString() { return "VariantInfo"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(keywords, "keywords");
        transfer.Transfer(passType, "passType");
    }
};
struct StoredInfo
{
    dynamic_array<StoredVariant> variants;
    static const char* GetTypeString() { return "ShaderInfo"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(variants, "variants");
    }
};
struct StoredPair
{
    int32_t shader = 0;
    StoredInfo second;
    static const char* GetTypeString() { return "pair"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.TransferPPtr(shader);
        transfer.Transfer(second, "second");
    }
};
struct StoredCollection
{
    core::string name;
    dynamic_array<StoredPair> shaders;
    static const char* GetTypeString() { return "ShaderVariantCollection"; }
    template <class T>
    void Transfer(T& transfer)
    {
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(shaders, "m_Shaders");
    }
};

TEST_F(ShaderVariantCollectionTest, ReaderKeepsTheFirstOfTwoEntriesAndRefusesShortData)
{
    Shader* shader = MakeBuilt("Test/Twice");
    StoredCollection stored;
    stored.name = "Hand Made";
    for (const char* keywords : {"SVC_FIRST", "SVC_SECOND"})
    {
        StoredPair pair;
        pair.shader = shader->GetInstanceID();
        StoredVariant variant;
        variant.keywords = keywords;
        variant.passType = 3;
        pair.second.variants.push_back(variant);
        stored.shaders.push_back(pair);
    }
    dynamic_array<uint8_t> bytes = WriteValue<BinaryWriteTransfer>(stored);
    ShaderVariantCollection* read = MakeCollection();
    ASSERT_TRUE(ReadValue<BinaryReadTransfer>(bytes, *read));
    EXPECT_EQ(read->GetShaderCount(), 1);
    EXPECT_TRUE(read->ContainsVariant(shader, 3, Keywords("SVC_FIRST")));
    EXPECT_FALSE(read->ContainsVariant(shader, 3, Keywords("SVC_SECOND")));

    // A variant count far beyond the remaining bytes: the reader stops without allocating it.
    StoredCollection huge;
    huge.name = "x";
    huge.shaders.resize(1);
    huge.shaders[0].shader = shader->GetInstanceID();
    dynamic_array<uint8_t> shortData = WriteValue<BinaryWriteTransfer>(huge);
    const int32_t count = 0x10000000;
    std::memcpy(shortData.data() + shortData.size() - 4, &count, 4);
    ShaderVariantCollection* refused = MakeCollection();
    EXPECT_FALSE(ReadValue<BinaryReadTransfer>(shortData, *refused));
    EXPECT_LE(refused->GetVariantCount(), 0);
}

// Swaps two instance ids, so the remapped keys come out in the other order.
struct SwapIDs : GenerateIDFunctor
{
    int32_t a = 0, b = 0;
    int32_t GenerateInstanceID(int32_t id, uint32_t) override { return id == a ? b : id == b ? a : id; }
};

TEST_F(ShaderVariantCollectionTest, RemapRebuildsTheMapInKeyOrder)
{
    Shader* low = MakeBuilt("Test/Low");
    Shader* high = MakeBuilt("Test/High");
    if (high->GetInstanceID() < low->GetInstanceID())
        std::swap(low, high);
    ShaderVariantCollection* collection = MakeCollection();
    collection->AddVariant(low, 1, ShaderKeywordSet());
    collection->AddVariant(high, 2, ShaderKeywordSet());
    collection->AddVariant(high, 3, ShaderKeywordSet());
    SwapIDs swap;
    swap.a = low->GetInstanceID();
    swap.b = high->GetInstanceID();
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&swap);
    collection->Transfer(remap);
    // The variants of the old high shader now belong to the low one; lookups find them.
    EXPECT_TRUE(collection->ContainsVariant(low, 2, ShaderKeywordSet()));
    EXPECT_TRUE(collection->ContainsVariant(low, 3, ShaderKeywordSet()));
    EXPECT_TRUE(collection->ContainsVariant(high, 1, ShaderKeywordSet()));
    EXPECT_FALSE(collection->ContainsVariant(low, 1, ShaderKeywordSet()));
    EXPECT_EQ(collection->GetShaders().begin()->first, low->GetInstanceID());
}

TEST_F(ShaderVariantCollectionTest, NullDeviceDrawsAndPrintsNothing)
{
    GfxDeviceNull* device = QUARN_NEW(GfxDeviceNull, kMemGfxDevice)();
    device->SetRenderer(kGfxRendererNone);
    SetRealGfxDevice(device);
    Shader* shader = MakeBuilt("Test/NullDevice");
    ShaderVariantCollection* collection = MakeCollection();
    collection->AddVariant(shader, 0, ShaderKeywordSet());
    collection->WarmUp();
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_FALSE(device->GetState().insideFrame) << "the frame the warm-up began is ended";
    EXPECT_EQ(device->GetDynamicVBOIfCreated(), nullptr);
    console.Clear();
    WarmupAllShaders();
    EXPECT_EQ(console.Text(), "");
    SetRealGfxDevice(nullptr);
    QUARN_DELETE(device, kMemGfxDevice);
}
} // namespace shadervariantcollection_tests

// On a device that gives dummy geometry (the recording device standing in for OpenGL ES): a
// collection skips subshaders above the global maximum LOD, WarmupAllShaders does not (and
// prints its line).
#include <cstdio>
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/ShaderRuntime.h"

namespace shadervariantcollection_tests
{
int CombinationsOf(const std::string& text)
{
    const size_t at = text.find("Shader warmup: ");
    if (at == std::string::npos)
        return -1;
    const std::string line = text.substr(at);
    int shaders = -1, combinations = -1;
    float seconds = 0.0f;
    if (std::sscanf(line.c_str(), "Shader warmup: %d shaders %d combinations %fs", &shaders, &combinations, &seconds) != 3)
        return -1;
    return combinations;
}

class DrawingCollectionTest : public ShaderVariantCollectionTest
{
protected:
    void SetUp() override
    {
        ShaderVariantCollectionTest::SetUp();
        device = QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(kGfxRendererGLES3);
        SetRealGfxDevice(device);
        GlobalShaderState::Create();
    }
    // After every object the test made is gone (their programs live on the device).
    void BeforeDeviceRelease() override
    {
        GlobalShaderState::Destroy();
        SetRealGfxDevice(nullptr);
        QUARN_DELETE(device, kMemGfxDevice);
    }
    RecordingGfxDevice* device = nullptr;
};

TEST_F(DrawingCollectionTest, LodFilterAndCombinationCountsOnADrawingDevice)
{
    Shader* shader = MakeShader("Test/Lods", [](SerializedShader& form) {
        form.m_Name = "Test/Lods";
        SerializedSubShader low, high;
        low.m_LOD = 100;
        low.m_Passes.push_back(MakePass("LOW"));
        high.m_LOD = 500;
        high.m_Passes.push_back(MakePass("HIGH"));
        form.m_SubShaders.push_back(high);
        form.m_SubShaders.push_back(low);
    });
    shader->PostLoad(0);
    ASSERT_NE(shader->GetRuntimeShader(), nullptr);
    ASSERT_EQ(shader->GetRuntimeShader()->GetSubShaderCount(), 2);
    Shader::SetGlobalMaximumLOD(300);
    ShaderVariantCollection* collection = MakeCollection();
    collection->AddVariant(shader, 0, ShaderKeywordSet());
    const uint32_t before = device->GetFrameStats().appliedPasses;
    collection->WarmUp();
    EXPECT_EQ(device->GetFrameStats().appliedPasses - before, 1u) << "only the subshader within the LOD";
    EXPECT_FALSE(device->GetState().insideFrame);

    console.Clear();
    const uint32_t allBefore = device->GetFrameStats().appliedPasses;
    WarmupAllShaders();
    const int combinations = CombinationsOf(console.Text());
    ASSERT_GE(combinations, 0) << console.Text();
    EXPECT_GE(device->GetFrameStats().appliedPasses - allBefore, 2u) << "both subshaders, whatever the LOD";
}
} // namespace shadervariantcollection_tests

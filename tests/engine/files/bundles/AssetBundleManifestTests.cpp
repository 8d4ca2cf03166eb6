#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/files/bundles/AssetBundleManifest.h"
#include "tests/engine/files/bundles/BundleTestSupport.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"

namespace
{
struct ManifestValue
{
    AssetBundleManifest* manifest;
    static const char* GetTypeString() { return "AssetBundleManifest"; }
    template <class T>
    void Transfer(T& transfer)
    {
        manifest->Transfer(transfer);
    }
};

class AssetBundleManifestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bundletest::EnsureStarted();
        m_Manifest = static_cast<AssetBundleManifest*>(
            Object::Produce(&TypeStorage::AssetBundleManifest, 0, kMemBaseObject, kCreateObjectDefault));
    }
    void TearDown() override { DestroyObjectFromInstanceID(m_Manifest->GetInstanceID()); }
    void AddBundle(int32_t index, const char* name, std::vector<int32_t> deps, uint8_t hashByte = 0)
    {
        m_Manifest->m_AssetBundleNames.push_back(std::make_pair(index, InternedString(name, kMemString)));
        AssetBundleInfo info;
        info.AssetBundleHash.hashData.bytes[0] = hashByte;
        for (int32_t d : deps)
            info.AssetBundleDependencies.push_back(d);
        m_Manifest->m_AssetBundleInfos.push_back(std::make_pair(index, info));
    }
    static std::vector<std::string> Strings(const dynamic_array<core::string>& list)
    {
        std::vector<std::string> out;
        for (const core::string& s : list)
            out.push_back(s.c_str());
        return out;
    }
    AssetBundleManifest* m_Manifest = nullptr;
};

TEST_F(AssetBundleManifestTest, HashByNormalisedNameAndWarningForUnknownNames)
{
    AddBundle(0, "ui/icons", {}, 7);
    EXPECT_EQ(m_Manifest->GetHideFlags(), 61u);
    EXPECT_EQ(m_Manifest->GetAssetBundleHash("UI\\Icons").hashData.bytes[0], 7);
    EXPECT_EQ(m_Manifest->GetAssetBundleIndex("ui/icons"), 0);
    std::string log = bundletest::CaptureLogOf([&] {
        Hash128 h = m_Manifest->GetAssetBundleHash("Missing\\One");
        EXPECT_FALSE(h.IsValid());
    });
    EXPECT_NE(log.find("AssetBundle with name \"Missing\\One\" doesn't exist in the AssetBundleManifest."),
              std::string::npos)
        << log;
    dynamic_array<core::string> list;
    log = bundletest::CaptureLogOf([&] {
        m_Manifest->GetDirectDependencies("missing", list);
        m_Manifest->GetAllDependencies("missing", list);
    });
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(log, "");
}

TEST_F(AssetBundleManifestTest, DependenciesSortedByNameAndCyclesEnd)
{
    AddBundle(0, "a", {1});
    AddBundle(1, "b", {2});
    AddBundle(2, "c", {0});
    AddBundle(3, "z", {2, 0, 1});
    dynamic_array<core::string> list;
    m_Manifest->GetAllDependencies("a", list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"b", "c"}));
    m_Manifest->GetDirectDependencies("a", list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"b"}));
    m_Manifest->GetDirectDependencies("z", list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b", "c"}));
    m_Manifest->GetAllDependencies("z", list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b", "c"}));
    list.clear();
    m_Manifest->GetAllAssetBundles(list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b", "c", "z"}));
}

TEST_F(AssetBundleManifestTest, LongDependencyChainNeedsNoDeepRecursion)
{
    const int32_t n = 200000;
    for (int32_t i = 0; i < n; ++i)
        AddBundle(i, ("b" + std::to_string(i)).c_str(), {i + 1 < n ? i + 1 : 0});
    dynamic_array<core::string> list;
    m_Manifest->GetAllDependencies("b0", list);
    EXPECT_EQ(list.size(), size_t(n - 1));
}

TEST_F(AssetBundleManifestTest, VariantsAndMissingRecordsGiveDefaults)
{
    AddBundle(0, "base", {5});
    m_Manifest->m_AssetBundlesWithVariant.push_back(0);
    m_Manifest->m_AssetBundlesWithVariant.push_back(4);
    dynamic_array<core::string> list;
    m_Manifest->GetAllAssetBundlesWithVariant(list);
    // Index 4 has no name: an empty one is made for it, which sorts first.
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"", "base"}));
    m_Manifest->GetDirectDependencies("base", list);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{""}));

    AssetBundleManifest* empty = static_cast<AssetBundleManifest*>(
        Object::Produce(&TypeStorage::AssetBundleManifest, 0, kMemBaseObject, kCreateObjectDefault));
    list.clear();
    empty->GetAllAssetBundles(list);
    empty->GetAllAssetBundlesWithVariant(list);
    EXPECT_TRUE(list.empty());
    DestroyObjectFromInstanceID(empty->GetInstanceID());
}

TEST_F(AssetBundleManifestTest, ReadTablesAreSortedByIndexSoLookupsStayRight)
{
    // Stored out of order, as a damaged or hostile download may have it.
    AddBundle(2, "two", {0}, 2);
    AddBundle(0, "zero", {}, 10);
    AddBundle(1, "one", {2}, 1);
    m_Manifest->m_AssetBundlesWithVariant.push_back(2);
    m_Manifest->m_AssetBundlesWithVariant.push_back(1);
    ManifestValue in{m_Manifest};
    for (int form = 0; form < 2; ++form)
    {
        dynamic_array<uint8_t> data = WriteValue<BinaryWriteTransfer>(in);
        AssetBundleManifest* read = static_cast<AssetBundleManifest*>(
            Object::Produce(&TypeStorage::AssetBundleManifest, 0, kMemBaseObject, kCreateObjectDefault));
        ManifestValue out{read};
        if (form == 0)
            ASSERT_TRUE(ReadValue<BinaryReadTransfer>(data, out));
        else
        {
            TypeTree tree;
            BuildTree(in, tree);
            ASSERT_TRUE(ReadWithTree(tree, data, out));
        }
        ASSERT_EQ(read->m_AssetBundleInfos.size(), 3u);
        EXPECT_EQ(read->m_AssetBundleInfos[0].first, 0);
        EXPECT_EQ(read->m_AssetBundleNames[2].first, 2);
        EXPECT_EQ(read->GetAssetBundleHash("zero").hashData.bytes[0], 10);
        EXPECT_EQ(read->GetAssetBundleHash("two").hashData.bytes[0], 2);
        dynamic_array<core::string> list;
        read->GetAllDependencies("one", list);
        EXPECT_EQ(Strings(list), (std::vector<std::string>{"two", "zero"}));
        // No record was added by the lookups.
        EXPECT_EQ(read->m_AssetBundleInfos.size(), 3u);
        DestroyObjectFromInstanceID(read->GetInstanceID());
    }
}
} // namespace

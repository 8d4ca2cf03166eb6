#include <gtest/gtest.h>
#include <unordered_map>
#include "framework/assets/AssetID.h"
#include "platform/managed/Format.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/bundles/BundleTestSupport.h"

namespace assetidtests
{
using VelmoraRuntime::AssetID;

managed::Ref<managed::String> S(const char* text)
{
    return managed::String::NewUTF8(text);
}
std::string U(const managed::Ref<managed::String>& s)
{
    return s ? managed::Utf8Of(managed::ViewOf(s.Get())) : std::string("<null>");
}

TEST(AssetIDTest, ParseSplitsAtTheFirstColon)
{
    bundletest::Start();
    struct Case
    {
        const char* text;
        const char* bundle;
        const char* asset;
    };
    const Case cases[] = {{"ui:button", "ui", "button"}, {"ui:", "ui", ""}, {":x", "", "x"}, {"a:b:c", "a", "b:c"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        AssetID id = AssetID::Parse(S(c.text).Get());
        EXPECT_EQ(c.bundle, U(id.BundleName));
        EXPECT_EQ(c.asset, U(id.AssetName));
        EXPECT_EQ("", U(id.m_Extra));
        EXPECT_EQ(c.text, U(id.ToString()));
    }
    AssetID none = AssetID::Parse(S("").Get());
    EXPECT_FALSE(none.BundleName);
    EXPECT_FALSE(none.AssetName);
    EXPECT_FALSE(none.m_Extra);
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(AssetID::Parse(nullptr).BundleName);
    EXPECT_EQ("FormatException", webscriptingtest::RaisedClass([] { AssetID::Parse(S("no colon").Get()); }));
}

TEST(AssetIDTest, EqualityAndHashIgnoreTheThirdText)
{
    bundletest::Start();
    AssetID a(S("ui").Get(), S("button").Get());
    AssetID b = AssetID::Parse(S("ui:button").Get());
    b.m_Extra = S("other");
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(a.GetHashCode(), b.GetHashCode());
    int32_t expected = int32_t((uint32_t(S("ui")->GetHashCode()) * 397u) ^ uint32_t(S("button")->GetHashCode()));
    EXPECT_EQ(expected, a.GetHashCode());
    EXPECT_FALSE(a.Equals(AssetID(S("UI").Get(), S("button").Get())));
    EXPECT_TRUE(AssetID::Empty().IsEmpty());
    EXPECT_TRUE(AssetID(S("ui").Get(), S("").Get()).IsEmpty());
    EXPECT_FALSE(a.IsEmpty());
    EXPECT_EQ("", U(a.get_Extra()));
    EXPECT_EQ("NullReferenceException", webscriptingtest::RaisedClass([] { AssetID().GetHashCode(); }));

    const VelmoraRuntime::AssetIDComparer& comparer = VelmoraRuntime::AssetIDComparer::Default();
    EXPECT_EQ(&comparer, &VelmoraRuntime::AssetIDComparer::Default());
    std::unordered_map<AssetID, int, VelmoraRuntime::AssetIDComparer, VelmoraRuntime::AssetIDComparer> map;
    map[a] = 1;
    EXPECT_EQ(1, map[b]);
    EXPECT_EQ(1u, map.size());
}
} // namespace assetidtests

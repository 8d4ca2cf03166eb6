#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <string>
#include "framework/BoundsParser.h"
#include "framework/ColorUtil.h"
#include "framework/InspectorAttributes.h"
#include "framework/RectHelper.h"
#include "framework/TextNumbers.h"
#include "platform/managed/Runtime.h"

namespace utility_tests
{
// "System.FormatException: ..." of what f raises, or "".
template <typename F> std::string Raised(F&& f)
{
    try
    {
        f();
    }
    catch (const managed::ManagedExceptionThrow& e)
    {
        managed::Ref<managed::String> m = managed::GetExceptionMessage(e.exception.Get());
        std::string out(size_t(m->GetLength()) * 3, '\0');
        out.resize(size_t(managed::ConvertUTF16toUTF8(m->GetChars(), size_t(m->GetLength()), out.data())));
        return out;
    }
    return "";
}

// A rect transform at (10, 20, 0), 100 x 50, pivot (0, 0), unrotated and unscaled.
void FixedCorners(managed::Object*, Vector3f corners[4])
{
    corners[0] = Vector3f(10, 20, 0);
    corners[1] = Vector3f(10, 70, 0);
    corners[2] = Vector3f(110, 70, 0);
    corners[3] = Vector3f(110, 20, 0);
}

int g_Added = 0;
managed::Ref<managed::Object> g_Attached;
managed::Ref<managed::Object> GetAttached(managed::Object*, managed::TypeObject*)
{
    return g_Attached;
}
managed::Ref<managed::Object> AddOne(managed::Object* component, managed::TypeObject*)
{
    ++g_Added;
    g_Attached = component; // any object stands for the new component
    return g_Attached;
}

class UtilityTest : public ::testing::Test
{
protected:
    void SetUp() override { managed::Initialize("TestDomain"); }
    void TearDown() override
    {
        VelmoraRuntime::RectHelper::SetHooks({});
        VelmoraRuntime::ComponentUtil::SetHooks({});
        g_Attached = nullptr;
        g_Added = 0;
    }
};
} // namespace utility_tests

using utility_tests::Raised;
using utility_tests::UtilityTest;
using VelmoraRuntime::BoundsParser;
using VelmoraRuntime::ColorUtil;
using VelmoraRuntime::ComponentUtil;
using VelmoraRuntime::EndianUtil;
using VelmoraRuntime::RectHelper;
using VelmoraRuntime::ValueParser;

TEST_F(UtilityTest, ColourHelpers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const ColorRGBAf s = ColorUtil::Sanitize(ColorRGBAf(nan, -inf, inf, 1.5f));
    EXPECT_EQ(0.0f, s.r);
    EXPECT_EQ(0.0f, s.g);
    EXPECT_EQ(1.0f, s.b);
    EXPECT_EQ(1.0f, s.a);
    const ColorRGBAf mid = ColorUtil::Sanitize(ColorRGBAf(0.25f, -0.5f, 0.0f, 1.0f));
    EXPECT_EQ(0.25f, mid.r);
    EXPECT_EQ(0.0f, mid.g);

    EXPECT_NEAR(1.0f, ColorUtil::Grayscale(ColorRGBAf(1, 1, 1, 0)), 1e-6f);
    EXPECT_FLOAT_EQ(0.59f, ColorUtil::Grayscale(ColorRGBAf(0, 1, 0, 1)));

    const ColorRGBAf w = ColorUtil::WithAlpha(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f), 0.9f);
    EXPECT_EQ(0.1f, w.r);
    EXPECT_EQ(0.3f, w.b);
    EXPECT_EQ(0.9f, w.a);

    const ColorRGBAf from(0, 0, 0, 0.25f), to(1, 0.5f, 1, 1);
    const ColorRGBAf half = ColorUtil::LerpRgb(from, to, 0.5f);
    EXPECT_EQ(0.5f, half.r);
    EXPECT_EQ(0.25f, half.g);
    EXPECT_EQ(0.25f, half.a); // from's alpha
    EXPECT_EQ(1.0f, ColorUtil::LerpRgb(from, to, 7.0f).r);
    EXPECT_EQ(0.0f, ColorUtil::LerpRgb(from, to, -1.0f).b);

    ColorRGBAf colors[3] = {ColorRGBAf(1, 0, 0, 1), ColorRGBAf(0, 1, 0, 0), ColorRGBAf(0, 0, 1, 0.5f)};
    EXPECT_EQ(colors, ColorUtil::SetAlpha(colors, 3, 0.2f));
    for (const ColorRGBAf& c : colors)
        EXPECT_EQ(0.2f, c.a);
    EXPECT_EQ(1.0f, colors[2].b);
}

TEST_F(UtilityTest, ByteOrder)
{
    EXPECT_EQ(0x3412u, EndianUtil::Reverse16(0x1234));
    EXPECT_EQ(0x78563412u, EndianUtil::Reverse32(0x12345678u));
    EXPECT_EQ(0x00FF00FEu, EndianUtil::Reverse32(0xFE00FF00u));
    EXPECT_EQ(0xEFCDAB8967452301ull, EndianUtil::Reverse64(0x0123456789ABCDEFull));
    EXPECT_EQ(0x0123456789ABCDEFull, EndianUtil::Reverse64(EndianUtil::Reverse64(0x0123456789ABCDEFull)));
}

TEST_F(UtilityTest, ComponentLookupAddsAtMostOnce)
{
    managed::Ref<managed::String> component = managed::String::NewUTF8("component");
    // No hooks: nothing found, nothing added.
    EXPECT_FALSE(ComponentUtil::HasComponent(component.Get(), nullptr));
    EXPECT_FALSE(ComponentUtil::GetOrAddComponent(component.Get(), nullptr));

    ComponentUtil::Hooks hooks;
    hooks.getComponent = utility_tests::GetAttached;
    hooks.addComponent = utility_tests::AddOne;
    ComponentUtil::SetHooks(hooks);
    EXPECT_FALSE(ComponentUtil::HasComponent(component.Get(), nullptr));
    managed::Ref<managed::Object> first = ComponentUtil::GetOrAddComponent(component.Get(), nullptr);
    managed::Ref<managed::Object> second = ComponentUtil::GetOrAddComponent(component.Get(), nullptr);
    EXPECT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    EXPECT_EQ(1, utility_tests::g_Added);
    EXPECT_TRUE(ComponentUtil::HasComponent(component.Get(), nullptr));
    EXPECT_NE(std::string::npos, Raised([] { ComponentUtil::HasComponent(nullptr, nullptr); }).find("NullReference"));
}

TEST_F(UtilityTest, BoundsText)
{
    AABB box;
    ASSERT_TRUE(BoundsParser::TryParse(u"Center: (1.5, -2, 3), Size: (4, 5.25, +6)", box));
    EXPECT_EQ(Vector3f(1.5f, -2, 3), box.center);
    EXPECT_EQ(Vector3f(2, 2.625f, 3), box.extent); // half the size
    const char16_t* bad[] = {
        u"Center: (1, 2, 3), Size: (4, 5)",       // five numbers
        u"Center: (1, 2, 3), Size: (4, 5, 6, 7)", // seven
        u"1 2 3 4 5 6.7.8",                       // numbers not apart
        u"1 2 3 4 5 --6",                         // stray sign
        u"",
    };
    for (const char16_t* text : bad)
    {
        box = AABB(Vector3f(9, 9, 9), Vector3f(9, 9, 9));
        EXPECT_FALSE(BoundsParser::TryParse(text, box));
        EXPECT_EQ(Vector3f(0, 0, 0), box.center);
        EXPECT_EQ(Vector3f(0, 0, 0), box.extent);
    }
    EXPECT_EQ("System.FormatException: Invalid bounds text: 'nope'.", Raised([] { BoundsParser::Parse(u"nope"); }));
    EXPECT_EQ(Vector3f(1, 2, 3), BoundsParser::Parse(u"1,2,3,4,4,4").center);
}

TEST_F(UtilityTest, RectWorldCentreAndText)
{
    // No rect transform service: the corners are all zero.
    EXPECT_EQ(Vector3f(0, 0, 0), RectHelper::GetWorldCenter(nullptr));
    RectHelper::Hooks hooks;
    hooks.getWorldCorners = utility_tests::FixedCorners;
    RectHelper::SetHooks(hooks);
    EXPECT_EQ(Vector3f(60, 45, 0), RectHelper::GetWorldCenter(nullptr));
    EXPECT_EQ(60.0f, RectHelper::GetWorldCenterX(nullptr));
    EXPECT_EQ(45.0f, RectHelper::GetWorldCenterY(nullptr));
    EXPECT_EQ(0.0f, RectHelper::GetWorldCenterZ(nullptr));

    Rectf r;
    ASSERT_TRUE(RectHelper::TryParseRect(u"(x:1.00, y:-2.50, width:300.00, height:4.00)", r));
    EXPECT_EQ(1.0f, r.x);
    EXPECT_EQ(-2.5f, r.y);
    EXPECT_EQ(300.0f, r.width);
    EXPECT_EQ(4.0f, r.height);
    r = Rectf(1, 1, 1, 1);
    EXPECT_FALSE(RectHelper::TryParseRect(u"(x:1.00, y:2.00, width:3.00)", r));
    EXPECT_EQ(0.0f, r.x);
    EXPECT_EQ(0.0f, r.width);
    EXPECT_EQ("System.FormatException: Invalid rect text: 'a ☃'.", Raised([] { RectHelper::ParseRect(u"a ☃"); }));
    EXPECT_EQ(3.0f, RectHelper::ParseRect(u"0 1 3 4").width);
}

TEST_F(UtilityTest, ParseFour)
{
    const Vector4f v = ValueParser::ParseFour(u"(1, -2.5, 3e2, 4)");
    EXPECT_EQ(1.0f, v.x);
    EXPECT_EQ(-2.5f, v.y);
    EXPECT_EQ(300.0f, v.z);
    EXPECT_EQ(4.0f, v.w);
    EXPECT_EQ(8.0f, ValueParser::ParseFour(u"[5,6,7,8,9]").w); // parts past four are ignored
    EXPECT_NE(std::string::npos, Raised([] { ValueParser::ParseFour(u"(1, 2, 3)"); }).find("IndexOutOfRangeException"));
    EXPECT_NE(std::string::npos, Raised([] { ValueParser::ParseFour(u"(1, x, 3, 4)"); }).find("FormatException"));
    // The number error comes first when both apply, as the parts are read in order.
    EXPECT_NE(std::string::npos, Raised([] { ValueParser::ParseFour(u"(x)"); }).find("FormatException"));
    EXPECT_NE(std::string::npos, Raised([] { ValueParser::ParseFour(u"("); }).find("ArgumentOutOfRangeException"));
}

TEST_F(UtilityTest, InspectorAttributesHoldTheirData)
{
    auto item = managed::New<VelmoraRuntime::EnumItemAttribute>(managed::String::NewUTF8("Half Res").Get(), 1);
    EXPECT_EQ(1, item->get_value());
    EXPECT_EQ(8, item->get_label()->GetLength());
    auto plain = managed::New<VelmoraRuntime::EnumLabelAttribute>();
    EXPECT_EQ(nullptr, plain->get_label());
    EXPECT_TRUE(plain->get_order().empty());
    auto ordered = managed::New<VelmoraRuntime::EnumLabelAttribute>(managed::String::NewUTF8("Top Left").Get(),
                                                                    std::vector<int32_t>{2, 0, 1});
    EXPECT_EQ((std::vector<int32_t>{2, 0, 1}), ordered->get_order());
}

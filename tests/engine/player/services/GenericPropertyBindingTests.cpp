#include <gtest/gtest.h>

#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/player/services/GenericPropertyBinding.h"
#include "tests/engine/player/PlayerTestSupport.h"
#include "tests/engine/player/services/ServicesTestSupport.h"

namespace
{
// A light-like target: one float per row, reached through the row index.
struct FakeLight : public SilentTestObject
{
    float values[GenericPropertyBinding::kMaxProperties] = {};
};
float GetRow(Object* target, const BoundCurve& bound)
{
    return static_cast<FakeLight*>(target)->values[bound.boundIndex];
}
void SetRow(Object* target, const BoundCurve& bound, float value)
{
    static_cast<FakeLight*>(target)->values[bound.boundIndex] = value;
}

const char* const kLightProperties[] = {"m_Color.r",
                                        "m_Color.g",
                                        "m_Color.b",
                                        "m_Color.a",
                                        "m_CookieSize",
                                        "m_DrawHalo",
                                        "m_Intensity",
                                        "m_Range",
                                        "m_Shadows.m_Strength",
                                        "m_Shadows.m_Bias",
                                        "m_Shadows.m_NormalBias",
                                        "m_Shadows.m_NearPlane",
                                        "m_SpotAngle",
                                        "m_ColorTemperature"};

class GenericPropertyBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kLightProperties)
            ASSERT_TRUE(binding.Register(name, &TypeStorage::Float, GetRow, SetRow));
    }
    GenericPropertyBinding binding;
};
} // namespace

TEST(AttributeNameHash, IsTheStandardCrc32)
{
    EXPECT_EQ(AttributeNameHash("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(AttributeNameHash("", 0), 0u);
}

TEST_F(GenericPropertyBindingTest, LightSetResolvesByNameAndReadsWritesThroughTheRow)
{
    ASSERT_EQ(binding.GetCount(), 14u);
    GenericBinding generic;
    ASSERT_TRUE(binding.GenerateBinding(core::string("m_ColorTemperature"), false, generic));
    EXPECT_EQ(generic.attribute, AttributeNameHash("m_ColorTemperature", 18));

    FakeLight light;
    BoundCurve bound;
    bound.targetObject = &light;
    EXPECT_EQ(binding.GetBindingType(&light, generic, bound.boundIndex), &TypeStorage::Float);
    EXPECT_EQ(bound.boundIndex, 13u);

    binding.SetFloatValue(bound, 6500.0f);
    EXPECT_EQ(light.values[13], 6500.0f);
    light.values[13] = 5000.0f;
    EXPECT_EQ(binding.GetFloatValue(bound), 5000.0f);
    binding.SetPPtrValue(bound, 5);
    EXPECT_EQ(binding.GetPPtrValue(bound), 0);
    EXPECT_TRUE(binding.SerializedPropertyPathFor(generic).empty());
    EXPECT_TRUE(binding.AnimatedPropertyName(generic).empty());
}

TEST_F(GenericPropertyBindingTest, UnknownNamesAndObjectReferenceCurvesAreNotBound)
{
    GenericBinding generic;
    generic.attribute = 0x1234u;
    EXPECT_FALSE(binding.GenerateBinding(core::string("m_Unknown"), false, generic));
    EXPECT_EQ(generic.attribute, 0x1234u); // untouched
    EXPECT_FALSE(binding.GenerateBinding(core::string("m_Intensity"), true, generic));
    EXPECT_EQ(generic.attribute, 0x1234u);

    uint32_t row = 99;
    EXPECT_EQ(binding.GetBindingType(nullptr, generic, row), nullptr);
    EXPECT_EQ(row, 99u);
    generic.attribute = AttributeNameHash("m_Range", 7);
    generic.isPPtrCurve = 1;
    EXPECT_EQ(binding.GetBindingType(nullptr, generic, row), nullptr);
    EXPECT_EQ(row, 99u);
    generic.isPPtrCurve = 0;
    EXPECT_EQ(binding.GetBindingType(nullptr, generic, row), &TypeStorage::Float);
    EXPECT_EQ(row, 7u);
}

TEST(GenericPropertyBinding, CollidingNamesResolveToTheFirstRow)
{
    // "plumless" and "buckeroo" share their CRC-32.
    ASSERT_EQ(AttributeNameHash("plumless", 8), AttributeNameHash("buckeroo", 8));
    GenericPropertyBinding binding;
    binding.Register("m_Other", &TypeStorage::Int, GetRow, SetRow);
    binding.Register("plumless", &TypeStorage::Float, GetRow, SetRow);
    binding.Register("buckeroo", &TypeStorage::Bool, GetRow, SetRow);
    GenericBinding generic;
    ASSERT_TRUE(binding.GenerateBinding(core::string("buckeroo"), false, generic));
    uint32_t row = 0;
    EXPECT_EQ(binding.GetBindingType(nullptr, generic, row), &TypeStorage::Float);
    EXPECT_EQ(row, 1u);
}

TEST(GenericPropertyBinding, SeventeenthRowIsRefusedNotWrittenPastTheTable)
{
    GenericPropertyBinding binding;
    for (int i = 0; i < GenericPropertyBinding::kMaxProperties; ++i)
        ASSERT_TRUE(binding.Register(("m_P" + std::to_string(i)).c_str(), &TypeStorage::Float, GetRow, SetRow));
    LogCapture log;
    EXPECT_FALSE(binding.Register("m_Extra", &TypeStorage::Float, GetRow, SetRow));
    EXPECT_EQ(binding.GetCount(), 16u);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].type, LogType_Error);
    GenericBinding generic;
    EXPECT_FALSE(binding.GenerateBinding(core::string("m_Extra"), false, generic));
    EXPECT_TRUE(binding.GenerateBinding(core::string("m_P15"), false, generic));
}

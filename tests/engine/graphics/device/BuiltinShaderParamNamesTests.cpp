#include <gtest/gtest.h>
#include <cstring>
#include "engine/graphics/device/BuiltinShaderParamNames.h"

namespace builtin_names_tests
{
class BuiltinShaderParamNames : public ::testing::Test
{
protected:
    void SetUp() override { InitBuiltinShaderParamNames(); }
};

TEST_F(BuiltinShaderParamNames, CanonicalNamesAliasesAndArrayNamesResolve)
{
    struct Case
    {
        bool (*find)(const char*, int*);
        const char* name;
        int index;
    };
    const Case cases[] = {
        {&FindBuiltinPerDrawMatrix, "quarn_ObjectToWorld", 0},
        {&FindBuiltinPerDrawMatrix, "_Object2World", 0},
        {&FindBuiltinPerDrawMatrix, "_World2Object", 1},
        {&FindBuiltinPerDrawMatrix, "quarn_MatrixVP", 5},
        {&FindBuiltinVector, "quarn_LightColor0", 0},
        {&FindBuiltinVector, "quarn_LightPosition", 8},
        {&FindBuiltinVector, "quarn_LightPosition3", 11},
        {&FindBuiltinVector, "glstate_light2_attenuation", 26},
        {&FindBuiltinVector, "glstate_light3_spotDirection", 19},
        {&FindBuiltinVector, "_ProjectionParams", 38},
        {&FindBuiltinVector, "_ShadowOffsets", 47},
        {&FindBuiltinVector, "quarn_CameraWorldClipPlanes", 87},
        {&FindBuiltinVector, "quarn_StereoEyeIndex", 111},
        {&FindBuiltinVector, "quarn_LightIndicesOffsetAndCount", 112},
        {&FindBuiltinMatrix, "glstate_matrix_projection", 0},
        {&FindBuiltinMatrix, "_World2Shadow", 6},
        {&FindBuiltinMatrix, "quarn_World2Shadow3", 9},
        {&FindBuiltinMatrix, "quarn_WorldToShadow", 6},
        {&FindBuiltinMatrix, "_LightMatrix0", 15},
        {&FindBuiltinMatrix, "quarn_ProbeVolumeWorldToObject", 18},
        {&FindBuiltinTexture, "white", 0},
        {&FindBuiltinTexture, "grey", 4},
        {&FindBuiltinTexture, "quarn_ProbeVolumeSH", 22},
    };
    for (const Case& c : cases)
    {
        int index = -7;
        EXPECT_TRUE(c.find(c.name, &index)) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

TEST_F(BuiltinShaderParamNames, UnknownNamesAreNotFoundAndLeaveTheIndex)
{
    const char* names[] = {"_projectionparams", "White", "", "quarn_LightColor8", "quarn_LightColor00",
                           "zzzzzz", "!", "quarn_ObjectToWorld"};
    for (const char* name : names)
    {
        int index = -7;
        EXPECT_FALSE(FindBuiltinVector(name, &index)) << name;
        EXPECT_FALSE(FindBuiltinTexture(name, &index)) << name;
        EXPECT_EQ(index, -7);
    }
    int index = -7;
    EXPECT_FALSE(FindBuiltinMatrix("quarn_ObjectToWorld", &index));
    EXPECT_FALSE(FindBuiltinVector(nullptr, &index));
}

TEST_F(BuiltinShaderParamNames, ArraySizesAtFirstIndicesOnly)
{
    EXPECT_EQ(GetBuiltinVectorArraySize(8), 8);
    EXPECT_EQ(GetBuiltinVectorArraySize(11), 1);
    EXPECT_EQ(GetBuiltinVectorArraySize(47), 4);
    EXPECT_EQ(GetBuiltinVectorArraySize(55), 4);
    EXPECT_EQ(GetBuiltinVectorArraySize(87), 6);
    EXPECT_EQ(GetBuiltinVectorArraySize(112), 1);
    EXPECT_EQ(GetBuiltinMatrixArraySize(6), 4);
    EXPECT_EQ(GetBuiltinMatrixArraySize(7), 1);
    EXPECT_EQ(GetBuiltinVectorArraySize(113), 1);
    EXPECT_EQ(GetBuiltinVectorArraySize(-1), 1);
    EXPECT_EQ(GetBuiltinMatrixArraySize(19), 1);
}

TEST_F(BuiltinShaderParamNames, NamesByIndexAndOutOfRange)
{
    EXPECT_STREQ(GetBuiltinVectorName(0), "quarn_LightColor0");
    EXPECT_STREQ(GetBuiltinVectorName(38), "_ProjectionParams");
    EXPECT_STREQ(GetBuiltinVectorName(112), "quarn_LightIndicesOffsetAndCount");
    EXPECT_STREQ(GetBuiltinVectorName(113), "<noninit>");
    EXPECT_STREQ(GetBuiltinVectorName(-1), "<noninit>");
    EXPECT_STREQ(GetBuiltinMatrixName(6), "quarn_WorldToShadow0");
    EXPECT_STREQ(GetBuiltinMatrixName(19), "<noninit>");
    EXPECT_STREQ(GetBuiltinTextureName(22), "quarn_ProbeVolumeSH");
    EXPECT_STREQ(GetBuiltinTextureName(23), "<noninit>");
    EXPECT_STREQ(GetBuiltinTextureName(-5), "<noninit>");
}

TEST_F(BuiltinShaderParamNames, EveryCanonicalNameRoundTrips)
{
    for (int i = 0; i < 113; ++i)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinVector(GetBuiltinVectorName(i), &index)) << i;
        EXPECT_EQ(index, i);
    }
    for (int i = 0; i < 19; ++i)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinMatrix(GetBuiltinMatrixName(i), &index)) << i;
        EXPECT_EQ(index, i);
    }
    for (int i = 0; i < 23; ++i)
    {
        int index = -1;
        ASSERT_TRUE(FindBuiltinTexture(GetBuiltinTextureName(i), &index)) << i;
        EXPECT_EQ(index, i);
    }
}
} // namespace builtin_names_tests

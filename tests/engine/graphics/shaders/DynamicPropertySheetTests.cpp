#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/shaders/ShaderSheetTestSupport.h"

namespace sheet_tests
{
TEST(DynamicPropertySheet, AppendedVectorsMergeAfterTheExistingVectors)
{
    DynamicPropertySheet sheet(kMemShader);
    EXPECT_FALSE(sheet.HasPendingValues());
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    sheet.SetFloat(Id("s71_F0"), 1.0f);
    sheet.SetVector(Id("s71_V0"), Vector4f(1, 1, 1, 1));
    sheet.SetMatrix(Id("s71_M0"), m);
    sheet.SetTexture(Id("s71_T0"), 3, 2, 0);
    sheet.SetVectorOrAppend(Id("s71_A1"), Vector4f(1, 2, 3, 4), 0);
    sheet.SetVectorOrAppend(Id("s71_A2"), Vector4f(5, 6, 7, 8), kShaderPropFlagAppendWithoutSearch);
    EXPECT_TRUE(sheet.HasPendingValues());
    EXPECT_EQ(sheet.GetPendingCount(), 2u);
    // Pending values are not found until merged.
    EXPECT_EQ(sheet.FindVector(Id("s71_A1")), -1);
    sheet.MergeAppendedProperties();
    EXPECT_FALSE(sheet.HasPendingValues());
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropVector), 1);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropMatrix), 4);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropTexture), 5);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropBuffer), 6);
    EXPECT_EQ(sheet.GetPropertyCount(), 6);
    EXPECT_EQ(sheet.GetName(1), Id("s71_V0"));
    EXPECT_EQ(sheet.GetName(2), Id("s71_A1"));
    EXPECT_EQ(sheet.GetName(3), Id("s71_A2"));
    EXPECT_EQ(sheet.GetName(4), Id("s71_M0"));
    EXPECT_EQ(sheet.GetName(5), Id("s71_T0"));
    EXPECT_EQ(VectorAt(sheet, Id("s71_A1")), Vector4f(1, 2, 3, 4));
    EXPECT_EQ(VectorAt(sheet, Id("s71_A2")), Vector4f(5, 6, 7, 8));
    EXPECT_EQ(sheet.GetFloatAt(sheet.FindMatrix(Id("s71_M0")))[0], 2.0f);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(Id("s71_T0")))->textureId, 3);
    EXPECT_EQ(sheet.GetArraySize(2), 1);
    // An existing vector is overwritten in place.
    const size_t bytes = sheet.GetValueByteSize();
    sheet.SetVectorOrAppend(Id("s71_A1"), Vector4f(9, 9, 9, 9), 0);
    EXPECT_FALSE(sheet.HasPendingValues());
    EXPECT_EQ(sheet.GetValueByteSize(), bytes);
    EXPECT_EQ(VectorAt(sheet, Id("s71_A1")), Vector4f(9, 9, 9, 9));
    // Merging with nothing pending changes nothing.
    sheet.MergeAppendedProperties();
    EXPECT_EQ(sheet.GetPropertyCount(), 6);
}

TEST(DynamicPropertySheet, SameNameAppendedTwiceGivesTwoEntries)
{
    DynamicPropertySheet sheet(kMemShader);
    const int32_t id = Id("s71_Twice");
    sheet.SetVectorOrAppend(id, Vector4f(1, 0, 0, 0), kShaderPropFlagAppendWithoutSearch);
    sheet.SetVectorOrAppend(id, Vector4f(2, 0, 0, 0), kShaderPropFlagAppendWithoutSearch);
    sheet.MergeAppendedProperties();
    EXPECT_EQ(sheet.GetKindEnd(kShaderPropVector) - sheet.GetKindBegin(kShaderPropVector), 2);
    EXPECT_EQ(VectorAt(sheet, id).x, 1.0f);
    // Cleared keeping its memory, the sheet fills again from the start.
    sheet.Clear(true);
    sheet.SetVectorOrAppend(id, Vector4f(3, 0, 0, 0), kShaderPropFlagAppendWithoutSearch);
    sheet.MergeAppendedProperties();
    EXPECT_EQ(sheet.GetPropertyCount(), 1);
    EXPECT_EQ(VectorAt(sheet, id).x, 3.0f);
}

TEST(DynamicPropertySheet, ColoursConvertOnlyInLinearSpace)
{
    const int32_t id = Id("s71_AppendColor");
    {
        ColorSpaceScope linear(1);
        DynamicPropertySheet sheet(kMemShader);
        sheet.SetVectorOrAppend(id, Vector4f(0.5f, 1.0f, 0.5f, 0.5f), kShaderPropFlagGamma);
        sheet.MergeAppendedProperties();
        const Vector4f v = VectorAt(sheet, id);
        EXPECT_NEAR(v.x, 0.214f, 1e-3f);
        EXPECT_EQ(v.y, 1.0f);
        EXPECT_EQ(v.w, 0.5f);
        EXPECT_NE(sheet.GetDescriptor(0) & kShaderPropGammaFlag, 0u);
        // The gamma flag stays for later plain writes.
        sheet.SetVectorOrAppend(id, Vector4f(0.5f, 0.5f, 0.5f, 0.5f), 0);
        EXPECT_NEAR(VectorAt(sheet, id).y, 0.214f, 1e-3f);
    }
    {
        ColorSpaceScope gamma(0);
        DynamicPropertySheet sheet(kMemShader);
        sheet.SetVectorOrAppend(id, Vector4f(0.5f, 1.0f, 0.5f, 0.5f), kShaderPropFlagGamma);
        sheet.MergeAppendedProperties();
        EXPECT_EQ(VectorAt(sheet, id), Vector4f(0.5f, 1.0f, 0.5f, 0.5f));
    }
}
TEST(DynamicPropertySheet, AppendsPastTheOffsetRangeAreRefused)
{
    graphics_tests::GfxLogCapture log;
    DynamicPropertySheet sheet(kMemShader);
    std::vector<float> m(1023 * 16, 0.0f);
    for (int i = 0; i < 17; ++i)
        sheet.SetArray(Id(("s71_AppendMats" + std::to_string(i)).c_str()), kShaderPropMatrix, m.data(), 1023);
    const size_t bytes = sheet.GetValueByteSize();
    ASSERT_GT(bytes, size_t(0xFFFFF));
    sheet.SetVectorOrAppend(Id("s71_TooLate"), Vector4f(1, 2, 3, 4), kShaderPropFlagAppendWithoutSearch);
    EXPECT_FALSE(sheet.HasPendingValues());
    EXPECT_EQ(sheet.GetValueByteSize(), bytes);
    EXPECT_TRUE(graphics_tests::GfxLogCapture::Contains("Shader property 's71_TooLate' not added"));
    sheet.MergeAppendedProperties();
    EXPECT_EQ(sheet.FindVector(Id("s71_TooLate")), -1);
}
} // namespace sheet_tests

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <vector>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/XXHash.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/shaders/ShaderSheetTestSupport.h"

namespace sheet_tests
{
using graphics_tests::GfxLogCapture;

class ShaderPropertySheetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InstallFakeTextureFunctions();
        GfxLogCapture::Clear();
    }
    void TearDown() override { GetShaderSheetTextureFunctions() = ShaderSheetTextureFunctions(); }
    GfxLogCapture m_Log;
};

TEST_F(ShaderPropertySheetTest, KindRangesAndRelativeCompanionIndices)
{
    ShaderPropertySheet sheet(kMemShader);
    EXPECT_EQ(sheet.GetRefCount(), 1);
    EXPECT_TRUE(sheet.GetFlag());
    const int32_t color = Id("s71_Color"), mainTex = Id("s71_MainTex"), glossy = Id("s71_Glossiness");
    sheet.SetVector(color, Vector4f(1, 2, 3, 4));
    FakeTexture tex;
    tex.idField = 42;
    tex.gpuWidth = 64;
    tex.gpuHeight = 32;
    tex.texelX = 1.0f / 64;
    tex.texelY = 1.0f / 32;
    sheet.SetTextureFromTexture(TexturePropertyNameSet(mainTex), AsTexture(tex));
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    sheet.SetMatrix(Id("s71_Matrix"), m);
    sheet.SetBuffer(Id("s71_Buffer"), 77);
    // Four vectors: the colour and the three companions.
    EXPECT_EQ(sheet.GetKindEnd(kShaderPropVector) - sheet.GetKindBegin(kShaderPropVector), 4);
    const TexEnv before = *sheet.GetTexEnvAt(sheet.FindTexture(mainTex));
    sheet.SetFloat(glossy, 0.25f);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropVector), 1);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropMatrix), 5);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropTexture), 6);
    EXPECT_EQ(sheet.GetKindBegin(kShaderPropBuffer), 7);
    EXPECT_EQ(sheet.GetPropertyCount(), 8);
    const TexEnv& entry = *sheet.GetTexEnvAt(sheet.FindTexture(mainTex));
    EXPECT_EQ(entry.scaleOffsetIndex, before.scaleOffsetIndex);
    EXPECT_EQ(entry.textureId, 42);
    EXPECT_EQ(entry.dimension, 2);
    const int32_t texelIndex = sheet.GetKindBegin(kShaderPropVector) + entry.texelSizeIndex;
    EXPECT_EQ(sheet.GetName(texelIndex), Id("s71_MainTex_TexelSize"));
    EXPECT_NE(sheet.GetDescriptor(texelIndex) & kShaderPropAuxiliaryFlag, 0u);
    EXPECT_EQ(VectorAt(sheet, Id("s71_MainTex_TexelSize")), Vector4f(1.0f / 64, 1.0f / 32, 64, 32));
    EXPECT_EQ(VectorAt(sheet, Id("s71_MainTex_ST")), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(VectorAt(sheet, Id("s71_MainTex_HDR")), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(glossy)), 0.25f);
    EXPECT_EQ(sheet.GetFloatAt(sheet.FindMatrix(Id("s71_Matrix")))[12], 5.0f);
    int32_t handle = 0;
    memcpy(&handle, sheet.GetFloatAt(sheet.FindBuffer(Id("s71_Buffer"))), 4);
    EXPECT_EQ(handle, 77);
    EXPECT_EQ(sheet.FindFloat(color), -1);
    EXPECT_TRUE(sheet.HasProperty(color));
    EXPECT_FALSE(sheet.HasProperty(Id("s71_absent")));
    EXPECT_EQ(sheet.FindPropertyIndex(color, kShaderPropVector), 1);
    EXPECT_EQ(sheet.FindPropertyIndex(color, static_cast<ShaderPropertyKind>(9)), -1);
    // The same id may live under two kinds.
    sheet.SetFloat(color, 3.0f);
    EXPECT_GE(sheet.FindFloat(color), 0);
    EXPECT_GE(sheet.FindVector(color), 0);
}

TEST_F(ShaderPropertySheetTest, GammaConversionBothWays)
{
    ColorSpaceScope linear(1);
    ShaderPropertySheet sheet(kMemShader);
    const int32_t f = Id("s71_GammaFloat"), v = Id("s71_GammaColor");
    sheet.SetFloat(f, 0.5f, kShaderPropFlagGamma);
    const float linearHalf = powf((0.5f + 0.055f) / 1.055f, 2.4f);
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(f)), linearHalf);
    const int32_t index = sheet.FindPropertyIndex(f, kShaderPropFloat);
    EXPECT_NEAR(sheet.GetFloatAsSet(index), 0.5f, 1e-6f);
    // The gamma flag stays: a later plain set still converts.
    sheet.SetFloat(f, 0.5f, 0);
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(f)), linearHalf);
    sheet.SetFloat(f, 1.0f, 0);
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(f)), 1.0f);
    EXPECT_EQ(sheet.GetFloatAsSet(index), 1.0f);
    sheet.SetFloat(f, 2.0f, 0);
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(f)), powf(2.0f, 2.2f));
    EXPECT_EQ(sheet.GetFloatAsSet(index), powf(powf(2.0f, 2.2f), 0.45454547f));
    sheet.SetFloat(f, 0.02f, 0);
    EXPECT_EQ(*sheet.GetFloatAt(sheet.FindFloat(f)), 0.02f / 12.92f);

    sheet.SetVector(v, Vector4f(0.5f, 1.0f, 0.0f, 0.5f), kShaderPropFlagGamma);
    EXPECT_EQ(VectorAt(sheet, v), Vector4f(linearHalf, 1.0f, 0.0f, 0.5f));
    const Vector4f asSet = sheet.GetVectorAsSet(sheet.FindPropertyIndex(v, kShaderPropVector));
    EXPECT_NEAR(asSet.x, 0.5f, 1e-6f);
    EXPECT_EQ(asSet.w, 0.5f);
    // Out-of-range indices read nothing.
    EXPECT_EQ(sheet.GetFloatAsSet(57), 0.0f);
    EXPECT_EQ(sheet.GetVectorAsSet(-3), Vector4f());
}

TEST_F(ShaderPropertySheetTest, NoConversionInGammaColorSpace)
{
    ColorSpaceScope gamma(0);
    ShaderPropertySheet sheet(kMemShader);
    sheet.SetVector(Id("s71_GammaColor"), Vector4f(0.5f, 0.25f, 2.0f, 0.5f), kShaderPropFlagGamma);
    EXPECT_EQ(VectorAt(sheet, Id("s71_GammaColor")), Vector4f(0.5f, 0.25f, 2.0f, 0.5f));
}

TEST_F(ShaderPropertySheetTest, VectorComponentChecksTheComponent)
{
    ColorSpaceScope linear(1);
    ShaderPropertySheet sheet(kMemShader);
    const int32_t id = Id("s71_Tint");
    sheet.SetVectorComponent(id, 3, Vector4f(0.5f, 0.5f, 0.5f, 0.5f), kShaderPropFlagGamma, 0.25f);
    const float lh = powf((0.5f + 0.055f) / 1.055f, 2.4f);
    // Component 3 is never converted, and with it the default is taken as it is.
    EXPECT_EQ(VectorAt(sheet, id), Vector4f(0.5f, 0.5f, 0.5f, 0.25f));
    sheet.SetVectorComponent(id, 0, Vector4f(), 0, 0.5f);
    EXPECT_EQ(VectorAt(sheet, id), Vector4f(lh, 0.5f, 0.5f, 0.25f));
    const int32_t other = Id("s71_Tint2");
    sheet.SetVectorComponent(other, 1, Vector4f(0.5f, 0.5f, 0.5f, 0.5f), kShaderPropFlagGamma, 1.0f);
    EXPECT_EQ(VectorAt(sheet, other), Vector4f(lh, 1.0f, lh, 0.5f));

    const size_t bytes = sheet.GetValueByteSize();
    for (int32_t bad : {4, -1, 1000})
        sheet.SetVectorComponent(id, bad, Vector4f(), 0, 9.0f);
    EXPECT_EQ(sheet.GetValueByteSize(), bytes);
    EXPECT_EQ(VectorAt(sheet, id), Vector4f(lh, 0.5f, 0.5f, 0.25f));
    EXPECT_EQ(GfxLogCapture::Entries().size(), 3u);
    EXPECT_EQ(GfxLogCapture::Entries()[0].mode, kLogModeError);
    sheet.SetVectorComponent(Id("s71_Fresh"), 7, Vector4f(), 0, 1.0f);
    EXPECT_EQ(sheet.FindVector(Id("s71_Fresh")), -1);
}

TEST_F(ShaderPropertySheetTest, ArraysCapWithTheirWarnings)
{
    ShaderPropertySheet sheet(kMemShader);
    const int32_t big = Id("s71_BigArray");
    std::vector<float> values(2000 * 4);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
    const int32_t index = sheet.SetArray(big, kShaderPropVector, values.data(), 2000);
    ASSERT_GE(index, 0);
    EXPECT_EQ(sheet.GetArraySize(index), 1023);
    EXPECT_EQ(GfxLogCapture::Count("Property (s71_BigArray) exceeds maximum allowed array size (2000). Cap to (1023)."),
              1);
    EXPECT_EQ(sheet.GetValueByteSize(), 1023u * 16);
    EXPECT_EQ(sheet.GetFloatAt(sheet.FindVector(big))[1022 * 4 + 3], static_cast<float>(1022 * 4 + 3));

    const int32_t small = Id("s71_SmallArray");
    std::vector<float> ones(1023, 1.0f);
    sheet.SetArray(small, kShaderPropFloat, nullptr, 10);
    const float* stored = sheet.GetFloatAt(sheet.FindFloat(small));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(stored[i], 0.0f);
    const size_t bytes = sheet.GetValueByteSize();
    sheet.SetArray(small, kShaderPropFloat, ones.data(), 1023);
    EXPECT_EQ(GfxLogCapture::Count("Property (s71_SmallArray) exceeds previous array size (1023 vs 10). Cap to previous size."),
              1);
    EXPECT_EQ(sheet.GetValueByteSize(), bytes);
    stored = sheet.GetFloatAt(sheet.FindFloat(small));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(stored[i], 1.0f);
    // A larger existing array keeps the elements beyond the count.
    const int32_t keep = Id("s71_KeepArray");
    sheet.SetArray(keep, kShaderPropFloat, ones.data(), 4);
    const float two[2] = {2, 2};
    sheet.SetArray(keep, kShaderPropFloat, two, 2);
    stored = sheet.GetFloatAt(sheet.FindFloat(keep));
    EXPECT_EQ(stored[1], 2.0f);
    EXPECT_EQ(stored[2], 1.0f);

    EXPECT_EQ(sheet.SetArray(Id("s71_Zero"), kShaderPropFloat, ones.data(), 0), -1);
    EXPECT_EQ(sheet.SetArray(Id("s71_Neg"), kShaderPropFloat, ones.data(), -5), -1);
    EXPECT_EQ(sheet.SetArray(Id("s71_Tex"), kShaderPropTexture, ones.data(), 1), -1);
    EXPECT_EQ(sheet.SetArray(Id("s71_Odd"), static_cast<ShaderPropertyKind>(77), ones.data(), 1), -1);
    sheet.AddArrayProperty(Id("s71_Added"), kShaderPropMatrix, 3);
    EXPECT_EQ(sheet.GetArraySize(sheet.FindPropertyIndex(Id("s71_Added"), kShaderPropMatrix)), 3);
    sheet.AddArrayProperty(Id("s71_Added"), kShaderPropMatrix, 9);
    EXPECT_EQ(sheet.GetArraySize(sheet.FindPropertyIndex(Id("s71_Added"), kShaderPropMatrix)), 3);
}

TEST_F(ShaderPropertySheetTest, ValuesPastTheOffsetRangeAreRefused)
{
    ShaderPropertySheet sheet(kMemShader);
    // 17 matrix arrays of 1023 elements take 1,113,024 bytes, past the 20-bit offsets.
    std::vector<float> m(1023 * 16, 0.5f);
    int32_t added = 0;
    for (int i = 0; i < 17; ++i)
    {
        std::string name = "s71_Mats" + std::to_string(i);
        added += sheet.SetArray(Id(name.c_str()), kShaderPropMatrix, m.data(), 1023) >= 0 ? 1 : 0;
    }
    EXPECT_EQ(added, 17);
    ASSERT_GT(sheet.GetValueByteSize(), size_t(0xFFFFF));
    const size_t bytes = sheet.GetValueByteSize();
    const int32_t late = Id("s71_Late");
    sheet.SetFloat(late, 1.0f);
    sheet.SetVector(late, Vector4f(1, 2, 3, 4));
    sheet.SetTexture(late, 5, 2, 0);
    sheet.SetTextureFromTexture(TexturePropertyNameSet(late), nullptr);
    EXPECT_EQ(sheet.SetArray(late, kShaderPropFloat, m.data(), 4), -1);
    EXPECT_EQ(sheet.FindFloat(late), -1);
    EXPECT_EQ(sheet.FindVector(late), -1);
    EXPECT_EQ(sheet.FindTexture(late), -1);
    EXPECT_EQ(sheet.GetValueByteSize(), bytes);
    EXPECT_TRUE(GfxLogCapture::Contains("Shader property 's71_Late' not added"));
    // Every stored descriptor still names its own array size.
    for (int32_t i = 0; i < sheet.GetPropertyCount(); ++i)
        EXPECT_EQ(sheet.GetArraySize(i), 1023);
}

TEST_F(ShaderPropertySheetTest, TexturePropertiesAndTheDimensionError)
{
    ShaderPropertySheet sheet(kMemShader);
    const int32_t plain = Id("s71_Plain");
    sheet.SetTexture(plain, 12, 2, 0);
    EXPECT_EQ(sheet.GetKindEnd(kShaderPropVector), sheet.GetKindBegin(kShaderPropVector));
    const TexEnv& e = *sheet.GetTexEnvAt(sheet.FindTexture(plain));
    EXPECT_EQ(e.textureId, 12);
    EXPECT_EQ(e.declaredDimension, 1);
    EXPECT_EQ(e.scaleOffsetIndex, -1);
    EXPECT_TRUE(GfxLogCapture::Entries().empty());

    const int32_t declared = Id("s71_Declared");
    const TexturePropertyDeclaration decl = {Id("white"), 2};
    sheet.AddTextureProperty(TexturePropertyNameSet(declared), &decl);
    sheet.SetTexture(declared, 13, 3, 4);
    ASSERT_EQ(GfxLogCapture::Entries().size(), 1u);
    EXPECT_EQ(GfxLogCapture::Entries()[0].message,
              "Error assigning 3D texture to 2D texture property 's71_Declared': Dimensions must match");
    EXPECT_EQ(GfxLogCapture::Entries()[0].mode, kLogModeError);
    const TexEnv& d = *sheet.GetTexEnvAt(sheet.FindTexture(declared));
    EXPECT_EQ(d.textureId, 13);
    EXPECT_EQ(d.dimension, 3);
    EXPECT_EQ(d.bindingValue, 4);
    EXPECT_EQ(d.declaringNameId, Id("white"));
    // Dimensions outside the name table print as numbers.
    TexEnv odd;
    odd.declaredDimension = 99;
    TexEnv::SetTextureInfo(odd, 5, -3, 0, declared);
    EXPECT_EQ(GfxLogCapture::Entries().back().message,
              "Error assigning -3 texture to 99 texture property 's71_Declared': Dimensions must match");
    // No texture and no dimension is never an error.
    GfxLogCapture::Clear();
    TexEnv::SetTextureInfo(odd, 0, 0, 0, declared);
    EXPECT_TRUE(GfxLogCapture::Entries().empty());

    // A memoryless colour texture counts as none; a null texture resets the texel size.
    FakeTexture memoryless;
    memoryless.idField = 50;
    memoryless.memoryless = true;
    const int32_t rt = Id("s71_RT");
    sheet.SetTextureFromTexture(TexturePropertyNameSet(rt), AsTexture(memoryless));
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(rt))->textureId, 0);
    EXPECT_EQ(VectorAt(sheet, Id("s71_RT_TexelSize")), Vector4f(1, 1, 1, 1));
}

TEST_F(ShaderPropertySheetTest, TextureCompanionsFromTheTextureAndSnapping)
{
    ColorSpaceScope linear(1);
    ShaderPropertySheet sheet(kMemShader);
    FakeTexture t;
    t.idField = 20;
    t.idQuery = 21;
    t.gpuWidth = 128;
    t.gpuHeight = 64;
    t.dataWidth = 100;
    t.dataHeight = 50;
    t.texelX = 0.01f;
    t.texelY = 0.02f;
    t.lightmapFormat = 2;
    t.colorSpace = 1;
    const int32_t id = Id("s71_Probe");
    const float scale[2] = {1.0000005f, 0.9999995f}, offset[2] = {0.0000005f, -0.0000005f};
    sheet.SetTextureWithScaleAndOffset(TexturePropertyNameSet(id), AsTexture(t), scale, offset);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Probe_ST")), Vector4f(1, 1, 0, 0));
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(id))->textureId, 20);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Probe_TexelSize")), Vector4f(0.01f, 0.02f, 128, 64));
    const Vector4f hdr = VectorAt(sheet, Id("s71_Probe_HDR"));
    EXPECT_EQ(hdr.x, 34.493244f);
    EXPECT_EQ(hdr.y, 2.2f);
    const float scale2[2] = {1.0000005f, 2.0f};
    sheet.SetTextureWithScaleAndOffsetDataSize(TexturePropertyNameSet(id), AsTexture(t), scale2, offset);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Probe_ST")), Vector4f(1.0000005f, 2.0f, 0, 0));
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(id))->textureId, 21);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Probe_TexelSize")), Vector4f(0.01f, 0.02f, 100, 50));

    sheet.SetTextureScaleOrOffsetComponent(TexturePropertyNameSet(id), 2, 0.75f);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Probe_ST")), Vector4f(1.0000005f, 2.0f, 0.75f, 0));
    const size_t bytes = sheet.GetValueByteSize();
    sheet.SetTextureScaleOrOffsetComponent(TexturePropertyNameSet(id), 4, 9.0f);
    sheet.SetTextureScaleOrOffsetComponent(TexturePropertyNameSet(Id("s71_NoSuchTex")), -1, 9.0f);
    EXPECT_EQ(sheet.GetValueByteSize(), bytes);
    EXPECT_EQ(sheet.FindTexture(Id("s71_NoSuchTex")), -1);
    EXPECT_EQ(GfxLogCapture::Entries().size(), 2u);

    const int32_t sized = Id("s71_Sized");
    sheet.SetTextureWithSize(TexturePropertyNameSet(sized), 33, 16, 8, 1.0f / 16, 1.0f / 8);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(sized))->dimension, 2);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Sized_TexelSize")), Vector4f(1.0f / 16, 1.0f / 8, 16, 8));
    TextureBindingState state = {44, 4, 3, Vector4f(1, 2, 3, 4), Vector4f(5, 6, 7, 8)};
    sheet.SetTextureFromState(TexturePropertyNameSet(sized), &state);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(sized))->bindingValue, 3);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Sized_HDR")), Vector4f(5, 6, 7, 8));
    sheet.SetTextureFromState(TexturePropertyNameSet(sized), nullptr);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(sized))->textureId, 0);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Sized_TexelSize")), Vector4f(1, 1, 1, 1));

    sheet.SetTexture(Id("s71_Other"), 33, 2, 0);
    sheet.RemoveTextureID(33);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(Id("s71_Other")))->textureId, 0);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(id))->textureId, 21);
}

TEST_F(ShaderPropertySheetTest, RecordsWithForeignCompanionIndicesStayInside)
{
    ShaderPropertySheet sheet(kMemShader);
    TexEnv record;
    record.textureId = 9;
    record.scaleOffsetIndex = 5000;
    record.texelSizeIndex = -20;
    record.hdrDecodeIndex = 2;
    const int32_t id = Id("s71_Record");
    sheet.SetTextureRecord(id, record);
    EXPECT_EQ(sheet.GetTexEnvAt(sheet.FindTexture(id))->textureId, 9);
    const float scale[2] = {3, 3}, offset[2] = {1, 1};
    sheet.SetTextureScaleAndOffset(TexturePropertyNameSet(id), scale, offset);
    EXPECT_EQ(VectorAt(sheet, Id("s71_Record_ST")), Vector4f(3, 3, 1, 1));
    const int32_t index = sheet.GetTexEnvAt(sheet.FindTexture(id))->scaleOffsetIndex;
    EXPECT_EQ(sheet.GetName(sheet.GetKindBegin(kShaderPropVector) + index), Id("s71_Record_ST"));

    ShaderPropertySheet copy(kMemShader);
    copy.SetFloat(Id("s71_Shift"), 1.0f);
    copy.CopyTexturePropertyFrom(TexturePropertyNameSet(id), sheet);
    EXPECT_EQ(copy.GetTexEnvAt(copy.FindTexture(id))->textureId, 9);
    EXPECT_EQ(VectorAt(copy, Id("s71_Record_ST")), Vector4f(3, 3, 1, 1));
    // An absent source property copies nothing.
    copy.CopyTexturePropertyFrom(TexturePropertyNameSet(Id("s71_NotThere")), sheet);
    EXPECT_EQ(copy.FindTexture(Id("s71_NotThere")), -1);
}

TEST_F(ShaderPropertySheetTest, LerpInterpolatesStoredValues)
{
    ColorSpaceScope linear(1);
    ShaderPropertySheet a(kMemShader), b(kMemShader), out(kMemShader);
    a.SetFloat(Id("s71_F"), 1.0f);
    b.SetFloat(Id("s71_F"), 3.0f);
    a.SetFloat(Id("s71_OnlyA"), 4.0f);
    a.SetVector(Id("s71_C"), Vector4f(1, 1, 1, 1), kShaderPropFlagGamma);
    b.SetVector(Id("s71_C"), Vector4f(0, 0, 0, 0), kShaderPropFlagGamma);
    const float m[16] = {};
    a.SetMatrix(Id("s71_M"), m);
    out.LerpFrom(a, b, 0.5f);
    EXPECT_EQ(*out.GetFloatAt(out.FindFloat(Id("s71_F"))), 2.0f);
    EXPECT_EQ(*out.GetFloatAt(out.FindFloat(Id("s71_OnlyA"))), 2.0f);
    const Vector4f c = VectorAt(out, Id("s71_C"));
    EXPECT_NEAR(c.x, 0.5f, 1e-6f); // interpolated on the linear values
    EXPECT_EQ(c.w, 0.5f);
    EXPECT_NE(out.GetDescriptor(out.FindPropertyIndex(Id("s71_C"), kShaderPropVector)) & kShaderPropGammaFlag, 0u);
    EXPECT_EQ(out.FindMatrix(Id("s71_M")), -1);
}

TEST_F(ShaderPropertySheetTest, HashesAndFlatRoundTrip)
{
    ShaderPropertySheet empty(kMemShader);
    empty.ComputeHash();
    EXPECT_EQ(empty.GetHash(), 0);
    EXPECT_EQ(empty.GetLayoutHash(), 0);

    ShaderPropertySheet sheet(kMemShader);
    sheet.SetFloat(Id("s71_F"), 0.5f);
    sheet.SetVector(Id("s71_V"), Vector4f(1, 2, 3, 4));
    sheet.SetTexture(Id("s71_T"), 7, 2, 0);
    sheet.SetBuffer(Id("s71_B"), 3);
    sheet.ComputeHash();
    EXPECT_NE(sheet.GetHash(), 0);
    // Names seeded with the string seed, descriptors chained on it, values on the layout hash.
    std::vector<int32_t> names;
    std::vector<uint32_t> descriptors;
    for (int32_t i = 0; i < sheet.GetPropertyCount(); ++i)
    {
        names.push_back(sheet.GetName(i));
        descriptors.push_back(sheet.GetDescriptor(i));
    }
    const uint32_t layout = ComputeXXHash32(descriptors.data(), descriptors.size() * 4,
                                            ComputeXXHash32(names.data(), names.size() * 4, 0x8F37154Bu));
    EXPECT_EQ(static_cast<uint32_t>(sheet.GetLayoutHash()), layout);
    EXPECT_EQ(static_cast<uint32_t>(sheet.GetHash()),
              ComputeXXHash32(sheet.GetValueData(), sheet.GetValueByteSize(), layout));

    std::vector<uint32_t> buffer(sheet.GetFlatSize() / 4 + 1, 0xDEADBEEFu);
    ASSERT_EQ(sheet.GetFlatSize() % 4, 0u);
    sheet.WriteFlat(buffer.data());
    EXPECT_EQ(buffer[sheet.GetFlatSize() / 4], 0xDEADBEEFu);

    ShaderPropertySheet read(kMemShader);
    read.SetFloat(Id("s71_Old"), 1.0f);
    ASSERT_TRUE(read.ReadFlat(buffer.data(), sheet.GetFlatSize()));
    EXPECT_EQ(read.GetHash(), sheet.GetHash());
    EXPECT_EQ(read.GetLayoutHash(), sheet.GetLayoutHash());
    EXPECT_EQ(read.FindFloat(Id("s71_Old")), -1);
    EXPECT_EQ(*read.GetFloatAt(read.FindFloat(Id("s71_F"))), 0.5f);
    EXPECT_EQ(VectorAt(read, Id("s71_V")), Vector4f(1, 2, 3, 4));
    read.ComputeHash();
    EXPECT_EQ(read.GetHash(), sheet.GetHash());
    // Borrowed: the sheet reads the buffer itself until it grows.
    EXPECT_EQ(read.GetValueData(), reinterpret_cast<const uint8_t*>(buffer.data()) + 24 + 8 * 4);
    read.SetFloat(Id("s71_New"), 9.0f);
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(buffer.data());
    EXPECT_FALSE(read.GetValueData() >= begin && read.GetValueData() < begin + buffer.size() * 4);
    EXPECT_EQ(*read.GetFloatAt(read.FindFloat(Id("s71_F"))), 0.5f);
    EXPECT_EQ(*read.GetFloatAt(read.FindFloat(Id("s71_New"))), 9.0f);
    EXPECT_EQ(read.GetTexEnvAt(read.FindTexture(Id("s71_T")))->textureId, 7);

    // Cleared, a sheet read from a flat form lets the buffer go before it is filled again.
    ShaderPropertySheet borrowed(kMemShader);
    ASSERT_TRUE(borrowed.ReadFlat(buffer.data(), sheet.GetFlatSize()));
    const std::vector<uint32_t> snapshot = buffer;
    borrowed.Clear(true);
    borrowed.SetVector(Id("s71_Refill"), Vector4f(7, 7, 7, 7));
    borrowed.SetFloat(Id("s71_Refill"), 7.0f);
    EXPECT_EQ(buffer, snapshot);

    ShaderPropertySheet copied(kMemMaterial, read);
    EXPECT_EQ(copied.GetRefCount(), 1);
    copied.ComputeHash();
    read.ComputeHash();
    EXPECT_EQ(copied.GetHash(), read.GetHash());
    copied.Clear(true);
    EXPECT_EQ(copied.GetPropertyCount(), 0);
    EXPECT_EQ(copied.GetHash(), 0);
}

TEST_F(ShaderPropertySheetTest, ReadFlatRefusesBuffersThatAreNoSheet)
{
    ShaderPropertySheet sheet(kMemShader);
    sheet.SetVector(Id("s71_V"), Vector4f(1, 2, 3, 4));
    std::vector<uint32_t> good(sheet.GetFlatSize() / 4);
    sheet.WriteFlat(good.data());

    ShaderPropertySheet read(kMemShader);
    EXPECT_FALSE(read.ReadFlat(good.data(), 16));
    EXPECT_FALSE(read.ReadFlat(nullptr, 64));
    EXPECT_FALSE(read.ReadFlat(good.data(), sheet.GetFlatSize() - 4)); // values cut short
    std::vector<uint32_t> bad = good;
    bad[5] = 1000; // count past the buffer
    EXPECT_FALSE(read.ReadFlat(bad.data(), sheet.GetFlatSize()));
    bad = good;
    bad[1] = 5; // bounds out of order
    EXPECT_FALSE(read.ReadFlat(bad.data(), sheet.GetFlatSize()));
    bad = good;
    bad[6 + 1] = 0x00100FF0u; // a value offset past the value bytes
    EXPECT_FALSE(read.ReadFlat(bad.data(), sheet.GetFlatSize()));
    EXPECT_EQ(read.GetPropertyCount(), 0);
    EXPECT_EQ(read.FindVector(Id("s71_V")), -1);
    EXPECT_TRUE(read.ReadFlat(good.data(), sheet.GetFlatSize()));
}

TEST_F(ShaderPropertySheetTest, ReleaseDestroysAtZero)
{
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    sheet->SetFloat(Id("s71_F"), 1.0f);
    sheet->Retain();
    EXPECT_EQ(sheet->GetRefCount(), 2);
    sheet->Release();
    EXPECT_EQ(sheet->GetRefCount(), 1);
    sheet->Release(); // freed; the sanitizer builds check that nothing leaks
}
} // namespace sheet_tests

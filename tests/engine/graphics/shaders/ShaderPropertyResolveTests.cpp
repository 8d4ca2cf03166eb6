#include <gtest/gtest.h>
#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/ShaderPropertyResolve.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/shaders/ShaderSheetTestSupport.h"

namespace sheet_tests
{
class ShaderPropertyResolveTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        SetDefaultTextureForDimensionHook(nullptr);
    }
    void TearDown() override
    {
        SetDefaultTextureForDimensionHook(nullptr);
        GfxTest::TearDown();
    }
    GfxDeviceState& InstallDevice()
    {
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return int32_t(2); };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
        GfxDevice* device = InitializeGfxDevice(0);
        EXPECT_NE(device, nullptr);
        return device->GetStateForWrite();
    }
};

TEST_F(ShaderPropertyResolveTest, SheetsInOrderThenDefaults)
{
    ShaderPropertySheet material(kMemShader), context(kMemShader);
    const int32_t shared = Id("s71_Shared"), onlyContext = Id("s71_OnlyContext"), missing = Id("s71_Missing");
    material.SetFloat(shared, 1.0f);
    context.SetFloat(shared, 2.0f);
    context.SetFloat(onlyContext, 3.0f);
    material.SetVector(shared, Vector4f(1, 2, 3, 4));

    PropertyValueRef r = ResolveFloatProperty(&material, &context, shared);
    EXPECT_EQ(r.source, kPropertySourceFirstSheet);
    EXPECT_EQ(*static_cast<const float*>(r.value), 1.0f);
    EXPECT_EQ(r.offset, material.FindFloat(shared));
    r = ResolveFloatProperty(&material, &context, onlyContext);
    EXPECT_EQ(r.source, kPropertySourceSecondSheet);
    EXPECT_EQ(*static_cast<const float*>(r.value), 3.0f);
    r = ResolveFloatProperty(&material, &context, missing);
    EXPECT_EQ(r.source, kPropertySourceNotFound);
    EXPECT_EQ(*static_cast<const float*>(r.value), 0.0f);
    EXPECT_EQ(r.offset, -1);
    r = ResolveFloatProperty(&material, nullptr, -1);
    EXPECT_EQ(r.source, kPropertySourceNoProperty);

    r = ResolveVectorProperty(&material, &context, shared);
    EXPECT_EQ(r.source, kPropertySourceFirstSheet);
    EXPECT_EQ(static_cast<const float*>(r.value)[3], 4.0f);
    r = ResolveMatrixProperty(nullptr, &context, missing);
    EXPECT_EQ(r.source, kPropertySourceNotFound);
    EXPECT_EQ(static_cast<const float*>(r.value)[0], 1.0f);
    EXPECT_EQ(static_cast<const float*>(r.value)[1], 0.0f);
    EXPECT_EQ(static_cast<const float*>(r.value)[15], 1.0f);

    const int32_t arr = Id("s71_ResolveArray");
    float values[12] = {};
    context.SetArray(arr, kShaderPropVector, values, 3);
    r = ResolveVectorProperty(&material, &context, arr);
    EXPECT_EQ(r.count, 3);

    // Textures: an empty entry in the first sheet defers to the second.
    material.SetTexture(Id("s71_Tex"), 0, 0, 0);
    context.SetTexture(Id("s71_Tex"), 55, 2, 0);
    r = ResolveTextureProperty(&material, &context, Id("s71_Tex"));
    EXPECT_EQ(r.source, kPropertySourceSecondSheet);
    EXPECT_EQ(static_cast<const TexEnv*>(r.value)->textureId, 55);
    EXPECT_EQ(ResolveTextureProperty(&material, &context, missing).source, kPropertySourceNotFound);
    EXPECT_EQ(ResolveTextureProperty(&material, &context, -1).source, kPropertySourceNoProperty);

    // The device layer's lookup answers every kind, buffers included.
    context.SetBuffer(Id("s71_Buf"), 12);
    r = LookupShaderProperty(&material, &context, Id("s71_Buf"), kShaderPropBuffer);
    EXPECT_EQ(r.source, kPropertySourceSecondSheet);
    EXPECT_EQ(*static_cast<const int32_t*>(r.value), 12);
    EXPECT_EQ(LookupShaderProperty(&material, &context, shared, kShaderPropFloat).source, kPropertySourceFirstSheet);
    EXPECT_EQ(LookupShaderProperty(&material, &context, shared, 99).source, kPropertySourceNotFound);
}

TEST_F(ShaderPropertyResolveTest, BuiltinsComeFromTheDeviceAndStayInItsTables)
{
    ShaderPropertySheet material(kMemShader);
    const int32_t lightColor = Id("quarn_LightColor");
    // Without a device a built-in is not found.
    EXPECT_EQ(ResolveVectorProperty(&material, nullptr, lightColor).source, kPropertySourceNotFound);

    GfxDeviceState& state = InstallDevice();
    state.builtinVectors[0][0] = 0.25f;
    state.builtinVectors[3][2] = 7.0f;
    state.builtinMatrices[6].m_Data[5] = 3.0f;
    // A sheet entry under a built-in id is not consulted.
    material.SetVector(lightColor, Vector4f(9, 9, 9, 9));
    PropertyValueRef r = ResolveVectorProperty(&material, nullptr, lightColor);
    EXPECT_EQ(r.source, kPropertySourceBuiltin);
    EXPECT_EQ(r.count, 8);
    EXPECT_EQ(r.offset, 0);
    EXPECT_EQ(static_cast<const float*>(r.value)[0], 0.25f);
    EXPECT_EQ(static_cast<const float*>(r.value)[3 * 4 + 2], 7.0f);
    r = ResolveFloatProperty(&material, nullptr, Id("quarn_LightColor3"));
    EXPECT_EQ(r.count, 1);
    EXPECT_EQ(*static_cast<const float*>(r.value), 0.0f);
    r = ResolveMatrixProperty(nullptr, nullptr, Id("_World2Shadow"));
    EXPECT_EQ(r.source, kPropertySourceBuiltin);
    EXPECT_EQ(r.count, 4);
    EXPECT_EQ(static_cast<const float*>(r.value)[5], 3.0f);
    r = ResolveFloatProperty(nullptr, nullptr, Id("grey"));
    EXPECT_EQ(r.source, kPropertySourceBuiltin);
    EXPECT_EQ(r.value, state.builtinTextures[4]);

    // Raw ids past a table resolve as not found.
    const uint32_t outside[] = {0x40000071u, 0x7FFFFFFFu, 0x80000013u, 0xC0000017u, 0xFFFFFFFEu};
    for (uint32_t id : outside)
    {
        EXPECT_EQ(ResolveVectorProperty(nullptr, nullptr, static_cast<int32_t>(id)).source, kPropertySourceNotFound)
            << std::hex << id;
        EXPECT_EQ(ResolveTextureBinding(nullptr, nullptr, static_cast<int32_t>(id), 1).source, kPropertySourceNotFound)
            << std::hex << id;
    }
}

TEST_F(ShaderPropertyResolveTest, TextureBindingMatchesDimensions)
{
    GfxDeviceState& state = InstallDevice();
    state.builtinTextures[0][0] = 101; // "white", 2D
    state.builtinTextures[0][1] = 2;
    ShaderPropertySheet material(kMemShader), context(kMemShader);
    const int32_t white = Id("white");

    PropertyValueRef r = ResolveTextureBinding(&material, &context, white, 2);
    EXPECT_EQ(r.source, kPropertySourceBuiltin);
    EXPECT_EQ(static_cast<const int32_t*>(r.value)[0], 101);
    EXPECT_EQ(ResolveTextureBinding(&material, &context, white, 1).source, kPropertySourceBuiltin);
    EXPECT_EQ(ResolveTextureBinding(&material, &context, white, 4).source, kPropertySourceNotFound);

    // A property declared with a built-in default texture name and left empty binds that texture.
    const int32_t mainTex = Id("s71_BindMain");
    const TexturePropertyDeclaration decl = {white, 2};
    material.AddTextureProperty(TexturePropertyNameSet(mainTex), &decl);
    r = ResolveTextureBinding(&material, &context, mainTex, 2);
    EXPECT_EQ(r.source, kPropertySourceBuiltin);
    EXPECT_EQ(static_cast<const int32_t*>(r.value)[0], 101);

    // A fitting texture in the first sheet wins; a misfitting one defers to the second sheet.
    material.SetTexture(mainTex, 77, 2, 0);
    r = ResolveTextureBinding(&material, &context, mainTex, 2);
    EXPECT_EQ(r.source, kPropertySourceFirstSheet);
    EXPECT_EQ(static_cast<const TexEnv*>(r.value)->textureId, 77);
    const int32_t cube = Id("s71_BindCube");
    material.SetTexture(cube, 78, 2, 0);
    context.SetTexture(cube, 79, 4, 0);
    r = ResolveTextureBinding(&material, &context, cube, 4);
    EXPECT_EQ(r.source, kPropertySourceSecondSheet);
    EXPECT_EQ(static_cast<const TexEnv*>(r.value)->textureId, 79);

    // Nothing fits: the default record of the requested dimension, whose id the hook gives.
    r = ResolveTextureBinding(&material, &context, Id("s71_BindNothing"), 3);
    EXPECT_EQ(r.source, kPropertySourceNotFound);
    GfxTextureParam binding = {};
    EXPECT_EQ(ResolveTextureId(r.value, 4, 2, &binding), 0u);
    SetDefaultTextureForDimensionHook([](int32_t dimension) -> TextureID { return 1000 + dimension; });
    EXPECT_EQ(ResolveTextureId(r.value, 4, 2, &binding), 1003u);
    EXPECT_EQ(binding.textureID, 1003u);
    EXPECT_EQ(binding.unit, 4);
    EXPECT_EQ(binding.sampler, 2);
    r = ResolveTextureBinding(&material, &context, Id("s71_BindNothing"), 42);
    EXPECT_EQ(ResolveTextureId(r.value, 0, 0, &binding), 1000u);
    r = ResolveTextureBinding(&material, &context, mainTex, 2);
    EXPECT_EQ(MakeTextureBinding(r.value, 1, 1, &binding), 77u);
}
} // namespace sheet_tests

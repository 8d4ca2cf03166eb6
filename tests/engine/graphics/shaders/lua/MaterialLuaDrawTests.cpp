// Material.SetColor from a Lua script through the generated wrapper changes what the sample's
// "Standard" shader draws on the headless OpenGL ES device (surfaceless Mesa), read back from
// the target; a global keyword toggled from Lua and a collection warmed up from Lua as well.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/shaders/ShaderVariantCollection.h"
#include "engine/graphics/shaders/bindings/ShaderBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/EngineRecords.h"
#include "engine/scripting/api/EventsApiRegistration.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "lua/bind/LuaBindSupport.h"
#include "lua/bind/generated/LuaBinder.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tests/lua/bind/LuaBindTestSupport.h"
#include "tests/lua/runtime/LuaStateFixture.h"
#include "tools/sample/SampleShaders.h"

namespace materialluadraw_tests
{
using namespace shaderobject_tests;

struct Folder
{
    std::string path;
    bool ok = false;
    Folder()
    {
        char pattern[] = "/tmp/materialluadrawXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        path = pattern;
        ok = samplecontent::WriteSampleShaders(path) && samplecontent::WriteSampleBuiltinResources(path);
    }
    ~Folder()
    {
        unlink((path + "/" + samplecontent::kSampleShadersFile).c_str());
        unlink((path + "/" + samplecontent::kSampleBuiltinResourcesFile).c_str());
        rmdir(path.c_str());
    }
};
Folder& Generated()
{
    static Folder folder;
    return folder;
}

struct Vertex
{
    float x, y, z;
    float nx, ny, nz;
};

class MaterialLuaDraw : public ShaderObjectTest
{
protected:
    static const int kSize = 8;
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(CreateGLESGfxDevice(11));
        ASSERT_NE(device, nullptr);
        SetRealGfxDevice(device);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
        const Vertex v[3] = {{-1, -1, 0, 0, 0, 1}, {3, -1, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1}};
        GfxBufferDesc vd;
        std::memset(&vd, 0, sizeof(vd));
        vd.size = sizeof(v);
        vd.target = kGfxBufferTargetVertex;
        vertexBuffer = device->CreateBuffer(vd, v, 0);
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
        GfxBufferDesc id = vd;
        id.size = sizeof(indices);
        id.target = kGfxBufferTargetIndex;
        indexBuffer = device->CreateBuffer(id, indices, 0);
        ChannelInfo channels[8];
        std::memset(channels, 0, sizeof(channels));
        channels[0] = {0, 0, 0, 3};
        channels[1] = {0, 12, 0, 3};
        declaration = device->GetVertexDeclaration(channels);
        Shader* builtinError = Read(samplecontent::kSampleBuiltinResourcesFile, samplecontent::kSampleErrorShaderLocalID);
        ASSERT_NE(builtinError, nullptr);
        builtinError->PostLoad(0);
        SetErrorShaderForTesting(builtinError);

        // The managed side: the engine's script classes, the shader calls and a Lua state with
        // the generated wrappers.
        managed::Initialize("MaterialLuaDraw");
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        QuarnEngine::RegisterEventsApiClasses();
        SetScriptingClassForRuntimeType(TypeOf<Shader>()->GetRuntimeTypeIndex(), QuarnEngine::Shader::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<Material>()->GetRuntimeTypeIndex(), QuarnEngine::Material::StaticClass());
        SetScriptingClassForRuntimeType(TypeOf<ShaderVariantCollection>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::ShaderVariantCollection::StaticClass());
        RegisterShaderScriptingCalls();
        // The bridge's own log lines stay out of the engine log (its call is not registered here).
        VelmoraLua::Debugger::set_toEngineLog(false);
        sink = managed::New<luastatetest::RecordingSink>();
        VelmoraLua::Debugger::set_logSink(sink.Get());
        lua = managed::New<VelmoraLua::LuaState>();
        lua->AddScriptPath(managed::String::NewUTF8(QUARN_LUA_SCRIPTS_DIR).Get());
        try
        {
            lua->StartScripts();
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            FAIL() << "StartScripts raised: " << luastatetest::U8(managed::GetExceptionMessage(thrown.exception.Get()).Get());
        }
        L = lua->GetNative();
        ASSERT_NO_FATAL_FAILURE(luabindtest::BindLists(lua.Get()));
        lua_settop(L, 0);
        log.Clear();
    }
    void TearDown() override
    {
        if (lua)
            lua->Close();
        lua = nullptr;
        VelmoraLua::Debugger::set_logSink(nullptr);
        VelmoraLua::Debugger::set_toEngineLog(true);
        sink = nullptr;
        managed::CollectGarbage();
        ShaderObjectTest::TearDown();
    }
    void BeforeDeviceRelease() override
    {
        if (device == nullptr)
            return;
        device->DeleteBuffer(vertexBuffer);
        device->DeleteBuffer(indexBuffer);
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        SetRealGfxDevice(nullptr);
        QUARN_DELETE(device, kMemGfxDevice);
        device = nullptr;
    }
    Shader* Read(const char* name, long long localID)
    {
        const std::string path = Generated().path + "/" + name;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* shader = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(shader);
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *shader);
            read = true;
        }
        file->Release();
        return read ? shader : nullptr;
    }
    // Clears the target, applies the material's pass 0 and draws the covering triangle; the
    // centre pixel's RGBA.
    std::vector<int> DrawWith(Material& material)
    {
        RenderTargetSetup setup;
        std::memset(&setup, 0, sizeof(setup));
        setup.color[0] = backBuffer.color;
        setup.colorCount = 1;
        setup.depth = backBuffer.depth;
        setup.cubemapFace = -1;
        device->SetRenderTargets(setup);
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        const float clear[4] = {0, 0, 0, 0};
        device->Clear(7, clear, 1.0f, 0);
        Matrix4x4f identity;
        identity.SetIdentity();
        device->SetWorldMatrix(identity);
        device->SetViewMatrix(identity);
        device->SetProjectionMatrix(identity);
        device->UpdateViewProjectionMatrix();
        SetWhiteAmbientLight(*device);
        EXPECT_NE(material.SetPass(0, *GlobalShaderState::Get()), -1);
        const VertexStreamSource stream = {vertexBuffer, sizeof(Vertex)};
        DrawBuffersRange range;
        std::memset(&range, 0, sizeof(range));
        range.indexCount = 6;
        range.vertexCount = 3;
        device->DrawBuffers(indexBuffer, &stream, 1, &range, 1, declaration, 0x3);
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(0, 0, kSize, kSize, pixels.data()));
        const size_t i = (size_t(kSize / 2) * kSize + size_t(kSize / 2)) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
    static void ExpectColour(const std::vector<int>& pixel, const std::vector<int>& expected)
    {
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(pixel[i], expected[i], 2) << "component " << i;
    }
    void Run(const char* chunk) { ASSERT_EQ(luaL_dostring(L, chunk), 0) << lua_tostring(L, -1); }
    void PushGlobal(const char* name, Object* object)
    {
        VelmoraLua::LuaBind::PushObject(L, static_cast<managed::Object*>(GetScriptingWrapperForObject(object)));
        lua_setglobal(L, name);
    }

    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
    GfxBuffer* vertexBuffer = nullptr;
    GfxBuffer* indexBuffer = nullptr;
    VertexDeclaration* declaration = nullptr;
    managed::Ref<luastatetest::RecordingSink> sink;
    managed::Ref<VelmoraLua::LuaState> lua;
    lua_State* L = nullptr;
};

TEST_F(MaterialLuaDraw, SetColorFromLuaChangesTheDrawnColour)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    ASSERT_TRUE(standard->IsSupported()) << console.Text();
    Material* material = MakeMaterial(standard);
    material->SetColor(Id("_Color"), Vector4f(1.0f, 0.0f, 0.0f, 1.0f));
    ExpectColour(DrawWith(*material), {255, 0, 0, 255});

    PushGlobal("mat", material);
    Run("mat:SetColor('_Color', Color.New(0.2, 0.6, 0.4, 1))");
    ExpectColour(DrawWith(*material), {51, 153, 102, 255});
    // By property id as well, and read back through the wrapper.
    const std::string id = std::to_string(Id("_Color"));
    Run(("mat:SetColor(" + id + ", Color.New(0, 0, 1, 1))").c_str());
    ExpectColour(DrawWith(*material), {0, 0, 255, 255});
    EXPECT_EQ(luabindtest::Eval(L, "return mat:GetColor('_Color').b"), "1");
    for (const graphics_tests::LoggedEntry& entry : log.Entries())
        ADD_FAILURE() << entry.message;
}

// Float, vector and colour arrays set from Lua by name and by id reach the material's
// properties (its built property sheet) and read back through the wrapper.
TEST_F(MaterialLuaDraw, ArraysFromLua)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    Material* material = MakeMaterial(standard);
    PushGlobal("mat", material);
    const std::string id = std::to_string(Id("_LuaVectors"));
    Run(("mat:SetFloatArray('_LuaWeights', {0.25, 0.5, 2})\n"
         "mat:SetVectorArray(" + id + ", {Vector4.New(1, 2, 3, 4), Vector4.New(5, 6, 7, 8)})\n"
         "mat:SetColorArray('_LuaTints', {Color.New(0.5, 0, 1, 1)})\n"
         "weights = mat:GetFloatArray('_LuaWeights')\n"
         "vectors = mat:GetVectorArray('_LuaVectors')\n"
         "tints = mat:GetColorArray(" + std::to_string(Id("_LuaTints")) + ")").c_str());
    EXPECT_EQ(luabindtest::Eval(L, "return weights.Length .. ' ' .. weights[0] .. ' ' .. weights[2]"), "3 0.25 2");
    EXPECT_EQ(luabindtest::Eval(L, "return vectors.Length .. ' ' .. vectors[1].y .. ' ' .. vectors[1].w"), "2 6 8");
    EXPECT_EQ(luabindtest::Eval(L, "return tints.Length .. ' ' .. tints[0].r .. ' ' .. tints[0].b"), "1 0.5 1");
    for (const graphics_tests::LoggedEntry& entry : log.Entries())
        ADD_FAILURE() << entry.message;
}

// A matrix and a matrix array set from Lua by name and by id read back through the wrapper.
TEST_F(MaterialLuaDraw, MatricesFromLua)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    Material* material = MakeMaterial(standard);
    PushGlobal("mat", material);
    const std::string id = std::to_string(Id("_LuaMatrix"));
    const std::string arrayId = std::to_string(Id("_LuaMatrices"));
    Run(("local moved = QuarnEngine.Matrix4x4.identity\n"
         "moved.m00 = 2 moved.m03 = 1 moved.m13 = 2 moved.m23 = 3\n"
         "mat:SetMatrix('_LuaMatrix', moved)\n"
         "single = mat:GetMatrix(" + id + ")\n"
         "mat:SetMatrixArray(" + arrayId + ", {QuarnEngine.Matrix4x4.identity, moved})\n"
         "matrices = mat:GetMatrixArray('_LuaMatrices')").c_str());
    EXPECT_EQ(luabindtest::Eval(L, "return single.m00 .. ' ' .. single.m03 .. ' ' .. single.m13 .. ' ' .. single.m23"),
              "2 1 2 3");
    EXPECT_EQ(luabindtest::Eval(L, "return matrices.Length .. ' ' .. matrices[0].m00 .. ' ' .. matrices[0].m03 .. ' ' .. "
                                   "matrices[1].m23"),
              "2 1 0 3");
    EXPECT_FLOAT_EQ(material->GetMatrix(Id("_LuaMatrix")).Get(2, 3), 3.0f);
    for (const graphics_tests::LoggedEntry& entry : log.Entries())
        ADD_FAILURE() << entry.message;
}

TEST_F(MaterialLuaDraw, GlobalKeywordsAndCollectionsFromLua)
{
    Shader* standard = Read(samplecontent::kSampleShadersFile, samplecontent::kSampleStandardLocalID);
    ASSERT_NE(standard, nullptr);
    standard->PostLoad(0);
    Run("QuarnEngine.Shader.EnableKeyword('LUA_GLOBAL_KEYWORD')");
    const int index = ShaderKeywords::GetKeywordIndex("LUA_GLOBAL_KEYWORD");
    EXPECT_TRUE(GlobalShaderState::GetKeywords()->IsEnabled(index));
    Run("QuarnEngine.Shader.DisableKeyword('LUA_GLOBAL_KEYWORD')");
    EXPECT_FALSE(GlobalShaderState::GetKeywords()->IsEnabled(index));

    ShaderVariantCollection* collection = static_cast<ShaderVariantCollection*>(
        Object::Produce(&TypeStorage::ShaderVariantCollection, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(collection);
    PushGlobal("svc", collection);
    Material* material = MakeMaterial(standard);
    PushGlobal("mat", material);
    Run("assert(svc:Add(mat.shader, 0, {'LUA_WARM'}))\n"
        "assert(not svc:Add(mat.shader, 0, {' LUA_WARM '}))\n"
        "assert(svc.variantCount == 1 and not svc.isWarmedUp)\n"
        "svc:WarmUp()\n"
        "assert(svc.isWarmedUp)");
    EXPECT_TRUE(collection->IsWarmedUp());
    EXPECT_EQ(collection->GetVariantCount(), 1);
}
} // namespace materialluadraw_tests

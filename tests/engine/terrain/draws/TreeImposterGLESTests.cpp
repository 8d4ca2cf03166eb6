// The tree imposter texture on the OpenGL ES device (surfaceless Mesa): a red tree prototype
// rendered by the hidden imposter camera shows red in the middle of its slot and the camera's
// clear colour around it, in the texture the camera targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRendering.h"
#include "engine/graphics/device/TextureIdMap.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/serialize/SerializedFile.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/terrain/TreeDatabase.h"
#include "engine/terrain/trees/TreeImposterRenderer.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace treeimposterglestests
{
using namespace shaderobject_tests;

struct GeneratedFolder
{
    std::string folder;
    bool ok = false;
    GeneratedFolder()
    {
        char pattern[] = "/tmp/treeimposterXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder = pattern;
        ok = samplecontent::WriteSampleShaders(folder);
    }
    ~GeneratedFolder()
    {
        unlink((folder + "/" + samplecontent::kSampleShadersFile).c_str());
        rmdir(folder.c_str());
    }
};
GeneratedFolder& Generated()
{
    static GeneratedFolder folder;
    return folder;
}

class TreeImposterGLES : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        ASSERT_TRUE(Generated().ok);
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        RegisterMeshClass();
        if (TypeStorage::Mesh.factory == nullptr)
            TypeStorage::Mesh.factory = GetClassImplementation(TypeStorage::Mesh)->factory;
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        InstallCameraRendering();
        viewer = CreateGameObjectWithHideFlags("Viewer", true, 0, "Camera", nullptr);
        ASSERT_NE(viewer, nullptr);
    }
    void BeforeDeviceRelease() override
    {
        if (device == nullptr)
            return;
        UninstallCameraRendering();
        GlobalShaderState::Destroy();
        device = nullptr;
    }
    void TearDown() override
    {
        imposter.reset();
        if (viewer != nullptr)
            DestroyObjectImmediate(viewer);
        viewer = nullptr;
        ShaderObjectTest::TearDown();
    }
    Shader* Read(long long localID)
    {
        const std::string path = Generated().folder + "/" + samplecontent::kSampleShadersFile;
        SerializedFile* file = QUARN_NEW(SerializedFile, kMemSerialization)();
        Shader* s = static_cast<Shader*>(Object::Produce(&TypeStorage::Shader, 0, kMemBaseObject, kCreateObjectDefault));
        made.push_back(s);
        bool read = false;
        if (file->InitializeRead(path.c_str(), kSerializedFileCacheSize, 0) == 0 && file->IsAvailable(localID))
        {
            file->ReadObject(localID, false, *s);
            read = true;
        }
        file->Release();
        if (!read)
            return nullptr;
        s->PostLoad(0);
        return s;
    }
    // A red quad, 1 wide and 1 high, centred 1 above the pivot, facing both ways.
    Mesh* MakeRedQuad()
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        made.push_back(mesh);
        const Vector3f v[4] = {Vector3f(-0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 1.5f, 0),
                               Vector3f(-0.5f, 1.5f, 0)};
        mesh->SetVertices(v, 4);
        const ColorRGBA32 red(255, 0, 0, 255);
        const ColorRGBA32 c[4] = {red, red, red, red};
        mesh->SetColors32(c, 4);
        const int32_t tris[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
        mesh->SetIndicesFrom32(tris, 12, 0, kMeshTopologyTriangles, true);
        return mesh;
    }
    std::vector<int> Pixel(RenderTexture* texture, int x, int y)
    {
        RenderTexture::SetActive(texture);
        std::vector<uint8_t> rgba(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, rgba.data()));
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }

    GfxDeviceGLES* device = nullptr;
    GameObject* viewer = nullptr;
    TreeDatabase database{nullptr};
    std::unique_ptr<TreeImposterRenderer> imposter;
};

TEST_F(TreeImposterGLES, ARedTreeFillsTheMiddleOfItsSlotWithTheClearColourAround)
{
    Shader* shader = Read(2); // "Sample/Vertex Color"
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->IsSupported()) << console.Text();
    Material* material = MakeMaterial(shader);
    // A tree 2 high and 2 wide (aspect 1): the camera frames 2 x 2 units around y = 1, so the
    // quad covers the middle half of the slot both ways.
    TreeDatabase::Prototype prototype;
    prototype.treeHeight = 2.0f;
    prototype.treeVisibleHeight = 2.0f;
    prototype.treeWidth = 2.0f;
    prototype.treeAspectRatio = 1.0f;
    prototype.mesh = PPtr<Mesh>(MakeRedQuad());
    prototype.materials.push_back(material);
    database.m_PreparedPrototypes.push_back(std::move(prototype));

    imposter = std::make_unique<TreeImposterRenderer>(database);
    ASSERT_EQ(imposter->GetWidth(), 256); // 257 is nearer 256 than 512
    ASSERT_TRUE(imposter->GetTextureA()->IsCreated());
    EXPECT_TRUE(imposter->Update(*viewer->QueryComponent<Camera>()));
    RenderTexture* texture = imposter->GetCurrentTexture();
    ASSERT_EQ(texture, imposter->GetTextureA());
    // Every fourth texel: red exactly over the middle half, x and y from 64 to 191.
    int reds = 0, minX = 999, minY = 999, maxX = -1, maxY = -1;
    for (int y = 0; y < 256; y += 4)
        for (int x = 0; x < 256; x += 4)
            if (Pixel(texture, x, y)[0] > 200)
            {
                ++reds;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
    EXPECT_EQ(reds, 32 * 32);
    EXPECT_EQ(minX, 64);
    EXPECT_EQ(maxX, 188);
    EXPECT_EQ(minY, 64);
    EXPECT_EQ(maxY, 188);

    const struct
    {
        int x, y;
        bool red;
        const char* where;
    } probes[] = {{128, 128, true, "the middle"},       {72, 72, true, "inside, lower left"},
                  {184, 184, true, "inside, upper right"}, {20, 128, false, "left of the tree"},
                  {236, 128, false, "right of the tree"}, {128, 20, false, "below the tree"},
                  {128, 236, false, "above the tree"},   {0, 128, false, "the free texel at the slot's left"}};
    for (const auto& p : probes)
    {
        const std::vector<int> px = Pixel(texture, p.x, p.y);
        if (p.red)
        {
            EXPECT_EQ(px[0], 255) << p.where;
            EXPECT_EQ(px[1], 0) << p.where;
            EXPECT_EQ(px[2], 0) << p.where;
        }
        else
        {
            EXPECT_NEAR(px[0], 51, 2) << p.where;
            EXPECT_NEAR(px[1], 51, 2) << p.where;
            EXPECT_NEAR(px[2], 51, 2) << p.where;
            EXPECT_EQ(px[3], 0) << p.where;
        }
    }
}
} // namespace treeimposterglestests

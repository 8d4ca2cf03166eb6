// Immediate and procedural drawing on the shader object tests' world: the procedural draws'
// three refusals and their statistics on a recording device, sub-mesh clamping and every
// sub-mesh in order under a matrix that is restored afterwards, the dynamic draw of a mesh
// without indices, line batches' range storage, and a quad drawn on the OpenGL ES device where
// the matrix puts it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/math/Matrix4x4f.h"
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/opengles/RenderSurfaceGLES.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/BaseRenderer.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/renderer/Projector.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/serialize/SerializedFile.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"
#include "tools/sample/SampleShaders.h"

namespace immediatedrawing_tests
{
using namespace shaderobject_tests;

Mesh* MakeMesh(std::vector<Object*>& made)
{
    RegisterMeshClass();
    if (TypeStorage::Mesh.factory == nullptr)
        TypeStorage::Mesh.factory = GetClassImplementation(TypeStorage::Mesh)->factory;
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
    mesh->Reset();
    made.push_back(mesh);
    return mesh;
}

// Records the first index byte of each drawn range: which sub-mesh a draw was.
class RangeRecordingDevice : public RecordingGfxDevice
{
public:
    explicit RangeRecordingDevice(int32_t renderer) : RecordingGfxDevice(renderer) {}
    void DrawBuffers(GfxBuffer* indexBuffer, const VertexStreamSource* streams, int streamCount,
                     const DrawBuffersRange* ranges, int rangeCount, VertexDeclaration* decl, uint32_t channels) override
    {
        for (int i = 0; i < rangeCount; ++i)
            firstIndexBytes.push_back(ranges[i].firstIndexByte);
        RecordingGfxDevice::DrawBuffers(indexBuffer, streams, streamCount, ranges, rangeCount, decl, channels);
    }
    std::vector<uint32_t> firstIndexBytes;
};

class ImmediateDrawingTest : public ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 2; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RangeRecordingDevice, kMemGfxDevice)(renderer); });
        device = static_cast<RangeRecordingDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        savedCaps = GetGraphicsCaps().shaderCaps;
        log.Clear();
    }
    void TearDown() override
    {
        GetGraphicsCaps().shaderCaps = savedCaps;
        ShaderObjectTest::TearDown();
    }
    // Six vertices and three sub-meshes of one triangle each.
    Mesh* ThreeSubMeshes()
    {
        Mesh* mesh = MakeMesh(made);
        const Vector3f v[9] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
                               Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(0, 1, 1),
                               Vector3f(0, 0, 2), Vector3f(1, 0, 2), Vector3f(0, 1, 2)};
        mesh->SetVertices(v, 9);
        mesh->SetSubMeshCount(3, false);
        for (int s = 0; s < 3; ++s)
        {
            const int32_t tris[3] = {3 * s, 3 * s + 1, 3 * s + 2};
            mesh->SetIndicesFrom32(tris, 3, s, kMeshTopologyTriangles, true);
        }
        return mesh;
    }
    std::vector<std::string> Draws()
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < device->GetCallCount(); ++i)
        {
            const std::string call = device->GetCall(i).c_str();
            if (call.rfind("DrawBuffers(", 0) == 0)
                out.push_back(call);
        }
        return out;
    }
    RangeRecordingDevice* device = nullptr;
    uint32_t savedCaps = 0;
};

TEST_F(ImmediateDrawingTest, ProceduralDrawsRefuseWhatTheDeviceCannotDo)
{
    GetGraphicsCaps().shaderCaps &= ~(kShaderCapsInstancing | kShaderCapsCompute);
    device->GetFrameStats().ResetFrameStats();
    device->ClearCalls();
    // One instance needs no instancing support.
    IssueProceduralDraw(0, 6, 1);
    EXPECT_EQ(device->CountCalls("DrawWithoutVertexBuffers"), 1);
    EXPECT_EQ(device->GetFrameStats().drawCalls, 1u);
    EXPECT_EQ(device->GetFrameStats().vertices, 6u);
    IssueProceduralDraw(0, 6, 2);
    EXPECT_EQ(log.Count("Can't do instanced Graphics.DrawProcedural"), 1);
    EXPECT_EQ(device->CountCalls("DrawWithoutVertexBuffers"), 1);
    EXPECT_EQ(device->GetFrameStats().drawCalls, 1u);

    // Indirect: instancing without compute is refused before the buffer is looked at.
    GetGraphicsCaps().shaderCaps |= kShaderCapsInstancing;
    IssueProceduralDrawIndirect(0, 0, 0);
    EXPECT_EQ(log.Count("Can't do indirect Graphics.DrawProcedural"), 1);
    EXPECT_EQ(log.Count("Graphics.DrawProceduralIndirect with invalid buffer"), 0);
    GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
    IssueProceduralDrawIndirect(0, 0, 0);
    EXPECT_EQ(log.Count("Graphics.DrawProceduralIndirect with invalid buffer"), 1);
    EXPECT_EQ(device->CountCalls("DrawWithoutVertexBuffersIndirect"), 0);
    IssueProceduralDrawIndirect(0, 7, 16);
    EXPECT_EQ(device->CountCalls("DrawWithoutVertexBuffersIndirect"), 1);
    EXPECT_EQ(device->GetFrameStats().drawCalls, 2u);
    EXPECT_EQ(device->GetFrameStats().vertices, 7u);
    // With instancing, two instances draw and count 6 x 2 vertices.
    IssueProceduralDraw(0, 6, 2);
    EXPECT_EQ(device->CountCalls("DrawWithoutVertexBuffers"), 2);
    EXPECT_EQ(device->GetFrameStats().vertices, 19u);

    // Command buffers reach these through their hooks once installed.
    CommandBufferHooks saved = GetCommandBufferHooks();
    GetCommandBufferHooks() = CommandBufferHooks();
    InstallImmediateDrawingHooks();
    ASSERT_NE(GetCommandBufferHooks().drawProcedural, nullptr);
    GetCommandBufferHooks().drawProcedural(0, 3, 1);
    EXPECT_EQ(device->CountCalls("DrawWithoutVertexBuffers"), 3);
    GetCommandBufferHooks() = saved;
}

TEST_F(ImmediateDrawingTest, SubMeshesAreClampedAndDrawnInOrderUnderTheMatrix)
{
    Mesh* mesh = ThreeSubMeshes();
    // Sub-mesh s starts at index 3 s (byte 6 s).
    for (int s = 0; s < 3; ++s)
    {
        device->firstIndexBytes.clear();
        DrawSubMeshNow(0x1, *mesh, s);
        ASSERT_EQ(device->firstIndexBytes.size(), 1u) << s;
        EXPECT_EQ(device->firstIndexBytes[0], uint32_t(6 * s)) << s;
    }
    // Index 7 and -1 select the last sub-mesh.
    for (int32_t index : {7, -1})
    {
        device->firstIndexBytes.clear();
        DrawSubMeshNow(0x1, *mesh, index);
        ASSERT_EQ(device->firstIndexBytes.size(), 1u) << index;
        EXPECT_EQ(device->firstIndexBytes[0], 12u) << index;
    }

    Matrix4x4f before;
    before.SetTranslate(Vector3f(1, 2, 3));
    device->SetWorldMatrix(before);
    Matrix4x4f placed;
    placed.SetTranslate(Vector3f(5, 0, 0));
    device->ClearCalls();
    device->firstIndexBytes.clear();
    DrawMeshWithMatrixAndType(0x1, *mesh, -1, placed, 1);
    EXPECT_EQ(device->firstIndexBytes, (std::vector<uint32_t>{0, 6, 12}));
    EXPECT_EQ(device->CountCalls("SetWorldMatrixAndType"), 1);
    EXPECT_FLOAT_EQ(device->GetWorldMatrix().Get(0, 3), 1.0f);
    EXPECT_FLOAT_EQ(device->GetWorldMatrix().Get(2, 3), 3.0f);

    // Position and rotation: one sub-mesh, transform type 0, matrix restored.
    device->firstIndexBytes.clear();
    DrawMeshWithPositionRotation(0x1, *mesh, Vector3f(0, 4, 0), Quaternionf::identity(), 1);
    EXPECT_EQ(device->firstIndexBytes, (std::vector<uint32_t>{6}));
    EXPECT_FLOAT_EQ(device->GetWorldMatrix().Get(1, 3), 2.0f);
}

TEST_F(ImmediateDrawingTest, ProjectorReceiversDrawTheirMeshNodesSubMeshes)
{
    Mesh* mesh = ThreeSubMeshes();
    ProjectorHooks saved = GetProjectorHooks();
    GetProjectorHooks() = ProjectorHooks();
    InstallImmediateDrawingHooks();
    const ProjectorHooks& hooks = GetProjectorHooks();
    ASSERT_NE(hooks.drawReceiver, nullptr);
    mesh->UpdateGpuBuffers(); // renderers upload before they make nodes
    MeshRenderingData data;
    data.Init(*mesh, nullptr, mesh->GetInstanceID(), nullptr, nullptr);
    RenderNode node;
    std::memset(static_cast<void*>(&node), 0, sizeof(node));
    SetMeshRenderNodeCallbacks(node, &data);
    EXPECT_EQ(hooks.subMeshCount(node), 3);
    device->firstIndexBytes.clear();
    hooks.drawReceiver(node, 1);
    EXPECT_EQ(device->firstIndexBytes, (std::vector<uint32_t>{6}));
    // A node that is not a mesh node draws nothing.
    RenderNode other;
    std::memset(static_cast<void*>(&other), 0, sizeof(other));
    EXPECT_EQ(hooks.subMeshCount(other), 0);
    hooks.drawReceiver(other, 0);
    EXPECT_EQ(device->firstIndexBytes.size(), 1u);
    data.Release();
    GetProjectorHooks() = saved;
}

TEST_F(ImmediateDrawingTest, DynamicDrawOfAMeshWithoutIndicesDrawsNothing)
{
    Mesh* mesh = MakeMesh(made);
    const Vector3f v[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(v, 3);
    ShaderVertexInput input = {0x1, nullptr};
    device->ClearCalls();
    DrawMeshDynamic(0x1, *mesh, input);
    EXPECT_TRUE(Draws().empty());
    // With indices on a device that is not Metal: sub-mesh 0 drawn at once.
    const int32_t tris[3] = {0, 1, 2};
    mesh->SetIndicesFrom32(tris, 3, 0, kMeshTopologyTriangles, true);
    DrawMeshDynamic(0x1, *mesh, input);
    EXPECT_EQ(Draws().size(), 1u);
    EXPECT_EQ(ComputeVertexStrideForMask(0xD), 24u);
    EXPECT_EQ(ComputeVertexStrideForMask(0x8F), 52u);
}

TEST_F(ImmediateDrawingTest, LineBatchesKeepUnderAHundredRangesOnTheStack)
{
    std::vector<RenderNode> nodes(100);
    std::vector<LineGeometry> lines(100);
    std::vector<uint32_t> indices(100);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        std::memset(static_cast<void*>(&nodes[i]), 0, sizeof(RenderNode));
        std::memset(&lines[i], 0, sizeof(LineGeometry));
        lines[i].firstElement = uint32_t(i * 4);
        lines[i].elementCount = 4;
        nodes[i].customData = &lines[i];
        indices[i] = uint32_t(i);
    }
    const uint32_t before = GetLineBatchHeapRangeCount();
    DrawLineGeometryNodeBatch(nodes.data(), indices.data(), 99, device);
    EXPECT_EQ(GetLineBatchHeapRangeCount(), before);
    DrawLineGeometryNodeBatch(nodes.data(), indices.data(), 100, device);
    EXPECT_EQ(GetLineBatchHeapRangeCount(), before + 1);
    // An empty batch and a node without geometry draw nothing.
    device->ClearCalls();
    DrawLineGeometryNodeBatch(nodes.data(), indices.data(), 0, device);
    RenderNode empty;
    std::memset(static_cast<void*>(&empty), 0, sizeof(empty));
    DrawLineGeometryNode(empty, device);
    EXPECT_EQ(device->CountCalls("SetWorldMatrixAndType"), 0);
}

// ---- on the OpenGL ES device

struct GeneratedFolder
{
    std::string folder;
    bool ok = false;
    GeneratedFolder()
    {
        char pattern[] = "/tmp/immediatedrawXXXXXX";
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

class ImmediateDrawingGLES : public ShaderObjectTest
{
protected:
    static const int kSize = 16;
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
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        backBuffer = headlessgles::CreateBackBuffer(*device, kSize, kSize);
    }
    void BeforeDeviceRelease() override
    {
        if (device == nullptr)
            return;
        headlessgles::DestroyBackBuffer(*device, backBuffer);
        GlobalShaderState::Destroy();
        device = nullptr;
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
    void BeginFrame()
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
    }
    std::vector<int> Pixel(int x, int y)
    {
        std::vector<uint8_t> pixels(4, 0xCD);
        EXPECT_TRUE(device->CaptureScreenshot(x, y, 1, 1, pixels.data()));
        return {pixels[0], pixels[1], pixels[2], pixels[3]};
    }
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
};

TEST_F(ImmediateDrawingGLES, DrawMeshWithMatrixDrawsTheQuadWhereTheMatrixPutsIt)
{
    Shader* shader = Read(2); // "Sample/Vertex Color"
    ASSERT_NE(shader, nullptr);
    ASSERT_TRUE(shader->IsSupported()) << console.Text();
    Material* material = MakeMaterial(shader);
    // A quad over (-0.5, -0.5) .. (0, 0) in both windings, green.
    Mesh* mesh = MakeMesh(made);
    const Vector3f v[4] = {Vector3f(-0.5f, -0.5f, 0), Vector3f(0, -0.5f, 0), Vector3f(0, 0, 0), Vector3f(-0.5f, 0, 0)};
    mesh->SetVertices(v, 4);
    const ColorRGBA32 c[4] = {ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 255, 0, 255), ColorRGBA32(0, 255, 0, 255),
                              ColorRGBA32(0, 255, 0, 255)};
    mesh->SetColors32(c, 4);
    const int32_t tris[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    mesh->SetIndicesFrom32(tris, 12, 0, kMeshTopologyTriangles, true);

    BeginFrame();
    ASSERT_NE(material->SetPass(0, *GlobalShaderState::Get()), -1);
    Matrix4x4f matrix;
    matrix.SetTranslate(Vector3f(1.0f, 1.0f, 0.0f)); // to (0.5, 0.5) .. (1, 1): the top-right quarter
    DrawMeshWithMatrix(0x5, *mesh, matrix, 0);
    EXPECT_EQ(Pixel(13, 13)[1], 255) << console.Text();
    EXPECT_EQ(Pixel(13, 13)[0], 0);
    EXPECT_EQ(Pixel(4, 4)[1], 0);
    EXPECT_EQ(Pixel(13, 4)[1], 0);
    EXPECT_EQ(Pixel(10, 10)[1], 0);
    // The world matrix is the one from before the draw.
    EXPECT_FLOAT_EQ(device->GetWorldMatrix().Get(0, 3), 0.0f);
}
} // namespace immediatedrawing_tests

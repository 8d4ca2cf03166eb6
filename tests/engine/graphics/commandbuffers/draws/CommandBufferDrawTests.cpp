// Command-buffer draws of meshes through materials, on the shader object tests' world with a
// recording device: every pass or one, the invalid-pass message, missing objects and the
// instancing check.
#include <gtest/gtest.h>
#include <string>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderNodes.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/RenderNodeQueue.h"
#include "engine/graphics/mesh/MeshRenderingData.h"
#include "engine/graphics/mesh/SharedMeshData.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/object/ClassTypes.h"
#include "tests/engine/graphics/commandbuffers/CommandStreamWriter.h"
#include "tests/engine/graphics/shaders/objects/ShaderObjectTestSupport.h"

namespace commandbufferdraw_tests
{
using commandstream_tests::CommandStreamWriter;
using shaderobject_tests::FillSimpleForm;
using shaderobject_tests::MakePass;

class CommandBufferDrawTest : public shaderobject_tests::ShaderObjectTest
{
protected:
    void SetUp() override
    {
        ShaderObjectTest::SetUp();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 2; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
        device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        GlobalShaderState::Create();
        // The shader tests' world numbered its classes without meshes: the factory goes in here.
        RegisterMeshClass();
        if (TypeStorage::Mesh.factory == nullptr)
            TypeStorage::Mesh.factory = GetClassImplementation(TypeStorage::Mesh)->factory;
        mesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        mesh->Reset();
        const Vector3f v[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        mesh->SetVertices(v, 3);
        const int32_t tris[3] = {0, 1, 2};
        mesh->SetIndicesFrom32(tris, 3, 0, kMeshTopologyTriangles, true);
        made.push_back(mesh);
        material = TwoPassMaterial("TwoPass");
        buffer = RenderingCommandBuffer::Create(kMemRenderer, "draws");
        ClearLogOnceMessages();
        log.Clear();
    }
    void TearDown() override
    {
        buffer->CleanupAfterExecution();
        buffer->Release();
        GlobalShaderState::Destroy();
        ShaderObjectTest::TearDown();
    }
    // A material on a fresh two-pass shader. Each check takes its own: a pass remembers its
    // variant choice, and on the recording device a remembered choice names no program.
    Material* TwoPassMaterial(const char* name)
    {
        Shader* shader = MakeShader(name, [name](SerializedShader& form) {
            FillSimpleForm(form, name, MakePass("A"));
            form.m_SubShaders[0].m_Passes.push_back(MakePass("B"));
        });
        shader->PostLoad(0);
        return MakeMaterial(shader);
    }
    void DrawMesh(int32_t meshID, int32_t materialID, int16_t pass, int32_t block = -1, const float* matrix = nullptr)
    {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        CommandStreamWriter(*buffer)
            .Command(kRenderCommandDrawMesh)
            .Floats(matrix != nullptr ? matrix : identity, 16)
            .I32(meshID)
            .I32(materialID)
            .I16(0)
            .I16(pass)
            .I32(block);
    }
    void Run()
    {
        device->ClearCalls();
        buffer->Execute(*GlobalShaderState::Get(), nullptr, 0, nullptr);
        buffer->CleanupAfterExecution();
    }

    RecordingGfxDevice* device = nullptr;
    Mesh* mesh = nullptr;
    Material* material = nullptr;
    RenderingCommandBuffer* buffer = nullptr;
};

TEST_F(CommandBufferDrawTest, DrawMeshRunsEveryPassOrTheOneAskedFor)
{
    DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), -1);
    Run();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 2);
    buffer->Clear();
    DrawMesh(mesh->GetInstanceID(), TwoPassMaterial("Second")->GetInstanceID(), 1);
    Run();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 1);
    buffer->Clear();
    DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), 2);
    Run();
    Run();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 0);
    EXPECT_EQ(log.Count("RenderingCommandBuffer: invalid pass index 2 in DrawMesh"), 1);
    // A missing mesh or material draws nothing and says nothing.
    buffer->Clear();
    log.Clear();
    DrawMesh(0, material->GetInstanceID(), -1);
    DrawMesh(mesh->GetInstanceID(), 0, -1);
    Run();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 0);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(CommandBufferDrawTest, APropertyBlockGoesOverEachPassOfItsDraw)
{
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    sheet->SetFloat(7, 0.5f);
    const int32_t block = buffer->AddPropertyBlock(sheet);
    sheet->Release();
    ASSERT_EQ(block, 0);
    DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), -1, block);
    DrawMesh(mesh->GetInstanceID(), TwoPassMaterial("Plain")->GetInstanceID(), -1);
    Run();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 4);
    // Once per pass of the draw that names the block, after the pass: none for the other draw.
    EXPECT_EQ(device->CountCalls("SetShaderPropertiesCopied"), 2);
}

TEST_F(CommandBufferDrawTest, InstancedDrawsNeedAMaterialThatEnablesInstancing)
{
    CommandStreamWriter(*buffer)
        .Command(kRenderCommandDrawMeshInstanced)
        .I32(mesh->GetInstanceID())
        .I32(material->GetInstanceID())
        .I16(0)
        .I16(-1)
        .I32(-1);
    Run();
    Run();
    const std::string message = "CommandBuffer: material '" + std::string(material->GetName()) +
                                "' cannot be used with DrawMeshInstanced because it doesn't enable instancing.";
    EXPECT_EQ(log.Count(message), 1);
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 0);
    Material* instanced = TwoPassMaterial("Instanced");
    instanced->SetEnableInstancingVariants(true);
    buffer->Clear();
    CommandStreamWriter(*buffer)
        .Command(kRenderCommandDrawMeshInstanced)
        .I32(mesh->GetInstanceID())
        .I32(instanced->GetInstanceID())
        .I16(0)
        .I16(-1)
        .I32(-1);
    Run();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 2);
    // The pinned material is released by the clean-up.
    EXPECT_EQ(buffer->GetAcquiredMaterialCount(), 0u);
}

namespace proceduraldraw
{
int g_Draws = 0;
int g_LastVertices = 0;
void CountDraw(int32_t, int32_t vertexCount, int32_t)
{
    ++g_Draws;
    g_LastVertices = vertexCount;
}
} // namespace proceduraldraw

// Procedural draws apply each selected pass (with the block over it) before drawing; an invalid
// pass or a missing material draws nothing.
TEST_F(CommandBufferDrawTest, ProceduralDrawsApplyTheirPassesAndBlock)
{
    CommandBufferHooks saved = GetCommandBufferHooks();
    GetCommandBufferHooks().drawProcedural = &proceduraldraw::CountDraw;
    proceduraldraw::g_Draws = 0;
    ShaderPropertySheet* sheet = QUARN_NEW(ShaderPropertySheet, kMemRenderer)(kMemRenderer);
    sheet->SetFloat(7, 0.5f);
    const int32_t block = buffer->AddPropertyBlock(sheet);
    sheet->Release();
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto procedural = [&](int32_t materialID, int32_t pass, int32_t withBlock) {
        CommandStreamWriter(*buffer)
            .Command(kRenderCommandDrawProcedural)
            .Floats(identity, 16)
            .I32(materialID)
            .I32(pass)
            .I32(0)
            .I32(36)
            .I32(1)
            .I32(withBlock);
    };
    procedural(material->GetInstanceID(), -1, block);
    Run();
    EXPECT_EQ(proceduraldraw::g_Draws, 2);
    EXPECT_EQ(proceduraldraw::g_LastVertices, 36);
    EXPECT_EQ(device->CountCalls("SetShaderPropertiesCopied"), 2);
    buffer->Clear();
    proceduraldraw::g_Draws = 0;
    procedural(TwoPassMaterial("One")->GetInstanceID(), 1, -1);
    procedural(material->GetInstanceID(), 5, -1);
    procedural(0, -1, -1);
    Run();
    EXPECT_EQ(proceduraldraw::g_Draws, 1);
    EXPECT_EQ(device->CountCalls("SetShaderPropertiesCopied"), 0);
    EXPECT_EQ(log.Count("RenderingCommandBuffer: invalid pass index 5 in DrawProcedural"), 1);
    GetCommandBufferHooks() = saved;
}

namespace rendererdraw
{
MeshRenderer* MakeDrawnRenderer(Mesh* mesh, GameObject*& go)
{
    RegisterRendererClasses();
    RegisterMeshRendererClasses();
    // As for meshes above: this world numbered its classes before the renderers registered.
    for (Type* type : {&TypeStorage::MeshFilter, &TypeStorage::MeshRenderer})
        if (type->factory == nullptr)
            type->factory = GetClassImplementation(*type)->factory;
    go = CreateGameObjectWithComponents("drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
    if (go == nullptr)
        return nullptr;
    go->QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    go->Activate();
    return go->QueryComponent<MeshRenderer>();
}

int g_Prepared = 0;
BaseRenderer* g_Last = nullptr;
void CountPrepare(void*, BaseRenderer** renderers, int count, Camera*, const Matrix4x4f&)
{
    g_Prepared += count;
    g_Last = count > 0 ? renderers[0] : nullptr;
}
} // namespace rendererdraw

// A renderer drawn by a command buffer is prepared first (its kind's prepare callbacks run
// once) and drawn with every pass.
TEST_F(CommandBufferDrawTest, DrawRendererPreparesTheRendererAndDrawsEachPass)
{
    GameObject* go = nullptr;
    MeshRenderer* renderer = rendererdraw::MakeDrawnRenderer(mesh, go);
    ASSERT_NE(renderer, nullptr);
    const uint32_t type = renderer->GetRendererType();
    ASSERT_TRUE(RegisterRendererWillRenderCallback(type, &rendererdraw::CountPrepare, nullptr));
    rendererdraw::g_Prepared = 0;
    CommandStreamWriter(*buffer)
        .Command(kRenderCommandDrawRenderer)
        .I32(renderer->GetInstanceID())
        .I32(material->GetInstanceID())
        .I32(int32_t(0xFFFF0000u));
    Run();
    EXPECT_EQ(rendererdraw::g_Prepared, 1);
    EXPECT_EQ(rendererdraw::g_Last, static_cast<BaseRenderer*>(renderer));
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 2);
    UnregisterRendererWillRenderCallback(type, &rendererdraw::CountPrepare, nullptr);
    DestroyObjectImmediate(go, true);
}
// With the render loop's queue, the buffer reserves its recorded node count after the queue's
// nodes and each draw command takes the next one, drawn or not: mesh draws leave their rendering
// data in the node, renderer draws the renderer's node, skipped draws a cleared node. The
// queue's release gives the references back.
TEST_F(CommandBufferDrawTest, DrawCommandsTakeTheReservedNodesOfTheQueueInOrder)
{
    GameObject* go = nullptr;
    MeshRenderer* renderer = rendererdraw::MakeDrawnRenderer(mesh, go);
    ASSERT_NE(renderer, nullptr);
    SharedMeshData* shared = mesh->AcquireSharedMeshData();
    ASSERT_NE(shared, nullptr);
    const int32_t before = shared->refCount.load();
    RenderNodeQueue queue(kMemRenderer);
    EXPECT_EQ(queue.AddNodes(2), 0u);
    const float placed[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 3, 4, 5, 1};
    DrawMesh(mesh->GetInstanceID(), material->GetInstanceID(), -1, -1, placed);
    DrawMesh(0, material->GetInstanceID(), -1);
    CommandStreamWriter(*buffer)
        .Command(kRenderCommandDrawRenderer)
        .I32(renderer->GetInstanceID())
        .I32(TwoPassMaterial("ByRenderer")->GetInstanceID())
        .I32(int32_t(0xFFFF0000u));
    CommandStreamWriter(*buffer)
        .Command(kRenderCommandDrawMeshInstanced)
        .I32(mesh->GetInstanceID())
        .I32(material->GetInstanceID())
        .I16(0)
        .I16(-1)
        .I32(-1);
    buffer->SetNodeCount(4);
    device->ClearCalls();
    buffer->Execute(*GlobalShaderState::Get(), &queue, 0, nullptr);
    buffer->CleanupAfterExecution();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 4);
    // The mesh draw's recorded matrix reaches the device.
    std::string firstPlacement;
    for (size_t i = 0; i < device->GetCallCount() && firstPlacement.empty(); ++i)
        if (std::string(device->GetCall(i).c_str()).rfind("SetWorldMatrixAndType(", 0) == 0)
            firstPlacement = device->GetCall(i).c_str();
    EXPECT_EQ(firstPlacement.rfind("SetWorldMatrixAndType([2,0,0,0,0,2,0,0,0,0,2,0,3,4,5,1]", 0), 0u) << firstPlacement;
    ASSERT_EQ(queue.GetNodeCount(), 6u);
    const RenderNode& drawnMesh = queue.GetNode(2);
    EXPECT_EQ(drawnMesh.drawSingle, &DrawMeshRenderNode);
    ASSERT_NE(drawnMesh.customData, nullptr);
    EXPECT_EQ(static_cast<const MeshRenderingData*>(drawnMesh.customData)->sharedData, shared);
    EXPECT_EQ(queue.GetNode(3).drawSingle, nullptr);
    EXPECT_EQ(queue.GetNode(3).customData, nullptr);
    EXPECT_EQ(queue.GetNode(4).renderer, static_cast<BaseRenderer*>(renderer));
    EXPECT_NE(queue.GetNode(4).drawSingle, nullptr);
    EXPECT_EQ(queue.GetNode(5).drawSingle, nullptr);
    EXPECT_GT(shared->refCount.load(), before);
    queue.Clear();
    EXPECT_EQ(shared->refCount.load(), before);
    // Without a recorded node count the draws use nodes of their own.
    buffer->Clear();
    DrawMesh(mesh->GetInstanceID(), TwoPassMaterial("Unreserved")->GetInstanceID(), -1);
    device->ClearCalls();
    buffer->Execute(*GlobalShaderState::Get(), &queue, 0, nullptr);
    buffer->CleanupAfterExecution();
    EXPECT_EQ(device->CountCalls("DrawBuffers"), 2);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
    EXPECT_EQ(shared->refCount.load(), before);
    shared->Release();
    DestroyObjectImmediate(go, true);
}

namespace destroyeddraws
{
enum Kind
{
    kMesh,
    kProcedural,
    kRenderer
};
enum Doomed
{
    kTheMesh,
    kTheMaterial,
    kTheRenderersObject
};
struct Row
{
    const char* name;
    Kind kind;
    Doomed doomed;
    const char* message;
};
const Row kRows[] = {
    {"DrawMesh, its mesh destroyed", kMesh, kTheMesh, "CommandBuffer draws: DrawMesh names a destroyed object; skipped"},
    {"DrawMesh, its material destroyed", kMesh, kTheMaterial,
     "CommandBuffer draws: DrawMesh names a destroyed object; skipped"},
    {"DrawProcedural, its material destroyed", kProcedural, kTheMaterial,
     "CommandBuffer draws: DrawProcedural names a destroyed object; skipped"},
    {"DrawRenderer, its renderer's object destroyed", kRenderer, kTheRenderersObject,
     "CommandBuffer draws: DrawRenderer names a destroyed object; skipped"},
    {"DrawRenderer, its material destroyed", kRenderer, kTheMaterial,
     "CommandBuffer draws: DrawRenderer names a destroyed object; skipped"},
};
} // namespace destroyeddraws

// A script destroys a mesh, material or renderer its buffer still names and frames run on: the
// draw is skipped (it draws on while they live) and says so once over the frames.
TEST_F(CommandBufferDrawTest, DrawsNamingADestroyedObjectDrawNothingAndSaySoOnce)
{
    namespace d = destroyeddraws;
    CommandBufferHooks saved = GetCommandBufferHooks();
    GetCommandBufferHooks().drawProcedural = &proceduraldraw::CountDraw;
    for (const d::Row& row : d::kRows)
    {
        SCOPED_TRACE(row.name);
        buffer->Clear();
        ClearLogOnceMessages();
        Mesh* ownMesh = static_cast<Mesh*>(Object::Produce(&TypeStorage::Mesh, 0, kMemBaseObject, kCreateObjectDefault));
        ownMesh->Reset();
        const Vector3f v[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
        ownMesh->SetVertices(v, 3);
        const int32_t tris[3] = {0, 1, 2};
        ownMesh->SetIndicesFrom32(tris, 3, 0, kMeshTopologyTriangles, true);
        Material* ownMaterial = TwoPassMaterial(row.name);
        made.pop_back(); // this test destroys it itself
        GameObject* go = nullptr;
        MeshRenderer* renderer = row.kind == d::kRenderer ? rendererdraw::MakeDrawnRenderer(ownMesh, go) : nullptr;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (row.kind == d::kMesh)
            DrawMesh(ownMesh->GetInstanceID(), ownMaterial->GetInstanceID(), -1);
        else if (row.kind == d::kProcedural)
            CommandStreamWriter(*buffer)
                .Command(kRenderCommandDrawProcedural)
                .Floats(identity, 16)
                .I32(ownMaterial->GetInstanceID())
                .I32(-1)
                .I32(0)
                .I32(36)
                .I32(1)
                .I32(-1);
        else
            CommandStreamWriter(*buffer)
                .Command(kRenderCommandDrawRenderer)
                .I32(renderer->GetInstanceID())
                .I32(ownMaterial->GetInstanceID())
                .I32(int32_t(0xFFFF0000u));
        auto draws = [&] { return device->CountCalls("DrawBuffers") + proceduraldraw::g_Draws; };
        proceduraldraw::g_Draws = 0;
        Run();
        EXPECT_EQ(draws(), 2) << "while everything lives";
        log.Clear();
        if (row.doomed == d::kTheMesh)
            DeleteObject(ownMesh);
        else if (row.doomed == d::kTheMaterial)
            DeleteObject(ownMaterial);
        else
            DestroyObjectImmediate(go, true);
        for (int frame = 0; frame < 3; ++frame)
        {
            proceduraldraw::g_Draws = 0;
            Run();
            EXPECT_EQ(draws(), 0) << "frame " << frame;
        }
        EXPECT_EQ(log.Count(row.message), 1) << row.message;
        EXPECT_EQ(log.Entries().size(), 1u);
        if (go != nullptr && row.doomed != d::kTheRenderersObject)
            DestroyObjectImmediate(go, true);
        if (row.doomed != d::kTheMaterial)
            DeleteObject(ownMaterial);
        if (row.doomed != d::kTheMesh)
            DeleteObject(ownMesh);
    }
    GetCommandBufferHooks() = saved;
}
} // namespace commandbufferdraw_tests

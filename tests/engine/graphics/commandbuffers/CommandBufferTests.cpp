// Command buffers: their lifetime and copies, texture resolution with its once-only warnings,
// temporary textures, event lists, and command streams written by the test writer replayed on
// a recording device (call sequences, restores, malformed streams) and on the OpenGL ES device
// of llvmpipe (a temporary target cleared and blitted into the camera's target, read back).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/commandbuffers/CameraCommandBuffers.h"
#include "engine/graphics/commandbuffers/RenderEventsContext.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/device/GfxDeviceStats.h"
#include "engine/graphics/device/opengles/GfxDeviceGLES.h"
#include "engine/graphics/device/opengles/HeadlessPlatformGLES.h"
#include "engine/graphics/device/testing/RecordingGfxDevice.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"
#include "tests/engine/graphics/commandbuffers/CommandStreamWriter.h"
#include "tests/engine/graphics/device/opengles/GLESTestSupport.h"
#include "tests/support/ResidentMemory.h"

namespace commandbuffer_tests
{
using commandstream_tests::CommandStreamWriter;

class CommandBufferEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        RegisterShaderClasses();
        RegisterTextureClasses();
        RegisterCameraClass();
        RegisterComputeShaderClass();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        InstallNamedObjectTransfers();
        if (!FastPropertyName::IsInitialized())
            FastPropertyName::StaticInitialize();
        if (!ShaderKeywords::IsInitialized())
            ShaderKeywords::Initialize();
    }
};
::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new CommandBufferEnvironment);

int32_t Id(const char* name)
{
    int32_t id = -1;
    FastPropertyName::Init(id, name);
    return id;
}

std::vector<int32_t>& PluginEvents()
{
    static std::vector<int32_t> events;
    return events;
}
void RecordPluginEvent(int32_t eventID)
{
    PluginEvents().push_back(eventID);
}

class CommandBufferTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        GfxPlatformFunctions platform;
        platform.getSelectedRenderingAPI = [] { return 2; };
        SetGfxPlatformFunctions(platform);
        RegisterGLESDeviceFactory([](int32_t renderer) -> GfxDevice*
                                  { return QUARN_NEW(RecordingGfxDevice, kMemGfxDevice)(renderer); });
        device = static_cast<RecordingGfxDevice*>(InitializeGfxDevice(0));
        ASSERT_NE(device, nullptr);
        GetGraphicsCaps().maxRenderTextureSize = 4096;
        for (bool& supported : GetGraphicsCaps().supportsRenderTextureFormat)
            supported = true;
        Start();
    }
    // What every test gets on top of a device: shader state, the pool, a current camera.
    void Start()
    {
        GlobalShaderState::Create();
        CreateRenderBufferManager();
        CameraManager::Create();
        Object* produced = Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault);
        produced->Reset();
        camera = static_cast<Camera*>(produced);
        GetCameraManager().SetCurrentCameraOnly(camera);
        buffer = RenderingCommandBuffer::Create(kMemRenderer, "buf");
        ClearLogOnceMessages();
        log.Clear();
        PluginEvents().clear();
    }
    void TearDown() override
    {
        if (buffer != nullptr)
        {
            buffer->CleanupAfterExecution();
            buffer->Release();
        }
        RenderTexture::SetActive(nullptr);
        for (Object* o : made)
            DeleteObject(o);
        made.clear();
        if (camera != nullptr)
        {
            GetCameraManager().SetCurrentCameraOnly(nullptr);
            DeleteObject(camera);
            CameraManager::Destroy();
        }
        if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        {
            pool->DestroyAll();
            ReleaseRenderBufferManager();
        }
        GlobalShaderState::Destroy();
        GfxTest::TearDown();
    }
    RenderTexture* MakeTexture(int32_t size)
    {
        RenderTexture* t = static_cast<RenderTexture*>(
            Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
        t->Reset();
        t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        t->SetWidth(size);
        t->SetHeight(size);
        made.push_back(t);
        return t;
    }
    void Execute(uint32_t flags = 0)
    {
        buffer->Execute(*GlobalShaderState::Get(), nullptr, flags, nullptr);
    }
    static ShaderPropertySheet& Globals() { return *GlobalShaderState::Get()->m_Properties; }

    RecordingGfxDevice* device = nullptr;
    Camera* camera = nullptr;
    RenderingCommandBuffer* buffer = nullptr;
    std::vector<Object*> made;
    graphics_tests::GfxLogCapture log;
};

TEST_F(CommandBufferTest, AnEmptyStreamChangesAndRestoresNothing)
{
    device->ClearCalls();
    GlobalShaderState::Get()->m_FlagA = 0;
    Execute();
    EXPECT_EQ(device->GetCallCount(), 0u);
    EXPECT_EQ(GlobalShaderState::Get()->m_FlagA, 0);
    EXPECT_EQ(buffer->GetActiveTempRTs(), nullptr);
}

TEST_F(CommandBufferTest, UnknownIdsAndRecordsPastTheEndEndTheWalkOnceAndRestore)
{
    device->SetGlobalDepthBias(1.0f, 2.0f);
    const float v[4] = {1, 2, 3, 4};
    CommandStreamWriter w(*buffer);
    w.Command(kRenderCommandSetGlobalDepthBias).F32(5.0f).F32(6.0f);
    w.Command(40);
    w.SetGlobalFloat(Id("_After"), 3.0f);
    Execute();
    Execute();
    EXPECT_EQ(log.Count("Unknown RenderingCommandBuffer command: 40 (previous command: 29) in buf"), 1);
    int32_t index = Globals().FindPropertyIndex(Id("_After"), ShaderPropertyKind(0));
    EXPECT_LT(index, 0); // the rest was skipped
    float bias = 0, slope = 0;
    device->GetGlobalDepthBias(bias, slope);
    EXPECT_EQ(bias, 1.0f);
    EXPECT_EQ(slope, 2.0f);

    // A vector record cut short; an array whose count runs past the stream; a stream that
    // ends inside an id.
    struct Case
    {
        void (*write)(CommandStreamWriter&);
        const char* message;
    } cases[] = {
        {[](CommandStreamWriter& s) { s.Command(kRenderCommandSetGlobalVector).I32(3).F32(1).F32(2); },
         "Unknown RenderingCommandBuffer command: 20 (previous command: 36) in buf"},
        {[](CommandStreamWriter& s) {
             s.SetGlobalFloat(7, 1.0f);
             s.Command(kRenderCommandSetGlobalVectorArray).I32(3).I32(0x10000000).F32(1);
         },
         "Unknown RenderingCommandBuffer command: 25 (previous command: 19) in buf"},
        {[](CommandStreamWriter& s) {
             s.Command(kRenderCommandSetComputeValueParam).I32(0).I32(3).I32(-4);
         },
         "Unknown RenderingCommandBuffer command: 6 (previous command: 36) in buf"},
        {[](CommandStreamWriter& s) { s.SetGlobalFloat(7, 1.0f).U8(1).U8(2); },
         "Unknown RenderingCommandBuffer command: 36 (previous command: 19) in buf"},
    };
    for (const Case& c : cases)
    {
        buffer->Clear();
        CommandStreamWriter s(*buffer);
        c.write(s);
        log.Clear();
        Execute();
        EXPECT_EQ(log.Count(c.message), 1) << c.message;
    }
    (void)v;
}

TEST_F(CommandBufferTest, GlobalValuesGoToTheSheetAndBuiltinsToTheDeviceTables)
{
    const float v[4] = {1, 2, 3, 4};
    const float m[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1};
    const float arr[3] = {7, 8, 9};
    CommandStreamWriter w(*buffer);
    w.SetGlobalFloat(Id("_F"), 0.5f);
    w.SetGlobalVector(Id("_V"), v);
    w.SetGlobalVector(int32_t(0x40000000u | 3u), v); // built-in vector 3
    w.Command(kRenderCommandSetGlobalMatrix).I32(int32_t(0x80000000u | 18u)).Floats(m, 16);
    w.SetGlobalVector(int32_t(0x40000000u | 5000u), v); // beyond the table
    w.Command(kRenderCommandSetGlobalFloatArray).I32(Id("_A")).I32(3).Floats(arr, 3);
    w.Command(kRenderCommandSetShaderKeyword).I32(12).U8(1).Zeros(3);
    w.Command(kRenderCommandSetShaderKeyword).I32(300).U8(1).Zeros(3);
    Execute();
    Execute();
    EXPECT_GE(Globals().FindPropertyIndex(Id("_F"), ShaderPropertyKind(0)), 0);
    EXPECT_GE(Globals().FindPropertyIndex(Id("_V"), ShaderPropertyKind(1)), 0);
    EXPECT_LT(Globals().FindPropertyIndex(int32_t(0x40000000u | 3u), ShaderPropertyKind(1)), 0);
    const GfxDeviceState& ds = device->GetState();
    EXPECT_EQ(ds.builtinVectors[3][2], 3.0f);
    EXPECT_EQ(ds.builtinMatrices[18].m_Data[13], 5.0f);
    EXPECT_TRUE(ds.builtinParamsDirty);
    EXPECT_EQ(log.Count("CommandBuffer buf: built-in shader value 5000 out of range ignored"), 1);
    EXPECT_TRUE(GlobalShaderState::Get()->m_Keywords.IsEnabled(12));
    EXPECT_EQ(log.Count("CommandBuffer buf: shader keyword index 300 out of range ignored"), 1);
}

TEST_F(CommandBufferTest, TemporaryTexturesComeFromThePoolAndGoBack)
{
    RenderBufferManager& pool = GetRenderBufferManager();
    const int32_t a = Id("_TempA");
    CommandStreamWriter w(*buffer);
    w.GetTempRT(a, 16, 16, 1);
    w.GetTempRT(a, 32, 32, 0);
    w.ReleaseTempRT(Id("_NeverMade"));
    Execute();
    ASSERT_EQ(buffer->GetOwnTempRTs().size(), 2u);
    EXPECT_EQ(pool.GetTakenCount(), 2u);
    // A later lookup finds the first pair; the global property names a texture.
    TempRTPair* first = buffer->FindTempRTPair(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->texture->GetWidth(), 16);
    EXPECT_EQ(first->texture->GetFilterMode(), 1);
    buffer->CleanupAfterExecution();
    EXPECT_EQ(pool.GetTakenCount(), 0u);
    EXPECT_EQ(buffer->GetActiveTempRTs(), nullptr);
    EXPECT_EQ(buffer->FindTempRTPair(a), nullptr);
    EXPECT_EQ(log.Count("CommandBuffer buf FindTempRTPair _TempA called while command buffer is not setup for "
                        "execution (m_ActiveTempRTs is NULL)"),
              1);

    // Taken and released in one stream: back in the pool, the list empty.
    buffer->Clear();
    CommandStreamWriter again(*buffer);
    again.GetTempRT(a, 16, 16, 1).ReleaseTempRT(a);
    Execute();
    EXPECT_TRUE(buffer->GetOwnTempRTs().empty());
    EXPECT_EQ(pool.GetTakenCount(), 0u);

    // A shared list outlives the execution: its owner releases the textures.
    buffer->Clear();
    CommandStreamWriter shared(*buffer);
    shared.GetTempRT(a, 8, 8, 0);
    dynamic_array<TempRTPair> list(kMemTempAlloc);
    buffer->Execute(*GlobalShaderState::Get(), nullptr, 0, &list);
    buffer->CleanupAfterExecution();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(pool.GetTakenCount(), 1u);
    pool.ReleaseTempBuffer(list[0].texture);
}

TEST_F(CommandBufferTest, TexturesResolveByObjectBuiltinKindOrTemporaryName)
{
    RenderTexture* texture = MakeTexture(8);
    // Set up for execution through an empty-effect stream.
    CommandStreamWriter w(*buffer);
    w.SetGlobalFloat(Id("_X"), 1.0f);
    // Resolution outside execution is refused for temporaries only.
    const CommandTextureRef object{0, -1, texture->GetInstanceID()};
    EXPECT_EQ(buffer->ResolveTextureRef(object, "Test"), texture);
    EXPECT_TRUE(log.Entries().empty());

    buffer->Execute(*GlobalShaderState::Get(), nullptr, 0, nullptr);
    // Execution leaves the buffer set up until its clean-up.
    RenderTexture* out = reinterpret_cast<RenderTexture*>(uintptr_t(1));
    EXPECT_TRUE(buffer->ResolveTexture(2, -1, "Test", out)); // camera renders to the screen
    EXPECT_EQ(out, nullptr);
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(buffer->ResolveTexture(7, -1, "Test", out));
    EXPECT_EQ(log.Count("CommandBuffer: built-in render texture type 7 not found while executing buf (Test)"), 1);
    EXPECT_FALSE(buffer->ResolveTexture(0, Id("_Missing"), "Blit source", out));
    EXPECT_EQ(log.Count("CommandBuffer: temporary render texture _Missing not found while executing buf (Blit source)"),
              1);
    out = texture;
    EXPECT_TRUE(buffer->ResolveTexture(0, -1, "Test", out));
    EXPECT_EQ(out, texture); // no name: left as it was

    // The camera's target texture is built-in kind 2.
    camera->SetTargetTexture(texture->GetInstanceID());
    buffer->Execute(*GlobalShaderState::Get(), nullptr, 0, nullptr);
    EXPECT_TRUE(buffer->ResolveTexture(2, -1, "Test", out));
    EXPECT_EQ(out, texture);
    camera->SetTargetTexture(0);
}

TEST_F(CommandBufferTest, RenderTargetsAreRestoredUnlessTheFlagSaysNot)
{
    RenderTexture* texture = MakeTexture(8);
    ASSERT_TRUE(texture->Create());
    RenderTexture::SetActive(nullptr);
    const RenderSurfaceHandle before = device->GetActiveRenderColorSurface(0);
    CommandStreamWriter w(*buffer);
    w.SetRenderTarget(texture->GetInstanceID(), 0, -1);
    w.Command(kRenderCommandSetRenderTargetMulti).I32(9).Zeros(120);
    Execute();
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), before);
    EXPECT_EQ(log.Count("CommandBuffer buf: SetRenderTarget with 9 colour buffers ignored (1 to 8 are allowed)"), 1);
    Execute(1);
    EXPECT_EQ(RenderTexture::GetActive(0), texture);
    RenderTexture::SetActive(nullptr);

    // A temporary target resolved by name, then a clear on it.
    buffer->Clear();
    const float red[4] = {1, 0, 0, 1};
    CommandStreamWriter t(*buffer);
    t.GetTempRT(Id("_T"), 8, 8, 0).SetRenderTarget(0, 0, Id("_T")).Clear(red, 1);
    device->ClearCalls();
    Execute();
    EXPECT_EQ(device->CountCalls("Clear"), 1);
    EXPECT_EQ(device->GetActiveRenderColorSurface(0), before);
}

TEST_F(CommandBufferTest, ViewProjectionAndDepthBiasAreRestoredAfterTheStream)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(identity);
    float projection[16];
    std::memcpy(projection, identity.m_Data, 64);
    projection[0] = 3.0f;
    CommandStreamWriter w(*buffer);
    w.Command(kRenderCommandSetViewProjectionMatrices).Floats(projection, 16).Floats(identity.m_Data, 16);
    w.U8(1).U8(0).Zeros(2);
    w.Command(kRenderCommandIssuePluginEvent).Ptr(reinterpret_cast<const void*>(&RecordPluginEvent)).I32(77).Zeros(4);
    w.Command(kRenderCommandMarker32).Ptr(nullptr);
    w.Command(kRenderCommandIssuePluginEvent).Ptr(reinterpret_cast<const void*>(&RecordPluginEvent)).I32(78).Zeros(4);
    float seen = 0.0f;
    GlobalShaderState::Get()->m_FlagA = 0;
    device->ClearCalls();
    Execute();
    (void)seen;
    EXPECT_EQ(PluginEvents(), (std::vector<int32_t>{77, 78}));
    EXPECT_EQ(device->GetProjectionMatrix().m_Data[0], 1.0f);
    EXPECT_EQ(GlobalShaderState::Get()->m_FlagA, 0);
    EXPECT_GE(device->CountCalls("SetProjectionMatrix"), 2);
}

TEST_F(CommandBufferTest, ComputeCommandsSetParametersAndDispatch)
{
    ComputeShader* shader = static_cast<ComputeShader*>(
        Object::Produce(&TypeStorage::ComputeShader, 0, kMemBaseObject, kCreateObjectDefault));
    made.push_back(shader);
    shader->CreateKernels();
    GetGraphicsCaps().shaderCaps |= kShaderCapsCompute;
    CommandStreamWriter w(*buffer);
    const float value = 2.0f;
    w.Command(kRenderCommandSetComputeValueParam).I32(shader->GetInstanceID()).I32(Id("_Scale")).I32(4).F32(value);
    w.Command(kRenderCommandSetComputeBufferParam).I32(shader->GetInstanceID()).I32(3).I32(Id("_B")).I32(5);
    w.Command(kRenderCommandDispatchCompute).I32(shader->GetInstanceID()).I32(0).I32(1).I32(1).I32(1).I32(0).I32(0);
    w.Command(kRenderCommandCopyCounterValue).Ptr(nullptr).Ptr(nullptr).I32(0).Zeros(4);
    w.SetGlobalFloat(Id("_End"), 1.0f);
    Execute();
    // The shader has no kernels here: both kernel-taking commands report the index.
    EXPECT_EQ(log.Count("Kernel index (3) out of range"), 1);
    EXPECT_EQ(log.Count("Kernel index (0) out of range"), 1);
    EXPECT_GE(Globals().FindPropertyIndex(Id("_End"), ShaderPropertyKind(0)), 0);
}

TEST_F(CommandBufferTest, BuffersAreCountedAndCopiedWithTheirBlocks)
{
    ShaderPropertySheet* block = QUARN_NEW(ShaderPropertySheet, kMemShader)(kMemShader);
    EXPECT_EQ(buffer->AddPropertyBlock(block), 0);
    block->Release(); // the buffer's reference keeps it
    EXPECT_EQ(block->GetRefCount(), 1);
    CommandStreamWriter(*buffer).SetGlobalFloat(1, 2.0f);
    RenderingCommandBuffer* copy = new (kMemRenderer, 16, __FILE__, __LINE__) RenderingCommandBuffer(kMemRenderer, *buffer);
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(block->GetRefCount(), 2);
    EXPECT_EQ(copy->GetStream().size(), buffer->GetStream().size());
    EXPECT_STREQ(copy->GetName(), "buf");
    copy->Release();
    EXPECT_EQ(block->GetRefCount(), 1);
}

TEST_F(CommandBufferTest, EventListsHoldReferencesAndRunByPassMask)
{
    RenderEventsContext events(25);
    CommandStreamWriter(*buffer).SetGlobalFloat(Id("_Ran"), 1.0f);
    RenderingCommandBuffer* other = RenderingCommandBuffer::Create(kMemRenderer, "other");
    CommandStreamWriter(*other).SetGlobalFloat(Id("_Other"), 1.0f);
    events.Add(3, buffer, -1);
    events.Add(3, other, 2);
    events.Add(3, buffer, -1);
    events.Add(30, buffer, -1); // no such event
    EXPECT_EQ(buffer->GetRefCount(), 3);
    EXPECT_EQ(events.GetTotalCount(), 3);
    events.Execute(3, 1, *GlobalShaderState::Get(), nullptr);
    EXPECT_GE(Globals().FindPropertyIndex(Id("_Ran"), ShaderPropertyKind(0)), 0);
    EXPECT_LT(Globals().FindPropertyIndex(Id("_Other"), ShaderPropertyKind(0)), 0);
    events.CleanupAll();
    EXPECT_EQ(buffer->GetActiveTempRTs(), nullptr);
    // Removing it once removes both entries and both references, keeping the order of the rest.
    events.Remove(3, buffer);
    EXPECT_EQ(buffer->GetRefCount(), 1);
    ASSERT_EQ(events.Get(3).size(), 1u);
    EXPECT_EQ(events.Get(3)[0], other);
    EXPECT_EQ(events.GetMasks(3)[0], 2);

    // A copy takes the buffers; the list copied from gets fresh copies of them.
    {
        RenderEventsContext copy(events);
        ASSERT_EQ(copy.Get(3).size(), 1u);
        EXPECT_EQ(copy.Get(3)[0], other);
        ASSERT_EQ(events.Get(3).size(), 1u);
        EXPECT_NE(events.Get(3)[0], other);
        EXPECT_STREQ(events.Get(3)[0]->GetName(), "other");
        EXPECT_EQ(other->GetRefCount(), 2);
    }
    EXPECT_EQ(other->GetRefCount(), 1);
    events.RemoveAll();
    EXPECT_EQ(events.GetTotalCount(), 0);
    other->Release();

    // A light event's single run (shadow rendering): the buffer runs against the state it is
    // handed and is cleaned up.
    buffer->Clear();
    CommandStreamWriter(*buffer).SetGlobalFloat(Id("_LightEvent"), 1.0f);
    ExecuteCommandBuffer(buffer, *GlobalShaderState::Get());
    EXPECT_GE(Globals().FindPropertyIndex(Id("_LightEvent"), ShaderPropertyKind(0)), 0);
    EXPECT_EQ(buffer->GetActiveTempRTs(), nullptr);
    ExecuteCommandBuffer(nullptr, *GlobalShaderState::Get());
}

TEST_F(CommandBufferTest, CopiesAndGlobalTexturesResolveTheirTextures)
{
    RenderTexture* a = MakeTexture(8);
    RenderTexture* b = MakeTexture(8);
    ASSERT_TRUE(a->Create());
    ASSERT_TRUE(b->Create());
    RenderTexture::SetActive(nullptr);
    CommandStreamWriter w(*buffer);
    // Whole copy, an unknown mode, and a copy from a temporary that does not exist.
    for (int32_t mode : {1, 9})
        w.Command(kRenderCommandCopyTexture)
            .Ref(a->GetInstanceID(), 0, -1)
            .I32(0).I32(0).I32(0).I32(0).I32(8).I32(8)
            .Ref(b->GetInstanceID(), 0, -1)
            .I32(0).I32(0).I32(0).I32(0)
            .I32(mode);
    w.Command(kRenderCommandCopyTexture)
        .Ref(0, 0, Id("_Nowhere"))
        .Zeros(24)
        .Ref(b->GetInstanceID(), 0, -1)
        .Zeros(16)
        .I32(1);
    w.Command(kRenderCommandSetGlobalTexture).I32(Id("_GlobalA")).Ref(a->GetInstanceID(), -1, -1);
    w.Command(kRenderCommandSetGlobalTexture).I32(Id("_GlobalB")).Ref(0, 0, Id("_Nowhere"));
    device->ClearCalls();
    Execute();
    EXPECT_EQ(device->CountCalls("CopyTexture"), 1);
    EXPECT_EQ(log.Count("CommandBuffer: temporary render texture _Nowhere not found while executing buf (Copy source)"), 1);
    EXPECT_EQ(log.Count("CommandBuffer: temporary render texture _Nowhere not found while executing buf (SetGlobalTexture)"), 1);
    EXPECT_GE(Globals().FindPropertyIndex(Id("_GlobalA"), ShaderPropertyKind(3)), 0);
    EXPECT_LT(Globals().FindPropertyIndex(Id("_GlobalB"), ShaderPropertyKind(3)), 0);
}

// ---- A camera event's lists changed by a buffer's own callback while the event runs

namespace changed_while_running
{
enum class Change
{
    RemoveSelf,
    RemoveLater,
    RemoveEarlier,
    RemoveEvent,
    RemoveAll,
    RemoveAllThenAddSelf,
    RemoveLaterThenAddItBack,
    AddNewToTheEvent,
    AddSelfAgain,
    AddNewToAnotherEvent,
};
struct Row
{
    const char* name;
    int actor; // the buffer whose callback changes the lists
    Change change;
};
const int kEvent = 5, kOtherEvent = 9;
struct Walk
{
    Camera* camera = nullptr;
    RenderingCommandBuffer* buffers[4] = {};
    Row row{};
    bool done = false;
    std::vector<int> ran;
};
Walk* g_Walk = nullptr;

// The model's list after the change (ids 0-3, 3 the buffer attached by the change).
void ApplyToModel(std::vector<int>& list, std::vector<int>& other, const Row& row)
{
    auto erase = [&](int id) { list.erase(std::remove(list.begin(), list.end(), id), list.end()); };
    switch (row.change)
    {
    case Change::RemoveSelf: erase(row.actor); break;
    case Change::RemoveLater: erase(row.actor + 1); break;
    case Change::RemoveEarlier: erase(row.actor - 1); break;
    case Change::RemoveEvent: list.clear(); break;
    case Change::RemoveAll: list.clear(); other.clear(); break;
    case Change::RemoveAllThenAddSelf: list.assign(1, row.actor); other.clear(); break;
    case Change::RemoveLaterThenAddItBack: erase(row.actor + 1); list.push_back(row.actor + 1); break;
    case Change::AddNewToTheEvent: list.push_back(3); break;
    case Change::AddSelfAgain: list.push_back(row.actor); break;
    case Change::AddNewToAnotherEvent: other.push_back(3); break;
    }
}

void ApplyToCamera(Walk& walk)
{
    Camera& camera = *walk.camera;
    RenderingCommandBuffer** b = walk.buffers;
    const int a = walk.row.actor;
    switch (walk.row.change)
    {
    case Change::RemoveSelf: RemoveCameraCommandBuffer(camera, kEvent, b[a]); break;
    case Change::RemoveLater: RemoveCameraCommandBuffer(camera, kEvent, b[a + 1]); break;
    case Change::RemoveEarlier: RemoveCameraCommandBuffer(camera, kEvent, b[a - 1]); break;
    case Change::RemoveEvent: RemoveCameraCommandBuffers(camera, kEvent); break;
    case Change::RemoveAll: RemoveAllCameraCommandBuffers(camera); break;
    case Change::RemoveAllThenAddSelf:
        // The buffer keeps itself alive across its own removal, as a script holding it does.
        b[a]->AddRef();
        RemoveAllCameraCommandBuffers(camera);
        AddCameraCommandBuffer(camera, kEvent, b[a]);
        b[a]->Release();
        break;
    case Change::RemoveLaterThenAddItBack:
        b[a + 1]->AddRef();
        RemoveCameraCommandBuffer(camera, kEvent, b[a + 1]);
        AddCameraCommandBuffer(camera, kEvent, b[a + 1]);
        b[a + 1]->Release();
        break;
    case Change::AddNewToTheEvent: AddCameraCommandBuffer(camera, kEvent, b[3]); break;
    case Change::AddSelfAgain: AddCameraCommandBuffer(camera, kEvent, b[a]); break;
    case Change::AddNewToAnotherEvent: AddCameraCommandBuffer(camera, kOtherEvent, b[3]); break;
    }
}

void OnPluginEvent(int32_t id)
{
    Walk& walk = *g_Walk;
    walk.ran.push_back(int(id));
    if (id == walk.row.actor && !walk.done)
    {
        walk.done = true;
        ApplyToCamera(walk);
    }
}
} // namespace changed_while_running

// A buffer's plug-in event is the callback that runs inside an event's pass; from it a game's
// native side removes or adds buffers. The rule: the event runs the buffers it began with that
// are still attached when their turn comes; one attached meanwhile waits for the next pass; each
// that ran gives its temporaries back. Every row runs with the script still holding its
// buffers and with the script's references dropped after attaching them (the camera's lists hold
// the only ones, so a removal frees the buffer).
TEST_F(CommandBufferTest, ACallbackChangingTheEventsListsWhileItRunsRunsTheModelsBuffers)
{
    using namespace changed_while_running;
    const Row rows[] = {
        {"the first removes itself", 0, Change::RemoveSelf},
        {"the middle one removes itself", 1, Change::RemoveSelf},
        {"the last removes itself", 2, Change::RemoveSelf},
        {"the first removes the next", 0, Change::RemoveLater},
        {"the middle one removes the first", 1, Change::RemoveEarlier},
        {"the first removes the event's buffers", 0, Change::RemoveEvent},
        {"the middle one removes the event's buffers", 1, Change::RemoveEvent},
        {"the first removes all", 0, Change::RemoveAll},
        {"the last removes all", 2, Change::RemoveAll},
        {"the middle one removes all and attaches itself again", 1, Change::RemoveAllThenAddSelf},
        {"the first removes the next and attaches it again", 0, Change::RemoveLaterThenAddItBack},
        {"the first attaches a new one to the event", 0, Change::AddNewToTheEvent},
        {"the last attaches itself again", 2, Change::AddSelfAgain},
        {"the first attaches a new one to another event", 0, Change::AddNewToAnotherEvent},
    };
    RenderBufferManager& pool = GetRenderBufferManager();
    for (const Row& row : rows)
        for (bool scriptHolds : {true, false})
        {
            SCOPED_TRACE(std::string(row.name) + (scriptHolds ? ", held by the script" : ", held by the camera only"));
            Walk walk;
            walk.camera = camera;
            walk.row = row;
            g_Walk = &walk;
            for (int i = 0; i < 4; ++i)
            {
                walk.buffers[i] = RenderingCommandBuffer::Create(kMemRenderer, "walk");
                CommandStreamWriter w(*walk.buffers[i]);
                w.GetTempRT(Id(("_WalkTemp" + std::to_string(i)).c_str()), 8, 8, 0);
                w.Command(kRenderCommandIssuePluginEvent).Ptr(reinterpret_cast<const void*>(&OnPluginEvent)).I32(i).Zeros(4);
            }
            for (int i = 0; i < 3; ++i)
                AddCameraCommandBuffer(*camera, kEvent, walk.buffers[i]);
            if (!scriptHolds)
                for (int i = 0; i < 3; ++i)
                    walk.buffers[i]->Release();
            std::vector<int> list{0, 1, 2}, other;
            std::vector<int> expected;
            for (int id : std::vector<int>(list))
            {
                if (std::find(list.begin(), list.end(), id) == list.end())
                    continue;
                expected.push_back(id);
                if (id == row.actor)
                    ApplyToModel(list, other, row);
            }
            ExecuteCameraCommandBuffers(*camera, kEvent);
            EXPECT_EQ(walk.ran, expected) << "first pass";
            EXPECT_EQ(pool.GetTakenCount(), 0u) << "temporaries kept after the first pass";
            // The next pass runs the list the change left, the other event its own.
            walk.ran.clear();
            ExecuteCameraCommandBuffers(*camera, kEvent);
            ExecuteCameraCommandBuffers(*camera, kOtherEvent);
            std::vector<int> next = list;
            next.insert(next.end(), other.begin(), other.end());
            EXPECT_EQ(walk.ran, next) << "second pass";
            EXPECT_EQ(pool.GetTakenCount(), 0u) << "temporaries kept after the second pass";
            EXPECT_EQ(GetCameraCommandBufferCount(*camera, kEvent), int32_t(list.size()));
            EXPECT_EQ(GetCameraCommandBufferCount(*camera, kOtherEvent), int32_t(other.size()));
            // The lists hold one reference per entry on top of the script's.
            for (int i = 0; i < 4; ++i)
            {
                const int entries = int(std::count(list.begin(), list.end(), i) + std::count(other.begin(), other.end(), i));
                if (scriptHolds || i == 3)
                {
                    EXPECT_EQ(walk.buffers[i]->GetRefCount(), 1 + entries) << "buffer " << i;
                }
                else if (entries > 0)
                {
                    EXPECT_EQ(walk.buffers[i]->GetRefCount(), entries) << "buffer " << i;
                }
            }
            RemoveAllCameraCommandBuffers(*camera);
            EXPECT_EQ(GetCameraRenderEventsContext(*camera), nullptr);
            for (int i = 0; i < 4; ++i)
                if (scriptHolds || i == 3)
                    walk.buffers[i]->Release();
            g_Walk = nullptr;
        }
}

namespace nested_run
{
struct Nest
{
    Camera* inner = nullptr;
    int depth = 0;
    int runs = 0;
    // What the run at each depth found of its first temporary after the nested run.
    std::vector<bool> firstFound;
    std::vector<RenderTexture*> builtinTarget;
};
Nest* g_Nest = nullptr;
RenderingCommandBuffer* g_Buffer = nullptr;
void OnEvent(int32_t)
{
    Nest& nest = *g_Nest;
    ++nest.runs;
    if (nest.depth == 0)
    {
        // The callback renders the other camera, whose event holds the same buffer.
        ++nest.depth;
        GetCameraManager().SetCurrentCameraOnly(nest.inner);
        ExecuteCameraCommandBuffers(*nest.inner, 12);
        --nest.depth;
    }
}
void OnLookUp(int32_t)
{
    g_Nest->firstFound.push_back(g_Buffer->FindTempRTPair(Id("_NestFirst")) != nullptr);
    g_Nest->builtinTarget.push_back(g_Buffer->GetBuiltinTexture(2));
}
} // namespace nested_run

// The same buffer on two cameras, one camera rendered from the buffer's callback while the other
// runs it (a game rendering a second camera from inside the first one's event): each run keeps
// its temporaries and its camera's target to its end, and every temporary goes back.
TEST_F(CommandBufferTest, ABufferRunAgainFromItsOwnCallbackKeepsEachRunsTemporariesAndTarget)
{
    using namespace nested_run;
    Camera* inner = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    inner->Reset();
    made.push_back(inner);
    RenderTexture* outerTarget = MakeTexture(8);
    RenderTexture* innerTarget = MakeTexture(8);
    camera->SetTargetTexture(outerTarget->GetInstanceID());
    inner->SetTargetTexture(innerTarget->GetInstanceID());
    Nest nest;
    nest.inner = inner;
    g_Nest = &nest;
    g_Buffer = buffer;
    CommandStreamWriter w(*buffer);
    w.GetTempRT(Id("_NestFirst"), 8, 8, 0);
    w.Command(kRenderCommandIssuePluginEvent).Ptr(reinterpret_cast<const void*>(&OnEvent)).I32(0).Zeros(4);
    w.Command(kRenderCommandIssuePluginEvent).Ptr(reinterpret_cast<const void*>(&OnLookUp)).I32(0).Zeros(4);
    w.GetTempRT(Id("_NestSecond"), 8, 8, 0);
    w.ReleaseTempRT(Id("_NestFirst"));
    AddCameraCommandBuffer(*camera, 12, buffer);
    AddCameraCommandBuffer(*inner, 12, buffer);
    RenderBufferManager& pool = GetRenderBufferManager();
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE("frame " + std::to_string(frame));
        nest.firstFound.clear();
        nest.builtinTarget.clear();
        GetCameraManager().SetCurrentCameraOnly(camera);
        ExecuteCameraCommandBuffers(*camera, 12);
        GetCameraManager().SetCurrentCameraOnly(camera);
        EXPECT_EQ(nest.runs, 2 * (frame + 1));
        // The inner run looks up first, then the outer one.
        EXPECT_EQ(nest.firstFound, (std::vector<bool>{true, true}));
        EXPECT_EQ(nest.builtinTarget, (std::vector<RenderTexture*>{innerTarget, outerTarget}));
        EXPECT_EQ(pool.GetTakenCount(), 0u);
        EXPECT_EQ(buffer->GetActiveTempRTs(), nullptr);
        EXPECT_EQ(buffer->GetAcquiredMaterialCount(), 0u);
    }
    EXPECT_EQ(log.Count("CommandBuffer buf FindTempRTPair _NestFirst called while command buffer is not setup for "
                        "execution (m_ActiveTempRTs is NULL)"),
              0);
    RemoveAllCameraCommandBuffers(*camera);
    RemoveAllCameraCommandBuffers(*inner);
    camera->SetTargetTexture(0);
    inner->SetTargetTexture(0);
    g_Nest = nullptr;
    g_Buffer = nullptr;
}

// A script's temporary descriptor with hostile values: each is refused or made within the
// device's bounds, and whatever was taken goes back at the clean-up.
TEST_F(CommandBufferTest, HostileTemporaryDescriptorsAreRefusedOrBoundedAndGoBack)
{
    struct Row
    {
        const char* name;
        RenderTextureDescriptor desc;
    };
    auto make = [](int32_t w, int32_t h, int32_t aa, int32_t depth, int32_t colour, int32_t dimension, int32_t volume)
    {
        RenderTextureDescriptor d;
        d.width = w;
        d.height = h;
        d.antiAliasing = aa;
        d.depthFormat = depth;
        d.colorFormat = colour;
        d.dimension = dimension;
        d.volumeDepth = volume;
        return d;
    };
    const int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    const Row rows[] = {
        {"a plain one", make(16, 16, 1, 0, 0, 2, 1)},
        {"the camera's size", make(0, 0, 1, 0, 0, 2, 1)},
        {"a third of the camera", make(-3, -3, 1, 0, 0, 2, 1)},
        {"the least width", make(kMin, kMin, 1, 0, 0, 2, 1)},
        {"the greatest width", make(kMax, kMax, 1, 0, 0, 2, 1)},
        {"past the device's size", make(65536, 65536, 1, 0, 0, 2, 1)},
        {"no samples", make(16, 16, 0, 0, 0, 2, 1)},
        {"three samples", make(16, 16, 3, 0, 0, 2, 1)},
        {"the most samples", make(16, 16, kMax, 0, 0, 2, 1)},
        {"a colour format past the table", make(16, 16, 1, 0, 999, 2, 1)},
        {"a negative colour format", make(16, 16, 1, 0, -5, 2, 1)},
        {"a depth format past the table", make(16, 16, 1, 999, 0, 2, 1)},
        {"an unknown dimension", make(16, 16, 1, 0, 0, 999, 1)},
        {"a volume of the greatest depth", make(16, 16, 1, 0, 0, 3, kMax)},
        {"a cube of odd sides", make(15, 15, 1, 0, 0, 4, 1)},
        {"an array of no slices", make(16, 16, 1, 0, 0, 5, 0)},
    };
    RenderBufferManager& pool = GetRenderBufferManager();
    const int32_t name = Id("_Hostile");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        buffer->Clear();
        CommandStreamWriter w(*buffer);
        w.Command(kRenderCommandGetTempRT).I32(name).Bytes(&row.desc, sizeof(row.desc)).I32(0).U8(0).Zeros(3);
        w.SetRenderTarget(0, 0, name);
        const float red[4] = {1, 0, 0, 1};
        w.Clear(red, 1);
        Execute();
        for (const TempRTPair& pair : buffer->GetOwnTempRTs())
        {
            ASSERT_NE(pair.texture, nullptr);
            // One the device could not make holds no surface (the too-large odd size).
            if (!pair.texture->IsCreated())
                continue;
            EXPECT_GE(pair.texture->GetWidth(), 1);
            EXPECT_LE(pair.texture->GetWidth(), 4096);
            EXPECT_GE(pair.texture->GetHeight(), 1);
            EXPECT_LE(pair.texture->GetHeight(), 4096);
        }
        buffer->CleanupAfterExecution();
        EXPECT_EQ(pool.GetTakenCount(), 0u);
        pool.DestroyAll();
    }
}

// ---- On the OpenGL ES device

// The OpenGL ES device on a 16 x 16 back buffer, the shader state, the pool and the cameras.
class CommandBufferGLES : public graphics_tests::GfxTest
{
protected:
    void SetUp() override
    {
        GfxTest::SetUp();
        gles_tests::Egl();
        if (!headlessgles::IsAvailable())
            GTEST_SKIP() << "no EGL display (surfaceless Mesa) on this machine";
        CreateTextureIdMap();
        headlessgles::Install();
        RegisterGLESDevice();
        device = static_cast<GfxDeviceGLES*>(InitializeGfxDevice(kGfxCreateDirect));
        ASSERT_NE(device, nullptr);
        backBuffer = headlessgles::CreateBackBuffer(*device, 16, 16);
        GlobalShaderState::Create();
        CreateRenderBufferManager();
        CameraManager::Create();
    }
    void TearDown() override
    {
        if (device != nullptr)
        {
            RenderTexture::SetActive(nullptr);
            CameraManager::Destroy();
            GetRenderBufferManager().DestroyAll();
            ReleaseRenderBufferManager();
            GlobalShaderState::Destroy();
            headlessgles::DestroyBackBuffer(*device, backBuffer);
        }
        GfxTest::TearDown();
    }
    GfxDeviceGLES* device = nullptr;
    headlessgles::BackBuffer backBuffer;
};

TEST_F(CommandBufferGLES, ATemporaryTargetClearedAndBlittedReachesTheCameraTarget)
{
    Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
    camera->Reset();
    GetCameraManager().SetCurrentCameraOnly(camera);
    RenderTexture* target = static_cast<RenderTexture*>(
        Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    target->Reset();
    target->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    target->SetWidth(16);
    target->SetHeight(16);
    ASSERT_TRUE(target->Create());
    camera->SetTargetTexture(target->GetInstanceID());
    // The camera target starts blue.
    RenderTexture::SetActive(target);
    const float blue[4] = {0, 0, 1, 1};
    device->Clear(1, blue, 1.0f, 0);
    RenderTexture::SetActive(nullptr);

    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer, "gles");
    const int32_t temp = Id("_CmdTemp");
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    CommandStreamWriter w(*buffer);
    w.GetTempRT(temp, 16, 16, 0);
    w.SetRenderTarget(0, 0, temp);
    w.Clear(green, 1);
    w.Blit(0, 0, temp, 0, 2, -1);
    buffer->Execute(*GlobalShaderState::Get(), nullptr, 0, nullptr);
    EXPECT_EQ(RenderTexture::GetActive(0), nullptr); // the previous target is bound again
    buffer->CleanupAfterExecution();
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u);

    RenderTexture::SetActive(target);
    for (int y : {0, 15})
        for (int x : {0, 8})
        {
            uint8_t px[4] = {0xCD, 0xCD, 0xCD, 0xCD};
            ASSERT_TRUE(device->CaptureScreenshot(x, y, 1, 1, px));
            EXPECT_LE(px[0], 2) << x << "," << y;
            EXPECT_GE(px[1], 253) << x << "," << y;
            EXPECT_LE(px[2], 2) << x << "," << y;
        }
    RenderTexture::SetActive(nullptr);

    buffer->Release();
    camera->SetTargetTexture(0);
    DeleteObject(target);
    GetCameraManager().SetCurrentCameraOnly(nullptr);
    DeleteObject(camera);
}
namespace frames_on_two_cameras
{
const float kColours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}};
RenderTexture* NewTarget(int32_t side)
{
    RenderTexture* t =
        static_cast<RenderTexture*>(Object::Produce(&TypeStorage::RenderTexture, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    t->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    t->SetWidth(side);
    t->SetHeight(side);
    return t;
}
int CountRenderTextures()
{
    ObjectArray all(kMemTempAlloc);
    FindObjectsOfType(&TypeStorage::RenderTexture, all, false);
    return int(all.size());
}
} // namespace frames_on_two_cameras

// A buffer a script clears and records again every frame, on one event of two cameras with
// targets of their own: temporaries at the camera's size (0) and a fraction of it (-2), one given
// back by the stream, the other left to the clean-up, blitted into the camera's target. Each
// frame both targets read the frame's colour (the model: the last clear, carried by the blits),
// and over the frames nothing is kept: the pool's taken and free counts, the render texture
// objects and the resident set stay where the first frames left them.
TEST_F(CommandBufferGLES, ABufferRecordedEveryFrameOnTwoCamerasWritesTheModelsColourAndKeepsNothing)
{
    namespace d = frames_on_two_cameras;
    const int32_t kSide = 16;
    // The camera's size from its target, as the camera rendering's hook answers it.
    CameraModuleHooks& cameraHooks = GetCameraModuleHooks();
    const CameraModuleHooks savedCameraHooks = cameraHooks;
    cameraHooks.renderTextureSize = [](int32_t id, float& w, float& h)
    {
        Object* o = PPtrDereference(id);
        if (o == nullptr || !o->IsDerivedFrom(RenderTexture::GetTypeStatic()))
            return false;
        const RenderTexture* t = static_cast<const RenderTexture*>(o);
        w = float(t->GetWidth());
        h = float(t->GetHeight());
        return true;
    };
    Camera* cameras[2] = {};
    RenderTexture* targets[2] = {};
    for (int c = 0; c < 2; ++c)
    {
        cameras[c] = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        cameras[c]->Reset();
        targets[c] = d::NewTarget(kSide);
        ASSERT_TRUE(targets[c]->Create());
        cameras[c]->SetTargetTexture(targets[c]->GetInstanceID());
    }
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer, "every frame");
    for (Camera* camera : cameras)
        AddCameraCommandBuffer(*camera, 12, buffer);
    RenderBufferManager& pool = GetRenderBufferManager();
    const int32_t full = Id("_FrameFull"), part = Id("_FramePart"), copy = Id("_FrameCopy");
    const int kFrames = 300, kWarm = 40;
    size_t warmResident = 0, peakResident = 0;
    int warmTextures = 0, peakTextures = 0, wrong = 0;
    uint32_t maxFree = 0;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        const float* colour = d::kColours[frame % 4];
        buffer->Clear();
        CommandStreamWriter w(*buffer);
        w.GetTempRT(full, 0, 0, 0);
        w.SetRenderTarget(0, 0, full);
        w.Clear(colour, 1);
        w.GetTempRT(part, -2, -2, 1);
        w.SetRenderTarget(0, 0, part);
        w.Clear(d::kColours[(frame + 1) % 4], 1);
        w.GetTempRT(copy, kSide, kSide, 0);
        w.Blit(0, 0, full, 0, 0, copy);
        w.ReleaseTempRT(full);
        w.Blit(0, 0, copy, 0, 2, -1);
        for (int c = 0; c < 2; ++c)
        {
            GetCameraManager().SetCurrentCameraOnly(cameras[c]);
            ExecuteCameraCommandBuffers(*cameras[c], 12);
            ASSERT_EQ(pool.GetTakenCount(), 0u) << "frame " << frame << " camera " << c;
        }
        GetCameraManager().SetCurrentCameraOnly(nullptr);
        for (int c = 0; c < 2; ++c)
        {
            RenderTexture::SetActive(targets[c]);
            for (int xy : {0, kSide - 1})
            {
                uint8_t px[4] = {0xCD, 0xCD, 0xCD, 0xCD};
                ASSERT_TRUE(device->CaptureScreenshot(xy, xy, 1, 1, px));
                for (int k = 0; k < 3; ++k)
                    if (std::abs(int(px[k]) - int(colour[k] * 255.0f)) > 2)
                    {
                        ++wrong;
                        break;
                    }
            }
        }
        RenderTexture::SetActive(nullptr);
        pool.AgeAndTrim(8);
        maxFree = std::max(maxFree, uint32_t(pool.GetFreeCount()));
        const size_t resident = testsupport::ResidentBytes();
        const int textures = d::CountRenderTextures();
        if (frame == kWarm)
        {
            warmResident = resident;
            warmTextures = textures;
        }
        if (frame > kWarm)
        {
            peakResident = std::max(peakResident, resident);
            peakTextures = std::max(peakTextures, textures);
        }
    }
    EXPECT_EQ(wrong, 0) << "target pixels not of the frame's colour";
    EXPECT_LE(maxFree, 3u) << "the pool keeps one free texture per size the frame asks for";
    EXPECT_LE(peakTextures, warmTextures) << "render textures made after the first frames";
    if (testsupport::kResidentFallsBackAfterChurn)
    {
        EXPECT_LT(peakResident, warmResident + (4u << 20)) << "resident set grew over the frames";
    }
    EXPECT_EQ(buffer->GetRefCount(), 3);
    for (Camera* camera : cameras)
        RemoveAllCameraCommandBuffers(*camera);
    EXPECT_EQ(buffer->GetRefCount(), 1);
    buffer->Release();
    for (int c = 0; c < 2; ++c)
    {
        cameras[c]->SetTargetTexture(0);
        DeleteObject(targets[c]);
        DeleteObject(cameras[c]);
    }
    cameraHooks = savedCameraHooks;
}

namespace destroyed_targets
{
// What a row's stream names; the test fills in the objects' ids.
struct Ids
{
    int32_t gone;     // a render texture destroyed before the frames
    int32_t material; // a material destroyed before the frames
    int32_t temp;     // a temporary's name
};
enum Colour
{
    kBlue,  // the back buffer's colour before the frames
    kGreen, // the camera target's colour before the frames
    kRed,
    kYellow
};
const float kRgba[4][4] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}};
struct Row
{
    const char* name;
    void (*record)(CommandStreamWriter& w, const Ids& ids);
    Colour backBuffer;   // expected on the back buffer after the frames
    Colour cameraTarget; // expected on the camera's target after the frames
    const char* message; // the one warning the frames give, or none
};
void RedTemporary(CommandStreamWriter& w, const Ids& ids)
{
    w.GetTempRT(ids.temp, 16, 16, 0);
    w.SetRenderTarget(0, 0, ids.temp);
    w.Clear(kRgba[kRed], 1);
}
CommandStreamWriter& BlitThrough(CommandStreamWriter& w, int32_t srcName, int32_t dstType, int32_t material)
{
    w.Command(kRenderCommandBlit).Ref(0, 0, srcName).Ref(0, dstType, -1);
    return w.I32(material).I16(0).Zeros(2).F32(1).F32(1).F32(0).F32(0);
}
const Row kRows[] = {
    {"a target destroyed, then cleared",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         w.SetRenderTarget(ids.gone, 0, -1);
         w.Clear(kRgba[kRed], 1);
     },
     kBlue, kGreen, "CommandBuffer row: SetRenderTarget names a destroyed object; skipped"},
    {"a target destroyed, cleared, then the camera's target chosen and cleared",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         w.SetRenderTarget(ids.gone, 0, -1);
         w.Clear(kRgba[kRed], 1);
         w.SetRenderTarget(0, 2, -1);
         w.Clear(kRgba[kYellow], 1);
     },
     kBlue, kYellow, "CommandBuffer row: SetRenderTarget names a destroyed object; skipped"},
    {"a temporary blitted into a destroyed target, then a clear",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         RedTemporary(w, ids);
         w.Blit(0, 0, ids.temp, ids.gone, 0, -1);
         w.Clear(kRgba[kYellow], 1);
     },
     kBlue, kGreen, "CommandBuffer row: Blit destination names a destroyed object; skipped"},
    {"a destroyed target, then a blit into the current target and a clear",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         RedTemporary(w, ids);
         w.SetRenderTarget(ids.gone, 0, -1);
         w.Blit(0, 0, ids.temp, 0, 1, -1);
         w.Clear(kRgba[kYellow], 1);
     },
     kBlue, kGreen, "CommandBuffer row: SetRenderTarget names a destroyed object; skipped"},
    {"a destroyed texture blitted into the camera's target",
     [](CommandStreamWriter& w, const Ids& ids) { w.Blit(ids.gone, 0, -1, 0, 2, -1); }, kBlue, kGreen,
     "CommandBuffer row: Blit source names a destroyed object; skipped"},
    {"a temporary blitted through a destroyed material into the camera's target",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         RedTemporary(w, ids);
         BlitThrough(w, ids.temp, 2, ids.material);
     },
     kBlue, kGreen, "CommandBuffer row: Blit material names a destroyed object; skipped"},
    {"a destroyed target, then the camera's target chosen by a blit",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         RedTemporary(w, ids);
         w.SetRenderTarget(ids.gone, 0, -1);
         w.Blit(0, 0, ids.temp, 0, 2, -1);
         w.Clear(kRgba[kYellow], 1);
     },
     kBlue, kYellow, "CommandBuffer row: SetRenderTarget names a destroyed object; skipped"},
    {"a temporary given back, then chosen and cleared",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         w.GetTempRT(ids.temp, 16, 16, 0);
         w.ReleaseTempRT(ids.temp);
         w.SetRenderTarget(0, 0, ids.temp);
         w.Clear(kRgba[kRed], 1);
     },
     kBlue, kGreen, "CommandBuffer: temporary render texture _DoomedTemp not found while executing row (SetRenderTarget)"},
    {"a temporary given back, chosen with a second colour buffer, then cleared",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         w.GetTempRT(ids.temp, 16, 16, 0);
         w.ReleaseTempRT(ids.temp);
         // Two colour buffers (instance ids, kinds, names) and no depth buffer of its own.
         w.Command(kRenderCommandSetRenderTargetMulti).I32(2);
         w.I32(0).I32(0).Zeros(24).I32(0).I32(0).Zeros(24).I32(ids.temp).I32(ids.temp).Zeros(24);
         w.I32(0).I32(0).I32(-1).I32(0).I32(-1).I32(0);
         w.Clear(kRgba[kRed], 1);
     },
     kBlue, kGreen,
     "CommandBuffer: temporary render texture _DoomedTemp not found while executing row (SetRenderTarget color buffer)"},
    {"a temporary given back, blitted into, then cleared",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         w.GetTempRT(ids.temp, 16, 16, 0);
         w.ReleaseTempRT(ids.temp);
         w.Blit(0, 2, -1, 0, 0, ids.temp);
         w.Clear(kRgba[kRed], 1);
     },
     kBlue, kGreen, "CommandBuffer: temporary render texture _DoomedTemp not found while executing row (Blit destination)"},
    {"a temporary given back twice",
     [](CommandStreamWriter& w, const Ids& ids)
     {
         RedTemporary(w, ids);
         w.Blit(0, 0, ids.temp, 0, 2, -1);
         w.ReleaseTempRT(ids.temp);
         w.ReleaseTempRT(ids.temp);
     },
     kBlue, kRed, nullptr},
};
bool PixelIs(GfxDeviceGLES& device, RenderTexture* target, Colour colour, std::string& seen)
{
    RenderTexture::SetActive(target);
    bool all = true;
    for (int xy : {0, 15})
    {
        uint8_t px[4] = {0xCD, 0xCD, 0xCD, 0xCD};
        if (!device.CaptureScreenshot(xy, xy, 1, 1, px))
            return false;
        for (int k = 0; k < 3; ++k)
            all = all && std::abs(int(px[k]) - int(kRgba[colour][k] * 255.0f)) <= 2;
        seen = std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]);
    }
    RenderTexture::SetActive(nullptr);
    return all;
}
} // namespace destroyed_targets

// A script destroys objects its buffer still names (a render target it sets or blits into, a
// texture or material it blits through), or chooses a temporary it gave back, and frames run on:
// the commands meant for them are skipped, nothing lands on the screen (the back buffer) or on
// the target bound before, and each says so once over the frames; a temporary given back twice is given back once. A camera
// destroyed with a buffer attached drops it.
TEST_F(CommandBufferGLES, CommandsNamingDestroyedObjectsAreSkippedWithOneWarning)
{
    namespace d = destroyed_targets;
    CameraModuleHooks& cameraHooks = GetCameraModuleHooks();
    const CameraModuleHooks savedCameraHooks = cameraHooks;
    cameraHooks.removeAllCommandBuffers = [](Camera& c) { RemoveAllCameraCommandBuffers(c); };
    graphics_tests::GfxLogCapture log;
    for (const d::Row& row : d::kRows)
    {
        SCOPED_TRACE(row.name);
        ClearLogOnceMessages();
        log.Clear();
        Camera* camera = static_cast<Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        RenderTexture* target = frames_on_two_cameras::NewTarget(16);
        ASSERT_TRUE(target->Create());
        camera->SetTargetTexture(target->GetInstanceID());
        RenderTexture* doomed = frames_on_two_cameras::NewTarget(16);
        ASSERT_TRUE(doomed->Create());
        Material* material =
            static_cast<Material*>(Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault));
        const d::Ids ids{doomed->GetInstanceID(), material->GetInstanceID(), Id("_DoomedTemp")};
        RenderTexture::SetActive(nullptr);
        device->Clear(1, d::kRgba[d::kBlue], 1.0f, 0);
        RenderTexture::SetActive(target);
        device->Clear(1, d::kRgba[d::kGreen], 1.0f, 0);
        RenderTexture::SetActive(nullptr);

        RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer, "row");
        CommandStreamWriter w(*buffer);
        row.record(w, ids);
        AddCameraCommandBuffer(*camera, 12, buffer);
        DeleteObject(doomed);
        DeleteObject(material);
        GetCameraManager().SetCurrentCameraOnly(camera);
        for (int frame = 0; frame < 3; ++frame)
        {
            ExecuteCameraCommandBuffers(*camera, 12);
            EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), 0u) << "frame " << frame;
        }
        GetCameraManager().SetCurrentCameraOnly(nullptr);
        std::string seen;
        EXPECT_TRUE(d::PixelIs(*device, nullptr, row.backBuffer, seen)) << "back buffer " << seen;
        EXPECT_TRUE(d::PixelIs(*device, target, row.cameraTarget, seen)) << "camera target " << seen;
        if (row.message != nullptr)
        {
            EXPECT_EQ(log.Count(row.message), 1) << row.message;
        }
        int warnings = 0;
        for (const graphics_tests::LoggedEntry& e : log.Entries())
            warnings += e.message.find("CommandBuffer") != std::string::npos ? 1 : 0;
        EXPECT_EQ(warnings, row.message != nullptr ? 1 : 0);

        // The camera destroyed: its list's reference goes; the buffer cleared and given up after.
        EXPECT_EQ(buffer->GetRefCount(), 2);
        camera->SetTargetTexture(0);
        DeleteObject(camera);
        EXPECT_EQ(buffer->GetRefCount(), 1);
        buffer->Clear();
        buffer->Release();
        DeleteObject(target);
    }
    cameraHooks = savedCameraHooks;
}
} // namespace commandbuffer_tests

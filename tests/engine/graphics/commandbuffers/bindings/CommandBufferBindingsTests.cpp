// Command buffers, cameras' command-buffer calls, compute buffers and the hand-over of cameras
// to a managed render pipeline, on the scripting tests' world. The pipeline is a test entry
// point: a pipeline source and instance whose Render records what it was handed.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/commandbuffers/CameraCommandBuffers.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/commandbuffers/ScriptableRenderLoop.h"
#include "engine/graphics/commandbuffers/bindings/CommandBufferBindings.h"
#include "engine/graphics/compute/ComputeBuffer.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/player/ModuleCallbacks.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/managed/TextSupport.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace commandbufferbindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

// What the test pipeline saw.
struct Seen
{
    int renders = 0;
    std::vector<Object*> cameras;
    intptr_t context = 0;
    bool throwInRender = false;
    bool takeTemporary = false;
};
Seen& Record()
{
    static Seen seen;
    return seen;
}

class TestPipeline : public QuarnEngine::RenderPipelineInstance
{
    MANAGED_OBJECT(TestPipeline)
public:
    bool IsDisposed() override { return false; }
    void Render(QuarnEngine::ScriptableRenderContext context, managed::Array* cameras) override
    {
        Seen& s = Record();
        ++s.renders;
        s.context = context.m_Ptr;
        s.cameras.clear();
        for (uint64_t i = 0; cameras != nullptr && i < cameras->GetLength(); ++i)
            s.cameras.push_back(static_cast<::Object*>(ScriptingObjectGetCachedPtr(cameras->GetRef(int64_t(i)))));
        ScriptableRenderContext* native = reinterpret_cast<ScriptableRenderContext*>(context.m_Ptr);
        if (s.takeTemporary && native != nullptr)
            native->AddTempTexture(1, GetRenderBufferManager().GetTempBuffer(16, 16, 0, 0, 0, 0, 1, 0));
        if (s.throwInRender)
            managed::RaiseInvalidOperation("pipeline failed");
    }
};

class TestPipelineSource : public QuarnEngine::RenderPipelineSource
{
    MANAGED_OBJECT(TestPipelineSource)
public:
    void* m_CachedPtr = nullptr; // where an engine object's wrapper keeps its native pointer
    void ReleaseInstances() override {}
    managed::Ref<QuarnEngine::RenderPipelineInstance> CreatePipeline() override
    {
        return managed::Ref<QuarnEngine::RenderPipelineInstance>(managed::New<TestPipeline>());
    }
};

class CommandBufferBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            RegisterCameraClass();
            RegisterProjectGraphicsManagerClasses();
            RegisterShaderClasses();
            RegisterTextureClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Camera::StaticClass());
            CameraManager::Create();
            RegisterGraphicsScriptingCalls();
            ModuleCallbacks callbacks;
            RegisterCommandBufferModule(callbacks);
            managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
            // The classes the engine assembly's opening would make.
            managed::ClassBuilder<QuarnEngine::Rendering::CommandBuffer>(image, "QuarnEngine.Rendering", "CommandBuffer")
                .Field("m_Ptr", &QuarnEngine::Rendering::CommandBuffer::m_Ptr, managed::Corlib().intPtr,
                       managed::kFieldPrivate);
            managed::Image& tests = *managed::GetOrCreateImage("CommandBufferTests.dll");
            managed::ClassBuilder<TestPipeline>(tests, "Tests", "TestPipeline")
                .Interface(QuarnEngine::RenderPipelineInstance::StaticClass());
            managed::ClassBuilder<TestPipelineSource>(tests, "Tests", "TestPipelineSource")
                .Interface(QuarnEngine::RenderPipelineSource::StaticClass());
            return true;
        }();
        (void)started;
    }
    void SetUp() override
    {
        Record() = Seen();
        if (GetRenderBufferManagerPtr() == nullptr)
            CreateRenderBufferManager();
    }
    void TearDown() override
    {
        QuarnEngine::RenderPipelineManager::CleanupRenderPipeline();
        if (m_Settings != nullptr)
        {
            SetManagerPtr(kGraphicsSettingsSlot, nullptr);
            DeleteObject(m_Settings);
        }
        if (m_Asset != nullptr)
            DeleteObject(m_Asset);
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
    }
    ::Camera* MakeCamera(const char* name)
    {
        GameObject* go = CreateGameObjectWithComponents(name, "Transform", nullptr);
        ::Camera* camera =
            static_cast<::Camera*>(Object::Produce(&TypeStorage::Camera, 0, kMemBaseObject, kCreateObjectDefault));
        camera->Reset();
        go->AddComponentInternal(camera);
        go->Activate();
        m_Objects.push_back(go);
        return camera;
    }
    // A pipeline asset named by the graphics settings: a loaded object whose managed instance
    // is the test source.
    void UsePipelineAsset()
    {
        m_Settings = static_cast<GraphicsSettings*>(
            Object::Produce(&TypeStorage::GraphicsSettings, 0, kMemBaseObject, kCreateObjectDefault));
        m_Settings->Reset();
        SetManagerPtr(kGraphicsSettingsSlot, m_Settings);
        m_Asset = Object::Produce(&TypeStorage::Material, 0, kMemBaseObject, kCreateObjectDefault);
        m_Source = managed::New<TestPipelineSource>();
        m_Asset->SetCachedScriptingObject(m_Source.Get());
        m_Settings->SetCustomRenderPipeline(m_Asset->GetInstanceID());
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    static MObj* NewBuffer()
    {
        managed::Ref<QuarnEngine::Rendering::CommandBuffer> b = managed::New<QuarnEngine::Rendering::CommandBuffer>();
        Call<void (*)(MObj*)>("QuarnEngine.Rendering.CommandBuffer::InitBuffer")(b.Get());
        return managed::KeepLocal(b);
    }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
    GraphicsSettings* m_Settings = nullptr;
    Object* m_Asset = nullptr;
    managed::Ref<TestPipelineSource> m_Source;
};

TEST_F(CommandBufferBindingsTest, CamerasTakeCountAndGiveOutTheirBuffers)
{
    ::Camera* camera = MakeCamera("Cam");
    MObj* wrapper = Wrap(camera);
    MObj* buffer = NewBuffer();
    RenderingCommandBuffer* native = CommandBufferOfWrapper(buffer);
    ASSERT_NE(native, nullptr);
    auto add = Call<void (*)(MObj*, int32_t, MObj*)>("QuarnEngine.Camera::AddCommandBuffer");
    auto remove = Call<void (*)(MObj*, int32_t, MObj*)>("QuarnEngine.Camera::RemoveCommandBuffer");
    auto get = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Camera::GetCommandBuffers");
    auto count = Call<int32_t (*)(MObj*, int32_t)>("QuarnEngine.Camera::GetCommandBufferCount");
    add(wrapper, 4, buffer);
    add(wrapper, 4, buffer);
    add(wrapper, 9, buffer);
    EXPECT_EQ(native->GetRefCount(), 4);
    EXPECT_EQ(count(wrapper, 4), 2);
    EXPECT_NE(camera->GetRenderEvents()[4], nullptr);
    EXPECT_EQ(camera->GetRenderEvents()[5], nullptr);
    managed::Array* list = get(wrapper, 9);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetLength(), 1u);
    EXPECT_EQ(CommandBufferOfWrapper(list->GetRef(0)), native);
    EXPECT_EQ(native->GetRefCount(), 5); // the handed-out wrapper holds one
    Call<void (*)(MObj*)>("QuarnEngine.Rendering.CommandBuffer::ReleaseBuffer")(list->GetRef(0));
    EXPECT_EQ(native->GetRefCount(), 4);
    EXPECT_EQ(Raised([&] { add(wrapper, 25, buffer); }), "ArgumentException");
    EXPECT_EQ(Raised([&] { add(wrapper, 3, nullptr); }), "ArgumentNullException");

    remove(wrapper, 4, buffer);
    EXPECT_EQ(count(wrapper, 4), 0);
    EXPECT_EQ(camera->GetRenderEvents()[4], nullptr);
    EXPECT_EQ(native->GetRefCount(), 2);
    Call<void (*)(MObj*, int32_t)>("QuarnEngine.Camera::RemoveCommandBuffers")(wrapper, 9);
    EXPECT_EQ(native->GetRefCount(), 1);
    EXPECT_EQ(GetCameraRenderEventsContext(*camera), nullptr);
    // Destroying the camera drops the references of its lists.
    add(wrapper, 1, buffer);
    EXPECT_EQ(native->GetRefCount(), 2);
    DestroyObjectImmediate(m_Objects.back(), true);
    m_Objects.pop_back();
    EXPECT_EQ(native->GetRefCount(), 1);
    Call<void (*)(MObj*)>("QuarnEngine.Rendering.CommandBuffer::ReleaseBuffer")(buffer);
    EXPECT_EQ(CommandBufferOfWrapper(buffer), nullptr);
    EXPECT_EQ(Raised([&] { Call<int32_t (*)(MObj*)>("QuarnEngine.Rendering.CommandBuffer::get_sizeInBytes")(buffer); }),
              "NullReferenceException");
}

TEST_F(CommandBufferBindingsTest, ComputeBuffersAreMadeAndDestroyedThroughTheirWrapper)
{
    QuarnEngine::RegisterComputeBuffer();
    managed::Ref<QuarnEngine::ComputeBuffer> wrapper = managed::New<QuarnEngine::ComputeBuffer>();
    auto init = Call<void (*)(MObj*, int32_t, int32_t, int32_t)>("QuarnEngine.ComputeBuffer::InitBuffer");
    EXPECT_EQ(Raised([&] { init(wrapper.Get(), 0, 4, 0); }), "ArgumentException");
    EXPECT_EQ(Raised([&] { init(wrapper.Get(), 4, 6, 0); }), "ArgumentException");
    init(wrapper.Get(), 8, 16, 0);
    ASSERT_NE(wrapper->m_Ptr, nullptr);
    EXPECT_EQ(ComputeBuffer::GetFirst(), wrapper->m_Ptr);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.ComputeBuffer::get_count")(wrapper.Get()), 8);
    EXPECT_EQ(Call<int32_t (*)(MObj*)>("QuarnEngine.ComputeBuffer::get_stride")(wrapper.Get()), 16);
    wrapper->Dispose();
    EXPECT_EQ(wrapper->m_Ptr, nullptr);
    EXPECT_EQ(ComputeBuffer::GetFirst(), nullptr);
}

TEST_F(CommandBufferBindingsTest, APipelineAssetIsActiveOnlyWhileLoaded)
{
    EXPECT_FALSE(IsScriptableRenderPipelineActive());
    UsePipelineAsset();
    EXPECT_TRUE(IsScriptableRenderPipelineActive());
    m_Settings->SetCustomRenderPipeline(123456789);
    EXPECT_FALSE(IsScriptableRenderPipelineActive());
}

TEST_F(CommandBufferBindingsTest, CamerasAreHandedToTheManagedPipeline)
{
    UsePipelineAsset();
    ::Camera* a = MakeCamera("A");
    ::Camera* b = MakeCamera("B");
    ::Camera* cameras[2] = {a, b};
    DoScriptableRenderLoop(cameras, 2, nullptr, nullptr);
    ASSERT_EQ(Record().renders, 1);
    ASSERT_EQ(Record().cameras.size(), 2u);
    EXPECT_EQ(Record().cameras[0], a);
    EXPECT_EQ(Record().cameras[1], b);
    EXPECT_NE(Record().context, 0);

    // An empty list still reaches the entry point, with an empty array.
    DoScriptableRenderLoop(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(Record().renders, 2);
    EXPECT_TRUE(Record().cameras.empty());
}

TEST_F(CommandBufferBindingsTest, ContextsReturnTheirTemporariesAndCamerasEndAfterAManagedException)
{
    UsePipelineAsset();
    ::Camera* camera = MakeCamera("Cam");
    RenderingCommandBuffer* buffer = RenderingCommandBuffer::Create(kMemRenderer, "srp");
    AddCameraCommandBuffer(*camera, 2, buffer);
    // Run it so that it is set up for execution until its clean-up.
    GlobalShaderState::Create();
    buffer->GetStream().resize_initialized(8, 0); // one DrawRenderer id would not fit: any walk ends
    dynamic_array<TempRTPair> shared(kMemTempAlloc);
    Record().takeTemporary = true;
    Record().throwInRender = true;
    const size_t takenBefore = GetRenderBufferManager().GetTakenCount();
    ::Camera* cameras[1] = {camera};
    DoScriptableRenderLoop(cameras, 1, nullptr, nullptr);
    EXPECT_EQ(Record().renders, 1);
    EXPECT_EQ(GetRenderBufferManager().GetTakenCount(), takenBefore);
    EXPECT_EQ(buffer->GetActiveTempRTs(), nullptr);
    RemoveAllCameraCommandBuffers(*camera);
    buffer->Release();
    GlobalShaderState::Destroy();
}
// A script's wrappers die without an explicit release far more often than with one: the buffer
// a script made and dropped, the wrappers `GetCommandBuffers` hands out each time it is asked.
// Each wrapper's reference goes with it; the native buffer lives exactly as long as a wrapper or
// a camera list holds it (the model: one reference per live wrapper and per list entry).
TEST_F(CommandBufferBindingsTest, AWrapperThatDiesGivesUpItsBufferAsAnExplicitReleaseDoes)
{
    struct Row
    {
        const char* name;
        bool attached;   // the script's buffer is on the camera's event
        int asks;        // GetCommandBuffers calls, each in a frame's scope of its own
        bool released;   // the script calls Release on its wrapper before dropping it
    };
    const Row rows[] = {
        {"made and dropped", false, 0, false},
        {"made, released and dropped", false, 0, true},
        {"attached, asked for once, dropped", true, 1, false},
        {"attached, asked for every frame of 100, dropped", true, 100, false},
        {"attached, asked for every frame of 100, released and dropped", true, 100, true},
    };
    ::Camera* camera = MakeCamera("Cam");
    MObj* cameraWrapper = Wrap(camera);
    auto add = Call<void (*)(MObj*, int32_t, MObj*)>("QuarnEngine.Camera::AddCommandBuffer");
    auto get = Call<managed::Array* (*)(MObj*, int32_t)>("QuarnEngine.Camera::GetCommandBuffers");
    auto release = Call<void (*)(MObj*)>("QuarnEngine.Rendering.CommandBuffer::ReleaseBuffer");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        RenderingCommandBuffer* native = nullptr;
        {
            managed::LocalScope frame;
            MObj* buffer = NewBuffer();
            native = CommandBufferOfWrapper(buffer);
            ASSERT_NE(native, nullptr);
            // Someone else's hold, so the count can be read after the script's wrappers are gone.
            native->AddRef();
            if (row.attached)
                add(cameraWrapper, 7, buffer);
            for (int ask = 0; ask < row.asks; ++ask)
            {
                managed::LocalScope askFrame;
                managed::Array* list = get(cameraWrapper, 7);
                ASSERT_NE(list, nullptr);
                ASSERT_EQ(list->GetLength(), 1u);
                EXPECT_EQ(CommandBufferOfWrapper(list->GetRef(0)), native);
            }
            EXPECT_EQ(native->GetRefCount(), 2 + (row.attached ? 1 : 0)) << "while the script's wrapper lives";
            if (row.released)
                release(buffer);
        }
        managed::DrainMainThreadReleaseQueue();
        EXPECT_EQ(native->GetRefCount(), 1 + (row.attached ? 1 : 0)) << "after the script's wrappers are gone";
        Call<void (*)(MObj*)>("QuarnEngine.Camera::RemoveAllCommandBuffers")(cameraWrapper);
        EXPECT_EQ(native->GetRefCount(), 1);
        native->Release();
    }
}
} // namespace commandbufferbindings_tests

// The canvas renderer's internal calls, the three vertex-stream calls and the managed
// will-render event, driven through their registered names on the scripting tests' world.
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/ui/canvas/bindings/StreamValueEquality.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasGroup.h"
#include "engine/ui/canvas/CanvasManager.h"
#include "engine/ui/canvas/CanvasRenderer.h"
#include "engine/ui/canvas/CanvasScriptingCache.h"
#include "engine/ui/canvas/UIModule.h"
#include "engine/ui/canvas/bindings/CanvasBindings.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/List.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace canvasbindingstests
{
typedef managed::Object MObj;
using QuarnEngine::Color32;
using QuarnEngine::UIVertex;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;
using QuarnEngine::Vector4;

template <typename F>
F Call(const char* name)
{
    return reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
}

template <typename F>
std::string Raised(F&& body, std::string* message = nullptr)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        if (message != nullptr && thrown.exception->m_Message)
        {
            core::string s = ScriptingStringToCoreString(thrown.exception->m_Message.Get());
            *message = std::string(s.c_str(), s.size());
        }
        return thrown.exception->GetClass()->name;
    }
    return std::string();
}

int g_Heard = 0;
void Listener()
{
    ++g_Heard;
}
void ThrowingListener()
{
    RaiseInvalidOperationException("listener failed");
}

template <typename T>
managed::Ref<managed::List<T>> ListOf(int32_t capacity)
{
    managed::Ref<managed::List<T>> list = managed::New<managed::List<T>>();
    list->EnsureCapacity(capacity);
    return list;
}

UIVertex Vertex(float i)
{
    UIVertex v = UIVertex::Default();
    v.position = Vector3(i, i + 1, i + 2);
    v.normal = Vector3(0, 0, i);
    v.color = Color32(uint8_t(i), 2, 3, 4);
    v.uv0 = Vector2(i, 0);
    v.uv3 = Vector2(0, i);
    v.tangent = Vector4(1, 0, 0, i);
    return v;
}

class CanvasBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            UI::RegisterUIClasses();
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterCanvasScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<UI::CanvasRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::CanvasRenderer::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<UI::CanvasGroup>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::CanvasGroup::StaticClass());
            UI::BuildUIScriptingClasses();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
        behaviourtest::Logged().clear();
    }
    template <class T>
    T* MakeWith(const Type* type)
    {
        GameObject* go = CreateGameObjectWithComponents("UI", "Transform", nullptr);
        T* component = static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
        component->Reset();
        go->AddComponentInternal(component);
        m_Objects.push_back(go);
        return component;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    static managed::Delegate* Static(void (*function)(), const char* name)
    {
        managed::Image* image = managed::GetOrCreateImage("CanvasBindingsTests.dll");
        managed::Class* holder = image->FindClass("CanvasTests", "Listeners");
        if (holder == nullptr)
        {
            holder = managed::CreateClass(image, "CanvasTests", "Listeners");
            holder->parent = managed::Corlib().object;
        }
        managed::Method* method = managed::AddMethod(holder, name, function);
        return managed::KeepLocal(managed::Delegate::Create(nullptr, method));
    }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
};
} // namespace canvasbindingstests

using canvasbindingstests::CanvasBindingsTest;

TEST_F(CanvasBindingsTest, RendererCallsReachTheNativeRenderer)
{
    namespace d = canvasbindingstests;
    UI::CanvasRenderer* renderer = MakeWith<UI::CanvasRenderer>(&TypeStorage::CanvasRenderer);
    d::MObj* wrapper = Wrap(renderer);
    ASSERT_NE(wrapper, nullptr);
    QuarnEngine::Color c{0.25f, 0.5f, 0.75f, 1.0f};
    renderer->ClearDirtyFlags();
    d::Call<void (*)(d::MObj*, const QuarnEngine::Color*)>(
        "QuarnEngine.CanvasRenderer::INTERNAL_CALL_SetColor(QuarnEngine.CanvasRenderer,QuarnEngine.Color&)")(wrapper, &c);
    QuarnEngine::Color back{};
    d::Call<void (*)(d::MObj*, QuarnEngine::Color*)>("QuarnEngine.CanvasRenderer::INTERNAL_CALL_GetColor")(wrapper, &back);
    EXPECT_EQ(back.g, 0.5f);
    EXPECT_EQ(renderer->GetDirtyFlags(), 0x840);

    d::Call<void (*)(d::MObj*, int32_t)>("QuarnEngine.CanvasRenderer::set_materialCount(System.Int32)")(wrapper, 3);
    EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.CanvasRenderer::get_materialCount()")(wrapper), 3);
    d::Call<void (*)(d::MObj*, d::MObj*, int32_t)>("QuarnEngine.CanvasRenderer::SetMaterial")(wrapper, nullptr, 7);
    EXPECT_TRUE(behaviourtest::LogContains("Failed setting material. Index is out of bounds."));
    d::Call<void (*)(d::MObj*, bool)>("QuarnEngine.CanvasRenderer::set_cull(System.Boolean)")(wrapper, true);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.CanvasRenderer::get_cull()")(wrapper));
    EXPECT_EQ(d::Call<int32_t (*)(d::MObj*)>("QuarnEngine.CanvasRenderer::get_absoluteDepth()")(wrapper), -1);
    renderer->ClearDirtyFlags();
    d::Call<void (*)(d::MObj*)>("QuarnEngine.CanvasRenderer::Clear()")(wrapper);
    EXPECT_TRUE(d::Call<bool (*)(d::MObj*)>("QuarnEngine.CanvasRenderer::get_hasMoved()")(wrapper));
    EXPECT_EQ(renderer->GetMaterialCount(), 0);

    // A managed object whose renderer is gone raises NullReferenceException, message empty.
    DestroyObjectImmediate(renderer, true);
    std::string message = "unset";
    EXPECT_EQ(d::Raised([&] { d::Call<bool (*)(d::MObj*)>("QuarnEngine.CanvasRenderer::get_cull")(wrapper); },
                        &message),
              "NullReferenceException");
    EXPECT_EQ(message, "");

    UI::CanvasGroup* group = MakeWith<UI::CanvasGroup>(&TypeStorage::CanvasGroup);
    d::MObj* groupWrapper = Wrap(group);
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.CanvasGroup::set_alpha")(groupWrapper, 1.5f);
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.CanvasGroup::get_alpha")(groupWrapper), 1.0f);
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.CanvasGroup::set_alpha")(groupWrapper, -1.0f);
    EXPECT_EQ(group->GetAlpha(), 0.0f);
    // A script's 0/0 reaches the group through the call and is refused: the last alpha stays.
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.CanvasGroup::set_alpha")(groupWrapper, 0.5f);
    d::Call<void (*)(d::MObj*, float)>("QuarnEngine.CanvasGroup::set_alpha")(groupWrapper,
                                                                             std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(d::Call<float (*)(d::MObj*)>("QuarnEngine.CanvasGroup::get_alpha")(groupWrapper), 0.5f);
}

TEST_F(CanvasBindingsTest, SplitReusesLargeEnoughArrays)
{
    namespace d = canvasbindingstests;
    auto split = d::Call<void (*)(d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*,
                                  d::MObj*)>(
        "QuarnEngine.CanvasRenderer::SplitUIVertexStreamsInternal(System.Object,System.Object,System.Object,"
        "System.Object,System.Object,System.Object,System.Object,System.Object,System.Object)");
    auto verts = d::ListOf<QuarnEngine::UIVertex>(4);
    for (int i = 0; i < 4; ++i)
        verts->Add(d::Vertex(float(i)));
    auto positions = d::ListOf<QuarnEngine::Vector3>(10);
    for (int i = 0; i < 10; ++i)
        positions->Add(QuarnEngine::Vector3(-1, -1, -1));
    managed::Array* kept = positions->Items();
    const int32_t version = positions->Version();
    auto colors = d::ListOf<QuarnEngine::Color32>(2);
    auto uv0 = d::ListOf<QuarnEngine::Vector2>(4), uv1 = d::ListOf<QuarnEngine::Vector2>(4), uv2 = d::ListOf<QuarnEngine::Vector2>(4), uv3 = d::ListOf<QuarnEngine::Vector2>(4);
    auto normals = d::ListOf<QuarnEngine::Vector3>(4);
    auto tangents = d::ListOf<QuarnEngine::Vector4>(4);
    split(verts.Get(), positions.Get(), colors.Get(), uv0.Get(), uv1.Get(), uv2.Get(), uv3.Get(), normals.Get(),
          tangents.Get());
    EXPECT_EQ(positions->Items(), kept);
    EXPECT_EQ(positions->Count(), 4);
    EXPECT_EQ(positions->Version(), version + 1);
    EXPECT_EQ(positions->Items()->Data<QuarnEngine::Vector3>()[2].y, 3.0f);
    EXPECT_EQ(positions->Items()->Data<QuarnEngine::Vector3>()[7].x, -1.0f); // beyond n: as it was
    EXPECT_EQ(colors->Capacity(), 4);                            // replaced by exactly n
    EXPECT_EQ(colors->Get(3).r, 3);
    EXPECT_EQ(uv3->Get(2).y, 2.0f);
    EXPECT_EQ(tangents->Get(1).w, 1.0f);
    EXPECT_EQ(normals->Get(3).z, 3.0f);

    auto indices = d::ListOf<int32_t>(0);
    auto identity = d::Call<void (*)(d::MObj*, d::MObj*)>("QuarnEngine.CanvasRenderer::SplitIndicesStreamsInternal");
    identity(verts.Get(), indices.Get());
    ASSERT_EQ(indices->Count(), 4);
    EXPECT_EQ(indices->Get(3), 3);
    auto empty = d::ListOf<QuarnEngine::UIVertex>(0);
    const int32_t before = indices->Version();
    identity(empty.Get(), indices.Get());
    EXPECT_EQ(indices->Count(), 0);
    EXPECT_EQ(indices->Version(), before + 1);
}

// One list given for two channels of its type ends with the later channel's values, as when the
// channels are written one list after another.
TEST_F(CanvasBindingsTest, SplitIntoOneListForTwoChannelsKeepsTheLaterChannel)
{
    namespace d = canvasbindingstests;
    auto split = d::Call<void (*)(d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*,
                                  d::MObj*)>(
        "QuarnEngine.CanvasRenderer::SplitUIVertexStreamsInternal(System.Object,System.Object,System.Object,"
        "System.Object,System.Object,System.Object,System.Object,System.Object,System.Object)");
    auto verts = d::ListOf<QuarnEngine::UIVertex>(3);
    for (int i = 0; i < 3; ++i)
        verts->Add(d::Vertex(float(i + 1)));
    auto geometry = d::ListOf<QuarnEngine::Vector3>(0); // positions and normals
    auto uvs = d::ListOf<QuarnEngine::Vector2>(0);      // all four uv sets
    auto colors = d::ListOf<QuarnEngine::Color32>(0);
    auto tangents = d::ListOf<QuarnEngine::Vector4>(0);
    split(verts.Get(), geometry.Get(), colors.Get(), uvs.Get(), uvs.Get(), uvs.Get(), uvs.Get(), geometry.Get(),
          tangents.Get());
    ASSERT_EQ(geometry->Count(), 3);
    ASSERT_EQ(uvs->Count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(geometry->Get(i).x, 0.0f);
        EXPECT_EQ(geometry->Get(i).z, float(i + 1)); // the normal
        EXPECT_EQ(uvs->Get(i).x, 0.0f);
        EXPECT_EQ(uvs->Get(i).y, float(i + 1)); // uv3
        EXPECT_EQ(colors->Get(i).r, i + 1);
        EXPECT_EQ(tangents->Get(i).w, float(i + 1));
    }
}

TEST_F(CanvasBindingsTest, BuildThroughIndicesAndRefuseBadInput)
{
    namespace d = canvasbindingstests;
    auto build = d::Call<void (*)(d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*, d::MObj*,
                                  d::MObj*, d::MObj*)>("QuarnEngine.CanvasRenderer::CreateUIVertexStreamInternal");
    auto positions = d::ListOf<QuarnEngine::Vector3>(4);
    auto colors = d::ListOf<QuarnEngine::Color32>(4);
    auto uv0 = d::ListOf<QuarnEngine::Vector2>(4), uv1 = d::ListOf<QuarnEngine::Vector2>(4), uv2 = d::ListOf<QuarnEngine::Vector2>(4), uv3 = d::ListOf<QuarnEngine::Vector2>(4);
    auto normals = d::ListOf<QuarnEngine::Vector3>(4);
    auto tangents = d::ListOf<QuarnEngine::Vector4>(4);
    for (int i = 0; i < 4; ++i)
    {
        positions->Add(QuarnEngine::Vector3(float(i), 0, 0));
        colors->Add(QuarnEngine::Color32(uint8_t(i), 0, 0, 255));
        uv0->Add(QuarnEngine::Vector2(float(i), 0));
        uv1->Add(QuarnEngine::Vector2());
        uv2->Add(QuarnEngine::Vector2());
        uv3->Add(QuarnEngine::Vector2());
        normals->Add(QuarnEngine::Vector3());
        tangents->Add(QuarnEngine::Vector4());
    }
    auto indices = d::ListOf<int32_t>(6);
    for (int32_t i : {0, 1, 2, 2, 3, 0})
        indices->Add(i);
    auto verts = d::ListOf<QuarnEngine::UIVertex>(0);
    auto run = [&] {
        build(verts.Get(), positions.Get(), colors.Get(), uv0.Get(), uv1.Get(), uv2.Get(), uv3.Get(), normals.Get(),
              tangents.Get(), indices.Get());
    };
    run();
    ASSERT_EQ(verts->Count(), 6);
    EXPECT_TRUE(verts->Get(2) == verts->Get(3));
    EXPECT_EQ(verts->Get(4).position.x, 3.0f);
    EXPECT_EQ(verts->Get(5).color.r, 0);

    // Out-of-range and negative indices and null lists: the argument error, output untouched.
    const int32_t version = verts->Version();
    struct Case
    {
        const char* name;
        int32_t index;
        const char* raised;
    };
    const Case cases[] = {{"at the length", 4, "ArgumentException"},
                          {"far beyond", 1 << 30, "ArgumentException"},
                          {"negative", -1, "ArgumentException"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        indices->Set(5, c.index);
        EXPECT_EQ(d::Raised(run), c.raised);
        EXPECT_EQ(verts->Version(), version);
        EXPECT_EQ(verts->Count(), 6);
    }
    indices->Set(5, 0);
    // A shorter stream bounds the indices too.
    uv2->RemoveAt(3);
    EXPECT_EQ(d::Raised(run), "ArgumentException");
    uv2->Add(QuarnEngine::Vector2());
    EXPECT_EQ(d::Raised([&] {
                  build(verts.Get(), positions.Get(), nullptr, uv0.Get(), uv1.Get(), uv2.Get(), uv3.Get(),
                        normals.Get(), tangents.Get(), indices.Get());
              }),
              "ArgumentNullException");
    EXPECT_EQ(d::Raised([&] {
                  build(verts.Get(), positions.Get(), uv0.Get(), uv0.Get(), uv1.Get(), uv2.Get(), uv3.Get(),
                        normals.Get(), tangents.Get(), indices.Get());
              }),
              "ArgumentException");
    EXPECT_EQ(verts->Version(), version);
    run();
    EXPECT_EQ(verts->Version(), version + 1);
}

TEST_F(CanvasBindingsTest, WillRenderEventRunsBeforeTheCanvasUpdate)
{
    namespace d = canvasbindingstests;
    managed::Class* canvas = managed::OpenAssembly("QuarnEngine.dll")->image.FindClass("QuarnEngine", "Canvas");
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(UI::GetUIScriptingClasses().sendWillRenderCanvases, nullptr);
    managed::Delegate* listener = Static(&d::Listener, "Heard");
    managed::Method* adder = managed::FindMethod(canvas, "AddWillRenderListener", 1);
    ASSERT_NE(adder, nullptr);
    void* args[1] = {listener};
    managed::Ref<managed::Exception> failure;
    adder->Invoke(nullptr, args, failure);
    d::g_Heard = 0;
    UI::SendWillRenderCanvases();
    EXPECT_EQ(d::g_Heard, 1);
    managed::FindMethod(canvas, "UpdateCanvasesNow", 0)->Invoke(nullptr, nullptr, failure);
    EXPECT_EQ(d::g_Heard, 2);

    // A throwing listener is logged by the invocation and the canvas update goes on.
    managed::Delegate* thrower = Static(&d::ThrowingListener, "Throws");
    void* throwArgs[1] = {thrower};
    adder->Invoke(nullptr, throwArgs, failure);
    UI::GetCanvasManager()->UpdateCanvases();
    EXPECT_TRUE(behaviourtest::LogContains("listener failed"));

    managed::Method* remover = managed::FindMethod(canvas, "RemoveWillRenderListener", 1);
    remover->Invoke(nullptr, throwArgs, failure);
    remover->Invoke(nullptr, args, failure);
    EXPECT_EQ(UI::GetWillRenderCanvasesListeners(), nullptr);
    d::g_Heard = 0;
    UI::SendWillRenderCanvases();
    EXPECT_EQ(d::g_Heard, 0);
}

// A script's material counts: a huge one is refused with ArgumentOutOfRangeException naming the
// member before anything is allocated (it reached the engine's fatal out-of-memory path), the
// renderer keeping its count; the counts real content uses, up to the bound, are taken.
TEST_F(CanvasBindingsTest, AHugeMaterialCountIsRefusedNamingTheMemberAndARealOneTaken)
{
    namespace d = canvasbindingstests;
    struct Case
    {
        const char* member;
        int32_t count;
        bool refused;
    };
    const Case cases[] = {
        {"materialCount", 2147483647, true},   {"materialCount", 1073741824, true},
        {"materialCount", 268435456, true},    {"materialCount", 100000000, true},
        {"materialCount", 65537, true},        {"popMaterialCount", 2147483647, true},
        {"popMaterialCount", 268435456, true}, {"popMaterialCount", 100000000, true},
        {"materialCount", 4, false},           {"materialCount", 65536, false},
        {"popMaterialCount", 2, false},        {"popMaterialCount", 65536, false},
    };
    UI::CanvasRenderer* renderer = MakeWith<UI::CanvasRenderer>(&TypeStorage::CanvasRenderer);
    d::MObj* wrapper = Wrap(renderer);
    ASSERT_NE(wrapper, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.member) + " = " + std::to_string(c.count));
        const std::string setter = std::string("QuarnEngine.CanvasRenderer::set_") + c.member;
        const std::string getter = std::string("QuarnEngine.CanvasRenderer::get_") + c.member;
        d::Call<void (*)(d::MObj*, int32_t)>(setter.c_str())(wrapper, 1);
        std::string message;
        const std::string raised =
            d::Raised([&] { d::Call<void (*)(d::MObj*, int32_t)>(setter.c_str())(wrapper, c.count); }, &message);
        const int32_t after = d::Call<int32_t (*)(d::MObj*)>(getter.c_str())(wrapper);
        if (c.refused)
        {
            EXPECT_EQ(raised, "ArgumentOutOfRangeException");
            EXPECT_NE(message.find(std::string("CanvasRenderer.") + c.member), std::string::npos) << message;
            EXPECT_EQ(after, 1);
        }
        else
        {
            EXPECT_EQ(raised, "") << message;
            EXPECT_EQ(after, c.count);
        }
    }
}

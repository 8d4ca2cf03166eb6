// The line and trail renderers' internal calls through their registered names: copy-on-write of a
// shared appearance block, start and end widths on one and two keys, colours in bytes, copies of
// the width curve, position counts and arrays with their messages, the trail's ring read.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/core/math/AnimationCurve.h"
#include "engine/graphics/lines/LineParameters.h"
#include "engine/graphics/lines/LineRenderer.h"
#include "engine/graphics/lines/TrailRenderer.h"
#include "engine/graphics/lines/bindings/LineBindings.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/AnimationCurve.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Vector3.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace linebindings_tests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    F f = reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
    EXPECT_NE(f, nullptr) << name;
    return f;
}

// The managed exception's class and message, or "<none>".
template <typename F>
std::string Raised(F&& body)
{
    try
    {
        body();
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        const managed::Class* klass = thrown.exception->GetClass();
        std::string text = std::string(klass->nameSpace) + "." + klass->name;
        if (thrown.exception->m_Message)
        {
            core::string s = ScriptingStringToCoreString(thrown.exception->m_Message.Get());
            text += ": " + std::string(s.c_str(), s.size());
        }
        return text;
    }
    return "<none>";
}

// The strip renderer classes are numbered with the rest when the scripting world starts.
class LineClassesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RegisterLineRendererClass();
        RegisterTrailRendererClass();
    }
};
const ::testing::Environment* const g_LineClassesEnvironment =
    ::testing::AddGlobalTestEnvironment(new LineClassesEnvironment);

class LineBindingsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            behaviourtest::EnsureStarted();
            QuarnEngine::RegisterLineScriptingClasses();
            SetScriptingClassForRuntimeType(TypeOf<::LineRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::LineRenderer::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::TrailRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::TrailRenderer::StaticClass());
            RegisterLineScriptingCalls();
            return true;
        }();
        (void)started;
    }
    void SetUp() override { behaviourtest::Logged().clear(); }
    void TearDown() override
    {
        for (GameObject* go : m_Objects)
            DestroyObjectImmediate(go, true);
    }
    template <class T>
    T* Make()
    {
        GameObject* go = CreateGameObjectWithComponents("strip", "Transform", nullptr);
        m_Objects.push_back(go);
        T* r = static_cast<T*>(Object::Produce(T::GetTypeStatic(), 0, kMemBaseObject, kCreateObjectDefault));
        r->Reset();
        go->AddComponentInternal(r);
        go->Activate();
        return r;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }
    static managed::Ref<managed::Array> Vectors(size_t n)
    {
        return managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), n);
    }
    static std::string Log()
    {
        std::string all;
        for (const behaviourtest::LoggedEntry& line : behaviourtest::Logged())
            all += line.message + "\n";
        return all;
    }

    behaviourtest::World m_World;
    std::vector<GameObject*> m_Objects;
};
} // namespace linebindings_tests

using linebindings_tests::LineBindingsTest;
using linebindings_tests::MObj;

TEST_F(LineBindingsTest, WidthsColoursAndACopyOnWriteBlock)
{
    namespace d = linebindings_tests;
    LineRenderer* line = Make<LineRenderer>();
    MObj* self = Wrap(line);
    ASSERT_NE(self, nullptr);
    // A block another holder shares (as a geometry job does): a write goes to a private copy.
    LineParameters* shared = const_cast<LineParameters*>(line->GetParametersBlock());
    shared->AddRef();
    d::Call<void (*)(MObj*, float)>("QuarnEngine.LineRenderer::set_widthMultiplier")(self, 2.0f);
    EXPECT_NE(line->GetParametersBlock(), shared);
    EXPECT_EQ(shared->widthMultiplier, 1.0f);
    EXPECT_EQ(line->GetParameters().widthMultiplier, 2.0f);
    shared->Release();

    // Width 1 with multiplier 2 stores 0.5 in the first key and reads back as 1.
    d::Call<void (*)(MObj*, float)>("QuarnEngine.LineRenderer::set_startWidth")(self, 1.0f);
    EXPECT_EQ(line->GetParameters().widthCurve.GetKey(0).value, 0.5f);
    EXPECT_EQ(d::Call<float (*)(MObj*)>("QuarnEngine.LineRenderer::get_startWidth")(self), 1.0f);
    // One key: the end width adds a key at time 1; two keys: it changes the last.
    const int keysBefore = line->GetParameters().widthCurve.GetKeyCount();
    d::Call<void (*)(MObj*, float)>("QuarnEngine.LineRenderer::set_endWidth")(self, 4.0f);
    if (keysBefore < 2)
    {
        EXPECT_EQ(line->GetParameters().widthCurve.GetKeyCount(), keysBefore + 1);
    }
    d::Call<void (*)(MObj*, float)>("QuarnEngine.LineRenderer::set_endWidth")(self, 6.0f);
    const ::AnimationCurve& curve = line->GetParameters().widthCurve;
    EXPECT_EQ(curve.GetKey(curve.GetKeyCount() - 1).time, 1.0f);
    EXPECT_EQ(curve.GetKey(curve.GetKeyCount() - 1).value, 3.0f);
    EXPECT_EQ(d::Call<float (*)(MObj*)>("QuarnEngine.LineRenderer::get_endWidth")(self), 6.0f);

    // The width curve handed out is a copy: adding a key to it leaves the renderer's alone.
    MObj* copy = d::Call<MObj* (*)(MObj*)>("QuarnEngine.LineRenderer::get_widthCurve")(self);
    ASSERT_NE(copy, nullptr);
    ::AnimationCurve* native = static_cast<::AnimationCurve*>(static_cast<QuarnEngine::AnimationCurve*>(copy)->m_Ptr);
    ASSERT_NE(native, nullptr);
    const int keys = curve.GetKeyCount();
    native->AddKey(Keyframe(0.5f, 9.0f));
    EXPECT_EQ(line->GetParameters().widthCurve.GetKeyCount(), keys);
    EXPECT_EQ(d::Raised([&] { d::Call<void (*)(MObj*, MObj*)>("QuarnEngine.LineRenderer::set_widthCurve")(self, nullptr); }),
              "System.NullReferenceException: Setting a NULL widthCurve is not valid");
    EXPECT_EQ(d::Raised([&] { d::Call<void (*)(MObj*, MObj*)>("QuarnEngine.LineRenderer::set_colorGradient")(self, nullptr); }),
              "System.NullReferenceException: Setting a NULL colorGradient is not valid");
    d::Call<void (*)(MObj*, MObj*)>("QuarnEngine.LineRenderer::set_widthCurve")(self, copy);
    EXPECT_EQ(line->GetParameters().widthCurve.GetKeyCount(), keys + 1);

    // Colours cross as bytes: 0.5 reads back as 128 / 255.
    const QuarnEngine::Color grey(0.5f, 0.5f, 0.5f, 0.5f);
    d::Call<void (*)(MObj*, const QuarnEngine::Color*)>("QuarnEngine.LineRenderer::INTERNAL_set_startColor")(self, &grey);
    QuarnEngine::Color back;
    d::Call<void (*)(MObj*, QuarnEngine::Color*)>("QuarnEngine.LineRenderer::INTERNAL_get_startColor")(self, &back);
    for (float c : {back.r, back.g, back.b, back.a})
        EXPECT_FLOAT_EQ(c, 128.0f / 255.0f);
    // The same calls reach the trail's block.
    TrailRenderer* trail = Make<TrailRenderer>();
    d::Call<void (*)(MObj*, int32_t)>("QuarnEngine.TrailRenderer::set_numCapVertices")(Wrap(trail), 5);
    EXPECT_EQ(trail->GetParameters().numCapVertices, 5);
    d::Call<void (*)(MObj*, bool)>("QuarnEngine.TrailRenderer::set_generateLightingData")(Wrap(trail), true);
    EXPECT_TRUE(d::Call<bool (*)(MObj*)>("QuarnEngine.TrailRenderer::get_generateLightingData")(Wrap(trail)));
}

TEST_F(LineBindingsTest, PositionsWithTheirMessages)
{
    namespace d = linebindings_tests;
    LineRenderer* line = Make<LineRenderer>();
    MObj* self = Wrap(line);
    auto setCount = d::Call<void (*)(MObj*, int32_t)>("QuarnEngine.LineRenderer::set_positionCount");
    auto getCount = d::Call<int32_t (*)(MObj*)>("QuarnEngine.LineRenderer::get_positionCount");
    auto setPositions = d::Call<void (*)(MObj*, managed::Array*)>("QuarnEngine.LineRenderer::SetPositions");
    auto getPositions = d::Call<int32_t (*)(MObj*, managed::Array*)>("QuarnEngine.LineRenderer::GetPositions");
    setCount(self, -3);
    EXPECT_EQ(getCount(self), 0);
    EXPECT_NE(Log().find("LineRenderer.SetPositionsCount: Vertex count can't be set to negative value!"), std::string::npos)
        << Log();
    setCount(self, 5);
    managed::Ref<managed::Array> five = Vectors(5);
    for (int i = 0; i < 5; ++i)
        five->Data<QuarnEngine::Vector3>()[i] = QuarnEngine::Vector3(float(i), 0, 0);
    setPositions(self, five.Get());
    EXPECT_EQ(line->GetPositionData()[4].x, 4.0f);
    EXPECT_EQ(d::Raised([&] { setPositions(self, nullptr); }), "System.ArgumentException: positions is null");
    // An array of another element type is refused before its storage is read.
    managed::Ref<managed::Array> floats = managed::Array::New(managed::Corlib().single, 5);
    EXPECT_EQ(d::Raised([&] { setPositions(self, floats.Get()); }),
              "System.ArgumentException: positions must be an array of Vector3");
    EXPECT_EQ(line->GetPositionData()[4].x, 4.0f);
    // Two slots for five positions: two copied, the message logged.
    behaviourtest::Logged().clear();
    managed::Ref<managed::Array> two = Vectors(2);
    EXPECT_EQ(getPositions(self, two.Get()), 2);
    EXPECT_EQ(two->Data<QuarnEngine::Vector3>()[1].x, 1.0f);
    EXPECT_NE(Log().find("LineRenderer.GetPositions array is too small!"), std::string::npos) << Log();
    // Single positions outside the count.
    QuarnEngine::Vector3 out(7, 7, 7);
    d::Call<void (*)(MObj*, int32_t, QuarnEngine::Vector3*)>("QuarnEngine.LineRenderer::INTERNAL_CALL_GetPosition")(self, 9, &out);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_NE(Log().find("LineRenderer.GetPosition index out of bounds!"), std::string::npos);
    const QuarnEngine::Vector3 moved(1, 2, 3);
    d::Call<void (*)(MObj*, int32_t, const QuarnEngine::Vector3*)>("QuarnEngine.LineRenderer::INTERNAL_CALL_SetPosition")(
        self, 2, &moved);
    EXPECT_EQ(line->GetPositionData()[2].y, 2.0f);

    // A trail without points answers an empty read and the index message.
    TrailRenderer* trail = Make<TrailRenderer>();
    EXPECT_EQ(d::Call<int32_t (*)(MObj*)>("QuarnEngine.TrailRenderer::get_positionCount")(Wrap(trail)), 0);
    behaviourtest::Logged().clear();
    d::Call<void (*)(MObj*, int32_t, QuarnEngine::Vector3*)>("QuarnEngine.TrailRenderer::INTERNAL_CALL_GetPosition")(
        Wrap(trail), 0, &out);
    EXPECT_NE(Log().find("TrailRenderer.GetPosition index out of bounds!"), std::string::npos) << Log();
    EXPECT_EQ(d::Raised([&] {
                  d::Call<int32_t (*)(MObj*, managed::Array*)>("QuarnEngine.TrailRenderer::GetPositions")(Wrap(trail),
                                                                                                          nullptr);
              }),
              "System.ArgumentException: positions is null");
}

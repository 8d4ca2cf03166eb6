// The managed Canvas's internal calls, the profiler markers and RectTransformUtility's calls,
// driven through their registered names on the scripting tests' world.
#include <gtest/gtest.h>
#include <string>
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/ui/batching/bindings/CanvasScriptCalls.h"
#include "engine/ui/canvas/Canvas.h"
#include "engine/ui/canvas/CanvasScriptingCache.h"
#include "engine/ui/canvas/UIModule.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace canvasscriptcallstests
{
typedef managed::Object MObj;

template <typename F>
F Call(const char* name)
{
    F f = reinterpret_cast<F>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
    EXPECT_NE(f, nullptr) << name;
    return f;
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

class CanvasScriptCalls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static bool started = [] {
            UI::RegisterUIClasses();
            behaviourtest::EnsureStarted();
            SetScriptingClassForRuntimeType(TypeOf<UI::Canvas>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Canvas::StaticClass());
            UI::BuildUIScriptingClasses();
            return true;
        }();
        (void)started;
    }
    void TearDown() override
    {
        for (GameObject* go : objects)
            DestroyObjectImmediate(go, true);
        objects.clear();
    }
    UI::Canvas* MakeCanvas()
    {
        GameObject* go = CreateGameObjectWithComponents("Canvas", "RectTransform", nullptr);
        UI::Canvas* canvas = static_cast<UI::Canvas*>(Object::Produce(&TypeStorage::Canvas, 0, kMemBaseObject, kCreateObjectDefault));
        canvas->Reset();
        go->AddComponentInternal(canvas);
        objects.push_back(go);
        return canvas;
    }
    static MObj* Wrap(Object* o) { return static_cast<MObj*>(GetScriptingWrapperForObject(o)); }

    behaviourtest::World world;
    std::vector<GameObject*> objects;
};
} // namespace canvasscriptcallstests

using canvasscriptcallstests::CanvasScriptCalls;
using canvasscriptcallstests::MObj;

TEST_F(CanvasScriptCalls, CanvasPropertiesGoThroughTheNativeCanvas)
{
    namespace d = canvasscriptcallstests;
    UI::Canvas* canvas = MakeCanvas();
    MObj* self = Wrap(canvas);
    ASSERT_NE(self, nullptr);
    auto getMode = d::Call<int32_t (*)(MObj*)>("QuarnEngine.Canvas::get_renderMode()");
    auto setMode = d::Call<void (*)(MObj*, int32_t)>("QuarnEngine.Canvas::set_renderMode(QuarnEngine.RenderMode)");
    setMode(self, UI::kScreenSpaceCamera);
    EXPECT_EQ(getMode(self), int32_t(UI::kScreenSpaceOverlay)) << "a camera canvas without a camera reports overlay";
    setMode(self, UI::kWorldSpace);
    EXPECT_EQ(getMode(self), int32_t(UI::kWorldSpace));
    auto getCamera = d::Call<MObj* (*)(MObj*)>("QuarnEngine.Canvas::get_worldCamera()");
    EXPECT_EQ(getCamera(self), nullptr);

    auto setOrder = d::Call<void (*)(MObj*, int32_t)>("QuarnEngine.Canvas::set_sortingOrder(System.Int32)");
    auto getOrder = d::Call<int32_t (*)(MObj*)>("QuarnEngine.Canvas::get_sortingOrder()");
    setOrder(self, 70000);
    EXPECT_EQ(getOrder(self), int32_t(int16_t(70000))) << "cut to 16 bits";

    auto setScale = d::Call<void (*)(MObj*, float)>("QuarnEngine.Canvas::set_scaleFactor(System.Single)");
    auto getScale = d::Call<float (*)(MObj*)>("QuarnEngine.Canvas::get_scaleFactor()");
    setScale(self, 2.5f);
    EXPECT_EQ(getScale(self), 2.5f);
    auto setOverride = d::Call<void (*)(MObj*, bool)>("QuarnEngine.Canvas::set_overridePixelPerfect(System.Boolean)");
    auto getOverride = d::Call<bool (*)(MObj*)>("QuarnEngine.Canvas::get_overridePixelPerfect()");
    setOverride(self, true);
    EXPECT_TRUE(getOverride(self));
    auto setChannels = d::Call<void (*)(MObj*, int32_t)>(
        "QuarnEngine.Canvas::set_additionalShaderChannels(QuarnEngine.AdditionalCanvasShaderChannels)");
    auto getChannels = d::Call<int32_t (*)(MObj*)>("QuarnEngine.Canvas::get_additionalShaderChannels()");
    setChannels(self, 9);
    EXPECT_EQ(getChannels(self), 9);
    auto isRoot = d::Call<bool (*)(MObj*)>("QuarnEngine.Canvas::get_isRootCanvas()");
    EXPECT_TRUE(isRoot(self));
    auto root = d::Call<MObj* (*)(MObj*)>("QuarnEngine.Canvas::get_rootCanvas()");
    EXPECT_EQ(root(self), self);
    auto layerName = d::Call<ScriptingStringPtr (*)(MObj*)>("QuarnEngine.Canvas::get_sortingLayerName()");
    EXPECT_NE(layerName(self), nullptr);
    auto pixelRect = d::Call<void (*)(MObj*, QuarnEngine::Rect*)>("QuarnEngine.Canvas::INTERNAL_get_pixelRect(QuarnEngine.Rect&)");
    QuarnEngine::Rect rect(9, 9, 9, 9);
    pixelRect(self, &rect);
    const Rectf expected = UI::Canvas::GetPixelRect(canvas);
    EXPECT_EQ(rect.get_width(), expected.width);

    // A destroyed canvas: every instance call raises the null-reference exception.
    DestroyObjectImmediate(canvas, true);
    EXPECT_EQ(d::Raised([&] { getMode(self); }), "NullReferenceException");
    EXPECT_EQ(d::Raised([&] { setOrder(self, 1); }), "NullReferenceException");
    EXPECT_EQ(d::Raised([&] { pixelRect(self, &rect); }), "NullReferenceException");
    EXPECT_EQ(d::Raised([&] { getMode(nullptr); }), "NullReferenceException");
}

TEST_F(CanvasScriptCalls, ProfilerMarkersAndRectTransformUtility)
{
    namespace d = canvasscriptcallstests;
    auto begin = d::Call<void (*)(int32_t)>(
        "QuarnEngine.UISystemProfilerApi::BeginSample(QuarnEngine.UISystemProfilerApi/SampleType)");
    auto end = d::Call<void (*)(int32_t)>(
        "QuarnEngine.UISystemProfilerApi::EndSample(QuarnEngine.UISystemProfilerApi/SampleType)");
    auto marker = d::Call<void (*)(ScriptingStringPtr, MObj*)>(
        "QuarnEngine.UISystemProfilerApi::AddMarker(System.String,QuarnEngine.Object)");
    EXPECT_EQ(d::Raised([&] {
                  begin(-7);
                  end(12345);
                  marker(nullptr, nullptr);
              }),
              "");

    auto contains = d::Call<bool (*)(MObj*, const QuarnEngine::Vector2*, MObj*)>(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_RectangleContainsScreenPoint(QuarnEngine.RectTransform,"
        "QuarnEngine.Vector2&,QuarnEngine.Camera)");
    const QuarnEngine::Vector2 point(1, 2);
    EXPECT_FALSE(contains(nullptr, &point, nullptr));
    auto adjustPoint = d::Call<void (*)(const QuarnEngine::Vector2*, MObj*, MObj*, QuarnEngine::Vector2*)>(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustPoint(QuarnEngine.Vector2&,QuarnEngine.Transform,"
        "QuarnEngine.Canvas,QuarnEngine.Vector2&)");
    QuarnEngine::Vector2 out(0, 0);
    const QuarnEngine::Vector2 in(1.3f, 2.7f);
    adjustPoint(&in, nullptr, nullptr, &out);
    EXPECT_EQ(out.x, 1.3f);
    EXPECT_EQ(out.y, 2.7f);
    auto adjustRect = d::Call<void (*)(MObj*, MObj*, QuarnEngine::Rect*)>(
        "QuarnEngine.RectTransformUtility::INTERNAL_CALL_PixelAdjustRect(QuarnEngine.RectTransform,"
        "QuarnEngine.Canvas,QuarnEngine.Rect&)");
    QuarnEngine::Rect r(5, 5, 5, 5);
    adjustRect(nullptr, nullptr, &r);
    EXPECT_EQ(r.get_width(), 0.0f);
    EXPECT_EQ(r.get_x(), 0.0f);
}

// The camera environment lighting around its camera's render, on render settings kept by the
// test (the lighting module is not linked here): all ten settings applied in order before the
// render and the scene's put back after it; two cameras one after the other each see their own
// environment and leave the scene's; a property change reaches only the following renders.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/object/GameObject.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "framework/render/CameraEnvironmentLighting.h"
#include "platform/managed/Runtime.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace cameraenvironmenttests
{
typedef managed::Object MObj;
typedef QuarnEngine::Color Color;
typedef VelmoraRuntime::CameraEnvironmentLighting::Settings Settings;

// The scene's settings, and the names of the setters in the order they were called.
Settings g_Scene;
std::vector<std::string> g_Writes;

void Note(const char* what)
{
    g_Writes.push_back(what);
}

void Install()
{
    using managed::RegisterTypedInternalCall;
#define CEL_VALUE(NAME, TYPE)                                                                                          \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_" #NAME, +[]() -> TYPE { return g_Scene.NAME; });      \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_" #NAME, +[](TYPE v) {                                  \
        Note(#NAME);                                                                                                   \
        g_Scene.NAME = v;                                                                                              \
    });
    CEL_VALUE(defaultReflectionMode, int32_t)
    CEL_VALUE(ambientMode, int32_t)
    CEL_VALUE(ambientIntensity, float)
    CEL_VALUE(reflectionIntensity, float)
    CEL_VALUE(fog, bool)
#undef CEL_VALUE
#define CEL_COLOR(NAME)                                                                                                \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_get_" #NAME, +[](Color* c) { *c = g_Scene.NAME; }); \
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::INTERNAL_set_" #NAME, +[](const Color* c) {                 \
        Note(#NAME);                                                                                                   \
        g_Scene.NAME = *c;                                                                                             \
    });
    CEL_COLOR(ambientLight)
    CEL_COLOR(ambientSkyColor)
    CEL_COLOR(ambientEquatorColor)
    CEL_COLOR(ambientGroundColor)
#undef CEL_COLOR
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::get_customReflection",
                              +[]() -> MObj* { return g_Scene.customReflection.Get(); });
    RegisterTypedInternalCall("QuarnEngine.RenderSettings::set_customReflection", +[](MObj* o) {
        Note("customReflection");
        g_Scene.customReflection = o;
    });
}

Settings SceneSettings()
{
    Settings s;
    s.defaultReflectionMode = 0;
    s.ambientMode = 3;
    s.ambientIntensity = 1.0f;
    s.ambientLight = Color(0.2f, 0.2f, 0.2f, 1);
    s.ambientSkyColor = Color(0.2f, 0.2f, 0.2f, 1);
    s.ambientEquatorColor = Color(0.1f, 0.1f, 0.1f, 1);
    s.ambientGroundColor = Color(0.05f, 0.05f, 0.05f, 1);
    s.customReflection = managed::New<managed::Object>();
    s.reflectionIntensity = 0.5f;
    s.fog = true;
    return s;
}

bool Same(const Settings& a, const Settings& b)
{
    return a.defaultReflectionMode == b.defaultReflectionMode && a.ambientMode == b.ambientMode &&
           a.ambientIntensity == b.ambientIntensity && Color::Equal(a.ambientLight, b.ambientLight) &&
           Color::Equal(a.ambientSkyColor, b.ambientSkyColor) && Color::Equal(a.ambientEquatorColor, b.ambientEquatorColor) &&
           Color::Equal(a.ambientGroundColor, b.ambientGroundColor) && a.customReflection.Get() == b.customReflection.Get() &&
           a.reflectionIntensity == b.reflectionIntensity && a.fog == b.fog;
}

class CameraEnvironmentLightingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        behaviourtest::EnsureStarted();
        Install();
        VelmoraRuntime::RegisterCameraEnvironmentLightingClass();
    }
    void SetUp() override
    {
        g_Scene = SceneSettings();
        g_Writes.clear();
    }
    VelmoraRuntime::CameraEnvironmentLighting* Make(const char* name)
    {
        GameObject* go = world.MakeGameObject(name, true);
        ManagedBehaviour* b = world.AddScript(*go, VelmoraRuntime::RegisterCameraEnvironmentLightingClass());
        go->Activate();
        return dynamic_cast<VelmoraRuntime::CameraEnvironmentLighting*>(static_cast<MObj*>(GetScriptingWrapperForObject(b)));
    }
    behaviourtest::World world;
};
} // namespace cameraenvironmenttests

using namespace cameraenvironmenttests;

TEST_F(CameraEnvironmentLightingTest, DefaultsAreAppliedInOrderForTheRenderAndTheSceneComesBack)
{
    VelmoraRuntime::CameraEnvironmentLighting* c = Make("defaults");
    const Settings scene = g_Scene;
    c->OnPreCull();
    // Defaults: reflection mode 1 without a cube map, ambient mode 1, black, intensity 0,
    // reflection intensity 1, fog off.
    EXPECT_TRUE(Same(g_Scene, Settings()));
    const std::vector<std::string> order = {"defaultReflectionMode", "ambientMode", "ambientIntensity",
                                            "ambientLight", "ambientSkyColor", "ambientEquatorColor",
                                            "ambientGroundColor", "customReflection", "reflectionIntensity", "fog"};
    EXPECT_EQ(g_Writes, order);
    g_Writes.clear();
    c->OnPostRender();
    EXPECT_EQ(g_Writes, order);
    EXPECT_TRUE(Same(g_Scene, scene));
}

TEST_F(CameraEnvironmentLightingTest, TwoCamerasEachSeeTheirOwnAndChangesReachOnlyLaterRenders)
{
    VelmoraRuntime::CameraEnvironmentLighting* a = Make("a");
    VelmoraRuntime::CameraEnvironmentLighting* b = Make("b");
    a->SetAmbientSkyColor(Color(1, 0, 0, 1));
    a->SetFog(true);
    b->SetAmbientSkyColor(Color(0, 0, 1, 1));
    b->SetAmbientIntensity(2.0f);
    const Settings scene = g_Scene;
    for (int frame = 0; frame < 2; ++frame)
    {
        a->OnPreCull();
        EXPECT_TRUE(Color::Equal(g_Scene.ambientSkyColor, Color(1, 0, 0, 1)));
        EXPECT_TRUE(g_Scene.fog);
        a->OnPostRender();
        b->OnPreCull();
        EXPECT_TRUE(Color::Equal(g_Scene.ambientSkyColor, Color(0, 0, 1, 1)));
        EXPECT_EQ(g_Scene.ambientIntensity, frame == 0 ? 2.0f : 3.0f);
        EXPECT_FALSE(g_Scene.fog);
        b->OnPostRender();
        EXPECT_TRUE(Same(g_Scene, scene)) << frame;
        // Between frames: stored only, nothing written.
        g_Writes.clear();
        b->SetAmbientIntensity(3.0f);
        EXPECT_TRUE(g_Writes.empty());
        EXPECT_EQ(g_Scene.ambientIntensity, scene.ambientIntensity);
    }
}

#pragma once
// The world components' test world: the scripting tests' world with the transform, runtime,
// math, curve and object bindings, real cameras, a layer table holding the game's layers, a
// ground made of flat rectangles answered through the physics ray casts' names, and the tween
// kit stepped in the player loop.
#include <string>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/GraphicsDrawMesh.h"
#include "engine/scripting/api/Vector3.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

class Camera;
class MeshRenderer;
class ManagedBehaviour;
class Shader;

namespace worldtestsupport
{
// A flat rectangle of ground at height y over [x0, x1] x [z0, z1] on a layer.
struct GroundPatch
{
    int32_t layer;
    float y;
    float x0, x1, z0, z1;
};
std::vector<GroundPatch>& Ground();
// The scene's standard fog as the fake render settings hold it.
struct FakeSceneFog
{
    QuarnEngine::Color color{0.5f, 0.5f, 0.5f, 1.0f};
    int32_t mode = 3;
    float start = 0.0f;
    float end = 300.0f;
};
FakeSceneFog& SceneFogState();
// The render settings the skybox and the presets set.
struct FakeRenderSettings
{
    managed::Ref<managed::Object> skybox;
    int32_t ambientMode = -1;
    float ambientIntensity = -1.0f;
    QuarnEngine::Color ambientLight{0, 0, 0, 0};
    QuarnEngine::Color ambientSky{0, 0, 0, 0};
    QuarnEngine::Color ambientEquator{0, 0, 0, 0};
    QuarnEngine::Color ambientGround{0, 0, 0, 0};
    managed::Ref<managed::Object> customReflection;
    bool fog = false;
};
FakeRenderSettings& RenderSettingsState();
// Graphics.DrawMesh calls: the record, the mesh, the material, and whether no property block
// and no camera (every camera) were given.
struct MeshDraw
{
    QuarnEngine::Internal_DrawMeshMatrixArguments arguments;
    managed::Ref<managed::Object> mesh;
    managed::Ref<managed::Object> material;
    bool allCamerasNoBlock;
};
std::vector<MeshDraw>& MeshDraws();
// Resources.UnloadAsset calls.
int& UnloadedAssets();
// Ray casts answered since the last clear.
int& RaycastCount();

class WorldFixture
{
public:
    WorldFixture();
    ~WorldFixture();
    // An active game object with a transform at the position.
    GameObject* Make(const char* name, const Vector3f& position = Vector3f(0, 0, 0), GameObject* parent = nullptr);
    // Adds a world behaviour of the class and answers its managed instance.
    template <typename T> T* Add(GameObject* go) { return static_cast<T*>(AddClass(go, T::StaticClass())); }
    ::Camera* AddCamera(GameObject* go, bool main);
    ::MeshRenderer* AddRenderer(GameObject* go);
    void Frame(double seconds) { world.Frame(seconds); }
    void Frames(int n, double seconds = 0.1)
    {
        for (int i = 0; i < n; ++i)
            world.Frame(seconds);
    }
    void SetTimeScale(float scale) { world.time.SetTimeScale(scale); }
    static Vector3f Position(GameObject* go);
    static Vector3f LocalPosition(GameObject* go);
    static Vector3f LocalScale(GameObject* go);

    // The one-time start-up (before the world: native classes are registered before the
    // scripting world numbers them).
    static bool StartOnce();
    bool m_Ready = StartOnce();
    behaviourtest::World world;

private:
    void* AddClass(GameObject* go, managed::Class* klass);
};

inline QuarnEngine::Vector3 V(float x, float y, float z) { return QuarnEngine::Vector3{x, y, z}; }

// A loaded shader of one pass with vertex and fragment programs (supported without a device),
// declaring a texture property when one is named.
::Shader* MakeTestShader(const char* name, const char* textureProperty = nullptr);
} // namespace worldtestsupport

#pragma once
// The scene helpers' test world: the behaviour tests' world with the object, transform,
// runtime, math, camera, mesh, renderer, shader and texture bindings, a ground of flat boxes
// answered through the physics queries' names (downward rays; box colliders' closest bounds
// points), the quality settings' shadow switch, and the framework's scene classes loaded as
// scripts.
#include <string>
#include <vector>
#include "engine/core/math/Vector3f.h"
#include "engine/object/GameObject.h"
#include "engine/scripting/api/Vector3.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

class Camera;
class MeshRenderer;

#include "framework/scene/SceneGrid.h"

namespace sceneworld
{
// A box the fake answers Collider.ClosestPointOnBounds for (bounds centred on the object).
class TestBox : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(TestBox)
public:
    QuarnEngine::Vector3 size{1, 1, 1};
};

// A scene grid that keeps its cells in a field of its own.
class TestGrid : public VelmoraRuntime::SceneGrid
{
    MANAGED_OBJECT(TestGrid)
public:
    managed::Ref<managed::Array> GetCells() override { return cells; }
    void SetCells(managed::Array* value) override { cells = value; }
    managed::Ref<managed::Array> cells;
};

// A flat rectangle of ground at height y over [x0, x1] x [z0, z1] on a layer.
struct GroundPatch
{
    int32_t layer;
    float y;
    float x0, x1, z0, z1;
    // The component a hit reports as its collider (null: none).
    managed::Object* collider = nullptr;
};
std::vector<GroundPatch>& Ground();
// QualitySettings.shadows as the fake holds it (0 off).
int32_t& QualityShadows();
// Ray casts answered since the fixture was made.
int& RaycastCount();

class SceneWorld
{
public:
    SceneWorld();
    ~SceneWorld();
    // An active game object with a transform at the position.
    GameObject* Make(const char* name, const Vector3f& position = Vector3f(0, 0, 0), GameObject* parent = nullptr);
    template <typename T>
    T* Add(GameObject* go, bool enabled = true)
    {
        return static_cast<T*>(AddClass(go, T::StaticClass(), enabled));
    }
    // A camera at the object (tagged main when asked) looking along +z unless turned.
    ::Camera* AddCamera(GameObject* go, bool main);
    ::MeshRenderer* AddRenderer(GameObject* go);
    // The managed wrapper of a native object.
    static managed::Object* Wrap(Object* native);
    void Frame(double seconds = 0.05) { world.Frame(seconds); }
    void Frames(int n, double seconds = 0.05)
    {
        for (int i = 0; i < n; ++i)
            world.Frame(seconds);
    }
    static Vector3f Position(GameObject* go);

    static bool StartOnce();
    bool m_Ready = StartOnce();
    behaviourtest::World world;

private:
    void* AddClass(GameObject* go, managed::Class* klass, bool enabled);
};

inline QuarnEngine::Vector3 V(float x, float y, float z)
{
    return QuarnEngine::Vector3{x, y, z};
}
} // namespace sceneworld

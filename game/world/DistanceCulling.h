#pragma once
// DistanceCulling: keeps one of three detail versions of each listed object switched on by its
// horizontal distance from the game camera, turns listed billboards toward the camera and hides
// them beyond a distance, and writes the camera's cull distances of layers 26 to 29. Passes run
// as repeating invocations (0.5 s for objects, 0.05 s for billboards by default) with a random
// first delay; an object pass does nothing while the camera stands still.
// DistanceRendererSwitch: an object's three renderers (and its own optional pass).
// DistanceBillboard: a billboard's renderer and the pivot that turns toward the camera.
#include <cstdint>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"

namespace managed
{
class Array;
class Image;
} // namespace managed

namespace QuarnEngine
{
class Component;
class Transform;
} // namespace QuarnEngine

namespace VelmoraGame
{
class DistanceRendererSwitch : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DistanceRendererSwitch)
public:
    managed::Ref<QuarnEngine::Component> nearRenderer;
    managed::Ref<QuarnEngine::Component> midRenderer;
    managed::Ref<QuarnEngine::Component> farRenderer;
    float interval = 0.5f;
    managed::Ref<QuarnEngine::Transform> cameraTransform;
    int32_t updateMode = 0;
    QuarnEngine::Vector3 lastCameraPosition{0, 0, 0};
    int32_t state = 0;
    float maxDistance = 60.0f;
    float nearDistance = 20.0f;
    float midDistance = 40.0f;

    void StartSelfUpdate(bool useFixedDistance);
    void UpdateFixed();
    void UpdateByLayer();
    // The band step for distance d against the recorded state (changes renderers only on a new
    // band); Hide switches all three off.
    static void Band(float d, int32_t& s, float nearD, float midD, QuarnEngine::Component* n,
                     QuarnEngine::Component* m, QuarnEngine::Component* f);
    static void Hide(int32_t& s, QuarnEngine::Component* n, QuarnEngine::Component* m, QuarnEngine::Component* f);
};

class DistanceBillboard : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DistanceBillboard)
public:
    managed::Ref<QuarnEngine::Component> renderer;
    managed::Ref<QuarnEngine::Transform> pivot;
};

// The status labels drawn outside play mode; absent (null): nothing is drawn.
struct DistanceCullingGUI
{
    void (*label)(float x, float y, float width, float height, const char* text, bool on) = nullptr;
};
void SetDistanceCullingGUI(const DistanceCullingGUI& gui);

class DistanceCulling : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DistanceCulling)
public:
    DistanceCulling();
    static const char* const kShaderGlobalNames[4];

    bool manageObjects = true;
    managed::Ref<managed::Array> objectPositions; // Vector3[]
    managed::Ref<managed::Array> objectItems;     // DistanceRendererSwitch[]
    managed::Ref<managed::Array> objectStates;    // int[]
    float maxDistance = 60.0f;
    float nearDistance = 20.0f;
    float midDistance = 40.0f;
    float objectInterval = 0.5f;
    managed::Ref<QuarnEngine::Transform> cameraTransform;
    QuarnEngine::Vector3 lastCameraPosition{0, 0, 0};
    int32_t objectUpdateMode = 1;
    int32_t mode = 0;
    bool manageBillboards = true;
    managed::Ref<managed::Array> billboardPositions; // Vector3[]
    float billboardInterval = 0.05f;
    managed::Ref<managed::Array> billboardStates; // int[]
    float billboardDistance = 30.0f;
    managed::Ref<managed::Array> billboardItems; // DistanceBillboard[]
    bool useLayerCullDistances = true;
    float layer29Distance = 1000.0f;
    float layer28Distance = 200.0f;
    float layer27Distance = 60.0f;
    float layer26Distance = 30.0f;
    managed::Ref<managed::Array> layerCullDistances; // float[32]
    int32_t billboardFacing = 0;
    bool objectsUseFixedDistance = true;
    bool billboardsUseFixedDistance = true;
    QuarnEngine::Color globalTint{0.73f, 0.85f, 0.4f, 1.0f};
    QuarnEngine::Vector4 pulseVector{0.85f, 0.075f, 0.4f, 0.5f};
    float pulseSpeedA = 0.75f;
    float pulseSpeedB = 1.5f;
    bool animateShaderGlobals = false;
    bool previewLayerCulling = false;
    bool previewObjects = false;
    bool previewBillboards = false;

    void Start();
    void Update();
    void OnGUI();
    void ApplyLayerCullDistances();
    void UpdateObjectsFixed();
    void UpdateObjectsByLayer();
    void UpdateBillboardsFixed();
    void UpdateBillboardsByLayer();

private:
    void ObjectPass(bool fixedDistance);
    void TurnBillboard(DistanceBillboard* item, const QuarnEngine::Vector3& camera);
    void AnimateShaderGlobals();
    float LayerLimit(QuarnEngine::Object* component) const;
};

void RegisterDistanceCullingClasses(managed::Image& image);
} // namespace VelmoraGame

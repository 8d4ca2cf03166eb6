#include "game/world/DistanceCulling.h"

#include <cmath>
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "engine/scripting/api/Transform.h"
#include "game/world/GameCamera.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace distanceculling_detail
{
using QuarnEngine::Vector3;

DistanceCullingGUI g_GUI;

bool Same(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z < 9.9999994e-11f;
}
// From the camera to (x of the point, camera height, z of the point).
inline __attribute__((always_inline)) float Horizontal(const Vector3& camera, const Vector3& point)
{
    const float x = point.x - camera.x, z = point.z - camera.z;
    return std::sqrt(x * x + z * z);
}
float Full(const Vector3& camera, const Vector3& point)
{
    const float x = point.x - camera.x, y = point.y - camera.y, z = point.z - camera.z;
    return std::sqrt(x * x + y * y + z * z);
}
// The state Band leaves for distance d (1 near, 2 mid, 3 far; -1 for a distance that is not a
// number, which Band leaves alone).
inline int32_t BandOf(float d, float nearD, float midD)
{
    return d < nearD ? 1 : d < midD ? 2 : d >= midD ? 3 : -1;
}
inline uint64_t Length(const managed::Array* a) { return a != nullptr ? a->GetLength() : 0; }

void Enable(QuarnEngine::Component* renderer, bool on)
{
    if (renderer != nullptr)
        WorldCalls::SetRendererEnabled(renderer, on);
}

// Entry i of a reference array, or null past its end.
template <typename T> inline T* Entry(const managed::Array* a, uint64_t i)
{
    return a != nullptr && i < a->GetLength() ? static_cast<T*>(a->GetRef(int64_t(i))) : nullptr;
}

int32_t LayerOf(QuarnEngine::Component* c)
{
    managed::Ref<QuarnEngine::Object> go = WorldCalls::GameObjectOf(c);
    return WorldCalls::GameObjectLayer(go.Get());
}

void LookAt(QuarnEngine::Transform* t, const Vector3& point)
{
    const Vector3 p = t->get_position();
    const Vector3 forward{point.x - p.x, point.y - p.y, point.z - p.z};
    if (forward.x * forward.x + forward.y * forward.y + forward.z * forward.z > 1e-10f)
        t->set_rotation(WorldCalls::LookRotation(forward, Vector3{0, 1, 0}));
}
} // namespace distanceculling_detail

void SetDistanceCullingGUI(const DistanceCullingGUI& gui) { distanceculling_detail::g_GUI = gui; }

void DistanceRendererSwitch::Band(float d, int32_t& s, float nearD, float midD, QuarnEngine::Component* n,
                                  QuarnEngine::Component* m, QuarnEngine::Component* f)
{
    namespace dd = distanceculling_detail;
    if (d < nearD && s != 1)
    {
        dd::Enable(f, false);
        dd::Enable(m, false);
        dd::Enable(n, true);
        s = 1;
    }
    else if (d >= nearD && d < midD && s != 2)
    {
        dd::Enable(f, false);
        dd::Enable(n, false);
        dd::Enable(m, true);
        s = 2;
    }
    else if (d >= midD && s != 3)
    {
        dd::Enable(m, false);
        dd::Enable(n, false);
        dd::Enable(f, true);
        s = 3;
    }
}

void DistanceRendererSwitch::Hide(int32_t& s, QuarnEngine::Component* n, QuarnEngine::Component* m,
                                  QuarnEngine::Component* f)
{
    if (s == 0)
        return;
    distanceculling_detail::Enable(f, false);
    distanceculling_detail::Enable(m, false);
    distanceculling_detail::Enable(n, false);
    s = 0;
}

void DistanceRendererSwitch::StartSelfUpdate(bool useFixedDistance)
{
    if (updateMode != 2)
        return;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
    {
        managed::Ref<QuarnEngine::Camera> main = WorldCalls::MainCamera();
        if (!WorldCalls::IsAlive(main.Get()))
            return;
        cameraTransform = WorldCalls::TransformOf(main.Get());
    }
    WorldCalls::InvokeRepeating(this, useFixedDistance ? "UpdateFixed" : "UpdateByLayer",
                                WorldCalls::RandomRange(0.0f, interval), interval);
}

void DistanceRendererSwitch::UpdateFixed()
{
    namespace dd = distanceculling_detail;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
        return;
    const QuarnEngine::Vector3 camera = cameraTransform->get_position();
    if (dd::Same(camera, lastCameraPosition))
        return;
    lastCameraPosition = camera;
    const float d = dd::Horizontal(camera, WorldCalls::TransformOf(this)->get_position());
    if (d <= maxDistance)
        Band(d, state, nearDistance, midDistance, nearRenderer.Get(), midRenderer.Get(), farRenderer.Get());
    else
        Hide(state, nearRenderer.Get(), midRenderer.Get(), farRenderer.Get());
}

void DistanceRendererSwitch::UpdateByLayer()
{
    namespace dd = distanceculling_detail;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
        return;
    const QuarnEngine::Vector3 camera = cameraTransform->get_position();
    if (dd::Same(camera, lastCameraPosition))
        return;
    lastCameraPosition = camera;
    managed::Ref<QuarnEngine::Camera> component = WorldCalls::CameraOf(cameraTransform.Get());
    if (!WorldCalls::IsAlive(component.Get()))
        return;
    managed::Ref<managed::Array> distances = WorldCalls::LayerCullDistances(component.Get());
    const int32_t layer = dd::LayerOf(this);
    if (!distances || layer < 0 || uint64_t(layer) >= distances->GetLength())
        return;
    const float limit = distances->Data<float>()[layer] + 5.0f;
    const float d = dd::Horizontal(camera, WorldCalls::TransformOf(this)->get_position());
    if (d > limit)
        return;
    Band(d, state, nearDistance, midDistance, nearRenderer.Get(), midRenderer.Get(), farRenderer.Get());
}

const char* const DistanceCulling::kShaderGlobalNames[4] = {"_PulseColorA", "_PulseColorB", "_GlobalTint",
                                                            "_GlobalConstant"};

DistanceCulling::DistanceCulling()
    : layerCullDistances(managed::Array::New(managed::ClassOf<float>(), 32))
{
}

void DistanceCulling::ApplyLayerCullDistances()
{
    float* d = layerCullDistances->Data<float>();
    d[26] = layer26Distance;
    d[27] = layer27Distance;
    d[28] = layer28Distance;
    d[29] = layer29Distance;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraOf(cameraTransform.Get());
    if (WorldCalls::IsAlive(camera.Get()))
        WorldCalls::SetLayerCullDistances(camera.Get(), layerCullDistances.Get());
}

void DistanceCulling::Start()
{
    namespace dd = distanceculling_detail;
    if (!WorldCalls::IsPlaying() || mode != 1)
        return;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
    {
        managed::Ref<QuarnEngine::Camera> main = WorldCalls::MainCamera();
        if (WorldCalls::IsAlive(main.Get()))
            cameraTransform = WorldCalls::TransformOf(main.Get());
        else
        {
            // The last camera carrying the game's follow camera marks the game camera.
            static managed::InternalCall<managed::Array* (*)()> all("QuarnEngine.Camera::get_allCameras");
            managed::Ref<managed::Array> cameras(all());
            for (uint64_t i = 0; i < dd::Length(cameras.Get()); ++i)
            {
                QuarnEngine::Component* c = static_cast<QuarnEngine::Component*>(cameras->GetRef(int64_t(i)));
                if (WorldCalls::IsAlive(c) &&
                    WorldCalls::IsAlive(QuarnEngine::ComponentLookups::GetComponentInParent<GameCamera>(c).Get()))
                    cameraTransform = WorldCalls::TransformOf(c);
            }
        }
    }
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
        return; // no camera: nothing is measured
    if (useLayerCullDistances)
        ApplyLayerCullDistances();
    if (manageObjects && dd::Length(objectPositions.Get()) > 0)
    {
        DistanceRendererSwitch* first = dd::Entry<DistanceRendererSwitch>(objectItems.Get(), 0);
        if (objectUpdateMode == 1 && WorldCalls::IsAlive(first))
            WorldCalls::InvokeRepeating(this, objectsUseFixedDistance ? "UpdateObjectsFixed" : "UpdateObjectsByLayer",
                                        WorldCalls::RandomRange(0.0f, objectInterval), objectInterval);
        else if (objectUpdateMode == 2 && WorldCalls::IsAlive(first))
            for (uint64_t i = 0; i < dd::Length(objectPositions.Get()); ++i)
                if (DistanceRendererSwitch* item = dd::Entry<DistanceRendererSwitch>(objectItems.Get(), i);
                    WorldCalls::IsAlive(item))
                    item->StartSelfUpdate(objectsUseFixedDistance);
    }
    if (manageBillboards && dd::Length(billboardPositions.Get()) > 0 &&
        WorldCalls::IsAlive(dd::Entry<DistanceBillboard>(billboardItems.Get(), 0)))
        WorldCalls::InvokeRepeating(this, billboardsUseFixedDistance ? "UpdateBillboardsFixed" : "UpdateBillboardsByLayer",
                                    WorldCalls::RandomRange(0.0f, billboardInterval), billboardInterval);
}

float DistanceCulling::LayerLimit(QuarnEngine::Object* component) const
{
    const int32_t layer = distanceculling_detail::LayerOf(static_cast<QuarnEngine::Component*>(component));
    return layer >= 0 && layer < 32 ? layerCullDistances->Data<float>()[layer] : 0.0f;
}

void DistanceCulling::ObjectPass(bool fixedDistance)
{
    namespace dd = distanceculling_detail;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
        return;
    const QuarnEngine::Vector3 camera = cameraTransform->get_position();
    if (dd::Same(camera, lastCameraPosition))
        return;
    lastCameraPosition = camera;
    const uint64_t count = dd::Length(objectPositions.Get());
    const QuarnEngine::Vector3* positions = count > 0 ? objectPositions->Data<QuarnEngine::Vector3>() : nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        // A missing entry or an index past the item or state arrays ends the pass.
        DistanceRendererSwitch* item = dd::Entry<DistanceRendererSwitch>(objectItems.Get(), i);
        // The liveness test of WorldCalls::IsAlive, in the loop (it runs for every object).
        if (item == nullptr || item->m_CachedPtr == nullptr || i >= dd::Length(objectStates.Get()))
            return;
        int32_t& s = objectStates->Data<int32_t>()[i];
        const float d = dd::Horizontal(camera, positions[i]);
        // The item's renderers are read only when its state changes (most objects keep theirs
        // from one pass to the next, and the references lie in the item's own memory).
        if (fixedDistance)
        {
            if (d <= maxDistance)
            {
                if (dd::BandOf(d, nearDistance, midDistance) != s)
                    DistanceRendererSwitch::Band(d, s, nearDistance, midDistance, item->nearRenderer.Get(),
                                                 item->midRenderer.Get(), item->farRenderer.Get());
            }
            else if (s != 0)
                DistanceRendererSwitch::Hide(s, item->nearRenderer.Get(), item->midRenderer.Get(),
                                             item->farRenderer.Get());
        }
        else if (d <= LayerLimit(item) + 5.0f && dd::BandOf(d, nearDistance, midDistance) != s)
            DistanceRendererSwitch::Band(d, s, nearDistance, midDistance, item->nearRenderer.Get(),
                                         item->midRenderer.Get(), item->farRenderer.Get());
    }
}

void DistanceCulling::UpdateObjectsFixed() { ObjectPass(true); }
void DistanceCulling::UpdateObjectsByLayer() { ObjectPass(false); }

void DistanceCulling::TurnBillboard(DistanceBillboard* item, const QuarnEngine::Vector3& camera)
{
    if (!WorldCalls::IsAlive(item->pivot.Get()))
        return;
    if (billboardFacing != 0)
        distanceculling_detail::LookAt(item->pivot.Get(), camera);
    else
        distanceculling_detail::LookAt(item->pivot.Get(),
                                       QuarnEngine::Vector3{camera.x, item->pivot->get_position().y, camera.z});
}

void DistanceCulling::UpdateBillboardsFixed()
{
    namespace dd = distanceculling_detail;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
        return;
    const QuarnEngine::Vector3 camera = cameraTransform->get_position();
    const uint64_t count = dd::Length(billboardPositions.Get());
    const QuarnEngine::Vector3* positions = count > 0 ? billboardPositions->Data<QuarnEngine::Vector3>() : nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        DistanceBillboard* item = dd::Entry<DistanceBillboard>(billboardItems.Get(), i);
        if (!WorldCalls::IsAlive(item) || i >= dd::Length(billboardStates.Get()))
            return;
        int32_t& s = billboardStates->Data<int32_t>()[i];
        const float d = dd::Full(camera, positions[i]);
        if (d <= billboardDistance)
        {
            if (s != 1)
            {
                dd::Enable(item->renderer.Get(), true);
                s = 1;
            }
            TurnBillboard(item, camera);
        }
        else if (s != 0)
        {
            dd::Enable(item->renderer.Get(), false);
            s = 0;
        }
    }
}

void DistanceCulling::UpdateBillboardsByLayer()
{
    namespace dd = distanceculling_detail;
    if (!WorldCalls::IsAlive(cameraTransform.Get()))
        return;
    const QuarnEngine::Vector3 camera = cameraTransform->get_position();
    const uint64_t count = dd::Length(billboardPositions.Get());
    const QuarnEngine::Vector3* positions = count > 0 ? billboardPositions->Data<QuarnEngine::Vector3>() : nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        DistanceBillboard* item = dd::Entry<DistanceBillboard>(billboardItems.Get(), i);
        if (!WorldCalls::IsAlive(item))
            return;
        if (dd::Full(camera, positions[i]) <= LayerLimit(item))
            TurnBillboard(item, camera);
    }
}

void DistanceCulling::AnimateShaderGlobals()
{
    using QuarnEngine::ShaderMembers;
    static const int32_t ids[4] = {WorldCalls::PropertyToID(kShaderGlobalNames[0]),
                                   WorldCalls::PropertyToID(kShaderGlobalNames[1]),
                                   WorldCalls::PropertyToID(kShaderGlobalNames[2]),
                                   WorldCalls::PropertyToID(kShaderGlobalNames[3])};
    const float t = WorldCalls::RealtimeSinceStartup();
    const float a = std::sin(t * pulseSpeedA), b = std::sin(t * pulseSpeedB);
    ShaderMembers::SetGlobalColor(ids[0], QuarnEngine::Color{pulseVector.x * a, pulseVector.y * a, pulseVector.z * a,
                                                             pulseVector.w});
    ShaderMembers::SetGlobalColor(ids[1], QuarnEngine::Color{pulseVector.x * b, pulseVector.y * b, pulseVector.z * b,
                                                             pulseVector.w});
    ShaderMembers::SetGlobalColor(ids[2], globalTint);
    ShaderMembers::SetGlobalFloat(ids[3], 0.65f);
}

void DistanceCulling::Update()
{
    namespace dd = distanceculling_detail;
    if (animateShaderGlobals)
        AnimateShaderGlobals();
    if (WorldCalls::IsPlaying() || mode != 1 || !WorldCalls::IsAlive(cameraTransform.Get()))
        return;
    // Preview outside play mode.
    float* d = layerCullDistances->Data<float>();
    if (previewLayerCulling && useLayerCullDistances)
    {
        d[26] = layer26Distance;
        d[27] = layer27Distance;
        d[28] = layer28Distance;
        d[29] = layer29Distance;
    }
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::CameraOf(cameraTransform.Get());
    if (WorldCalls::IsAlive(camera.Get()))
    {
        if (!(previewLayerCulling && useLayerCullDistances))
        {
            const float far = WorldCalls::FarClipPlane(camera.Get());
            d[26] = d[27] = d[28] = d[29] = far;
        }
        WorldCalls::SetLayerCullDistances(camera.Get(), layerCullDistances.Get());
    }
    if (previewObjects && manageObjects && dd::Length(objectPositions.Get()) > 0)
    {
        DistanceRendererSwitch* first = dd::Entry<DistanceRendererSwitch>(objectItems.Get(), 0);
        if (objectUpdateMode == 1 && WorldCalls::IsAlive(first))
            ObjectPass(objectsUseFixedDistance);
        else if (objectUpdateMode == 2 && WorldCalls::IsAlive(first))
            for (uint64_t i = 0; i < dd::Length(objectPositions.Get()); ++i)
                if (DistanceRendererSwitch* item = dd::Entry<DistanceRendererSwitch>(objectItems.Get(), i);
                    WorldCalls::IsAlive(item))
                {
                    if (objectsUseFixedDistance)
                        item->UpdateFixed();
                    else
                        item->UpdateByLayer();
                }
    }
    if (previewBillboards && manageBillboards && dd::Length(billboardPositions.Get()) > 0 &&
        WorldCalls::IsAlive(dd::Entry<DistanceBillboard>(billboardItems.Get(), 0)))
    {
        if (billboardsUseFixedDistance)
            UpdateBillboardsFixed();
        else
            UpdateBillboardsByLayer();
    }
}

void DistanceCulling::OnGUI()
{
    namespace dd = distanceculling_detail;
    if (dd::g_GUI.label == nullptr || WorldCalls::IsPlaying() || mode != 1)
        return;
    const bool layers = previewLayerCulling && useLayerCullDistances;
    dd::g_GUI.label(0, 0, 200, 200, layers ? "Layer culling: on" : "Layer culling: off", layers);
    const bool objects = dd::Length(objectPositions.Get()) > 0;
    dd::g_GUI.label(0, 20, 200, 200,
                    previewObjects ? (objects ? "Objects: on" : "Objects: no objects listed") : "Objects: off",
                    previewObjects && objects);
    const bool billboards = dd::Length(billboardPositions.Get()) > 0;
    dd::g_GUI.label(0, 40, 200, 200,
                    previewBillboards ? (billboards ? "Billboards: on" : "Billboards: no billboards listed")
                                      : "Billboards: off",
                    previewBillboards && billboards);
}

void RegisterDistanceCullingClasses(managed::Image& image)
{
    if (DistanceCulling::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<DistanceRendererSwitch>(image, gamenames::kGameNamespace, "DistanceRendererSwitch")
        .Parent(behaviour)
        .Field("nearRenderer", &DistanceRendererSwitch::nearRenderer)
        .Field("midRenderer", &DistanceRendererSwitch::midRenderer)
        .Field("farRenderer", &DistanceRendererSwitch::farRenderer)
        .Field("interval", &DistanceRendererSwitch::interval)
        .Field("cameraTransform", &DistanceRendererSwitch::cameraTransform)
        .Field("updateMode", &DistanceRendererSwitch::updateMode)
        .Field("maxDistance", &DistanceRendererSwitch::maxDistance)
        .Field("nearDistance", &DistanceRendererSwitch::nearDistance)
        .Field("midDistance", &DistanceRendererSwitch::midDistance)
        .Method("UpdateFixed", &DistanceRendererSwitch::UpdateFixed)
        .Method("UpdateByLayer", &DistanceRendererSwitch::UpdateByLayer);
    managed::ClassBuilder<DistanceBillboard>(image, gamenames::kGameNamespace, "DistanceBillboard")
        .Parent(behaviour)
        .Field("renderer", &DistanceBillboard::renderer)
        .Field("pivot", &DistanceBillboard::pivot);
    managed::Class* switches = DistanceRendererSwitch::StaticClass();
    managed::Class* billboards = DistanceBillboard::StaticClass();
    managed::ClassBuilder<DistanceCulling>(image, gamenames::kGameNamespace, "DistanceCulling")
        .Parent(behaviour)
        .Field("manageObjects", &DistanceCulling::manageObjects)
        .Field("objectPositions", &DistanceCulling::objectPositions,
               managed::ClassOf<QuarnEngine::Vector3>()->GetArrayClass(), managed::kFieldPublic)
        .Field("objectItems", &DistanceCulling::objectItems, switches->GetArrayClass(), managed::kFieldPublic)
        .Field("objectStates", &DistanceCulling::objectStates, managed::ClassOf<int32_t>()->GetArrayClass(),
               managed::kFieldPublic)
        .Field("maxDistance", &DistanceCulling::maxDistance)
        .Field("nearDistance", &DistanceCulling::nearDistance)
        .Field("midDistance", &DistanceCulling::midDistance)
        .Field("objectInterval", &DistanceCulling::objectInterval)
        .Field("cameraTransform", &DistanceCulling::cameraTransform)
        .Field("objectUpdateMode", &DistanceCulling::objectUpdateMode)
        .Field("mode", &DistanceCulling::mode)
        .Field("manageBillboards", &DistanceCulling::manageBillboards)
        .Field("billboardPositions", &DistanceCulling::billboardPositions,
               managed::ClassOf<QuarnEngine::Vector3>()->GetArrayClass(), managed::kFieldPublic)
        .Field("billboardInterval", &DistanceCulling::billboardInterval)
        .Field("billboardStates", &DistanceCulling::billboardStates, managed::ClassOf<int32_t>()->GetArrayClass(),
               managed::kFieldPublic)
        .Field("billboardDistance", &DistanceCulling::billboardDistance)
        .Field("billboardItems", &DistanceCulling::billboardItems, billboards->GetArrayClass(), managed::kFieldPublic)
        .Field("useLayerCullDistances", &DistanceCulling::useLayerCullDistances)
        .Field("layer29Distance", &DistanceCulling::layer29Distance)
        .Field("layer28Distance", &DistanceCulling::layer28Distance)
        .Field("layer27Distance", &DistanceCulling::layer27Distance)
        .Field("layer26Distance", &DistanceCulling::layer26Distance)
        .Field("billboardFacing", &DistanceCulling::billboardFacing)
        .Field("objectsUseFixedDistance", &DistanceCulling::objectsUseFixedDistance)
        .Field("billboardsUseFixedDistance", &DistanceCulling::billboardsUseFixedDistance)
        .Field("globalTint", &DistanceCulling::globalTint)
        .Field("pulseVector", &DistanceCulling::pulseVector)
        .Field("pulseSpeedA", &DistanceCulling::pulseSpeedA)
        .Field("pulseSpeedB", &DistanceCulling::pulseSpeedB)
        .Field("animateShaderGlobals", &DistanceCulling::animateShaderGlobals)
        .Field("previewLayerCulling", &DistanceCulling::previewLayerCulling)
        .Field("previewObjects", &DistanceCulling::previewObjects)
        .Field("previewBillboards", &DistanceCulling::previewBillboards)
        .Method("Start", &DistanceCulling::Start)
        .Method("Update", &DistanceCulling::Update)
        .Method("OnGUI", &DistanceCulling::OnGUI)
        .Method("UpdateObjectsFixed", &DistanceCulling::UpdateObjectsFixed)
        .Method("UpdateObjectsByLayer", &DistanceCulling::UpdateObjectsByLayer)
        .Method("UpdateBillboardsFixed", &DistanceCulling::UpdateBillboardsFixed)
        .Method("UpdateBillboardsByLayer", &DistanceCulling::UpdateBillboardsByLayer);
}
} // namespace VelmoraGame

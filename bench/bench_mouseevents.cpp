// Mouse messages: DoSendMouseEvents with 4 cameras (full-screen, side by side in the world) over
// 200 box colliders (also 16 and 64 cameras, 50 boxes each), a frame each, against a hand loop making the same ray casts natively (each
// camera's screen ray, its cast distance, RaycastFirstGameObject with the camera's layers): target
// at most 1.3x. Camera.WorldToScreenPoint through its managed member (internal call, wrapper
// lookup, value records) against the camera's own conversion over 10,000 points (also 40,000 and
// 160,000), the results checked equal: target at most 1.5x. Both sides of
// each run in the same benchmark over the same points; the ratio is reported.
#include "bench/BenchPrograms.h"
#include <cmath>
#include <limits>
#include <vector>
#include "BenchPair.h"
#include "bench/BenchMeshScripting.h"
#include "engine/core/math/Vector3f.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/settings/ProjectGraphicsManagers.h"
#include "engine/graphics/settings/ScreenManager.h"
#include "engine/object/GameObject.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TransformTransfer.h"
#include "engine/object/transform/TransformChangeDispatch.h"
#include "engine/physics/PhysicsManager.h"
#include "engine/physics/PhysicsQueries.h"
#include "engine/physics/PrimitiveColliders.h"
#include "engine/player/jobs/JobQueue.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/SendMouseEvents.h"
#include "engine/scripting/api/SpatialApiRegistration.h"
#include "engine/scripting/api/Vector3.h"

namespace benchmouseevents
{
const int kCameras = 4;
const int kColliders = 200;
const int kScreenWidth = 800;
const int kScreenHeight = 600;

class BenchScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return kScreenWidth; }
    int32_t GetHeight() override { return kScreenHeight; }
};
ScreenManager* MakeScreen()
{
    return new BenchScreen();
}

// The pointer at the screen's centre, the button pressed on every other frame.
int g_Frame = 0;
void PointerPosition(QuarnEngine::Vector3* out)
{
    *out = QuarnEngine::Vector3(kScreenWidth * 0.5f, kScreenHeight * 0.5f, 0.0f);
}
bool ButtonDown(int32_t)
{
    return (g_Frame & 1) == 0;
}
bool ButtonHeld(int32_t)
{
    return (g_Frame & 1) == 0;
}

PhysicsManager* g_Physics = nullptr;

void Start()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetGameObjectClassImplementation();
        SetTransformClassImplementations();
        RegisterScriptingNativeClasses();
        RegisterManagedBehaviourNativeClass();
        RegisterMeshClass();
        PhysicsManager::RegisterClassImplementation();
        RegisterPhysicsClasses();
        RegisterCameraClass();
        RegisterProjectGraphicsManagerClasses();
        RegisterAndNumberNativeClasses();
        GetTypeRegistry()->InitializeAllClasses();
        GetMessageHandler().ResolveCallbacks();
        InstallTransformTransfers();
        InstallNamedObjectTransfers();
        InstallGameObjectTransfers();
        CreateTransformDispatches();
        CreateJobSystem();
        g_Physics = static_cast<PhysicsManager*>(
            Object::Produce(&TypeStorage::PhysicsManager, 0, kMemBaseObject, kCreateObjectDefault));
        g_Physics->Reset();
        SetManagerPtr(kPhysicsManagerSlot, g_Physics);
        g_Physics->PostLoad(0);

        managed::Initialize("Quarn Domain");
        QuarnEngine::RegisterQuarnEngineApiClasses();
        QuarnEngine::RegisterScriptingApiFoundations();
        QuarnEngine::RegisterSpatialApiClasses();
        ScriptingAddLoadedImage(&managed::OpenAssembly("QuarnEngine.dll")->image);
        SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
        BuildCoreScriptingClasses();
        SetScriptingClassForRuntimeType(TypeOf<::Camera>()->GetRuntimeTypeIndex(), QuarnEngine::Camera::StaticClass());
        RegisterObjectBindings();
        RegisterGraphicsScriptingCalls();
        GetCameraRaycastHooks().raycast = &RaycastFirstGameObject;
        managed::RegisterTypedInternalCall("QuarnEngine.Input::INTERNAL_get_mousePosition", &PointerPosition);
        managed::RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButtonDown", &ButtonDown);
        managed::RegisterTypedInternalCall("QuarnEngine.Input::GetMouseButton", &ButtonHeld);

        GetScreenManagerHooks().createPlatformScreenManager = &MakeScreen;
        CreateScreenManager();
        CameraManager::Create();
        return true;
    }();
    (void)started;
}

GameObject* MakeObject(const char* name, const Vector3f& at)
{
    GameObject* go =
        static_cast<GameObject*>(Object::Produce(&TypeStorage::GameObject, 0, kMemBaseObject, kCreateObjectDefault));
    go->Reset();
    go->SetName(name);
    Transform* t =
        static_cast<Transform*>(Object::Produce(&TypeStorage::Transform, 0, kMemBaseObject, kCreateObjectDefault));
    t->Reset();
    go->AddComponentInternal(t);
    go->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    go->Activate();
    t->SetPosition(at);
    return go;
}

template <class T> T* AddComponentOf(GameObject& go, const Type* type)
{
    T* c = static_cast<T*>(Object::Produce(type, 0, kMemBaseObject, kCreateObjectDefault));
    c->Reset();
    go.AddComponentInternal(c);
    return c;
}

// Four cameras 40 units apart looking down +z; 50 boxes in front of each (a column of boxes in
// the camera's centre ray, the rest around it), so every camera's ray hits its nearest box. A
// larger scene has more cameras along the same row, 50 boxes each.
struct Scene
{
    std::vector<GameObject*> objects;
    std::vector<::Camera*> cameras;
    explicit Scene(int cameraCount = kCameras)
    {
        const int colliders = kColliders / kCameras * cameraCount;
        for (int c = 0; c < cameraCount; ++c)
        {
            GameObject* go = MakeObject("Camera", Vector3f(float(c) * 40.0f, 0.0f, 0.0f));
            ::Camera* camera = AddComponentOf<::Camera>(*go, &TypeStorage::Camera);
            camera->SetFar(200.0f);
            objects.push_back(go);
            cameras.push_back(camera);
        }
        for (int i = 0; i < colliders; ++i)
        {
            const int c = i % cameraCount, k = i / cameraCount;
            const float x = float(c) * 40.0f + float(k % 5 - 2) * 3.0f;
            const float y = float((k / 5) % 5 - 2) * 3.0f;
            const float z = 10.0f + float(k) * 2.0f;
            GameObject* go = MakeObject("Box", Vector3f(x, y, z));
            AddComponentOf<Component>(*go, &TypeStorage::BoxCollider);
            objects.push_back(go);
        }
        // The colliders enter the query structure.
        g_Physics->Simulate(0.02f);
    }
    ~Scene()
    {
        for (size_t i = objects.size(); i > 0; --i)
            DestroyObjectImmediate(objects[i - 1], true);
    }
};

// The casts DoSendMouseEvents makes, made natively: the screen ray, the cast distance from the
// clip planes, the 3D cast on the culling and event layers without layer 2.
int NativeCasts(const std::vector<::Camera*>& cameras)
{
    const Vector3f pointer(kScreenWidth * 0.5f, kScreenHeight * 0.5f, 0.0f);
    int hits = 0;
    for (::Camera* camera : cameras)
    {
        const Rectf rect = camera->GetPixelRect(false);
        if (!(pointer.x >= rect.x && pointer.x < rect.x + rect.width && pointer.y >= rect.y &&
              pointer.y < rect.y + rect.height))
            continue;
        Ray ray = camera->ScreenPointToRay(pointer);
        const float dz = ray.direction.z;
        const float distance = std::fabs(dz) < 1e-6f ? std::numeric_limits<float>::infinity()
                                                     : std::fabs((camera->GetFar() - camera->GetNear()) / dz);
        const uint32_t mask = uint32_t(camera->GetCullingMask() & camera->GetEventMask()) & ~(1u << 2);
        if (RaycastFirstGameObject(ray, distance, mask) != nullptr)
            ++hits;
    }
    return hits;
}

// The argument is the cameras (4, 16, 64), each with its 50 boxes; fewer frames an iteration in
// the larger scenes.
void BM_SendMouseEventsVsDirectCasts(benchmark::State& state)
{
    Start();
    const int cameraCount = int(state.range(0));
    Scene scene(cameraCount);
    QuarnEngine::SendMouseEvents::Reset();
    const int frames = 200 * kCameras / cameraCount;
    if (NativeCasts(scene.cameras) != cameraCount)
    {
        state.SkipWithError("the cameras' rays miss their boxes");
        return;
    }
    double managedSeconds = 0, nativeSeconds = 0;
    for (auto _ : state)
    {
        managedSeconds += benchmeshscripting::Seconds([&] {
            for (int f = 0; f < frames; ++f)
            {
                g_Frame = f;
                QuarnEngine::SendMouseEvents::DoSendMouseEvents(1);
            }
        });
        nativeSeconds += benchmeshscripting::Seconds([&] {
            for (int f = 0; f < frames; ++f)
                benchmark::DoNotOptimize(NativeCasts(scene.cameras));
        });
    }
    const double calls = double(frames) * double(state.iterations());
    state.counters["managed_us"] = managedSeconds * 1e6 / calls;
    state.counters["native_us"] = nativeSeconds * 1e6 / calls;
    BenchRatio(state, "ratio", managedSeconds / nativeSeconds, 1.3);
    BenchWorkSize(state, double(cameraCount));
    QuarnEngine::SendMouseEvents::Reset();
}
BENCHMARK(BM_SendMouseEventsVsDirectCasts)
    ->Arg(kCameras)
    ->Arg(kCameras * 4)
    ->Arg(kCameras * 16)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The argument is the points (10,000, 40,000, 160,000: the same 10,000 places over again), each
// side's results checked equal first.
void BM_WorldToScreenPointManagedVsNative(benchmark::State& state)
{
    Start();
    GameObject* go = MakeObject("Camera", Vector3f(0, 0, 0));
    ::Camera* camera = AddComponentOf<::Camera>(*go, &TypeStorage::Camera);
    managed::Ref<QuarnEngine::Camera> wrapper(
        static_cast<QuarnEngine::Camera*>(GetScriptingWrapperForObject(camera)));
    const int points = int(state.range(0));
    std::vector<QuarnEngine::Vector3> managedPoints(points);
    std::vector<Vector3f> nativePoints(points);
    for (int i = 0; i < points; ++i)
    {
        const int place = i % 10000;
        const float x = float(place % 100) * 0.1f - 5.0f, y = float(place / 100) * 0.1f - 5.0f,
                    z = 5.0f + float(place % 7);
        managedPoints[i] = QuarnEngine::Vector3(x, y, z);
        nativePoints[i] = Vector3f(x, y, z);
    }
    for (int i = 0; i < points; ++i)
    {
        const QuarnEngine::Vector3 m = wrapper->WorldToScreenPoint(managedPoints[i]);
        const Vector3f n = camera->WorldToScreenPoint(nativePoints[i]);
        if (m.x != n.x || m.y != n.y || m.z != n.z)
        {
            state.SkipWithError("the managed and native WorldToScreenPoint give different points");
            DestroyObjectImmediate(go, true);
            return;
        }
    }
    auto managedSide = [&] {
        return benchmeshscripting::Seconds([&] {
            for (int i = 0; i < points; ++i)
                benchmark::DoNotOptimize(wrapper->WorldToScreenPoint(managedPoints[i]));
        });
    };
    auto nativeSide = [&] {
        return benchmeshscripting::Seconds([&] {
            for (int i = 0; i < points; ++i)
                benchmark::DoNotOptimize(camera->WorldToScreenPoint(nativePoints[i]));
        });
    };
    double managedSeconds = 0, nativeSeconds = 0;
    BenchAlternating(state, managedSide, nativeSide, managedSeconds, nativeSeconds);
    const double calls = double(points) * double(state.iterations());
    state.counters["managed_ns"] = managedSeconds * 1e9 / calls;
    state.counters["native_ns"] = nativeSeconds * 1e9 / calls;
    BenchRatio(state, "ratio", managedSeconds / nativeSeconds, 1.5);
    BenchWorkSize(state, double(points));
    DestroyObjectImmediate(go, true);
}
BENCHMARK(BM_WorldToScreenPointManagedVsNative)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(160000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
} // namespace benchmouseevents

BENCHMARK_MAIN();

#include "game/world/DebugCharacterController.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include "engine/imgui/scripting/GUILayoutControls.h"
#include "engine/imgui/scripting/IMGUIScriptingClasses.h"
#include "engine/object/GameManager.h"
#include "engine/player/input/InputManager.h"
#include "engine/scripting/api/GameObject.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Transform.h"
#include "framework/assets/AssetManager.h"
#include "framework/assets/AssetRequests.h"
#include "framework/scheduling/Scheduler.h"
#include "game/GameBootstrap.h"
#include "game/GameNames.h"
#include "game/world/GameCamera.h"
#include "game/world/GroundMover.h"
#include "game/world/OrbitCamera.h"
#include "game/world/WorldCalls.h"
#include "game/world/actor/ActorServices.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "platform/tween/Tween.h"
#include "platform/tween/TweenShortcuts.h"

namespace VelmoraGame
{
namespace debugcharacter_detail
{
using QuarnEngine::Vector3;

const float kMinusInfinity = -std::numeric_limits<float>::infinity();

managed::Ref<managed::String> Text(const std::string& utf8)
{
    return managed::String::NewUTF8(utf8.c_str());
}

bool BehaviourEnabled(managed::Object* behaviour)
{
    static managed::OptionalInternalCall<bool (*)(managed::Object*)> call("QuarnEngine.Behaviour::get_enabled");
    bool (*f)(managed::Object*) = call.Get();
    return f == nullptr || f(behaviour);
}

int32_t ScreenSize(bool width)
{
    static managed::OptionalInternalCall<int32_t (*)()> w("QuarnEngine.Screen::get_width");
    static managed::OptionalInternalCall<int32_t (*)()> h("QuarnEngine.Screen::get_height");
    int32_t (*f)() = width ? w.Get() : h.Get();
    return f != nullptr ? f() : 0;
}

managed::Ref<QuarnEngine::Transform> TransformOfObject(QuarnEngine::Object* gameObject)
{
    return WorldCalls::GameObjectTransform(gameObject);
}

// A scene run without the bootstrap has no bundle manifest installed yet, and the asset manager
// loads nothing without one: it is installed first (a failure ends in the load's own error).
// Both requests are polled here rather than handed to the coroutine: without the bootstrap's Lua
// start-up their classes may not be registered, and the coroutine then waits one frame only.
managed::Enumerator LoadAfterManifest(VelmoraRuntime::AssetID id, std::function<void(QuarnEngine::Object*)> done)
{
    static managed::Ref<managed::TypeObject> type = managed::TypeObject::Of(QuarnEngine::RegisterGameObjectClass());
    if (!VelmoraRuntime::AssetManager::HasManifest())
    {
        managed::Ref<managed::Object> installing = VelmoraRuntime::AssetManager::Initialize();
        auto* wait = dynamic_cast<QuarnEngine::ConditionalYield*>(installing.Get());
        while (wait != nullptr && wait->KeepWaiting())
            co_yield managed::Ref<managed::Object>();
    }
    managed::Ref<VelmoraRuntime::LoadObjectRequest> request = VelmoraRuntime::AssetManager::LoadObject(id, type.Get());
    while (request && request->KeepWaiting())
        co_yield managed::Ref<managed::Object>();
    if (request && !request->Error.empty())
        InteractionCalls::LogError(request->Error.c_str());
    managed::Ref<QuarnEngine::Object> asset = request ? request->GetAsset() : managed::Ref<QuarnEngine::Object>();
    done(asset.Get());
}

void DefaultLoad(const VelmoraRuntime::AssetID& id, std::function<void(QuarnEngine::Object*)> done)
{
    managed::Enumerator routine = LoadAfterManifest(id, std::move(done));
    VelmoraRuntime::Scheduler::RunCoroutine(routine.Get());
}

bool DefaultKey(char key)
{
    InputManager* input = GetInputManagerPtr();
    return input != nullptr && input->GetKey(int32_t(key));
}

// The point of the first ground hit the cast returns along the ray, unlimited in length.
bool FirstGroundHit(const QuarnEngine::Ray& ray, Vector3& point)
{
    static managed::Ref<managed::Array> hits = WorldCalls::NewRaycastHits(8);
    const int32_t n = WorldCalls::RaycastNonAlloc(ray.m_Origin, ray.m_Direction, hits.Get(),
                                                  std::numeric_limits<float>::infinity(),
                                                  1 << GameLayers::GroundLayer());
    if (n <= 0)
        return false;
    point = static_cast<const QuarnEngine::RaycastHit*>(hits->GetData())[0].m_Point;
    return true;
}
} // namespace debugcharacter_detail

namespace dcd = debugcharacter_detail;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

const char DebugCharacterController::kDefaultBundle[] = "debugcharacter";
const char DebugCharacterController::kDefaultAsset[] = "DebugCharacter";
const char DebugCharacterController::kTouchObjectName[] = "Debug Touch Input";
const char DebugCharacterController::kMovingParameter[] = "moveState";
const char DebugCharacterController::kNoGroundError[] = "DebugCharacterController: no ground to land on";

DebugCharacterController::Loader& DebugCharacterController::CharacterLoader()
{
    static Loader loader;
    return loader;
}

std::function<bool(char)>& DebugCharacterController::KeySource()
{
    static std::function<bool(char)> source;
    return source;
}

std::function<bool()>& DebugCharacterController::BootstrapProbe()
{
    static std::function<bool()> probe;
    return probe;
}

void DebugCharacterController::Start()
{
    std::function<bool()>& probe = BootstrapProbe();
    if (probe ? probe() : GameBootstrap::get_Instance() != nullptr)
    {
        InteractionCalls::Destroy(WorldCalls::GameObjectOf(this).Get());
        return;
    }
    if (characterAsset.IsEmpty())
        characterAsset = VelmoraRuntime::AssetID(dcd::Text(kDefaultBundle).Get(), dcd::Text(kDefaultAsset).Get());
    managed::Ref<DebugCharacterController> self(this);
    auto done = [self](QuarnEngine::Object* prefab) {
        if (WorldCalls::IsAlive(self.Get()))
            self->OnCharacterLoaded(prefab);
    };
    Loader& loader = CharacterLoader();
    if (loader)
        loader(characterAsset, done);
    else
        dcd::DefaultLoad(characterAsset, done);
}

void DebugCharacterController::OnCharacterLoaded(QuarnEngine::Object* prefab)
{
    if (!WorldCalls::IsAlive(prefab))
        return; // missing or failed: nothing else is set up
    character = InteractionCalls::Instantiate(prefab);
    if (!WorldCalls::IsAlive(character.Get()))
        return;
    ActorTransforms::SetLayerRecursively(character.Get(), GameLayers::PlayerLayer());
    managed::Ref<QuarnEngine::Transform> characterTransform = dcd::TransformOfObject(character.Get());
    animator = GetActorAnimatorCalls().find != nullptr ? GetActorAnimatorCalls().find(characterTransform.Get()) : nullptr;
    mover = QuarnEngine::GameObjectLookups::GetComponent<GroundMover>(
        static_cast<QuarnEngine::GameObject*>(character.Get()));
    if (!mover)
        mover = QuarnEngine::GameObjectLookups::AddComponent<GroundMover>(
            static_cast<QuarnEngine::GameObject*>(character.Get()));
    const Vector3 here = WorldCalls::TransformOf(this)->get_position();
    mover->Teleport(here.x, here.y, here.z);
    flyHeight = mover->GroundHeight(GameLayers::GroundLayer(), Vector3{0.0f, 0.0f, 0.0f});
    managed::Ref<DebugCharacterController> self(this);
    mover->MoveDone([self](bool) {
        if (WorldCalls::IsAlive(self.Get()))
            self->SetMoving(0);
    });

    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (camera)
    {
        managed::Ref<GameCamera> follow = QuarnEngine::ComponentLookups::GetComponentInParent<GameCamera>(camera.Get());
        if (follow && WorldCalls::IsAlive(follow.Get()) && dcd::BehaviourEnabled(follow.Get()))
        {
            followCamera = follow;
            follow->SetTarget(characterTransform.Get());
            follow->SnapToTarget();
        }
        else
        {
            managed::Ref<OrbitCamera> orbit = QuarnEngine::ComponentLookups::GetComponentInParent<OrbitCamera>(camera.Get());
            if (orbit && WorldCalls::IsAlive(orbit.Get()) && dcd::BehaviourEnabled(orbit.Get()))
            {
                orbit->SetTarget(characterTransform.Get());
                orbit->Refresh();
                orbitCamera = orbit;
            }
        }
    }

    m_TouchObject = WorldCalls::GameObjectOf(WorldCalls::NewGameObjectTransform(kTouchObjectName).Get());
    Unsubscribe();
    m_Tokens[0] = gesture::EasyTouch::On(gesture::Event::Swipe, [self](const gesture::Gesture& g) {
        if (WorldCalls::IsAlive(self.Get()))
            self->OnDrag(g);
    });
    m_Tokens[1] = gesture::EasyTouch::On(gesture::Event::Pinch, [self](const gesture::Gesture& g) {
        if (WorldCalls::IsAlive(self.Get()))
            self->OnPinch(g);
    });
    m_Tokens[2] = gesture::EasyTouch::On(gesture::Event::SimpleTap, [self](const gesture::Gesture& g) {
        if (WorldCalls::IsAlive(self.Get()))
            self->OnTap(g);
    });
}

void DebugCharacterController::Unsubscribe()
{
    for (int32_t& token : m_Tokens)
    {
        if (token != 0)
            gesture::EasyTouch::Off(token);
        token = 0;
    }
}

void DebugCharacterController::OnDestroy()
{
    Unsubscribe();
}

void DebugCharacterController::SetMoving(int32_t value)
{
    const ActorAnimatorCalls& calls = GetActorAnimatorCalls();
    if (animator && WorldCalls::IsAlive(animator.Get()) && calls.setInteger != nullptr)
        calls.setInteger(animator.Get(), AnimatorHash(kMovingParameter), value);
}

void DebugCharacterController::Update()
{
    if (!mover)
        return;
    std::function<bool(char)>& source = KeySource();
    auto held = [&source](char key) { return source ? source(key) : dcd::DefaultKey(key); };
    if (held('w'))
        Move(0, 1);
    if (held('s'))
        Move(0, -1);
    if (held('a'))
        Move(-1, 0);
    if (held('d'))
        Move(1, 0);
}

Vector2 DebugCharacterController::ToCameraRelative(float x, float y)
{
    // The rotation taking (0, 0, 1) to (x, 0, y) is the turn about y by this angle.
    const float yaw = std::atan2(x, y) * 57.29577951308232f;
    const QuarnEngine::Quaternion q = WorldCalls::Euler(0.0f, yaw, 0.0f);
    Vector3 forward{0.0f, 0.0f, 1.0f};
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (camera)
        forward = WorldCalls::TransformOf(camera.Get())->GetForward();
    forward.y = 0.0f;
    const Vector3 v = WorldCalls::Rotate(q, forward);
    return Vector2{v.x, v.z};
}

void DebugCharacterController::Move(float x, float y)
{
    if (rising || landing || !mover || !character)
        return;
    Vector2 d = ToCameraRelative(x, y);
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length > 1e-5f)
        d = Vector2{d.x / length, d.y / length};
    else
        d = Vector2{0.0f, 0.0f};
    char text[64];
    std::snprintf(text, sizeof(text), "DebugCharacterController: move (%.2f, %.2f)", double(d.x), double(d.y));
    InteractionCalls::Log(text);
    const Vector3 p = dcd::TransformOfObject(character.Get())->get_position();
    const Vector3 target{p.x + d.x, p.y, p.z + d.y};
    mover->TurnTo(target.x, target.y, target.z, 10.0f);
    if (mover->GroundHeight(GameLayers::GroundLayer(), target) == dcd::kMinusInfinity)
        return;
    mover->MoveTo(target.x, target.y, target.z, moveSpeed);
    SetMoving(1);
}

void DebugCharacterController::OnTap(const gesture::Gesture& g)
{
    if (flying || rising || landing || !mover)
        return;
    managed::Ref<QuarnEngine::Camera> camera = WorldCalls::MainCamera();
    if (!camera)
        return;
    const QuarnEngine::Ray ray = InteractionCalls::ScreenPointToRay(camera.Get(), Vector3{g.x, g.y, 0.0f});
    Vector3 point;
    if (!dcd::FirstGroundHit(ray, point))
        return;
    mover->TurnTo(point.x, point.y, point.z, 10.0f);
    mover->MoveTo(point.x, point.y, point.z, moveSpeed);
    SetMoving(1);
}

void DebugCharacterController::OnDrag(const gesture::Gesture& g)
{
    if (orbitCamera && WorldCalls::IsAlive(orbitCamera.Get()))
        orbitCamera->Rotate(g.deltaX, g.deltaY);
}

void DebugCharacterController::OnPinch(const gesture::Gesture& g)
{
    if (orbitCamera && WorldCalls::IsAlive(orbitCamera.Get()))
        orbitCamera->Zoom(g.deltaPinch);
}

float DebugCharacterController::GroundUnderMover()
{
    return mover->GroundHeight(GameLayers::GroundLayer(), WorldCalls::TransformOf(mover.Get())->get_position());
}

void DebugCharacterController::SetFlyHeight(float h)
{
    if (!mover)
        return;
    const float g = GroundUnderMover();
    if (g == dcd::kMinusInfinity)
        return;
    mover->SetOffset(0.0f, h - g, 0.0f);
}

void DebugCharacterController::LateUpdate()
{
    if (!flying || rising || landing || !mover)
        return;
    const float g = GroundUnderMover();
    if (g + flyClearance > flyHeight)
        flyHeight = g + flyClearance;
    SetFlyHeight(flyHeight);
    if (followCamera && WorldCalls::IsAlive(followCamera.Get()))
        followCamera->SnapToTarget();
}

void DebugCharacterController::Jump()
{
    if (flying || !mover || !character)
        return;
    mover->StopMove();
    flyHeight = GroundUnderMover() + flyClearance;
    flying = rising = true;
    managed::Ref<DebugCharacterController> self(this);
    DG::Tweening::ShortcutExtensions::DOMoveY(dcd::TransformOfObject(character.Get()).Get(), flyHeight, kRiseSeconds)
        ->OnComplete([self] {
            self->rising = false;
            self->moveSpeed = kFlySpeed;
        });
}

void DebugCharacterController::Land()
{
    if (!flying || !mover || !character)
        return;
    const float g = GroundUnderMover();
    if (g == dcd::kMinusInfinity)
    {
        InteractionCalls::LogError(kNoGroundError);
        return;
    }
    mover->StopMove();
    landing = true;
    managed::Ref<DebugCharacterController> self(this);
    DG::Tweening::ShortcutExtensions::DOMoveY(dcd::TransformOfObject(character.Get()).Get(), g, kRiseSeconds)
        ->OnComplete([self] {
            self->landing = self->flying = self->rising = false;
            if (!self->mover || !WorldCalls::IsAlive(self->mover.Get()))
                return;
            self->mover->SetOffset(0.0f, 0.0f, 0.0f);
            const Vector3 p = dcd::TransformOfObject(self->character.Get())->get_position();
            self->mover->Teleport(p.x, p.y, p.z);
            if (self->destroyOnLand && WorldCalls::IsAlive(self->destroyOnLand.Get()))
                InteractionCalls::Destroy(self->destroyOnLand.Get());
            self->destroyOnLand = nullptr;
            const ActorAnimatorCalls& calls = GetActorAnimatorCalls();
            if (self->animator && WorldCalls::IsAlive(self->animator.Get()) && calls.setLayerWeight != nullptr)
                calls.setLayerWeight(self->animator.Get(), 1, 0.0f);
            self->moveSpeed = kWalkSpeed;
        });
}

void DebugCharacterController::FlyUp()
{
    if (!(flyHeight + 1.0f < maxFlyHeight))
        return;
    TweenFlyHeight(flyHeight + 2.0f);
}

void DebugCharacterController::TweenFlyHeight(float to)
{
    managed::Ref<DebugCharacterController> self(this);
    DG::Tweening::DOTween::To([self] { return self->flyHeight; },
                              [self](float value) {
                                  self->flyHeight = value;
                                  self->SetFlyHeight(value);
                              },
                              to, kStepSeconds);
}

void DebugCharacterController::FlyDown()
{
    if (!mover)
        return;
    const float g = GroundUnderMover();
    if (!(flyHeight - 1.0f > g + flyClearance))
        return;
    TweenFlyHeight(flyHeight - 2.0f);
}

void DebugCharacterController::OnGUI()
{
    using QuarnEngine::GUI;
    using QuarnEngine::GUILayout;
    using QuarnEngine::Rect;
    GUI::Label(Rect(5, 5, 100, 25), dcd::Text("Walk speed").Get());
    moveSpeed = GUI::HorizontalSlider(Rect(50, 10, 100, 100), moveSpeed, 5.0f, 20.0f);
    char speed[32];
    std::snprintf(speed, sizeof(speed), "%.1f", double(moveSpeed));
    GUI::Label(Rect(5, 25, 100, 25), dcd::Text(speed).Get());

    const float width = float(dcd::ScreenSize(true));
    const float height = float(dcd::ScreenSize(false));
    const Rect left(0, height - 100, 100, 100);
    GUI::Box(left, dcd::Text("").Get());
    GUILayout::BeginArea(left);
    GUILayout::Label(dcd::Text("Fly").Get(), nullptr);
    if (!flying && GUILayout::Button(dcd::Text("Jump").Get(), nullptr))
        Jump();
    if (flying && GUILayout::Button(dcd::Text("Land").Get(), nullptr))
        Land();
    GUILayout::EndArea();

    if (flying && !rising)
    {
        const Rect right(width - 100, height - 100, 100, 100);
        GUI::Box(right, dcd::Text("").Get());
        GUILayout::BeginArea(right);
        GUILayout::Label(dcd::Text("Height").Get(), nullptr);
        if (GUILayout::Button(dcd::Text("Up").Get(), nullptr))
            FlyUp();
        if (GUILayout::Button(dcd::Text("Down").Get(), nullptr))
            FlyDown();
        GUILayout::EndArea();
    }
}

void RegisterDebugCharacterControllerClasses(managed::Image& image)
{
    if (DebugCharacterController::StaticClass() != nullptr)
        return;
    managed::ClassBuilder<DebugCharacterController>(image, gamenames::kGameNamespace, "DebugCharacterController")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("characterAsset", &DebugCharacterController::characterAsset)
        .Field("flyClearance", &DebugCharacterController::flyClearance)
        .Field("maxFlyHeight", &DebugCharacterController::maxFlyHeight)
        .Field("moveSpeed", &DebugCharacterController::moveSpeed)
        .Field("destroyOnLand", &DebugCharacterController::destroyOnLand)
        .Method("Start", &DebugCharacterController::Start)
        .Method("Update", &DebugCharacterController::Update)
        .Method("LateUpdate", &DebugCharacterController::LateUpdate)
        .Method("OnGUI", &DebugCharacterController::OnGUI)
        .Method("OnDestroy", &DebugCharacterController::OnDestroy);
}
} // namespace VelmoraGame

#pragma once
// The debug character controller: lets a level be tried on its own. In a scene run without the
// game's bootstrap it loads a test character where the component stands, hooks the scene's
// follow or orbit camera to it and walks it with w, a, s, d (relative to the camera) or by taps on
// the ground; one-finger drags turn and pinches zoom the orbit camera; its GUI pass sets the
// walking speed and jumps into a flying mode with up, down and land buttons. Under the bootstrap
// (the normal game) it removes its own game object at start.
#include <cstdint>
#include <functional>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Vector2.h"
#include "framework/assets/AssetID.h"
#include "platform/managed/Object.h"

namespace managed
{
class Image;
}
namespace QuarnEngine
{
class GameObject;
class Object;
} // namespace QuarnEngine
namespace gesture
{
struct Gesture;
}

namespace VelmoraGame
{
class GameCamera;
class OrbitCamera;
class GroundMover;

class DebugCharacterController : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(DebugCharacterController)
public:
    // The character loaded when `characterAsset` is empty.
    static const char kDefaultBundle[];
    static const char kDefaultAsset[];
    // The touch kit's object, the animator's moving parameter and the no-ground error.
    static const char kTouchObjectName[];
    static const char kMovingParameter[];
    static const char kNoGroundError[];
    static constexpr float kFlySpeed = 15.0f;
    static constexpr float kWalkSpeed = 5.0f;
    static constexpr float kRiseSeconds = 2.0f;
    static constexpr float kStepSeconds = 0.2f;

    VelmoraRuntime::AssetID characterAsset;
    managed::Ref<GameCamera> followCamera;
    float flyClearance = 2.0f;
    float maxFlyHeight = 120.0f;
    managed::Ref<OrbitCamera> orbitCamera;
    managed::Ref<QuarnEngine::Object> character;
    managed::Ref<QuarnEngine::Object> animator;
    managed::Ref<GroundMover> mover;
    float moveSpeed = kWalkSpeed;
    float flyHeight = 0.0f;
    bool flying = false;
    bool rising = false;
    bool landing = false;
    managed::Ref<QuarnEngine::Object> destroyOnLand;

    // Engine messages.
    void Start();
    void Update();
    void LateUpdate();
    void OnGUI();
    void OnDestroy();

    QuarnEngine::Vector2 ToCameraRelative(float x, float y);
    void Move(float x, float y);
    void SetFlyHeight(float h);
    // The GUI's buttons.
    void Jump();
    void Land();
    void FlyUp();
    void FlyDown();
    // The gesture handlers.
    void OnTap(const gesture::Gesture& g);
    void OnDrag(const gesture::Gesture& g);
    void OnPinch(const gesture::Gesture& g);
    // The loading routine's steps after the asset arrived (null: it stops there).
    void OnCharacterLoaded(QuarnEngine::Object* prefab);

    QuarnEngine::Object* GetTouchObject() const { return m_TouchObject.Get(); }

    // How the character is loaded (default: the asset manager, as a game object). Tests replace it.
    typedef std::function<void(const VelmoraRuntime::AssetID&, std::function<void(QuarnEngine::Object*)>)> Loader;
    static Loader& CharacterLoader();
    // Whether a key (a lower-case letter) is held (default: the input manager). Tests replace it.
    static std::function<bool(char)>& KeySource();
    // Whether the game's bootstrap runs (default: its instance exists). Tests replace it.
    static std::function<bool()>& BootstrapProbe();

private:
    float GroundUnderMover();
    // The flying height tweened to `to` over a step, applied as it goes.
    void TweenFlyHeight(float to);
    void SetMoving(int32_t value);
    void Unsubscribe();

    managed::Ref<QuarnEngine::Object> m_TouchObject;
    int32_t m_Tokens[3] = {0, 0, 0};
};

void RegisterDebugCharacterControllerClasses(managed::Image& image);
} // namespace VelmoraGame

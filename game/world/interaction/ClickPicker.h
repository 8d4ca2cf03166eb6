#pragma once
// Tap picking: Clickable (an object's colliders, owned by a group), ClickableGroup (switches its
// members' colliders together and holds the click callback) and ClickPicker (on the camera: each
// single tap of the touch-gesture kit casts a ray through the tap and clicks the nearest
// clickable on the clickable layer, or hands the nearest ground hit to the pick handlers).
// Colliders and ray casts are reached through ClickPickingCalls.
#include <cstdint>
#include <list>
#include "engine/scripting/api/ManagedBehaviour.h"
#include "engine/scripting/api/Ray.h"

namespace managed
{
class Array;
class Delegate;
class Image;
} // namespace managed

namespace gesture
{
struct Gesture;
} // namespace gesture

namespace QuarnEngine
{
class Camera;
class Object;
} // namespace QuarnEngine

namespace VelmoraGame
{
struct ClickPickingCalls
{
    // Every collider of the game object.
    managed::Ref<managed::Array> (*colliders)(QuarnEngine::Object* gameObject) = nullptr;
    void (*setColliderEnabled)(managed::Object* collider, bool enabled) = nullptr;
    // Physics.RaycastAll: RaycastHit records.
    managed::Ref<managed::Array> (*raycastAll)(const QuarnEngine::Ray& ray, float maxDistance, int32_t layerMask) = nullptr;
    // The game object of a hit's collider (null when none).
    managed::Ref<QuarnEngine::Object> (*hitObject)(const QuarnEngine::RaycastHit& hit) = nullptr;
};
ClickPickingCalls& GetClickPickingCalls();
void InstallEngineClickPicking();

class ClickableGroup;

class Clickable : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(Clickable)
public:
    // Serialized: "The owner of this clickable object."
    managed::Ref<ClickableGroup> owner;
    managed::Ref<managed::Array> colliders;
    // The group this clickable is a member of (its list's node), whatever `owner` says now: the
    // membership follows the owner set, and the end leaves the group it is in, so that no group
    // keeps a clickable that has gone.
    managed::Ref<ClickableGroup> memberOf;
    std::list<Clickable*>::iterator ownerNode;
    bool registered = false;
    bool awoken = false;

    ClickableGroup* GetOwner() const { return owner.Get(); }
    void SetOwner(ClickableGroup* value);
    void SetCollidersEnabled(bool enabled);
    void Awake();
    void OnDestroy();

private:
    void Join();
    void Leave();
};

class ClickableGroup : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ClickableGroup)
public:
    // Members unregister themselves when destroyed, so the list holds them plainly.
    std::list<Clickable*> members;
    bool clickEnabled = true;
    managed::Ref<managed::Delegate> onClick;

    std::list<Clickable*>::iterator Register(Clickable* clickable);
    void Unregister(std::list<Clickable*>::iterator node);
    void SetClickEnabled(bool enabled);
    void SetOnClick(managed::Delegate* callback) { onClick = managed::Ref<managed::Delegate>(callback); }
    void Click();
};

class ClickPicker : public QuarnEngine::ManagedBehaviour
{
    MANAGED_OBJECT(ClickPicker)
public:
    managed::Ref<QuarnEngine::Camera> pickCamera;
    // Handlers taking one RaycastHit (boxed).
    managed::Ref<managed::Delegate> onPick;
    int32_t tapToken = 0;
    static managed::Ref<ClickPicker> Instance;

    static ClickPicker* GetInstance() { return Instance.Get(); }
    static void SetInstance(ClickPicker* value) { Instance = managed::Ref<ClickPicker>(value); }
    void AddPickHandler(managed::Delegate* handler);
    void RemovePickHandler(managed::Delegate* handler);
    void OnTap(const gesture::Gesture& tap);
    bool PickClickable(managed::Array* hits);
    bool PickNearest(managed::Array* hits);

    void Awake();
    void OnDestroy();
};

void RegisterClickPickerClasses(managed::Image& image);
} // namespace VelmoraGame

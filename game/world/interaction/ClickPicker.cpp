#include "game/world/interaction/ClickPicker.h"

#include <limits>
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "game/ui/UIJoystick.h"
#include "game/world/GroundMover.h"
#include "game/world/WorldCalls.h"
#include "game/world/interaction/InteractionCalls.h"
#include "platform/gesture/EasyTouch.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace clickpicker_detail
{
managed::Ref<managed::Array> EngineColliders(QuarnEngine::Object* gameObject)
{
    return InteractionCalls::GetComponents(gameObject, QuarnEngine::Collider::StaticClass());
}
void EngineSetColliderEnabled(managed::Object* collider, bool enabled)
{
    InteractionCalls::SetColliderEnabled(static_cast<QuarnEngine::Component*>(collider), enabled);
}
managed::Ref<QuarnEngine::Object> EngineHitObject(const QuarnEngine::RaycastHit& hit)
{
    if (!WorldCalls::IsAlive(hit.m_Collider))
        return managed::Ref<QuarnEngine::Object>();
    return WorldCalls::GameObjectOf(hit.m_Collider);
}

int32_t MaskOf(int32_t layer) { return int32_t(1u << (uint32_t(layer) & 31u)); }

void Invoke(managed::Delegate* d, const QuarnEngine::RaycastHit& hit)
{
    managed::Ref<managed::BoxedValue> box = managed::BoxedValue::New(managed::ClassOf<QuarnEngine::RaycastHit>(), &hit);
    void* args[1] = {static_cast<managed::Object*>(box.Get())};
    managed::Ref<managed::Exception> error;
    d->Invoke(args, error);
    if (error)
        managed::Raise(error);
}
} // namespace clickpicker_detail
namespace cpk = clickpicker_detail;

ClickPickingCalls& GetClickPickingCalls()
{
    static ClickPickingCalls calls;
    return calls;
}

void InstallEngineClickPicking()
{
    ClickPickingCalls& c = GetClickPickingCalls();
    c.colliders = &cpk::EngineColliders;
    c.setColliderEnabled = &cpk::EngineSetColliderEnabled;
    c.raycastAll = &InteractionCalls::RaycastAll;
    c.hitObject = &cpk::EngineHitObject;
}

// A new owner (nil among them) takes the clickable from the group it was in; once awake it joins
// the new one.
void Clickable::SetOwner(ClickableGroup* value)
{
    owner = managed::Ref<ClickableGroup>(value);
    if (!awoken)
        return;
    Leave();
    Join();
}

void Clickable::Join()
{
    if (registered || !WorldCalls::IsAlive(owner.Get()))
        return;
    managed::Ref<ClickableGroup> group = owner;
    ownerNode = group->Register(this);
    memberOf = group;
    registered = true;
}

void Clickable::Leave()
{
    if (registered && memberOf)
        memberOf->Unregister(ownerNode);
    registered = false;
    memberOf = nullptr;
}

void Clickable::SetCollidersEnabled(bool enabled)
{
    if (!colliders)
        managed::ThrowNullReference();
    for (uint64_t i = 0; i < colliders->GetLength(); ++i)
    {
        managed::Object* c = colliders->GetRef(int64_t(i));
        if (c == nullptr)
            managed::ThrowNullReference();
        GetClickPickingCalls().setColliderEnabled(c, enabled);
    }
}

void Clickable::Awake()
{
    colliders = GetClickPickingCalls().colliders(WorldCalls::GameObjectOf(this).Get());
    awoken = true;
    Join();
}

void Clickable::OnDestroy()
{
    Leave();
    awoken = false;
}

std::list<Clickable*>::iterator ClickableGroup::Register(Clickable* clickable)
{
    if (clickable == nullptr)
        managed::ThrowNullReference();
    clickable->SetCollidersEnabled(clickEnabled);
    members.push_back(clickable);
    return std::prev(members.end());
}

void ClickableGroup::Unregister(std::list<Clickable*>::iterator node) { members.erase(node); }

void ClickableGroup::SetClickEnabled(bool enabled)
{
    clickEnabled = enabled;
    for (Clickable* c : members)
        c->SetCollidersEnabled(enabled);
}

void ClickableGroup::Click()
{
    if (onClick)
        WorldCalls::ActionOf(onClick.Get())();
}

managed::Ref<ClickPicker> ClickPicker::Instance;

void ClickPicker::AddPickHandler(managed::Delegate* handler)
{
    onPick = managed::Delegate::Combine(onPick, managed::Ref<managed::Delegate>(handler));
}

void ClickPicker::RemovePickHandler(managed::Delegate* handler)
{
    onPick = managed::Delegate::Remove(onPick, managed::Ref<managed::Delegate>(handler));
}

void ClickPicker::OnTap(const gesture::Gesture& tap)
{
    if (!WorldCalls::IsAlive(pickCamera.Get()))
        return;
    ClickPickingCalls& calls = GetClickPickingCalls();
    const QuarnEngine::Ray ray =
        InteractionCalls::ScreenPointToRay(pickCamera.Get(), QuarnEngine::Vector3{tap.x, tap.y, 0.0f});
    const float unlimited = std::numeric_limits<float>::infinity();
    managed::Ref<managed::Array> hits = calls.raycastAll(ray, unlimited, cpk::MaskOf(GameLayers::ClickableLayer()));
    if (PickClickable(hits.Get()))
        return;
    hits = calls.raycastAll(ray, unlimited, cpk::MaskOf(GameLayers::GroundLayer()));
    PickNearest(hits.Get());
}

bool ClickPicker::PickClickable(managed::Array* hits)
{
    if (hits == nullptr)
        managed::ThrowNullReference();
    float nearest = std::numeric_limits<float>::infinity();
    ClickableGroup* best = nullptr;
    const QuarnEngine::RaycastHit* h = hits->Data<QuarnEngine::RaycastHit>();
    for (uint64_t i = 0; i < hits->GetLength(); ++i)
    {
        if (!(h[i].m_Distance < nearest))
            continue;
        managed::Ref<QuarnEngine::Object> go = GetClickPickingCalls().hitObject(h[i]);
        if (!WorldCalls::IsAlive(go.Get()))
            continue;
        managed::Ref<managed::Object> c = InteractionCalls::GetComponent(go.Get(), Clickable::StaticClass());
        auto* clickable = static_cast<Clickable*>(c.Get());
        if (!WorldCalls::IsAlive(clickable) || !WorldCalls::IsAlive(clickable->owner.Get()))
            continue;
        nearest = h[i].m_Distance;
        best = clickable->owner.Get();
    }
    if (best == nullptr)
        return false;
    best->Click();
    return true;
}

bool ClickPicker::PickNearest(managed::Array* hits)
{
    if (hits == nullptr)
        managed::ThrowNullReference();
    const QuarnEngine::RaycastHit* h = hits->Data<QuarnEngine::RaycastHit>();
    const QuarnEngine::RaycastHit* best = nullptr;
    for (uint64_t i = 0; i < hits->GetLength(); ++i)
        if (best == nullptr || h[i].m_Distance < best->m_Distance)
            best = &h[i];
    if (best == nullptr || !onPick)
        return false;
    cpk::Invoke(onPick.Get(), *best);
    return true;
}

void ClickPicker::Awake()
{
    Instance = managed::Ref<ClickPicker>(this);
    pickCamera = WorldCalls::CameraOf(this);
    if (tapToken == 0)
    {
        ClickPicker* self = this;
        tapToken = gesture::EasyTouch::On(gesture::Event::SimpleTap, [self](const gesture::Gesture& g) {
            try
            {
                self->OnTap(g);
            }
            catch (const managed::ManagedExceptionThrow& thrown)
            {
                QuarnEngine::Debug::LogException(thrown.exception.Get());
            }
        });
    }
}

void ClickPicker::OnDestroy()
{
    if (Instance.Get() == this)
        Instance = nullptr;
    // The handler points at this component: it goes with it (a tap after that finds nothing).
    if (tapToken != 0)
        gesture::EasyTouch::Off(tapToken);
    tapToken = 0;
}

void RegisterClickPickerClasses(managed::Image& image)
{
    if (Clickable::StaticClass() != nullptr)
        return;
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<ClickableGroup>(image, gamenames::kGameNamespace, "ClickableGroup").Parent(behaviour);
    managed::ClassBuilder<Clickable>(image, gamenames::kGameNamespace, "Clickable")
        .Parent(behaviour)
        .Field("owner", &Clickable::owner)
        .Method("Awake", &Clickable::Awake)
        .Method("OnDestroy", &Clickable::OnDestroy);
    managed::ClassBuilder<ClickPicker>(image, gamenames::kGameNamespace, "ClickPicker")
        .Parent(behaviour)
        .Method("Awake", &ClickPicker::Awake)
        .Method("OnDestroy", &ClickPicker::OnDestroy);
    // Taps come from the kit fed once a frame after input.
    InstallGestureFrameStep();
}
} // namespace VelmoraGame

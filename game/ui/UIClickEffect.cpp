#include "game/ui/UIClickEffect.h"

#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/ui/events/EventSystem.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/animation/AnimatorEventDispatcher.h"
#include "framework/pools/PoolManager.h"
#include "framework/utility/LinkedListHandle.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace VelmoraGame
{
namespace uiclickeffect_detail
{
bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

managed::Ref<QuarnEngine::Camera> WorldCamera(managed::Object* canvas)
{
    static managed::InternalCall<managed::Object* (*)(managed::Object*)> call("QuarnEngine.Canvas::get_worldCamera");
    return managed::Ref<QuarnEngine::Camera>(canvas ? static_cast<QuarnEngine::Camera*>(call(canvas)) : nullptr);
}
} // namespace uiclickeffect_detail

const char* const UIClickEffect::kEndEventName = "ClickEffectEnd";

void UIClickEffect::Awake()
{
    rectTransform = managed::Ref<QuarnEngine::RectTransform>(
        QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::RectTransform>(this));
    canvas = managed::Ref<QuarnEngine::Object>(QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Canvas>(this));
}

void UIClickEffect::Update()
{
    using QuarnEngine::Input;
    const int32_t touches = Input::get_touchCount();
    const bool mousePress = Input::GetMouseButtonDown(0);
    QuarnEngine::Touch first{};
    if (touches > 0)
        first = Input::GetTouch(0);
    const bool touchPress = !mousePress && touches > 0 && first.m_Phase == 0; // began
    if (!mousePress && !touchPress)
        return;
    // The mouse is pointer -1 when no finger is down.
    const int32_t pointer = touches > 0 ? first.m_FingerId : -1;
    // Without an event system nothing is over the interface.
    managed::Ref<UIEvents::EventSystem> system = UIEvents::EventSystem::GetActiveSystem();
    if (!system || !system->IsPointerOverObject(pointer))
        return;
    // A touch press is placed at the touch: where touches do not move the mouse, its position
    // is stale.
    if (touchPress)
        Spawn(first.m_Position);
    else
    {
        const QuarnEngine::Vector3 mouse = Input::get_mousePosition();
        Spawn(QuarnEngine::Vector2(mouse.x, mouse.y));
    }
}

void UIClickEffect::Spawn(const QuarnEngine::Vector2& screenPoint)
{
    ReleaseEffect();
    const int64_t count = effectPrefabs ? int64_t(effectPrefabs->GetLength()) : 0;
    if (count == 0)
        return;
    managed::Ref<QuarnEngine::Object> prefab(static_cast<QuarnEngine::Object*>(effectPrefabs->GetRef(nextIndex % count)));
    nextIndex = int32_t((int64_t(nextIndex) + 1) % count);
    if (!uiclickeffect_detail::Alive(prefab.Get()))
        return;
    currentEffect = VelmoraRuntime::PoolManager::Instance()->Spawn(prefab.Get(), WorldCalls::GameObjectOf(this).Get());
    if (!currentEffect)
        return;
    QuarnEngine::Vector2 local(0, 0);
    managed::Ref<QuarnEngine::Camera> camera = uiclickeffect_detail::WorldCamera(canvas.Get());
    QuarnEngine::RectTransformUtility::ScreenPointToLocalPointInRectangle(
        rectTransform.Get(), screenPoint, camera.Get(), local);
    WorldCalls::SetLocalPosition(WorldCalls::GameObjectTransform(currentEffect.Get()).Get(),
                                 QuarnEngine::Vector3(local.x, local.y, 0.0f));
    managed::Ref<managed::Object> dispatcher = UICore::UIObjectCalls::GetComponent(
        static_cast<QuarnEngine::GameObject*>(currentEffect.Get()), VelmoraRuntime::RegisterAnimatorEventDispatcherClass());
    if (!dispatcher)
        managed::ThrowNullReference();
    managed::Ref<UIClickEffect> self(this);
    m_EndListener = static_cast<VelmoraRuntime::AnimatorEventDispatcher*>(dispatcher.Get())
                        ->ListenEventOnce(kEndEventName, [self](const std::string&, const QuarnEngine::AnimatorStateInfo&) {
                            if (uiclickeffect_detail::Alive(self.Get()))
                                self->ReleaseEffect();
                        });
}

void UIClickEffect::ReleaseEffect()
{
    if (m_EndListener)
    {
        managed::Ref<VelmoraRuntime::LinkedListHandle> listener = std::move(m_EndListener);
        m_EndListener = nullptr;
        listener->ReleaseEntry();
    }
    if (!currentEffect)
        return;
    managed::Ref<QuarnEngine::Object> effect = std::move(currentEffect);
    currentEffect = nullptr;
    if (uiclickeffect_detail::Alive(effect.Get()))
        VelmoraRuntime::PoolManager::Instance()->Release(effect.Get(), false);
}

void RegisterClickEffectClasses(managed::Image& image)
{
    managed::ClassBuilder<UIClickEffect>(image, gamenames::kGameNamespace, "UIClickEffect")
        .Parent(QuarnEngine::RegisterManagedBehaviourClass())
        .Field("effectPrefabs", &UIClickEffect::effectPrefabs,
               managed::ClassOf<QuarnEngine::GameObject>()->GetArrayClass(), managed::kFieldPublic)
        .Method("Awake", &UIClickEffect::Awake)
        .Method("Update", &UIClickEffect::Update)
        .Method("ReleaseEffect", &UIClickEffect::ReleaseEffect);
}
} // namespace VelmoraGame

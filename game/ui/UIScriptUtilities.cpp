#include "game/ui/UIScriptUtilities.h"

#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/ui/images/UIImages.h"
#include "engine/ui/input/InputField.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "engine/ui/text/UIText.h"
#include "framework/assets/AssetID.h"
#include "framework/ui/ImageBinds.h"
#include "game/ui/UI3DDisplay.h"
#include "game/world/WorldCalls.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"
#include "game/GameNames.h"

namespace uiscriptutilities_detail
{
typedef managed::Object MObj;
using UICore::UIObjectCalls;

bool Alive(const managed::Object* o)
{
    return o != nullptr && QuarnEngine::ObjectIdentity::IsAlive(static_cast<const QuarnEngine::Object*>(o));
}

int32_t HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int32_t NameToLayer(const char* name)
{
    static managed::OptionalInternalCall<int32_t (*)(managed::String*)> call("QuarnEngine.LayerMask::NameToLayer");
    int32_t (*f)(managed::String*) = call.Get();
    if (f == nullptr)
        return -1;
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return f(text.Get());
}

managed::Ref<QuarnEngine::Transform> TransformOf(managed::Object* component)
{
    managed::Ref<QuarnEngine::GameObject> go = UIObjectCalls::GameObjectOf(dynamic_cast<QuarnEngine::Component*>(component));
    return go ? UIObjectCalls::TransformOf(go.Get()) : nullptr;
}

int32_t ChildCount(QuarnEngine::Transform* t)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Transform::get_childCount");
    return call(t);
}

int32_t SiblingIndex(QuarnEngine::Transform* t)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Transform::GetSiblingIndex");
    return call(t);
}

void SetSiblingIndex(QuarnEngine::Transform* t, int32_t index)
{
    static managed::InternalCall<void (*)(MObj*, int32_t)> call("QuarnEngine.Transform::SetSiblingIndex");
    call(t, index);
}
} // namespace uiscriptutilities_detail

namespace VelmoraGame
{
namespace usu = uiscriptutilities_detail;

void UIScriptUtilities::AddEndEditListener(managed::Object* inputField, managed::Delegate* listener)
{
    auto* field = dynamic_cast<UICore::InputField*>(inputField);
    if (field == nullptr || !field->GetOnEditEnded())
        managed::ThrowNullReference();
    field->GetOnEditEnded()->AddListener(managed::Ref<managed::Delegate>(listener));
}

managed::Ref<managed::Object> UIScriptUtilities::LoadSprite(managed::Object* image, managed::String* bundleName, managed::String* assetName,
                                   managed::Delegate* onLoaded)
{
    const VelmoraRuntime::AssetID id(bundleName, assetName);
    managed::Ref<managed::Object> target(image);
    managed::Ref<managed::Delegate> callback(onLoaded);
    return VelmoraRuntime::EffectiveImageBindCaches().loadSprite(
        id,
        [target, callback](QuarnEngine::Object* sprite) {
            if (sprite == nullptr)
                return;
            const VelmoraRuntime::ImageBindCaches caches = VelmoraRuntime::EffectiveImageBindCaches();
            managed::Ref<QuarnEngine::Object> held(sprite);
            // The load's reference goes back however the rest ends.
            struct ReleaseAtEnd
            {
                const VelmoraRuntime::ImageBindCaches& c;
                QuarnEngine::Object* s;
                ~ReleaseAtEnd() { c.releaseSprite(s, false); }
            } release{caches, held.Get()};
            auto* shown = dynamic_cast<QuarnEngine::Object*>(target.Get());
            if (shown == nullptr || !usu::Alive(shown))
                return;
            caches.setImageSprite(shown, held.Get());
            if (callback)
                callback->Call(nullptr);
        },
        false);
}

void UIScriptUtilities::SetColorHex(QuarnEngine::GameObject* gameObject, managed::String* hex)
{
    if (gameObject == nullptr || !usu::Alive(gameObject))
        return;
    // Read within the text's own length: six hex characters or the conversion error.
    const int32_t length = hex != nullptr ? hex->GetLength() : 0;
    const char16_t* chars = hex != nullptr ? hex->GetChars() : nullptr;
    int32_t v[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
    {
        const char16_t c = i < length ? chars[i] : u'\0';
        v[i] = c < 128 ? usu::HexDigit(char(c)) : -1;
        if (v[i] < 0)
            managed::RaiseException("System", "FormatException", "Could not find any recognizable digits.");
    }
    const float r = float(v[0] * 16 + v[1]) / 255.0f;
    const float g = float(v[2] * 16 + v[3]) / 255.0f;
    const float b = float(v[4] * 16 + v[5]) / 255.0f;
    managed::Ref<managed::Array> images = QuarnEngine::GameObjectLookups::GetComponentsInChildren<UICore::Image>(gameObject, true);
    managed::Ref<managed::Array> raws = QuarnEngine::GameObjectLookups::GetComponentsInChildren<UICore::RawImage>(gameObject, true);
    if (!images || !raws || images->GetLength() == 0 || raws->GetLength() == 0)
        return;
    for (managed::Array* list : {images.Get(), raws.Get()})
        for (uint64_t i = 0; i < list->GetLength(); ++i)
            if (auto* graphic = dynamic_cast<UICore::Graphic*>(list->GetRef(int64_t(i))))
                graphic->SetColor(QuarnEngine::Color(r, g, b, graphic->GetColor().a));
}

const char* const LayerIds::kGroundLayerName = "Ground";
const char* const LayerIds::kActorLayerName = "Actor";

int32_t LayerIds::Ground()
{
    static const int32_t layer = usu::NameToLayer(kGroundLayerName);
    return layer;
}

int32_t LayerIds::Actor()
{
    static const int32_t layer = usu::NameToLayer(kActorLayerName);
    return layer;
}

int32_t LayerMasks::Ground()
{
    // A layer the project does not name (-1) is in no mask.
    const int32_t layer = LayerIds::Ground();
    return layer >= 0 && layer < 32 ? int32_t(1u << uint32_t(layer)) : 0;
}

int32_t LayerMasks::Actor()
{
    const int32_t layer = LayerIds::Actor();
    return layer >= 0 && layer < 32 ? int32_t(1u << uint32_t(layer)) : 0;
}

void ParentGatedObjects::Start()
{
    // Only a UI3D display on this object or above lets the targets show; never in the editing
    // tools.
    if (!WorldCalls::IsPlaying())
        return;
    managed::Ref<QuarnEngine::GameObject> go = usu::UIObjectCalls::GameObjectOf(this);
    const bool under =
        go && QuarnEngine::GenericLookupCalls::GetComponentInParent(go.Get(), UI3DDisplay::StaticClass()) != nullptr;
    if (!targets)
        return;
    for (uint64_t i = 0; i < targets->GetLength(); ++i)
        if (auto* target = dynamic_cast<QuarnEngine::GameObject*>(targets->GetRef(int64_t(i))))
            if (usu::Alive(target))
                usu::UIObjectCalls::SetActive(target, under);
}

void TriggerForwarder::OnTriggerEnter(QuarnEngine::Collider* other)
{
    if (!onTrigger)
        return;
    managed::Ref<QuarnEngine::GameObject> go = usu::UIObjectCalls::GameObjectOf(other);
    void* args[1] = {static_cast<managed::Object*>(go.Get())};
    onTrigger->Call(args);
}

void SiblingRaiser::SetIndex(int32_t index)
{
    managed::Ref<QuarnEngine::Transform> t = usu::TransformOf(this);
    if (t)
        usu::SetSiblingIndex(t.Get(), index);
}

void SiblingRaiser::Capture()
{
    managed::Ref<QuarnEngine::Transform> t = usu::TransformOf(this);
    if (!t)
        return;
    if (siblingCount == 0)
    {
        managed::Ref<QuarnEngine::Transform> parent = usu::UIObjectCalls::ParentOf(t.Get());
        siblingCount = parent ? usu::ChildCount(parent.Get()) : 0;
    }
    homeIndex = usu::SiblingIndex(t.Get());
}

void SiblingRaiser::Raise()
{
    raised = true;
    SetIndex(siblingCount - 1);
}

void SiblingRaiser::Restore()
{
    raised = false;
    SetIndex(homeIndex);
}

void SiblingRaiser::RestoreAndClear()
{
    if (raised)
        SetIndex(homeIndex);
    raised = false;
}

void SiblingRaiser::Reraise()
{
    if (raised)
        SetIndex(siblingCount - 1);
}

void SiblingRaiser::RestoreIfRaised()
{
    if (raised)
        SetIndex(homeIndex);
}

void RegisterUIScriptUtilityClasses(managed::Image& image)
{
    managed::Class* behaviour = QuarnEngine::RegisterManagedBehaviourClass();
    managed::ClassBuilder<ParentGatedObjects>(image, gamenames::kGameNamespace, "ParentGatedObjects")
        .Parent(behaviour)
        .Field("targets", &ParentGatedObjects::targets, QuarnEngine::RegisterGameObjectClass()->GetArrayClass(1),
               managed::kFieldPublic)
        .Method("Start", &ParentGatedObjects::Start);
    managed::ClassBuilder<TriggerForwarder>(image, gamenames::kGameNamespace, "TriggerForwarder")
        .Parent(behaviour)
        .Method("OnTriggerEnter", &TriggerForwarder::OnTriggerEnter);
    managed::ClassBuilder<SiblingRaiser>(image, gamenames::kGameNamespace, "SiblingRaiser")
        .Parent(behaviour)
        .Method("Capture", &SiblingRaiser::Capture)
        .Method("Raise", &SiblingRaiser::Raise)
        .Method("Restore", &SiblingRaiser::Restore)
        .Method("RestoreAndClear", &SiblingRaiser::RestoreAndClear)
        .Method("Reraise", &SiblingRaiser::Reraise)
        .Method("RestoreIfRaised", &SiblingRaiser::RestoreIfRaised);
    using usu::MObj;
    managed::RegisterTypedInternalCall("Velmora.Game.UIScriptUtilities::AddEndEditListener",
                                       +[](MObj* field, managed::Ref<managed::Delegate> listener) {
                                           UIScriptUtilities::AddEndEditListener(field, listener.Get());
                                       });
    managed::RegisterTypedInternalCall("Velmora.Game.UIScriptUtilities::LoadSprite",
                                       +[](MObj* image, managed::String* bundle, managed::String* asset,
                                           managed::Ref<managed::Delegate> onLoaded) -> MObj* {
                                           return managed::KeepLocal(
                                               UIScriptUtilities::LoadSprite(image, bundle, asset, onLoaded.Get()));
                                       });
    managed::RegisterTypedInternalCall("Velmora.Game.UIScriptUtilities::SetColorHex", +[](MObj* go, managed::String* hex) {
        UIScriptUtilities::SetColorHex(dynamic_cast<QuarnEngine::GameObject*>(go), hex);
    });
    managed::RegisterTypedInternalCall("Velmora.Game.TriggerForwarder::get_onTrigger", +[](MObj* self) {
        auto* f = dynamic_cast<TriggerForwarder*>(self);
        if (f == nullptr)
            managed::ThrowNullReference();
        return static_cast<managed::Delegate*>(managed::KeepLocal(f->onTrigger.Get()));
    });
    managed::RegisterTypedInternalCall("Velmora.Game.TriggerForwarder::set_onTrigger",
                                       +[](MObj* self, managed::Ref<managed::Delegate> d) {
                                           auto* f = dynamic_cast<TriggerForwarder*>(self);
                                           if (f == nullptr)
                                               managed::ThrowNullReference();
                                           f->onTrigger = d;
                                       });
#define QUARN_RAISER_CALL(NAME)                                                                                        \
    managed::RegisterTypedInternalCall("Velmora.Game.SiblingRaiser::" #NAME, +[](MObj* self) {                       \
        auto* r = dynamic_cast<SiblingRaiser*>(self);                                                                  \
        if (r == nullptr)                                                                                              \
            managed::ThrowNullReference();                                                                             \
        r->NAME();                                                                                                     \
    })
    QUARN_RAISER_CALL(Capture);
    QUARN_RAISER_CALL(Raise);
    QUARN_RAISER_CALL(Restore);
    QUARN_RAISER_CALL(RestoreAndClear);
    QUARN_RAISER_CALL(Reraise);
    QUARN_RAISER_CALL(RestoreIfRaised);
#undef QUARN_RAISER_CALL
}
} // namespace VelmoraGame

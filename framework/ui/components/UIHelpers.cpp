#include "framework/ui/components/UIHelpers.h"

#include <vector>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/VertexHelper.h"
#include "engine/ui/text/UIObjectCalls.h"
#include "framework/I18N.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Reflection.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace uihelpers_detail
{
using QuarnEngine::Vector3;

// The call is resolved by name once per setter (a call made on the spot looked its name up on
// every use: most of a recycled cell's reset).
typedef managed::InternalCall<void (*)(managed::Object*, const Vector3*)> VectorSetter;
void SetVector(VectorSetter& call, QuarnEngine::Transform* t, const Vector3& v)
{
    if (!t)
        managed::ThrowNullReference();
    call(t, &v);
}

// Ordinal equality of a transform's name with the UTF-16 units [chars, chars + length).
bool NameIs(QuarnEngine::Transform* t, const char16_t* chars, int32_t length)
{
    managed::Ref<managed::String> name = UICore::UIObjectCalls::GetName(t);
    if (!name || name->GetLength() != length)
        return false;
    for (int32_t i = 0; i < length; ++i)
        if (name->GetChars()[i] != chars[i])
            return false;
    return true;
}

managed::Ref<QuarnEngine::Transform> Deep(QuarnEngine::Transform* t, managed::String* const* names)
{
    for (int i = 0; i < 3; ++i)
        if (names[i] && NameIs(t, names[i]->GetChars(), names[i]->GetLength()))
            return managed::Ref<QuarnEngine::Transform>(t);
    const int32_t count = t->get_childCount();
    for (int32_t i = 0; i < count; ++i)
    {
        managed::Ref<QuarnEngine::Transform> child = t->GetChild(i);
        if (!child)
            continue;
        managed::Ref<QuarnEngine::Transform> found = Deep(child.Get(), names);
        if (found)
            return found;
    }
    return nullptr;
}

bool Empty(const managed::String* s) { return !s || s->GetLength() == 0; }
} // namespace uihelpers_detail

void TransformHelper::SetPosition(QuarnEngine::Transform* transform, float x, float y, float z)
{
    if (!transform)
        managed::ThrowNullReference();
    transform->set_position(QuarnEngine::Vector3(x, y, z));
}

void TransformHelper::SetLocalPosition(QuarnEngine::Transform* transform, float x, float y, float z)
{
    static uihelpers_detail::VectorSetter call("QuarnEngine.Transform::INTERNAL_set_localPosition");
    uihelpers_detail::SetVector(call, transform, QuarnEngine::Vector3(x, y, z));
}

void TransformHelper::SetLocalScale(QuarnEngine::Transform* transform, float x, float y, float z)
{
    static uihelpers_detail::VectorSetter call("QuarnEngine.Transform::INTERNAL_set_localScale");
    uihelpers_detail::SetVector(call, transform, QuarnEngine::Vector3(x, y, z));
}

managed::Ref<QuarnEngine::Transform> TransformHelper::FindByPath(QuarnEngine::Transform* transform, managed::String* path)
{
    if (!transform || !path)
        managed::ThrowNullReference();
    managed::Ref<QuarnEngine::Transform> current(transform);
    if (path->GetLength() == 0)
        return current;
    const char16_t* chars = path->GetChars();
    const int32_t length = path->GetLength();
    int32_t start = 0;
    while (start <= length)
    {
        int32_t end = start;
        while (end < length && chars[end] != u'/')
            ++end;
        managed::Ref<QuarnEngine::Transform> next;
        const int32_t count = current->get_childCount();
        for (int32_t i = 0; i < count && !next; ++i)
        {
            managed::Ref<QuarnEngine::Transform> child = current->GetChild(i);
            if (child && uihelpers_detail::NameIs(child.Get(), chars + start, end - start))
                next = child;
        }
        if (!next)
            return nullptr;
        current = next;
        start = end + 1;
    }
    return current;
}

managed::Ref<QuarnEngine::Transform> TransformHelper::FindDeep(QuarnEngine::Transform* transform, managed::String* name,
                                                               managed::String* name2, managed::String* name3)
{
    if (!transform)
        managed::ThrowNullReference();
    managed::String* names[3] = {name, name2, name3};
    return uihelpers_detail::Deep(transform, names);
}

TranslatableBehaviour::~TranslatableBehaviour()
{
    if (!m_Listening)
        return;
    // A reset translation service no longer knows the handle and raises: nothing may leave a
    // destructor.
    try
    {
        I18N::RemoveListener(m_ListenerHandle);
    }
    catch (const managed::ManagedExceptionThrow&)
    {
    }
}

managed::Ref<managed::String> TranslatableBehaviour::Translate() const
{
    if (uihelpers_detail::Empty(pluralText.Get()))
        return I18N::TranslateInContext(context.Get(), text.Get());
    return I18N::TranslateInContextPlural(context.Get(), text.Get(), pluralText.Get(), number);
}

void TranslatableBehaviour::OnEnable()
{
    UICore::UIComponentBase::OnEnable();
    if (m_Listening)
        return;
    m_ListenerHandle = I18N::AddListener([this] { ApplyTranslation(); });
    m_Listening = true;
}

void TranslatableBehaviour::OnDisable()
{
    if (m_Listening)
    {
        m_Listening = false;
        I18N::RemoveListener(m_ListenerHandle);
    }
    UICore::UIComponentBase::OnDisable();
}

managed::Ref<managed::Array> ReflectionHelper::GetAllFields(managed::TypeObject* type, int32_t flags)
{
    if (!type)
        managed::ThrowNullReference();
    managed::Ref<managed::Array> own = managed::TypeGetFields(type, flags);
    managed::Ref<managed::TypeObject> base = type->get_BaseType();
    const managed::Class* root = managed::Corlib().object;
    if (!base || base->GetTypeClass() == root)
        return own;
    std::vector<managed::Ref<managed::FieldInfo>> fields;
    auto addNew = [&](managed::Array* list) {
        for (uint64_t i = 0; list && i < list->GetLength(); ++i)
        {
            auto* field = static_cast<managed::FieldInfo*>(list->GetRef(int64_t(i)));
            bool known = false;
            for (const managed::Ref<managed::FieldInfo>& f : fields)
                known = known || f->GetField() == field->GetField();
            if (!known)
                fields.push_back(managed::Ref<managed::FieldInfo>(field));
        }
    };
    addNew(own.Get());
    for (; base && base->GetTypeClass() != root; base = base->get_BaseType())
        addNew(managed::TypeGetFields(base.Get(), flags).Get());
    managed::Ref<managed::Array> out = managed::Array::New(managed::FieldInfo::StaticClass(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i)
        out->SetRef(int64_t(i), fields[i].Get());
    return out;
}

void EmptyGraphic::OnPopulateMesh(UICore::VertexHelper* vh) { vh->Clear(); }

void ColliderRaycastGraphic::OnPopulateMesh(UICore::VertexHelper* vh) { vh->Clear(); }

bool ColliderRaycastGraphic::IsRaycastAccepted(const QuarnEngine::Vector2& screenPoint, QuarnEngine::Camera* eventCamera)
{
    static managed::InternalCall<bool (*)(managed::Object*, const QuarnEngine::Vector2*)> overlap(
        "QuarnEngine.Collider2D::INTERNAL_CALL_OverlapPoint");
    if (!QuarnEngine::ObjectIdentity::IsAlive(collider.Get()))
        collider = managed::Ref<QuarnEngine::Object>(static_cast<QuarnEngine::Object*>(
            UICore::UIObjectCalls::GetComponent(QuarnEngine::ComponentAccess::GetGameObject(this).Get(),
                                                QuarnEngine::Collider2D::StaticClass())
                .Get()));
    if (!collider)
        managed::ThrowNullReference();
    QuarnEngine::Vector2 point = screenPoint;
    if (eventCamera)
    {
        managed::Ref<QuarnEngine::RectTransform> rect(static_cast<QuarnEngine::RectTransform*>(GetTransform().Get()));
        QuarnEngine::Vector3 world(0, 0, 0);
        if (!QuarnEngine::RectTransformUtility::ScreenPointToWorldPointOnPlane(rect.Get(), screenPoint, eventCamera, world))
            return false;
        point = QuarnEngine::Vector2(world.x, world.y);
    }
    return overlap(collider.Get(), &point);
}
} // namespace VelmoraRuntime

namespace uihelpers_calls
{
using VelmoraRuntime::TransformHelper;
typedef managed::Object MObj;
QuarnEngine::Transform* AsTransform(MObj* o) { return static_cast<QuarnEngine::Transform*>(o); }
void SetPosition(MObj* t, float x, float y, float z) { TransformHelper::SetPosition(AsTransform(t), x, y, z); }
void SetLocalPosition(MObj* t, float x, float y, float z) { TransformHelper::SetLocalPosition(AsTransform(t), x, y, z); }
void SetLocalScale(MObj* t, float x, float y, float z) { TransformHelper::SetLocalScale(AsTransform(t), x, y, z); }
managed::Ref<MObj> FindByPath(MObj* t, managed::String* path)
{
    return managed::Ref<MObj>(TransformHelper::FindByPath(AsTransform(t), path).Get());
}
managed::Ref<MObj> FindDeep(MObj* t, managed::String* a, managed::String* b, managed::String* c)
{
    return managed::Ref<MObj>(TransformHelper::FindDeep(AsTransform(t), a, b, c).Get());
}
managed::Ref<MObj> FindDeep1(MObj* t, managed::String* a) { return FindDeep(t, a, nullptr, nullptr); }
managed::Ref<MObj> FindDeep2(MObj* t, managed::String* a, managed::String* b) { return FindDeep(t, a, b, nullptr); }
} // namespace uihelpers_calls

namespace VelmoraRuntime
{
void RegisterUIHelperClasses()
{
    static bool done = [] {
        managed::Image* image = managed::GetOrCreateImage("VelmoraRuntime.dll");
        const char* ns = "VelmoraRuntime";
        managed::ClassBuilder<TranslatableBehaviour>(*image, ns, "TranslatableBehaviour")
            .Parent(UICore::UIComponentBase::StaticClass())
            .Field("context", &TranslatableBehaviour::context)
            .Field("text", &TranslatableBehaviour::text)
            .Field("pluralText", &TranslatableBehaviour::pluralText)
            .Field("number", &TranslatableBehaviour::number)
            .Method("Refresh", &TranslatableBehaviour::Refresh);
        managed::ClassBuilder<EmptyGraphic>(*image, ns, "EmptyGraphic").Parent(UICore::Graphic::StaticClass());
        managed::ClassBuilder<ColliderRaycastGraphic>(*image, ns, "ColliderRaycastGraphic")
            .Parent(UICore::Graphic::StaticClass());
        // The transform helpers for scripts (FindDeep's three forms enter one search, missing
        // names null).
        using managed::RegisterTypedInternalCall;
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::SetPosition", &uihelpers_calls::SetPosition);
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::SetLocalPosition", &uihelpers_calls::SetLocalPosition);
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::SetLocalScale", &uihelpers_calls::SetLocalScale);
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::FindByPath", &uihelpers_calls::FindByPath);
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::FindDeep", &uihelpers_calls::FindDeep);
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::FindDeep1", &uihelpers_calls::FindDeep1);
        RegisterTypedInternalCall("VelmoraRuntime.TransformHelper::FindDeep2", &uihelpers_calls::FindDeep2);
        return true;
    }();
    (void)done;
}
} // namespace VelmoraRuntime

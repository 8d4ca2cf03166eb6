#include "engine/scripting/api/QuarnEvent.h"
#include <cstring>
#include <string>
#include "engine/scripting/api/ObjectIdentity.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Format.h"
#include "platform/managed/Reflection.h"

namespace QuarnEngine
{
const char* const kQuarnEngineModuleQualifier = "QuarnEngine, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

namespace quarnevent_detail
{
managed::Class* EngineObjectClass()
{
    return RegisterObjectClass();
}

bool IsPrimitiveClass(const managed::Class* c)
{
    if (c == nullptr || c->kind != managed::kClassKindValueType)
        return false;
    return (c->typeCode >= managed::kTypeBoolean && c->typeCode <= managed::kTypeR8) ||
           c->typeCode == managed::kTypeI || c->typeCode == managed::kTypeU;
}

managed::Class* FindClassNamed(const std::u16string& name)
{
    try
    {
        managed::Ref<managed::String> text = managed::String::NewUTF16(name.data(), int32_t(name.size()));
        managed::Ref<managed::TypeObject> type = managed::TypeObject::GetType(text.Get(), false);
        return type ? type->GetTypeClass() : nullptr;
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return nullptr;
    }
}

std::u16string U16(const char* ascii)
{
    std::u16string out;
    for (; *ascii != 0; ++ascii)
        out.push_back(char16_t(static_cast<unsigned char>(*ascii)));
    return out;
}
} // namespace quarnevent_detail

int GetFormerFieldNames(const managed::Field* field, const char** out, int capacity)
{
    int count = 0;
    managed::Class* attribute = FormerlySerializedAsAttribute::StaticClass();
    if (field == nullptr || attribute == nullptr)
        return 0;
    for (size_t i = 0; i < field->attributes.size() && count < capacity; ++i)
    {
        if (field->attributes[i] != attribute || i >= field->attributeObjects.size())
            continue;
        auto* former = static_cast<FormerlySerializedAsAttribute*>(field->attributeObjects[i]);
        if (former == nullptr || !former->m_oldName)
            continue;
        out[count++] = managed::InternString(managed::Utf8Of(managed::ViewOf(former->m_oldName.Get())).c_str());
    }
    return count;
}

// ---- ListenerArguments --------------------------------------------------------------------
void ListenerArguments::TrimTypeName()
{
    if (!m_ObjectArgTypeName || m_ObjectArgTypeName->GetLength() == 0)
        return;
    const char16_t* chars = m_ObjectArgTypeName->GetChars();
    std::u16string name(chars, size_t(m_ObjectArgTypeName->GetLength()));
    size_t cut = 2147483647;
    for (const char* marker : {", Version=", ", Culture=", ", PublicKeyToken="})
    {
        size_t at = name.find(quarnevent_detail::U16(marker));
        if (at != std::u16string::npos && at < cut)
            cut = at;
    }
    if (cut != 2147483647)
        m_ObjectArgTypeName = managed::String::NewUTF16(chars, int32_t(cut));
}

managed::Class* ListenerArguments::ResolveObjectArgumentClass() const
{
    managed::Class* found = nullptr;
    if (m_ObjectArgTypeName && m_ObjectArgTypeName->GetLength() > 0)
    {
        std::u16string name(m_ObjectArgTypeName->GetChars(), size_t(m_ObjectArgTypeName->GetLength()));
        found = quarnevent_detail::FindClassNamed(name + u", " + quarnevent_detail::U16(kQuarnEngineModuleQualifier));
        if (found == nullptr)
            found = quarnevent_detail::FindClassNamed(name);
    }
    return found != nullptr ? found : quarnevent_detail::EngineObjectClass();
}

// ---- PersistentListener -------------------------------------------------------------------
PersistentListener::PersistentListener() : m_Args(managed::New<ListenerArguments>()) {}

bool PersistentListener::IsUsable() const
{
    return ObjectIdentity::NotEqual(m_TargetObject.Get(), nullptr) && m_MethodToCall && m_MethodToCall->GetLength() > 0;
}

managed::Ref<EventCall> PersistentListener::MakeRuntimeCall(QuarnEventBase* event)
{
    if (m_State == ListenerState::Off || event == nullptr)
        return nullptr;
    managed::Method* method = event->FindListenerMethod(this);
    if (method == nullptr)
        return nullptr;
    switch (m_ListenerMode)
    {
    case ListenerMode::FromEvent:
        return event->MakeEventCall(m_TargetObject, method);
    case ListenerMode::NoArgument:
        return managed::New<ActionCall>(managed::Ref<managed::Object>(m_TargetObject.Get()), method);
    case ListenerMode::ObjectArgument:
        return MakeObjectCall(m_TargetObject, method, m_Args.Get());
    case ListenerMode::IntArgument:
        return FixedArgumentCallOfT::ForInt(managed::Ref<managed::Object>(m_TargetObject.Get()), method,
                                            m_Args->m_IntArg);
    case ListenerMode::FloatArgument:
        return FixedArgumentCallOfT::ForFloat(managed::Ref<managed::Object>(m_TargetObject.Get()), method,
                                              m_Args->m_FloatArg);
    case ListenerMode::StringArgument:
        return FixedArgumentCallOfT::ForString(managed::Ref<managed::Object>(m_TargetObject.Get()), method,
                                               m_Args->m_StringArg.Get());
    case ListenerMode::BoolArgument:
        return FixedArgumentCallOfT::ForBool(managed::Ref<managed::Object>(m_TargetObject.Get()), method,
                                             m_Args->m_BoolArg);
    default:
        return nullptr;
    }
}

managed::Ref<EventCall> PersistentListener::MakeObjectCall(const managed::Ref<QuarnEngine::Object>& target,
                                                           managed::Method* method, const ListenerArguments* arguments)
{
    if (arguments == nullptr)
        managed::ThrowNullReference();
    managed::Class* argumentClass = arguments->ResolveObjectArgumentClass();
    managed::Ref<QuarnEngine::Object> value = arguments->m_ObjectArg;
    // A live object of the wrong type becomes null; a null or destroyed one passes as it is.
    if (ObjectIdentity::IsAlive(value.Get()) && !value->GetClass()->IsSubclassOf(argumentClass))
        value = nullptr;
    return managed::New<FixedArgumentCallOfT>(managed::Ref<managed::Object>(target.Get()), method, argumentClass,
                                              managed::Ref<managed::Object>(value.Get()));
}

// ---- PersistentListenerGroup --------------------------------------------------------------
PersistentListenerGroup::PersistentListenerGroup() : m_Items(managed::New<Items>()) {}

void PersistentListenerGroup::Populate(EventCallList* calls, QuarnEventBase* event)
{
    for (int32_t i = 0; i < m_Items->Count(); ++i)
    {
        managed::Ref<PersistentListener> record = m_Items->Get(i);
        if (!record || !record->IsUsable())
            continue;
        managed::Ref<EventCall> call = record->MakeRuntimeCall(event);
        if (!call)
            continue;
        if (calls == nullptr)
            managed::ThrowNullReference();
        calls->AddPersistentCall(call);
    }
}

// ---- QuarnEventBase -----------------------------------------------------------------------
QuarnEventBase::QuarnEventBase()
    : m_Calls(managed::New<EventCallList>()), m_StoredListeners(managed::New<PersistentListenerGroup>())
{
    m_CallsDirty = true;
}

QuarnEventBase::~QuarnEventBase() = default;

void QuarnEventBase::StoreEventTypeName()
{
    char* name = managed::GetTypeAssemblyQualifiedName(GetClass());
    m_EventTypeName = managed::String::NewUTF8(name != nullptr ? name : "");
    managed::FreeRuntimeMemory(name);
}

managed::Ref<managed::String> QuarnEventBase::ToString() const
{
    managed::Ref<managed::String> base = managed::Object::ToString();
    char* full = managed::GetTypeFullName(GetClass());
    std::string text = managed::Utf8Of(managed::ViewOf(base.Get())) + " " + (full != nullptr ? full : "");
    managed::FreeRuntimeMemory(full);
    return managed::String::NewUTF8(text.c_str(), text.size());
}

EventCallList::CallList* QuarnEventBase::PrepareInvoke()
{
    RebuildPersistentCalls();
    return m_Calls->Snapshot();
}

void QuarnEventBase::RebuildPersistentCalls()
{
    if (!m_CallsDirty)
        return;
    m_StoredListeners->Populate(m_Calls.Get(), this);
    m_CallsDirty = false;
}

void QuarnEventBase::MarkPersistentDirty()
{
    m_Calls->ClearPersistent();
    m_CallsDirty = true;
}

void QuarnEventBase::OnAfterDeserialize()
{
    MarkPersistentDirty();
    StoreEventTypeName();
}

managed::Ref<QuarnEngine::Object> QuarnEventBase::GetPersistentTarget(int32_t index) const
{
    managed::Ref<PersistentListener> record = m_StoredListeners->GetListener(index);
    return record ? record->m_TargetObject : nullptr;
}

managed::Ref<managed::String> QuarnEventBase::GetPersistentMethodName(int32_t index) const
{
    managed::Ref<PersistentListener> record = m_StoredListeners->GetListener(index);
    if (!record)
        return managed::String::NewUTF8("");
    return record->m_MethodToCall;
}

void QuarnEventBase::SetPersistentListenerState(int32_t index, ListenerState state)
{
    managed::Ref<PersistentListener> record = m_StoredListeners->GetListener(index);
    if (record)
        record->m_State = state;
    MarkPersistentDirty();
}

managed::Method* QuarnEventBase::FindListenerMethod(const PersistentListener* record)
{
    if (record == nullptr || !record->m_Args)
        managed::ThrowNullReference();
    managed::Class* argumentClass = record->m_Args->ResolveObjectArgumentClass();
    return FindMethod(record->m_MethodToCall.Get(), record->m_TargetObject.Get(), record->m_ListenerMode,
                      argumentClass);
}

managed::Method* QuarnEventBase::FindMethod(managed::String* name, managed::Object* target, ListenerMode mode,
                                            managed::Class* argumentClass)
{
    const managed::CorlibClasses& k = managed::Corlib();
    managed::Class* one[1] = {nullptr};
    switch (mode)
    {
    case ListenerMode::FromEvent:
        return FindEventMethod(name, target);
    case ListenerMode::NoArgument:
        return FindValidMethod(target, name, nullptr, 0);
    case ListenerMode::ObjectArgument:
        one[0] = argumentClass != nullptr ? argumentClass : quarnevent_detail::EngineObjectClass();
        break;
    case ListenerMode::IntArgument:
        one[0] = k.int32;
        break;
    case ListenerMode::FloatArgument:
        one[0] = k.single;
        break;
    case ListenerMode::StringArgument:
        one[0] = k.string;
        break;
    case ListenerMode::BoolArgument:
        one[0] = k.boolean;
        break;
    default:
        return nullptr;
    }
    return FindValidMethod(target, name, one, 1);
}

managed::Method* QuarnEventBase::FindValidMethod(managed::Object* target, managed::String* name,
                                                 managed::Class* const* parameterTypes, int parameterCount)
{
    if (target == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Array> types = managed::Array::New(managed::Corlib().type, uint64_t(parameterCount));
    for (int i = 0; i < parameterCount; ++i)
        types->SetRef(i, managed::TypeObject::Of(parameterTypes[i]).Get());
    const int32_t flags = managed::kBindingInstance | managed::kBindingPublic | managed::kBindingNonPublic |
                          managed::kBindingDeclaredOnly;
    for (managed::Class* klass = target->GetClass(); klass != nullptr && klass != managed::Corlib().object;
         klass = klass->parent)
    {
        managed::Ref<managed::MethodInfo> info =
            managed::TypeGetMethod(managed::TypeObject::Of(klass).Get(), name, flags, types.Get());
        if (!info)
            continue;
        managed::Method* method = info->GetMethod();
        bool accepted = method->GetParamCount() == parameterCount;
        for (int i = 0; accepted && i < parameterCount; ++i)
            accepted = quarnevent_detail::IsPrimitiveClass(method->parameters[size_t(i)]) ==
                       quarnevent_detail::IsPrimitiveClass(parameterTypes[i]);
        if (accepted)
            return method;
    }
    return nullptr;
}

// ---- QuarnEvent ---------------------------------------------------------------------------
QuarnEvent::QuarnEvent()
{
    StoreEventTypeName();
}

managed::Ref<EventCall> QuarnEvent::WrapAction(const managed::Ref<managed::Delegate>& action)
{
    return managed::New<ActionCall>(action);
}

void QuarnEvent::AddListener(const managed::Ref<managed::Delegate>& action)
{
    AddCall(WrapAction(action));
}

void QuarnEvent::RemoveListener(const managed::Delegate* action)
{
    if (action == nullptr)
        managed::ThrowNullReference();
    managed::Ref<managed::Object> holder;
    managed::Object* target = DelegateTarget(action, holder);
    QuarnEventBase::RemoveListener(target, DelegateMethod(action));
}

managed::Method* QuarnEvent::FindEventMethod(managed::String* name, managed::Object* target)
{
    return FindValidMethod(target, name, nullptr, 0);
}

managed::Ref<EventCall> QuarnEvent::MakeEventCall(const managed::Ref<QuarnEngine::Object>& target,
                                                  managed::Method* method)
{
    return managed::New<ActionCall>(managed::Ref<managed::Object>(target.Get()), method);
}

void QuarnEvent::Invoke()
{
    EventCallList::CallList* calls = PrepareInvoke();
    for (int32_t i = 0; i < calls->Count(); ++i)
    {
        managed::Ref<EventCall> call = calls->Get(i);
        if (auto* action = dynamic_cast<ActionCall*>(call.Get()))
            action->Invoke();
        else
        {
            if (!m_InvokeArray)
                m_InvokeArray = managed::Array::New(managed::Corlib().object, 0);
            call->Invoke(m_InvokeArray.Get());
        }
    }
}

// ---- registration -------------------------------------------------------------------------
namespace quarnevent_detail
{
managed::Ref<managed::Object> Former(const char* name)
{
    managed::Ref<managed::String> text = managed::String::NewUTF8(name);
    return managed::Ref<managed::Object>(managed::New<FormerlySerializedAsAttribute>(text.Get()).Get());
}

template <typename T> void AddSerializationCallbacks(managed::ClassBuilder<T>& builder, managed::Image& image)
{
    if (managed::Class* receiver = image.FindClass("QuarnEngine", "ISerializationCallbackReceiver"))
        builder.Interface(receiver);
    builder.Method("OnBeforeSerialize", &T::OnBeforeSerialize, managed::kMethodPublic | managed::kMethodVirtual)
        .Method("OnAfterDeserialize", &T::OnAfterDeserialize, managed::kMethodPublic | managed::kMethodVirtual);
}

void AddListenerFromManaged(QuarnEvent* self, managed::Delegate* action)
{
    self->AddListener(managed::Ref<managed::Delegate>(action));
}
void RemoveListenerFromManaged(QuarnEvent* self, managed::Delegate* action)
{
    self->RemoveListener(action);
}
int32_t GetStateOf(PersistentListener* self)
{
    return int32_t(self->m_State);
}
void SetStateOf(QuarnEventBase* self, int32_t index, int32_t state)
{
    self->SetPersistentListenerState(index, ListenerState(state));
}
} // namespace quarnevent_detail

void RegisterQuarnEvents()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            namespace d = quarnevent_detail;
            RegisterEventCalls();
            managed::Class* engineObject = RegisterObjectClass();
            (void)engineObject;
            managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
            const uint32_t kPrivate = managed::kFieldPrivate;
            managed::ClassBuilder<FormerlySerializedAsAttribute>(image, "QuarnEngine.Serialization",
                                                                 "FormerlySerializedAsAttribute")
                .Parent(managed::Corlib().attribute)
                .Flags(managed::kClassSealed)
                .Constructor<managed::String*>()
                .Field("m_oldName", &FormerlySerializedAsAttribute::m_oldName, kPrivate)
                .Method("get_oldName", &FormerlySerializedAsAttribute::get_oldName);

            managed::ClassBuilder<ListenerMode>(image, "QuarnEngine.Events", "ListenerMode")
                .Literal("FromEvent", ListenerMode::FromEvent)
                .Literal("NoArgument", ListenerMode::NoArgument)
                .Literal("ObjectArgument", ListenerMode::ObjectArgument)
                .Literal("IntArgument", ListenerMode::IntArgument)
                .Literal("FloatArgument", ListenerMode::FloatArgument)
                .Literal("StringArgument", ListenerMode::StringArgument)
                .Literal("BoolArgument", ListenerMode::BoolArgument);
            managed::ClassBuilder<ListenerState>(image, "QuarnEngine.Events", "ListenerState")
                .Literal("Off", ListenerState::Off)
                .Literal("On", ListenerState::On)
                .Literal("OnAtRuntime", ListenerState::OnAtRuntime);

            managed::ClassBuilder<ListenerArguments> arguments(image, "QuarnEngine.Events", "ListenerArguments");
            arguments.Flags(managed::kClassSerializable | managed::kClassSealed)
                .Field("m_ObjectArg", &ListenerArguments::m_ObjectArg, kPrivate)
                .FieldAttributeInstance(d::Former("objectArgument"))
                .Field("m_ObjectArgTypeName", &ListenerArguments::m_ObjectArgTypeName, kPrivate)
                .FieldAttributeInstance(d::Former("objectArgumentAssemblyTypeName"))
                .Field("m_IntArg", &ListenerArguments::m_IntArg, kPrivate)
                .FieldAttributeInstance(d::Former("intArgument"))
                .Field("m_FloatArg", &ListenerArguments::m_FloatArg, kPrivate)
                .FieldAttributeInstance(d::Former("floatArgument"))
                .Field("m_StringArg", &ListenerArguments::m_StringArg, kPrivate)
                .FieldAttributeInstance(d::Former("stringArgument"))
                .Field("m_BoolArg", &ListenerArguments::m_BoolArg, kPrivate)
                .Method("TrimTypeName", &ListenerArguments::TrimTypeName, managed::kMethodPrivate);
            d::AddSerializationCallbacks(arguments, image);

            managed::ClassBuilder<PersistentListener>(image, "QuarnEngine.Events", "PersistentListener")
                .Flags(managed::kClassSerializable)
                .Field("m_TargetObject", &PersistentListener::m_TargetObject, kPrivate)
                .FieldAttributeInstance(d::Former("instance"))
                .Field("m_MethodToCall", &PersistentListener::m_MethodToCall, kPrivate)
                .FieldAttributeInstance(d::Former("methodName"))
                .Field("m_ListenerMode", &PersistentListener::m_ListenerMode, kPrivate)
                .FieldAttributeInstance(d::Former("mode"))
                .Field("m_Args", &PersistentListener::m_Args, kPrivate)
                .FieldAttributeInstance(d::Former("arguments"))
                .Field("m_State", &PersistentListener::m_State, kPrivate)
                .FieldAttributeInstance(d::Former("enabled"))
                .FieldAttributeInstance(d::Former("m_Enabled"))
                .Method("IsUsable", &PersistentListener::IsUsable)
                .SelfMethod("get_state", &d::GetStateOf);

            managed::ClassBuilder<PersistentListenerGroup>(image, "QuarnEngine.Events", "PersistentListenerGroup")
                .Flags(managed::kClassSerializable)
                .Field("m_Items", &PersistentListenerGroup::m_Items, kPrivate)
                .FieldAttributeInstance(d::Former("m_Listeners"))
                .Method("get_Count", &PersistentListenerGroup::get_Count)
                .Method("GetListener", &PersistentListenerGroup::GetListener);

            managed::ClassBuilder<QuarnEventBase> base(image, "QuarnEngine.Events", "QuarnEventBase");
            base.Flags(managed::kClassSerializable)
                .Field("m_Calls", &QuarnEventBase::m_Calls, kPrivate | managed::kFieldNotSerialized)
                .Field("m_StoredListeners", &QuarnEventBase::m_StoredListeners, kPrivate)
                .FieldAttributeInstance(d::Former("m_PersistentListeners"))
                .Field("m_EventTypeName", &QuarnEventBase::m_EventTypeName, kPrivate)
                .Field("m_CallsDirty", &QuarnEventBase::m_CallsDirty, kPrivate | managed::kFieldNotSerialized)
                .Method("GetPersistentEventCount", &QuarnEventBase::GetPersistentEventCount)
                .Method("GetPersistentTarget", &QuarnEventBase::GetPersistentTarget)
                .Method("GetPersistentMethodName", &QuarnEventBase::GetPersistentMethodName)
                .SelfMethod("SetPersistentListenerState", &d::SetStateOf)
                .Method("RemoveAllListeners", &QuarnEventBase::RemoveAllListeners);
            d::AddSerializationCallbacks(base, image);

            managed::Class* event =
                managed::ClassBuilder<QuarnEvent>(image, "QuarnEngine.Events", "QuarnEvent")
                    .Parent(base.Get())
                    .Flags(managed::kClassSerializable)
                    .Field("m_InvokeArray", &QuarnEvent::m_InvokeArray, kPrivate | managed::kFieldNotSerialized)
                    .SelfMethod("AddListener", &d::AddListenerFromManaged)
                    .SelfMethod("RemoveListener", &d::RemoveListenerFromManaged)
                    .Method("Invoke", static_cast<void (QuarnEvent::*)()>(&QuarnEvent::Invoke));
            // The listener methods take the no-argument action type.
            for (managed::Method* m : event->methods)
                if (m->GetParamCount() == 1 && m->parameters[0] == managed::Corlib().multicastDelegate)
                    m->parameters[0] = EventActionClass();
        });
}
} // namespace QuarnEngine

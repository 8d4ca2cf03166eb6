#pragma once
// What the framework's UI class registrations share: component menu entries, the engine's
// serialize-field attribute and stored (private, serialized) fields.
#include "engine/ui/layout/LayoutComponents.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace UIClassRegistration
{
inline managed::Ref<managed::Object> Menu(const char* path)
{
    managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
    entry->m_Path = managed::String::NewUTF8(path);
    return managed::Ref<managed::Object>(entry.Get());
}

inline managed::Ref<managed::Object> Tooltip(const char* text)
{
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    return managed::Ref<managed::Object>(tip.Get());
}

inline managed::Class* SerializeField()
{
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    return engine != nullptr ? engine->FindClass("QuarnEngine", "SerializeField") : nullptr;
}

// A private field with the serialize-field attribute (its class given, or taken from the member).
template <typename C, typename F>
void Stored(managed::ClassBuilder<C>& builder, const char* name, F C::*member, managed::Class* type = nullptr)
{
    if (type != nullptr)
        builder.Field(name, member, type, managed::kFieldPrivate);
    else
        builder.Field(name, member, managed::kFieldPrivate);
    if (managed::Class* attribute = SerializeField())
        builder.FieldAttribute(attribute);
}
} // namespace UIClassRegistration
} // namespace VelmoraRuntime

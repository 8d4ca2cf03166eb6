#pragma once
// The inspector attributes the scene components carry (a component menu entry, field
// tooltips), given where the UI assembly's attribute classes exist.
#include "engine/ui/layout/LayoutComponents.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace SceneAttributes
{
template <typename T>
void Menu(managed::ClassBuilder<T>& builder, const char* path)
{
    if (UICore::ComponentMenuEntry::StaticClass() == nullptr)
        return;
    managed::Ref<UICore::ComponentMenuEntry> entry = managed::New<UICore::ComponentMenuEntry>();
    entry->m_Path = managed::String::NewUTF8(path);
    builder.AttributeInstance(managed::Ref<managed::Object>(entry.Get()));
}
// On the field declared last.
template <typename T>
void Tooltip(managed::ClassBuilder<T>& builder, const char* text)
{
    if (UICore::FieldTooltip::StaticClass() == nullptr)
        return;
    managed::Ref<UICore::FieldTooltip> tip = managed::New<UICore::FieldTooltip>();
    tip->m_Text = managed::String::NewUTF8(text);
    builder.FieldAttributeInstance(managed::Ref<managed::Object>(tip.Get()));
}
} // namespace SceneAttributes
} // namespace VelmoraRuntime

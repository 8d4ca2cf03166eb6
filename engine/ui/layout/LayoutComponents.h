#pragma once
// Registration of the layout components (groups, element, fitters, canvas scaler) in the UI
// assembly, and the two small attribute classes their records carry: the component menu entry
// (path and order) and a stored field's tooltip text.
#include <cstdint>
#include "platform/managed/Object.h"

namespace managed
{
class Image;
class String;
} // namespace managed

namespace UICore
{
class ComponentMenuEntry : public managed::Object
{
    MANAGED_OBJECT(ComponentMenuEntry)
public:
    managed::Ref<managed::String> m_Path;
    int32_t m_Order = 0;
};

class FieldTooltip : public managed::Object
{
    MANAGED_OBJECT(FieldTooltip)
public:
    managed::Ref<managed::String> m_Text;
};

// The classes (called with the UI assembly's registration).
void RegisterLayoutComponentClasses(managed::Image& image);
// The members as internal calls under their managed names.
void RegisterLayoutComponentCalls();
} // namespace UICore

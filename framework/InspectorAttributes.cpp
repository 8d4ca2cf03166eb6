#include "framework/InspectorAttributes.h"
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
EnumItemAttribute::EnumItemAttribute(managed::String* label, int32_t value) : m_Label(label), m_Value(value) {}

EnumItemAttribute::~EnumItemAttribute() = default;

EnumLabelAttribute::EnumLabelAttribute() = default;

EnumLabelAttribute::EnumLabelAttribute(managed::String* label) : m_Label(label) {}

EnumLabelAttribute::EnumLabelAttribute(managed::String* label, std::vector<int32_t> order)
    : m_Label(label), m_Order(std::move(order))
{
}

EnumLabelAttribute::~EnumLabelAttribute() = default;
} // namespace VelmoraRuntime

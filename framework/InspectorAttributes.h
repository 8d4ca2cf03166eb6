#pragma once
// Inspector attributes: data for the editor's inspector, attached to serialized fields and
// enumeration members; nothing reads them at run time. (They stand for subclasses of the
// engine's property attribute, which the scripting API registers as their parent when it
// exists.)
#include <cstdint>
#include <vector>
#include "platform/managed/Object.h"

namespace managed
{
class String;
}

namespace VelmoraRuntime
{
// One named choice of an inspector pop-up on an integer field ("Half Res" = 1).
class EnumItemAttribute : public managed::Object
{
    MANAGED_OBJECT(EnumItemAttribute)
public:
    EnumItemAttribute(managed::String* label, int32_t value);
    ~EnumItemAttribute() override;
    managed::String* get_label() const { return m_Label.Get(); }
    int32_t get_value() const { return m_Value; }

private:
    managed::Ref<managed::String> m_Label;
    int32_t m_Value;
};

// The text the inspector shows for an enumeration member, or on a field (no label).
class EnumLabelAttribute : public managed::Object
{
    MANAGED_OBJECT(EnumLabelAttribute)
public:
    EnumLabelAttribute();
    explicit EnumLabelAttribute(managed::String* label);
    EnumLabelAttribute(managed::String* label, std::vector<int32_t> order);
    ~EnumLabelAttribute() override;
    managed::String* get_label() const { return m_Label.Get(); }
    const std::vector<int32_t>& get_order() const { return m_Order; }

private:
    managed::Ref<managed::String> m_Label;
    std::vector<int32_t> m_Order;
};

class BindFieldAttribute : public managed::Object
{
    MANAGED_OBJECT(BindFieldAttribute)
};

class MarkerAttribute : public managed::Object
{
    MANAGED_OBJECT(MarkerAttribute)
};
} // namespace VelmoraRuntime

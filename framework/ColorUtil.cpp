#include "framework/ColorUtil.h"
#include <cmath>
#include "platform/managed/Runtime.h"

namespace VelmoraRuntime
{
namespace colorutil_detail
{
float SanitizeChannel(float v)
{
    if (std::isnan(v) || v < 0.0f)
        return 0.0f; // -inf included
    if (v > 1.0f)
        return 1.0f; // +inf included
    return v;
}

ComponentUtil::Hooks g_ComponentHooks;
} // namespace colorutil_detail

ColorRGBAf* ColorUtil::SetAlpha(ColorRGBAf* colors, size_t count, float alpha)
{
    for (size_t i = 0; i < count; ++i)
        colors[i].a = alpha;
    return colors;
}

managed::Array* ColorUtil::SetAlpha(managed::Array* colors, float alpha)
{
    if (colors == nullptr)
        return nullptr;
    if (colors->GetElementSize() != int32_t(sizeof(ColorRGBAf)) || !colors->GetElementClass()->IsValueType())
        managed::RaiseException("System", "ArgumentException", "The array does not hold colours.");
    SetAlpha(static_cast<ColorRGBAf*>(colors->GetData()), size_t(colors->GetLength()), alpha);
    return colors;
}

ColorRGBAf ColorUtil::WithAlpha(const ColorRGBAf& color, float alpha)
{
    return ColorRGBAf(color.r, color.g, color.b, alpha);
}

ColorRGBAf ColorUtil::Sanitize(const ColorRGBAf& color)
{
    namespace d = colorutil_detail;
    return ColorRGBAf(d::SanitizeChannel(color.r), d::SanitizeChannel(color.g), d::SanitizeChannel(color.b),
                      d::SanitizeChannel(color.a));
}

float ColorUtil::Grayscale(const ColorRGBAf& color)
{
    return 0.3f * color.r + 0.59f * color.g + 0.11f * color.b;
}

ColorRGBAf ColorUtil::LerpRgb(const ColorRGBAf& from, const ColorRGBAf& to, float t)
{
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return ColorRGBAf(from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t, from.a);
}

uint16_t EndianUtil::Reverse16(uint16_t value)
{
    return uint16_t((value >> 8) | (value << 8));
}

uint32_t EndianUtil::Reverse32(uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint64_t EndianUtil::Reverse64(uint64_t value)
{
    return (uint64_t(Reverse32(uint32_t(value))) << 32) | Reverse32(uint32_t(value >> 32));
}

void ComponentUtil::SetHooks(const Hooks& hooks)
{
    colorutil_detail::g_ComponentHooks = hooks;
}

managed::Ref<managed::Object> ComponentUtil::GetOrAddComponent(managed::Object* component, managed::TypeObject* type)
{
    if (component == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    const ComponentUtil::Hooks& h = colorutil_detail::g_ComponentHooks;
    managed::Ref<managed::Object> found = h.getComponent != nullptr ? h.getComponent(component, type) : nullptr;
    if (found)
        return found;
    return h.addComponent != nullptr ? h.addComponent(component, type) : managed::Ref<managed::Object>();
}

bool ComponentUtil::HasComponent(managed::Object* component, managed::TypeObject* type)
{
    if (component == nullptr)
        managed::RaiseNullReferenceException("Object reference not set to an instance of an object");
    const ComponentUtil::Hooks& h = colorutil_detail::g_ComponentHooks;
    return h.getComponent != nullptr && h.getComponent(component, type);
}
} // namespace VelmoraRuntime

#pragma once
// Small stateless helpers: colour arithmetic, byte-order reversal and component lookup.
// Component lookup reaches the engine's game objects through ComponentUtil::Hooks; with none
// installed no object has any component and nothing can be added (null / false).
#include <cstddef>
#include <cstdint>
#include "engine/core/math/ColorRGBA.h"
#include "platform/managed/Object.h"

namespace managed
{
class Array;
class TypeObject;
} // namespace managed

namespace VelmoraRuntime
{
class ColorUtil
{
public:
    // Every element's alpha replaced in place; answers `colors`.
    static ColorRGBAf* SetAlpha(ColorRGBAf* colors, size_t count, float alpha);
    // The same over a managed Color[] (null passes through).
    static managed::Array* SetAlpha(managed::Array* colors, float alpha);
    static ColorRGBAf WithAlpha(const ColorRGBAf& color, float alpha);
    // NaN and -inf to 0, +inf to 1, anything else clamped to 0..1.
    static ColorRGBAf Sanitize(const ColorRGBAf& color);
    static float Grayscale(const ColorRGBAf& color);
    // r, g, b lerped with t clamped to 0..1; from's alpha.
    static ColorRGBAf LerpRgb(const ColorRGBAf& from, const ColorRGBAf& to, float t);

private:
    ColorUtil() = delete;
};

class EndianUtil
{
public:
    static uint16_t Reverse16(uint16_t value);
    static uint32_t Reverse32(uint32_t value);
    static uint64_t Reverse64(uint64_t value);

private:
    EndianUtil() = delete;
};

class ComponentUtil
{
public:
    struct Hooks
    {
        // The component of that type on the component's game object, or null.
        managed::Ref<managed::Object> (*getComponent)(managed::Object* component, managed::TypeObject* type) = nullptr;
        // Adds one of that type to the component's game object; null when it cannot.
        managed::Ref<managed::Object> (*addComponent)(managed::Object* component, managed::TypeObject* type) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);

    static managed::Ref<managed::Object> GetOrAddComponent(managed::Object* component, managed::TypeObject* type);
    static bool HasComponent(managed::Object* component, managed::TypeObject* type);

private:
    ComponentUtil() = delete;
};
} // namespace VelmoraRuntime

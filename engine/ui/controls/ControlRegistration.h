#pragma once
// Registration helpers of the controls' classes: the attribute objects their records carry
// (component menu entry, former field name, tooltip) and the stored-field rule (private fields
// carry the engine's serialize-field attribute).
#include <cstdint>
#include "platform/managed/ClassBuilder.h"

namespace UIControls
{
struct ControlRegistration
{
    static managed::Ref<managed::Object> MenuEntry(const char* path, int32_t order);
    static managed::Ref<managed::Object> Former(const char* name);
    static managed::Ref<managed::Object> Tip(const char* text);
    // "QuarnEngine.SerializeField", or null before the engine assembly has it.
    static managed::Class* SerializeField();

    // A private stored field of the class's own type table (its class given).
    template <typename C, typename M, typename B>
    static void Stored(managed::ClassBuilder<C>& builder, const char* name, M B::*member, managed::Class* type)
    {
        builder.Field(name, member, type, managed::kFieldPrivate);
        if (managed::Class* stored = SerializeField())
            builder.FieldAttribute(stored);
    }
    template <typename C, typename M, typename B>
    static void Stored(managed::ClassBuilder<C>& builder, const char* name, M B::*member)
    {
        builder.Field(name, member, managed::kFieldPrivate);
        if (managed::Class* stored = SerializeField())
            builder.FieldAttribute(stored);
    }
};
} // namespace UIControls

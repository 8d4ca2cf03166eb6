#pragma once
// QuarnEngine.Sprites.DataUtility's managed side: each method calls its internal call by name
// (resolved once) and returns the value written through the out pointer. Header only, so the Lua
// wrappers need no link to the sprite module.
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector4.h"
#include "engine/sprites/bindings/SpriteBindings.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
struct SpriteDataUtility
{
    static Vector4 GetInnerUV(Sprite* sprite) { return Call4("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetInnerUV", sprite); }
    static Vector4 GetOuterUV(Sprite* sprite) { return Call4("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetOuterUV", sprite); }
    static Vector4 GetPadding(Sprite* sprite) { return Call4("QuarnEngine.Sprites.DataUtility::INTERNAL_CALL_GetPadding", sprite); }
    static Vector2 GetMinSize(Sprite* sprite)
    {
        static managed::InternalCall<void (*)(managed::Object*, Vector2*)> call(
            "QuarnEngine.Sprites.DataUtility::Internal_GetMinSize");
        Vector2 r{};
        call(sprite, &r);
        return r;
    }

private:
    static Vector4 Call4(const char* name, Sprite* sprite)
    {
        typedef void (*Fn)(managed::Object*, Vector4*);
        Fn fn = reinterpret_cast<Fn>(const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<Fn>())));
        Vector4 r{};
        if (fn != nullptr)
            fn(sprite, &r);
        return r;
    }
};
} // namespace QuarnEngine

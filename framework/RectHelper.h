#pragma once
// RectHelper: the world-space centre of a UI rectangle, and rectangles read from text.
// ValueParser: a four-float value read from "(x, y, z, w)" text. Numbers read in the invariant
// culture. The corner buffer is class-wide: main thread only.
//
// The rect transform's world corners come through RectHelper::Hooks (the scripting API's
// RectTransform.GetWorldCorners); with none installed, every corner answers (0, 0, 0).
#include <string_view>
#include "engine/core/math/Rectf.h"
#include "engine/core/math/Vector3f.h"
#include "engine/core/math/Vector4f.h"

namespace managed
{
class Object;
class String;
} // namespace managed

namespace VelmoraRuntime
{
class RectHelper
{
public:
    struct Hooks
    {
        // Bottom left, top left, top right, bottom right, in world space.
        void (*getWorldCorners)(managed::Object* rectTransform, Vector3f corners[4]) = nullptr;
    };
    static void SetHooks(const Hooks& hooks);

    static Vector3f GetWorldCenter(managed::Object* rectTransform);
    static float GetWorldCenterX(managed::Object* rectTransform);
    static float GetWorldCenterY(managed::Object* rectTransform);
    static float GetWorldCenterZ(managed::Object* rectTransform);

    // Four numbers, as in "(x:1.00, y:2.00, width:3.00, height:4.00)"; false and the zero
    // rectangle otherwise.
    static bool TryParseRect(std::u16string_view text, Rectf& result);
    static bool TryParseRect(const managed::String* text, Rectf& result);
    // System.FormatException ("Invalid rect text: '<text>'.") when TryParseRect fails.
    static Rectf ParseRect(std::u16string_view text);
    static Rectf ParseRect(const managed::String* text);

private:
    RectHelper() = delete;
};

class ValueParser
{
public:
    // Drops the first and last character, splits at ',' and reads the first four parts.
    // Fewer than four parts: System.IndexOutOfRangeException; a part that is no number:
    // System.FormatException; a text shorter than two characters:
    // System.ArgumentOutOfRangeException.
    static Vector4f ParseFour(std::u16string_view text);
    static Vector4f ParseFour(const managed::String* text);

private:
    ValueParser() = delete;
};
} // namespace VelmoraRuntime

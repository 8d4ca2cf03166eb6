#pragma once
// The framework's static animator helpers: an animation curve as text and back ("pre-wrap,
// post-wrap, key count, then time, value, in-tangent, out-tangent, 0 per key", joined by ",").
// Reading refuses anything malformed and never raises. The native forms work on the engine's
// curve; the managed forms on QuarnEngine.AnimationCurve.
#include "engine/core/containers/String.h"
#include "engine/core/math/AnimationCurve.h"

class Animator;
class AnimationClip;
namespace managed
{
class Object;
class String;
}
namespace QuarnEngine
{
class AnimationCurve;
}

namespace VelmoraRuntime
{
namespace AnimatorHelper
{
core::string CurveToText(const ::AnimationCurve& curve);
// False (and `out` unchanged) for malformed text: fewer than 3 parts, a first part that is not
// an integer, a key count the remaining parts do not hold exactly, or a key part that does not
// parse. Keys are sorted by time as a curve holds them.
bool CurveFromText(const char* text, size_t length, ::AnimationCurve& out);

// The clip of the Animator's controller with that name (exact): an override controller answers
// its override for the clip of that name; null without a controller or a match.
::AnimationClip* FindClip(::Animator& animator, const char* name);
// The scripting form: the managed Animator and the clip's wrapper.
managed::Object* FindClip(managed::Object* animator, managed::String* name);

managed::String* CurveToText(QuarnEngine::AnimationCurve* curve);
// Null for malformed text or a null string.
QuarnEngine::AnimationCurve* CurveFromText(managed::String* text);
} // namespace AnimatorHelper
} // namespace VelmoraRuntime

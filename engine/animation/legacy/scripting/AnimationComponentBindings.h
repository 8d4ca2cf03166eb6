#pragma once
// The managed Animation class (the wrapper of legacy Animation components, "QuarnEngine.Animation")
// and its internal calls ("QuarnEngine.Animation::Play" ...): each turns the wrapper into the
// native component (none raises NullReferenceException with an empty message) and forwards.
#include "engine/scripting/api/Behaviour.h"

namespace managed
{
class Image;
}

namespace QuarnEngine
{
class Animation : public Behaviour
{
    MANAGED_OBJECT(Animation)
};
managed::Class* RegisterAnimationComponentClass(managed::Image& image);
} // namespace QuarnEngine

void RegisterAnimationComponentScriptingCalls();
// The engine exception of GetStateAtIndex outside the states.
extern const char* const kAnimationStateOutOfBounds;

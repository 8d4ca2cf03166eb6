#pragma once
// Orientation conversions shared by the views, the view controllers and the launch splash:
// interface orientation <-> the engine's screen orientation (the same numbers 0..4 on both
// sides: 0 none, 1 portrait, 2 portrait upside down, 3 and 4 landscape; the engine's
// landscape-left is interface value 3), the rotation transform of an orientation, the
// orientation reached after a rotation, and turning a view to show an orientation inside a
// controller that has another one.
#include "platform/pal/Geometry.h"

#include <cstdint>

namespace pal
{
class View;
class ViewController;
} // namespace pal

// The value itself when 0..4, else 1 (portrait).
int32_t ConvertToQuarnOrientation(int64_t interfaceOrientation);
int64_t ConvertToIosOrientation(int32_t engineOrientation);
// The controller's interface orientation in the engine's numbering; 0 for no controller.
int32_t ViewControllerOrientation(const pal::ViewController* controller);
// 1 identity, 2 a half turn, 3 a quarter turn (pi/2), 4 the other quarter turn (-pi/2);
// anything else identity.
pal::AffineTransform TransformForOrientation(int32_t orientation);
// The inverse of from's transform followed by to's.
pal::AffineTransform TransformBetweenOrientations(int32_t from, int32_t to);
// The orientation reached from orientation under a rotation by quarter or half turns. Other
// angles are reported through the assertion handler and leave the orientation unchanged.
int32_t OrientationAfterTransform(int32_t orientation, const pal::AffineTransform& transform);
// Gives view the transform that shows orientation inside controller and swaps its bounds'
// width and height when the relative rotation is a quarter turn. Null view: nothing.
void OrientView(const pal::ViewController* controller, pal::View* view, int32_t orientation);

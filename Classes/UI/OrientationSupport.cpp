#include "Classes/UI/OrientationSupport.h"

#include "engine/core/log/Log.h"
#include "platform/pal/Assertion.h"
#include "platform/pal/FeatureVersion.h"
#include "platform/pal/View.h"

#include <cmath>

int32_t ConvertToQuarnOrientation(int64_t interfaceOrientation)
{
    return interfaceOrientation >= 0 && interfaceOrientation <= 4 ? static_cast<int32_t>(interfaceOrientation) : 1;
}

int64_t ConvertToIosOrientation(int32_t engineOrientation)
{
    return engineOrientation >= 0 && engineOrientation <= 4 ? engineOrientation : 1;
}

int32_t ViewControllerOrientation(const pal::ViewController* controller)
{
    // A message to no controller answers 0.
    return ConvertToQuarnOrientation(controller ? controller->InterfaceOrientation() : 0);
}

pal::AffineTransform TransformForOrientation(int32_t orientation)
{
    const double pi = 3.14159265358979323846;
    switch (orientation)
    {
    case 2:
        return pal::AffineTransform::MakeRotation(pi);
    case 3:
        return pal::AffineTransform::MakeRotation(pi / 2.0);
    case 4:
        return pal::AffineTransform::MakeRotation(-pi / 2.0);
    default:
        return pal::AffineTransform::Identity();
    }
}

pal::AffineTransform TransformBetweenOrientations(int32_t from, int32_t to)
{
    return pal::Concat(pal::Invert(TransformForOrientation(from)), TransformForOrientation(to));
}

int32_t OrientationAfterTransform(int32_t orientation, const pal::AffineTransform& transform)
{
    float radians = atan2f(static_cast<float>(transform.b), static_cast<float>(transform.a));
    int rotDeg = static_cast<int>(roundf(static_cast<float>(radians * 57.29577951308232)));
    if (rotDeg == 0)
        return orientation;
    static const int32_t kQuarterTurn[5] = {0, 3, 4, 2, 1};
    static const int32_t kHalfTurn[5] = {0, 2, 1, 4, 3};
    static const int32_t kOtherQuarterTurn[5] = {0, 4, 3, 1, 2};
    const int32_t* table = rotDeg == 90                       ? kQuarterTurn
                           : rotDeg == 180 || rotDeg == -180 ? kHalfTurn
                           : rotDeg == -90                    ? kOtherQuarterTurn
                                                              : nullptr;
    if (!table)
    {
        pal::ReportAssertionFailure("OrientationAfterTransform", "Classes/UI/OrientationSupport", __LINE__, "%s",
                                    "rotDeg == 0 || rotDeg == 90 || rotDeg == -90 || rotDeg == 180 || rotDeg == -180");
        return orientation;
    }
    if (orientation < 1 || orientation > 4)
    {
        ConsolePrintf("rotation unhandled: %d\n", rotDeg);
        return orientation;
    }
    return table[orientation];
}

void OrientView(const pal::ViewController* controller, pal::View* view, int32_t orientation)
{
    if (!view)
        return;
    pal::AffineTransform transform = pal::FeatureVersionAtLeast("8.0")
                                         ? TransformBetweenOrientations(ViewControllerOrientation(controller), orientation)
                                         : TransformForOrientation(orientation);
    pal::Size size = view->Bounds().size;
    pal::AffineTransform relative = pal::Concat(pal::Invert(view->Transform()), transform);
    view->SetTransform(transform);
    view->SetBounds(pal::MakeRect(0.0, 0.0, std::fabs(size.width * relative.a + size.height * relative.c),
                                  std::fabs(size.width * relative.b + size.height * relative.d)));
}

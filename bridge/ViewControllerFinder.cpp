#include "bridge/ViewControllerFinder.h"

#include "platform/pal/FeatureVersion.h"
#include "platform/pal/View.h"
#include "platform/pal/Window.h"

namespace velmoraios
{
pal::ViewController* ViewControllerFinder::findActivityViewController()
{
    pal::Window* window = pal::Window::KeyWindow();
    if (window && window->WindowLevel() != pal::kWindowLevelNormal)
    {
        for (pal::Window* candidate : pal::Window::ApplicationWindows())
        {
            if (candidate->WindowLevel() == pal::kWindowLevelNormal)
            {
                window = candidate;
                break;
            }
        }
    }
    if (!window || window->Subviews().empty())
        return nullptr;
    if (pal::ViewController* next = window->Subviews().front()->OwningViewController())
        return next;
    return window->RootViewController();
}

SafeAreaRect ViewControllerFinder::customComputeSafeArea(const pal::View& view)
{
    SafeAreaRect area{0.0, 0.0, view.Bounds().size.width, view.Bounds().size.height};
    pal::EdgeInsets insets;
    if (pal::FeatureVersionAtLeast("11.0"))
        insets = view.SafeAreaInsets();
    area.x += insets.left;
    area.y += insets.bottom;
    area.width -= insets.left + insets.right;
    area.height -= insets.top + insets.bottom;
    // The scale goes through single precision first, as the platform's layer keeps it.
    double scale = static_cast<double>(static_cast<float>(view.ContentScaleFactor()));
    area.x *= scale;
    area.y *= scale;
    area.width *= scale;
    area.height *= scale;
    return area;
}

void ViewControllerFinder::GetSafeArea(float* x, float* y, float* width, float* height, int* pixelWidth,
                                       int* pixelHeight)
{
    SafeAreaRect area;
    int pixelsWide = 0;
    int pixelsHigh = 0;
    pal::ViewController* controller = findActivityViewController();
    if (pal::View* view = controller ? controller->GetView() : nullptr)
    {
        area = customComputeSafeArea(*view);
        double scale = static_cast<double>(static_cast<float>(view->ContentScaleFactor()));
        // Truncated toward zero; a value an int cannot hold (never a real view) stays 0.
        auto truncate = [](double v) { return v > -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : 0; };
        pixelsWide = truncate(view->Bounds().size.width * scale);
        pixelsHigh = truncate(view->Bounds().size.height * scale);
    }
    if (x)
        *x = static_cast<float>(area.x);
    if (y)
        *y = static_cast<float>(area.y);
    if (width)
        *width = static_cast<float>(area.width);
    if (height)
        *height = static_cast<float>(area.height);
    if (pixelWidth)
        *pixelWidth = pixelsWide;
    if (pixelHeight)
        *pixelHeight = pixelsHigh;
}
} // namespace velmoraios

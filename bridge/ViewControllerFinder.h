#pragma once
// The view controller on top of the game's window, and the safe area of its view in pixels
// (origin at the view's bottom-left: x is the left inset, y the bottom inset). Main thread.
namespace pal
{
class View;
class ViewController;
} // namespace pal

namespace velmoraios
{
struct SafeAreaRect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

class ViewControllerFinder
{
public:
    // Null when there is no window with content.
    static pal::ViewController* findActivityViewController();
    static SafeAreaRect customComputeSafeArea(const pal::View& view);
    // Fills all six; zeros without a top view controller (or one without a view).
    static void GetSafeArea(float* x, float* y, float* width, float* height, int* pixelWidth, int* pixelHeight);
};
} // namespace velmoraios

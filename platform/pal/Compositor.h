#pragma once
// The GL side of a window's present: composes a GLES layer's picture and the window's overlay
// views (image views, activity indicators, snapshots) into the window's picture, a
// renderbuffer of the window's pixel size, and shows it on an EGL window surface when the
// window has a native X11 window. Works in the presenting context and leaves that context's
// bindings as it found them.
//
// The present runs on the render thread while the main thread changes the views, so it draws a
// scene copied from the views under the views' drawn-state lock (CaptureScene) and reads no
// view while it does GL work.
#include "platform/pal/Geometry.h"
#include "platform/pal/View.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pal
{
class GLContext;
class GLESLayer;
class Image;
class Window;

// Where a view sits in its window: each view from it up to (not including) the window, and the
// window's bounds origin, which shifts its content.
struct ViewPlacement
{
    struct Link
    {
        Rect bounds;
        Point center;
        AffineTransform transform;
        // A point of these bounds in the superview's bounds: to the centred space, through the
        // transform, then to the centre.
        Point ToSuperview(const Point& inBounds) const;
    };
    std::vector<Link> links;
    Point windowOrigin;
    bool inWindow = false;

    static ViewPlacement Of(const View& view);
    // False when the view was in no window.
    bool ToWindow(const Point& inBounds, Point* out) const;
};

// An overlay view as a present draws it.
struct OverlayScene
{
    ViewKind kind = ViewKind::kImage;
    Rect bounds;
    ViewPlacement placement;
    std::shared_ptr<Image> image; // image views and snapshots
    int style = 1;                // indicators
    bool animating = false;
    bool hidesWhenStopped = true;
};

// What one present draws, copied from the views.
struct ComposeScene
{
    int width = 0, height = 0; // the window's pixels
    Rect windowBounds;
    bool hasOwner = false; // the layer's view: where its picture goes
    Rect ownerBounds;
    ViewPlacement owner;
    std::vector<OverlayScene> overlays; // in view order, hidden ones left out
};

class Compositor
{
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // Copies what a present of the layer in the window draws; the caller holds the views'
    // drawn-state lock. Leaves the scene's pixel size alone.
    static void CaptureScene(const Window& window, const GLESLayer& layer, ComposeScene* scene);
    // context must be current. The scene's pixel size is above 0 both ways.
    bool Compose(const ComposeScene& scene, GLESLayer& layer, GLContext& context, unsigned long x11Window);
    bool HasPicture() const;
    // In the current context (which must share with the composing one).
    bool ReadPicture(std::vector<uint8_t>* rgba, int* width, int* height);

private:
    struct State;
    std::unique_ptr<State> m_State;
};
} // namespace pal

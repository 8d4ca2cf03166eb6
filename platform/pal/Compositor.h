#pragma once
// The GL side of a window's present: composes a GLES layer's picture and the window's overlay
// views (image views, activity indicators, snapshots) into the window's picture, a
// renderbuffer of the window's pixel size, and shows it on an EGL window surface when the
// window has a native X11 window. Works in the presenting context and leaves that context's
// bindings as it found them.
#include <cstdint>
#include <memory>
#include <vector>

namespace pal
{
class GLContext;
class GLESLayer;
class Window;

class Compositor
{
public:
    Compositor();
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // context must be current. width and height are the window's pixels (both above 0).
    bool Compose(Window& window, GLESLayer& layer, GLContext& context, int width, int height, unsigned long x11Window);
    bool HasPicture() const;
    // In the current context (which must share with the composing one).
    bool ReadPicture(std::vector<uint8_t>* rgba, int* width, int* height);

private:
    struct State;
    std::unique_ptr<State> m_State;
};
} // namespace pal

#pragma once
// Windows above the game that show one picture each (the launch splash): the real backend
// gives each a borderless, always-on-top SDL window with the picture stretched over it; the
// test backend records what each shows. Keyed by the model window they stand for. Main
// thread only.
#include "platform/pal/Geometry.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace pal
{
class Image;
class Window;

class PictureWindows
{
public:
    virtual ~PictureWindows() = default;
    // Shows the picture over frame (points of the main screen), or replaces the one shown.
    virtual void Show(const Window& owner, std::shared_ptr<Image> image, const Rect& frame) = 0;
    // Removes the owner's picture window; nothing when it has none.
    virtual void Hide(const Window& owner) = 0;
};

class SdlPictureWindows : public PictureWindows
{
public:
    SdlPictureWindows();
    ~SdlPictureWindows() override;
    void Show(const Window& owner, std::shared_ptr<Image> image, const Rect& frame) override;
    void Hide(const Window& owner) override;
    bool IsShowing(const Window& owner) const;
    // What the owner's window shows now, RGBA top row first (tests); false when none.
    bool ReadPixels(const Window& owner, std::vector<uint8_t>* rgba, int* width, int* height);

private:
    struct Shown;
    std::map<const Window*, std::unique_ptr<Shown>> m_Shown;
    bool m_StartedVideo = false;
};

PictureWindows& GetPictureWindows();
// Null restores the SDL backend. The caller keeps ownership.
void SetPictureWindows(PictureWindows* backend);
} // namespace pal

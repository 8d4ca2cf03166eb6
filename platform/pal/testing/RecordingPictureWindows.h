#pragma once
// A picture-window backend that records what each window shows.
#include "platform/pal/PictureWindow.h"

#include <map>
#include <memory>

namespace pal
{
class RecordingPictureWindows : public PictureWindows
{
public:
    RecordingPictureWindows() { SetPictureWindows(this); }
    ~RecordingPictureWindows() override { SetPictureWindows(nullptr); }

    void Show(const Window& owner, std::shared_ptr<Image> image, const Rect& frame) override
    {
        m_Shown[&owner] = Entry{std::move(image), frame};
        ++m_ShowCount;
    }
    void Hide(const Window& owner) override { m_Shown.erase(&owner); }

    // The picture the owner's window shows; null when it shows none.
    const Image* Showing(const Window& owner) const
    {
        auto it = m_Shown.find(&owner);
        return it == m_Shown.end() ? nullptr : it->second.image.get();
    }
    Rect FrameOf(const Window& owner) const
    {
        auto it = m_Shown.find(&owner);
        return it == m_Shown.end() ? Rect() : it->second.frame;
    }
    int ShowCount() const { return m_ShowCount; }

private:
    struct Entry
    {
        std::shared_ptr<Image> image;
        Rect frame;
    };
    std::map<const Window*, Entry> m_Shown;
    int m_ShowCount = 0;
};
} // namespace pal

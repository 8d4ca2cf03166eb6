#pragma once
// The test backend of the player view controller class: its view is a player layer view (owned
// by the controller) that shows the controller's player.
#include <memory>

#include "platform/pal/MediaPresentation.h"
#include "platform/pal/PlayerViewController.h"

namespace pal
{
class TestPlayerViewController : public AVPlayerViewController
{
public:
    TestPlayerViewController() : m_PlayerView(new PlayerLayerView()) { SetView(m_PlayerView.get()); }
    ~TestPlayerViewController() override { SetView(nullptr); }
    void setPlayer(std::shared_ptr<AVPlayer> player) override
    {
        m_PlayerView->setPlayer(player);
        AVPlayerViewController::setPlayer(std::move(player));
    }
    void setVideoGravity(const std::string& gravity) override
    {
        m_PlayerView->setVideoGravity(gravity);
        AVPlayerViewController::setVideoGravity(gravity);
    }
    bool RespondsToAllowsPictureInPicturePlayback() const override { return true; }
    void setAllowsPictureInPicturePlayback(bool allows) override { m_PictureInPicture = allows; }
    bool AllowsPictureInPicture() const { return m_PictureInPicture; }
    PlayerLayerView* PlayerView() const { return m_PlayerView.get(); }

    // Provides the class while it lives.
    struct Provided
    {
        Provided()
        {
            SetPlayerViewControllerClassForTesting(
                [] { return std::unique_ptr<AVPlayerViewController>(new TestPlayerViewController()); });
        }
        ~Provided() { SetPlayerViewControllerClassForTesting(nullptr); }
    };

private:
    std::unique_ptr<PlayerLayerView> m_PlayerView;
    bool m_PictureInPicture = true;
};
} // namespace pal

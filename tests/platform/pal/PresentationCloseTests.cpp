// A presented view the player can close from the window: the Escape key runs its close handler
// instead of ending the application, only for the topmost presented view, and only while it is
// presented.
#include "platform/pal/Application.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/View.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace presentationclose_tests
{
struct QuietDelegate : pal::ApplicationDelegate
{
    bool WillFinishLaunching() override { return true; }
    bool DidFinishLaunching() override { return true; }
};
} // namespace presentationclose_tests

TEST(PresentationClose, EscapeClosesTheTopmostClosableViewBeforeItEndsTheApplication)
{
    pal::TestApplication app;
    presentationclose_tests::QuietDelegate delegate;
    app.Launch(&delegate);
    app.Feed(pal::WindowEvent::kShown);
    pal::ViewController root;
    auto view = std::make_shared<pal::ViewController>();
    int closes = 0;

    // Not presented: the handler is not kept.
    pal::SetPresentedCloseHandler(*view, [&closes] { ++closes; });
    EXPECT_FALSE(pal::ClosePresentedFromWindow());

    ASSERT_TRUE(pal::PresentModally(root, view, false));
    EXPECT_FALSE(pal::ClosePresentedFromWindow()); // presented, but without a handler
    pal::SetPresentedCloseHandler(*view, [&closes, &root] {
        ++closes;
        pal::DismissModally(root, false);
    });
    app.Feed(pal::WindowEvent::kEscapePressed);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(root.PresentedViewController(), nullptr);
    EXPECT_EQ(app.State(), pal::ApplicationState::kActive);

    // Presented again: its old handler went with the dismissal.
    ASSERT_TRUE(pal::PresentModally(root, view, false));
    EXPECT_FALSE(pal::ClosePresentedFromWindow());
    pal::DismissModally(root, false);

    // A view without a handler on top of a closable one: the key keeps its usual meaning.
    auto closable = std::make_shared<pal::ViewController>();
    auto alert = std::make_shared<pal::ViewController>();
    ASSERT_TRUE(pal::PresentModally(root, closable, false));
    pal::SetPresentedCloseHandler(*closable, [&closes] { ++closes; });
    ASSERT_TRUE(pal::PresentModally(*closable, alert, false));
    app.Feed(pal::WindowEvent::kEscapePressed);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(app.State(), pal::ApplicationState::kTerminated);
    pal::DismissModally(*closable, false);
    pal::DismissModally(root, false);
    EXPECT_EQ(pal::ModallyPresentedCount(), 0u);
}

TEST(PresentationClose, TheEndDismissesEveryKeptControllerTopmostFirst)
{
    pal::ViewController root;
    std::vector<std::string> order;
    struct Heard : pal::ViewController
    {
        std::vector<std::string>* order;
        std::string name;
        void ViewWillDisappear(bool) override { order->push_back(name); }
    };
    auto first = std::make_shared<Heard>();
    first->order = &order;
    first->name = "first";
    auto second = std::make_shared<Heard>();
    second->order = &order;
    second->name = "second";
    std::weak_ptr<pal::ViewController> firstGone = first, secondGone = second;
    ASSERT_TRUE(pal::PresentModally(root, first, false));
    ASSERT_TRUE(pal::PresentModally(*first, second, false));
    first.reset();
    second.reset();
    pal::DismissAllModally();
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(pal::ModallyPresentedCount(), 0u);
    EXPECT_TRUE(firstGone.expired());
    EXPECT_TRUE(secondGone.expired());
    EXPECT_EQ(root.PresentedViewController(), nullptr);
}

// The dialogs as the client's scripts reach them: through the script binding, which passes the
// same two C callbacks for every dialog and keeps only the actions of the latest one asked for
// (each ask replaces them; a message clears the cancel action). A dialog asked for while another
// is up must not turn into a second answer of those actions: the tap of the dialog that is up
// already runs the latest ask's action once.
#include "bridge/DialogManager.h"
#include "bridge/VelmoraIOS.h"
#include "platform/pal/AlertController.h"
#include "platform/pal/Presentation.h"
#include "platform/pal/Window.h"
#include "platform/pal/testing/RecordingAlertPresenter.h"
#include "platform/pal/testing/RecordingLog.h"
#include "platform/pal/testing/TestApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace dialogbindingtests
{
// The binding's state: its current actions, and what they ran.
std::function<void()> g_ConfirmAction;
std::function<void()> g_CancelAction;
std::vector<std::string> g_Ran;
void ConfirmCallback()
{
    if (g_ConfirmAction)
        g_ConfirmAction();
}
void CancelCallback()
{
    if (g_CancelAction)
        g_CancelAction();
}

struct Ask
{
    bool confirm; // a two-button confirm, else a one-button message
    std::string name;
};

void ScriptAsks(const Ask& ask)
{
    const std::string name = ask.name;
    if (!ask.confirm)
    {
        g_ConfirmAction = [name] { g_Ran.push_back(name); };
        g_CancelAction = nullptr;
        VelmoraIOS_DialogManager_ShowMessage(name.c_str(), "", "OK", &ConfirmCallback);
        return;
    }
    g_ConfirmAction = [name] { g_Ran.push_back(name + " yes"); };
    g_CancelAction = [name] { g_Ran.push_back(name + " no"); };
    VelmoraIOS_DialogManager_ShowConfirm(name.c_str(), "", "Yes", &ConfirmCallback, "No", &CancelCallback);
}

struct BindingRow
{
    const char* name;
    std::vector<Ask> asks; // in one frame, the first with nothing up
    bool lastButton;       // the user answers each alert that comes with its last button, else its first
};

void PrintTo(const BindingRow& row, std::ostream* out)
{
    *out << row.name;
}

class DialogsThroughTheBinding : public ::testing::TestWithParam<BindingRow>
{
protected:
    DialogsThroughTheBinding() : window(pal::MakeRect(0, 0, 667, 375)), view(pal::MakeRect(0, 0, 667, 375))
    {
        root.SetView(&view);
        window.SetRootViewController(&root);
        window.MakeKeyAndVisible();
    }
    void SetUp() override
    {
        g_Ran.clear();
        velmoraios::DialogManager::ResetForTesting();
    }
    void TearDown() override
    {
        velmoraios::DialogManager::ResetForTesting();
        g_ConfirmAction = nullptr;
        g_CancelAction = nullptr;
    }

    pal::TestApplication app;
    pal::RecordingAlertPresenter presenter;
    pal::RecordingLog log;
    pal::Window window;
    pal::ViewController root;
    pal::View view;
};

TEST_P(DialogsThroughTheBinding, NoAskIsAnsweredTwice)
{
    const BindingRow& row = GetParam();
    for (const Ask& ask : row.asks)
        ScriptAsks(ask);
    size_t answered = 0;
    for (int guard = 0; guard < 100; ++guard)
    {
        auto* top = dynamic_cast<pal::AlertController*>(root.PresentedViewController());
        if (!top)
            break;
        ASSERT_TRUE(top->Tap(row.lastButton ? top->Actions().size() - 1 : 0));
        ++answered;
    }
    // Each ask's actions ran once at most, and never both buttons of one confirm.
    std::map<std::string, int> perAsk;
    for (const std::string& ran : g_Ran)
        ++perAsk[ran.substr(0, ran.find(' '))];
    for (const auto& [ask, runs] : perAsk)
    {
        EXPECT_EQ(1, runs) << row.name << ": the actions of " << ask << " ran " << runs << " times";
    }
    // The first dialog was up and answered; it ran the latest ask's action (the binding's rule).
    EXPECT_EQ(1u, answered) << row.name;
    EXPECT_EQ(nullptr, root.PresentedViewController()) << row.name;
    EXPECT_EQ(0u, pal::ModallyPresentedCount()) << row.name;
}

std::vector<Ask> Messages(size_t n)
{
    std::vector<Ask> asks;
    for (size_t i = 0; i < n; ++i)
        asks.push_back({false, "M" + std::to_string(i)});
    return asks;
}

INSTANTIATE_TEST_SUITE_P(
    Binding, DialogsThroughTheBinding,
    ::testing::Values(
        BindingRow{"a confirm asked while a message is up, No to what comes", {{false, "A"}, {true, "B"}}, false},
        BindingRow{"a confirm asked while a message is up, Yes to what comes", {{false, "A"}, {true, "B"}}, true},
        BindingRow{"a message asked while a message is up", {{false, "A"}, {false, "B"}}, false},
        BindingRow{"a message asked while a confirm is up, Yes to what comes", {{true, "A"}, {false, "B"}}, true},
        BindingRow{"three in one frame", {{false, "A"}, {true, "B"}, {false, "C"}}, false},
        BindingRow{"a script asking in a loop (twenty messages)", Messages(20), false}),
    [](const ::testing::TestParamInfo<BindingRow>& info) { return "Row" + std::to_string(info.index); });
} // namespace dialogbindingtests

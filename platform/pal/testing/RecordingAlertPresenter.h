#pragma once
// An alert presenter that records the alerts shown, for tests to read and tap.
#include "platform/pal/AlertController.h"

#include <memory>
#include <vector>

namespace pal
{
class RecordingAlertPresenter : public AlertPresenter
{
public:
    RecordingAlertPresenter() { SetAlertPresenter(this); }
    ~RecordingAlertPresenter() override { SetAlertPresenter(nullptr); }

    void Show(std::shared_ptr<AlertController> alert) override { m_Shown.push_back(std::move(alert)); }
    const std::vector<std::shared_ptr<AlertController>>& Shown() const { return m_Shown; }
    AlertController* Last() const { return m_Shown.empty() ? nullptr : m_Shown.back().get(); }

private:
    std::vector<std::shared_ptr<AlertController>> m_Shown;
};
} // namespace pal

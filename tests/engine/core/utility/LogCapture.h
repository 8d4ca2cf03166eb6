#pragma once
// Captures what the log prints while a test step runs (stdout and stderr).
#include <gtest/gtest.h>
#include <string>

class LogCapture
{
public:
    LogCapture()
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~LogCapture() { Stop(); }

    const std::string& Text()
    {
        Stop();
        return m_Text;
    }
    bool Contains(const std::string& s) { return Text().find(s) != std::string::npos; }

private:
    void Stop()
    {
        if (m_Stopped)
            return;
        m_Stopped = true;
        m_Text = testing::internal::GetCapturedStdout();
        m_Text += testing::internal::GetCapturedStderr();
    }
    std::string m_Text;
    bool m_Stopped = false;
};

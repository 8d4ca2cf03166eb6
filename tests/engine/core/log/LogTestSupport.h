#pragma once
// Captures what the console printer is handed (channel, format and formatted text) and
// restores the process-wide log settings afterwards.
#include "engine/core/log/Log.h"
#include "engine/core/log/LogEntry.h"
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

struct ConsoleLine
{
    int channel;
    std::string format;
    std::string text;
};

class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        s_Active = this;
        SetConsoleHook(&Hook);
    }
    ~ConsoleCapture()
    {
        SetConsoleHook(nullptr);
        s_Active = nullptr;
    }
    std::vector<ConsoleLine> Lines()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Lines;
    }
    std::string Text()
    {
        std::string all;
        for (const ConsoleLine& line : Lines())
            all += line.text;
        return all;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.clear();
    }
    // True lets the text also go to the standard output.
    bool passThrough = false;

private:
    static bool Hook(int channel, const char* format, va_list args)
    {
        char buffer[8192];
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        ConsoleCapture* self = s_Active;
        std::lock_guard<std::mutex> guard(self->m_Lock);
        self->m_Lines.push_back({channel, format, buffer});
        return self->passThrough;
    }
    static inline ConsoleCapture* s_Active = nullptr;
    std::mutex m_Lock;
    std::vector<ConsoleLine> m_Lines;
};

class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (int i = 0; i < LogType_NumLevels; ++i)
            m_Saved[i] = GetStackTraceLogType(LogType(i));
    }
    void TearDown() override
    {
        for (int i = 0; i < LogType_NumLevels; ++i)
            SetStackTraceLogType(LogType(i), m_Saved[i]);
        SetStackTraceProvider(nullptr);
    }
    ConsoleCapture console;

private:
    StackTraceLogType m_Saved[LogType_NumLevels];
};

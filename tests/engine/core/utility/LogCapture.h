#pragma once
// Collects the console text of the log entries written while it lives.
#include <string>
#include "tests/engine/core/log/LogTestSupport.h"

class LogCapture
{
public:
    std::string Text() { return m_Console.Text(); }
    bool Contains(const std::string& s) { return Text().find(s) != std::string::npos; }

private:
    ConsoleCapture m_Console;
};

#pragma once
#include "platform/pal/FileUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

inline void WriteTextFile(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(pal::MakeDirectories(pal::ParentFolder(path)));
    ASSERT_TRUE(pal::WriteFileAtomically(path, text.data(), text.size(), 0644)) << path;
}

inline std::string ReadTextFile(const std::string& path)
{
    std::string text;
    pal::ReadWholeFile(path, &text);
    return text;
}

// Gone: no such process, or one that has ended and waits only to be reaped.
inline bool ProcessGone(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

inline bool ProcessGoneWithin(int pid, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!ProcessGone(pid))
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

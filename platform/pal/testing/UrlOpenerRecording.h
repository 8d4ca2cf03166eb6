#pragma once
// A URL opener that records what it was asked to open instead of starting a program.
#include "platform/pal/UrlOpener.h"

#include <mutex>
#include <string>
#include <vector>

namespace pal
{
class RecordingUrlOpener : public UrlOpener
{
public:
    bool answer = true;

    bool Open(const std::string& url) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Opened.push_back(url);
        return answer;
    }
    std::vector<std::string> Opened()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Opened;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Opened;
};
} // namespace pal

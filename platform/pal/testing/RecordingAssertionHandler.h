#pragma once
// Installs itself as the assertion handler for its lifetime and records every failure.
#include "platform/pal/Assertion.h"

#include <mutex>
#include <string>
#include <vector>

namespace pal
{
class RecordingAssertionHandler final : public AssertionHandler
{
public:
    struct Failure
    {
        std::string method;
        std::string file;
        int line;
        std::string description;
    };
    RecordingAssertionHandler() { SetAssertionHandler(this); }
    ~RecordingAssertionHandler() override { SetAssertionHandler(nullptr); }
    RecordingAssertionHandler(const RecordingAssertionHandler&) = delete;
    RecordingAssertionHandler& operator=(const RecordingAssertionHandler&) = delete;

    void HandleFailure(const char* method, const char* file, int line, const char* description) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Failures.push_back(Failure{method ? method : "", file ? file : "", line, description ? description : ""});
    }
    std::vector<Failure> Failures() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Failures;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Failure> m_Failures;
};
} // namespace pal

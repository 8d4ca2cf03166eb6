#include "platform/pal/InputScript.h"

#include "platform/pal/FileUtil.h"
#include "platform/pal/HardwareKeys.h"
#include "platform/pal/Motion.h"
#include "platform/pal/OperationQueue.h"
#include "platform/pal/Touches.h"

#include <chrono>
#include <mutex>
#include <sstream>
#include <sys/stat.h>

namespace pal
{
namespace inputscript_detail
{
// A key word as the hardware key queue codes it; 0 when it names no key.
int32_t KeyCode(const std::string& word)
{
    if (word == "up")
        return kKeyUp;
    if (word == "down")
        return kKeyDown;
    if (word == "right")
        return kKeyRight;
    if (word == "left")
        return kKeyLeft;
    // ASCII codes of keys whose character is no word of the script.
    if (word == "return")
        return 13;
    if (word == "space")
        return 32;
    // "f1" to "f15".
    if (word.size() >= 2 && word.size() <= 3 && (word[0] == 'f' || word[0] == 'F') && word[1] >= '1' && word[1] <= '9' &&
        (word.size() == 2 || (word[1] == '1' && word[2] >= '0' && word[2] <= '5')))
    {
        const int32_t n = word.size() == 2 ? word[1] - '0' : 10 + (word[2] - '0');
        return kKeyF1 + n - 1;
    }
    if (word.size() == 1 && static_cast<unsigned char>(word[0]) > ' ' && static_cast<unsigned char>(word[0]) < 127)
    {
        const char c = word[0];
        return int32_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return 0;
}

// The accelerometer the program started through the installed managers: its queue and handler.
struct ScriptedAccelerometer
{
    std::mutex lock;
    OperationQueue* queue = nullptr;
    std::function<void(const AccelerometerData&)> handler;
};
ScriptedAccelerometer& Accelerometer()
{
    static ScriptedAccelerometer accelerometer;
    return accelerometer;
}

class InputScriptMotionManager final : public MotionManager
{
public:
    bool IsAccelerometerAvailable() const override { return true; }
    bool IsGyroAvailable() const override { return false; }
    bool IsDeviceMotionAvailable() const override { return false; }
    void StartAccelerometerUpdates(OperationQueue& queue, double,
                                   std::function<void(const AccelerometerData&)> handler) override
    {
        ScriptedAccelerometer& a = Accelerometer();
        std::lock_guard<std::mutex> guard(a.lock);
        a.queue = &queue;
        a.handler = std::move(handler);
    }
    void StopAccelerometerUpdates() override
    {
        ScriptedAccelerometer& a = Accelerometer();
        std::lock_guard<std::mutex> guard(a.lock);
        a.queue = nullptr;
        a.handler = nullptr;
    }
    ~InputScriptMotionManager() override { StopAccelerometerUpdates(); }
    void StartGyroUpdates(double) override {}
    void StopGyroUpdates() override {}
    void StartDeviceMotionUpdates(double) override {}
    void StopDeviceMotionUpdates() override {}
    bool LatestRotationRate(MotionVector*) const override { return false; }
    bool LatestDeviceMotion(DeviceMotion*) const override { return false; }
};

void Accelerate(const MotionVector& acceleration)
{
    ScriptedAccelerometer& a = Accelerometer();
    std::lock_guard<std::mutex> guard(a.lock);
    if (a.queue == nullptr || !a.handler)
        return;
    AccelerometerData data;
    data.acceleration = acceleration;
    data.timestamp = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::function<void(const AccelerometerData&)> handler = a.handler;
    a.queue->AddOperation([handler, data] { handler(data); });
}

bool ParseAcceleration(const std::string& line, MotionVector* out)
{
    std::istringstream in(line);
    std::string verb, rest;
    MotionVector v;
    if (!(in >> verb >> v.x >> v.y >> v.z) || (in >> rest))
        return false;
    if (out != nullptr)
        *out = v;
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
} // namespace inputscript_detail

bool InputScriptPlayer::Load(const std::string& path, std::string* error)
{
    std::string text;
    if (!ReadWholeFile(path, &text))
    {
        if (error != nullptr)
            *error = "cannot read " + path;
        return false;
    }
    return LoadText(text, error);
}

bool InputScriptPlayer::LoadText(const std::string& text, std::string* error)
{
    namespace d = inputscript_detail;
    m_Lines.clear();
    m_Next = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream in(line);
        std::string first, value, rest;
        if (!(in >> first) || first[0] == '#')
            continue;
        const bool key = first == "key-down" || first == "key-up";
        if (((key || first == "wait-file") && (!(in >> value) || (in >> rest) || (key && d::KeyCode(value) == 0))) ||
            (first == "accelerate" && !d::ParseAcceleration(line, nullptr)))
        {
            if (error != nullptr)
                *error = line;
            m_Lines.clear();
            return false;
        }
        m_Lines.push_back(line);
    }
    return true;
}

bool InputScriptPlayer::Step(Window& window, std::string* error)
{
    namespace d = inputscript_detail;
    std::string touches;
    bool ok = true;
    while (ok && m_Next < m_Lines.size())
    {
        std::istringstream in(m_Lines[m_Next]);
        std::string first, value;
        in >> first >> value;
        if (first == "wait-file" && !d::FileExists(value))
            break;
        // Touches before a key or the step's end keep their order with it.
        if (first == "frame" || first == "key-down" || first == "key-up" || first == "accelerate")
        {
            ok = touches.empty() || ReplayTouchScript(touches, window, nullptr, error);
            touches.clear();
        }
        ++m_Next;
        if (first == "frame")
            break;
        MotionVector acceleration;
        if (first == "key-down" || first == "key-up")
            PushHardwareKey(d::KeyCode(value), first == "key-down");
        else if (first == "accelerate" && d::ParseAcceleration(m_Lines[m_Next - 1], &acceleration))
            d::Accelerate(acceleration);
        else if (first != "wait-file")
            touches += m_Lines[m_Next - 1] + "\n";
    }
    if (ok && !touches.empty())
        ok = ReplayTouchScript(touches, window, nullptr, error);
    if (!ok)
        m_Next = m_Lines.size();
    return ok;
}
bool InputScriptPlayer::Accelerates() const
{
    for (const std::string& line : m_Lines)
    {
        std::istringstream in(line);
        std::string first;
        if (in >> first && first == "accelerate")
            return true;
    }
    return false;
}

void InstallInputScriptMotion()
{
    SetMotionManagerFactory(
        [] { return std::unique_ptr<MotionManager>(new inputscript_detail::InputScriptMotionManager()); });
}
} // namespace pal

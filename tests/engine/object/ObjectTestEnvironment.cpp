#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include "engine/core/log/Log.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TypeRegistry.h"
#include "tests/engine/object/ObjectTestSupport.h"
#include "tests/engine/object/TestClassImplementation.h"

int TestTransform::cleanupCount = 0;

namespace
{
// The engine's start-up share of the object model, once per test program.
class ObjectModelEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetTestImplementation<TestGameObject>(TypeStorage::GameObject);
        SetTestImplementation<TestTransform>(TypeStorage::Transform);
        SetTestImplementation<TestRectTransform>(TypeStorage::RectTransform);
        SetTestImplementation<TestCamera>(TypeStorage::Camera);
        RegisterAndNumberNativeClasses();
    }
    void TearDown() override { CleanupObjectModelRuntime(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ObjectModelEnvironment);
} // namespace

namespace
{
std::string* gCaptured = nullptr;
bool CaptureConsole(int, const char* format, va_list args)
{
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    gCaptured->append(buffer);
    return false; // consumed
}
} // namespace

std::string CaptureLog(void (*body)(void*), void* context)
{
    std::string captured;
    gCaptured = &captured;
    SetConsoleHook(CaptureConsole);
    body(context);
    SetConsoleHook(nullptr);
    gCaptured = nullptr;
    return captured;
}

#include <gtest/gtest.h>
#include "engine/object/ObjectModel.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/object/serialize/SerializeTestSupport.h"
#include "tests/engine/object/TestClassImplementation.h"

namespace
{
// The object model and the basic conversions, once per test program.
class SerializeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
        SetTestImplementation<RefHolder>(TypeStorage::GameObject);
        SetTestImplementation<OtherHolder>(TypeStorage::Transform);
        SetTestImplementation<StreamHolder>(TypeStorage::Texture2D);
        SetTestImplementation<ScriptBehaviourHolder>(TypeStorage::ManagedBehaviour);
        SetTestImplementation<ScriptHolder>(TypeStorage::ManagedScript);
        RegisterAndNumberNativeClasses();
        RegisterBasicTypeConversions();
    }
    void TearDown() override { CleanupObjectModelRuntime(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new SerializeEnvironment);
} // namespace

std::string CaptureLogOutput(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}

int CountOccurrences(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

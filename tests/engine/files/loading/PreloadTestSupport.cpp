#include "tests/engine/files/loading/PreloadTestSupport.h"
#include <gtest/gtest.h>
#include "engine/core/threads/Thread.h"
#include "engine/files/AsyncReadManager.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/TextAsset.h"
#include "tests/engine/object/TestClassImplementation.h"

namespace preloadtest
{
void EnsureStarted()
{
    static bool started = [] {
        Thread::mainThreadId = Thread::GetCurrentThreadID();
        InitializeObjectModelRuntime();
        SetTestImplementation<PreloadTestMesh>(TypeStorage::Mesh);
        SetTestImplementation<PreloadTestTexture>(TypeStorage::Texture2D);
        RegisterScriptingNativeClasses();
        RegisterAndNumberNativeClasses();
        RegisterBasicTypeConversions();
        InstallObjectModelTransfers();
        CreateFileSystem();
        CreateAsyncReadManager();
        CreatePersistentManager();
        return true;
    }();
    (void)started;
}

std::string CaptureLog(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}
} // namespace preloadtest

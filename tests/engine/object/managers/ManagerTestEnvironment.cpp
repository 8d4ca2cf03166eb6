#include <gtest/gtest.h>
#include "engine/core/memory/MemoryMacros.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/TagManager.h"
#include "engine/object/serialize/ManagerLoading.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/TypeTree.h"
#include "tests/engine/object/managers/ManagerTestSupport.h"
#include "tests/engine/object/TestClassImplementation.h"

namespace
{
void CopyPreloadAssets(Object& preload, dynamic_array<int32_t>& out)
{
    for (const PPtr<Object>& p : static_cast<TestPreloadData&>(preload).m_Assets)
        out.push_back(p.GetInstanceID());
}

class ManagerEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        InitializeObjectModelRuntime();
#define QUARN_TEST_MANAGER(name) SetTestImplementation<TestManager<&TypeStorage::name>>(TypeStorage::name)
        QUARN_TEST_MANAGER(PlayerSettings);
        QUARN_TEST_MANAGER(InputManager);
        QUARN_TEST_MANAGER(BuildSettings);
        QUARN_TEST_MANAGER(GraphicsSettings);
        QUARN_TEST_MANAGER(QualitySettings);
        QUARN_TEST_MANAGER(RuntimeInitializeOnLoadManager);
        QUARN_TEST_MANAGER(TimeManager);
        QUARN_TEST_MANAGER(AudioManager);
#undef QUARN_TEST_MANAGER
        TagManager::RegisterClassImplementation();
        InstallObjectModelTransfers();
        SetTestImplementation<TestPreloadData>(TypeStorage::PreloadData);
        SetTestImplementation<TestTextAsset>(TypeStorage::TextAsset);
        RegisterAndNumberNativeClasses();
        RegisterBasicTypeConversions();
        SetPreloadDataAssetsFunction(CopyPreloadAssets);
    }
    void TearDown() override { CleanupObjectModelRuntime(); }
};

::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new ManagerEnvironment);
} // namespace

std::string CaptureConsole(void (*body)(void*), void* context)
{
    ::testing::internal::CaptureStdout();
    body(context);
    return ::testing::internal::GetCapturedStdout();
}

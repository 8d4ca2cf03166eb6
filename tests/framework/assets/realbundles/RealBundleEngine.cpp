// The text-bundle programs' engine start (apart from RealBundleSupport.cpp: it needs the web
// scripting test support, which the pools' program does not compile).
#include <gtest/gtest.h>
#include <cstdio>
#include "engine/object/ClassTypes.h"
#include "engine/object/ObjectModel.h"
#include "engine/object/serialize/NamedObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/TypeTree.h"
#include "engine/scripting/ScriptingClassCache.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/TextAsset.h"
#include "engine/scripting/api/ApiRegistration.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/TextAsset.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "tests/engine/web/scripting/WebScriptingTestSupport.h"
#include "tests/framework/assets/realbundles/RealBundleSupport.h"

namespace realbundlesupport
{
void StartTextBundleEngine()
{
    // Once per process: a program's test files may each start it.
    static bool started = false;
    if (started)
        return;
    started = true;
    webscriptingtest::EnsureStarted(); // the managed runtime, the log calls
    InitializeObjectModelRuntime();
    RegisterScriptingNativeClasses();
    RegisterAssetBundleClasses();
    RegisterAndNumberNativeClasses();
    RegisterBasicTypeConversions();
    InstallObjectModelTransfers();
    SetScriptingClassForRuntimeType(TypeStorage::Object.GetRuntimeTypeIndex(), QuarnEngine::RegisterObjectClass());
    SetScriptingClassForRuntimeType(TypeStorage::TextAsset.GetRuntimeTypeIndex(), QuarnEngine::RegisterTextAssetClass());
    StartBundleManagers();
    ::testing::internal::CaptureStdout(); // optional core classes this program lacks log
    GetCoreScriptingClasses();
    RebuildScriptingClassCaches();
    fflush(stdout);
    ::testing::internal::GetCapturedStdout();
}
} // namespace realbundlesupport

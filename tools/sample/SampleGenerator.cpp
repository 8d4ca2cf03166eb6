#include "tools/sample/SampleGenerator.h"

#include <filesystem>
#include "engine/object/ClassTypes.h"
#include "engine/object/MessageHandler.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/clone/GameObjectTransfer.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/startup/PlayerStartup.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleStreaming.h"

namespace samplecontent
{
void PrepareEngineStartup()
{
    if (TypeStorage::Transform.factory == nullptr)
        SetTransformClassImplementations();
}

void CompleteEngineStartup()
{
    InstallGameObjectTransfers();
    // The classes' initialisation registers the script behaviours' message handler: its
    // absence tells that the initialisation has not run.
    const ClassMessageCallbacks* behaviour =
        GetMessageHandler().GetClassCallbacks(TypeStorage::ManagedBehaviour.GetRuntimeTypeIndex());
    if (behaviour == nullptr || behaviour->genericHandler == nullptr)
        GetTypeRegistry()->InitializeAllClasses();
    GetMessageHandler().ResolveCallbacks();
}

bool StartSampleEngine(const char* dataFolder)
{
    PlayerInitRuntime();
    if (!InitializeScriptingRuntime(dataFolder, dataFolder, 0, nullptr))
        return false;
    PrepareEngineStartup();
    if (!InitializeEngineNoGraphics())
        return false;
    CompleteEngineStartup();
    if (GetPersistentManagerPtr() == nullptr)
        CreatePersistentManager();
    return true;
}

bool GenerateSampleProject(const std::string& root, const ProjectSettings& settings, std::string& error)
{
    namespace fs = std::filesystem;
    const std::string data = root + "/Data";
    const std::string raw = data + "/Raw";
    std::error_code ec;
    // The streaming assets are written whole each time: files of an earlier run (a bundle of an
    // older hash) would otherwise stay and enter the package list.
    fs::remove_all(raw, ec);
    fs::create_directories(raw, ec);
    if (ec)
    {
        error = "cannot create " + raw + ": " + ec.message();
        return false;
    }
    if (!WriteManagersFiles(data, settings))
    {
        error = "writing the managers files failed";
        return false;
    }
    if (!WriteFirstScene(data, settings))
    {
        error = "writing the first scene failed";
        return false;
    }
    if (!WriteBundleFolder(raw, error))
        return false;
    if (!WriteStreamingAssets(raw, error))
        return false;
    if (!WriteBundleProperties(root, settings, error))
        return false;
    return true;
}
} // namespace samplecontent

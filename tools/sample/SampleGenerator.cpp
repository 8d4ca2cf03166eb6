#include "tools/sample/SampleGenerator.h"

#include <filesystem>
#include "engine/object/serialize/PersistentManager.h"
#include "engine/startup/PlayerStartup.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "tools/sample/SampleBundles.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleShaders.h"
#include "tools/sample/SampleStreaming.h"
#include "tools/sample/SampleTextureKinds.h"
#include "tools/sample/SampleTextures.h"

namespace samplecontent
{
bool StartSampleEngine(const char* dataFolder)
{
    PlayerInitRuntime();
    if (!InitializeScriptingRuntime(dataFolder, dataFolder, 0, nullptr))
        return false;
    if (!InitializeEngineNoGraphics())
        return false;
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
    if (!WriteSampleShaders(data))
    {
        error = "writing the sample shaders failed";
        return false;
    }
    if (!WriteSampleTextures(data))
    {
        error = "writing the sample textures failed";
        return false;
    }
    if (!WriteSampleTextureKinds(data))
    {
        error = "writing the sample sky and texture array failed";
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

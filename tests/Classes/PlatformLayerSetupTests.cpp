#include "Classes/PlatformLayerSetup.h"
#include "engine/core/utility/CommandLine.h"
#include "platform/pal/Folders.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/testing/TemporaryFolders.h"

#include <gtest/gtest.h>

TEST(PlatformLayerSetup, CommandLineFoldersReachTheFolderService)
{
    pal::TemporaryFolders temp;
    std::string documents = temp.Root() + "/cmd/Documents";
    std::string caches = temp.Root() + "/cmd/Caches";
    const char* argv[] = {"client", "-documents-path", documents.c_str(), "-caches-path", caches.c_str()};
    SetupCommandLine(5, argv);
    QuarnConfigurePlatformLayer();
    EXPECT_EQ(documents, pal::GetFolders().Path(pal::Folder::kDocuments));
    EXPECT_EQ(caches, pal::GetFolders().Path(pal::Folder::kCaches));

    const char* none[] = {"client"};
    SetupCommandLine(1, none);
    pal::ConfigureFolders(pal::FolderOptions());
    pal::SetLogSink(nullptr);
}

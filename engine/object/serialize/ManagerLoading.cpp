#include "engine/object/serialize/ManagerLoading.h"

#include "engine/core/log/Log.h"
#include "engine/core/utility/PathUtils.h"
#include "engine/core/utility/StringUtils.h"
#include "engine/files/FileSystem.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameManager.h"
#include "engine/object/serialize/PersistentManager.h"
#include "engine/object/serialize/NamedObjectTransfer.h"

namespace
{
const char kManagersFileName[] = "globalgamemanagers";
const char kManagersAssetsFileName[] = "globalgamemanagers.assets";

PreloadDataAssetsFunction gPreloadDataAssets = nullptr;

Object* LoadManagerObject(const char* managersPath, int slot)
{
    int32_t id = GetPersistentManager().GetInstanceIDFromPathAndLocalID(managersPath, slot + 1);
    return PPtrDereference(id);
}

// Stores a loaded manager only when it is of the slot's class: anything else in the slot
// would be cast to that class by every caller of the slot.
bool StoreManager(int slot, Object* object)
{
    const Type* expected = GetGameManagerTable().types[slot];
    if (object == nullptr || expected == nullptr || !object->IsDerivedFrom(expected))
    {
        SetManagerPtr(slot, nullptr);
        if (object != nullptr)
        {
            const Type* actual = object->GetType();
            ErrorStringMsg("The global manager in slot %i is a %s, not a %s; it is not used.", slot,
                           actual != nullptr ? actual->GetName() : "", GetManagerSlotClassName(slot));
        }
        return false;
    }
    SetManagerPtr(slot, static_cast<GameManager*>(object));
    return true;
}
} // namespace

core::string LoadGlobalManagersWithoutGraphics(const char* managersPath)
{
    InstallObjectModelTransfers();
    static const int kEssentialSlots[] = {kPlayerSettingsSlot,   kInputManagerSlot,      kBuildSettingsSlot,
                                          kGraphicsSettingsSlot, kQualitySettingsSlot,   kRuntimeInitializeOnLoadManagerSlot};
    for (int slot : kEssentialSlots)
    {
        Object* object = LoadManagerObject(managersPath, slot);
        if (!StoreManager(slot, object))
            return Format("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with "
                          "mismatching\r\neditor and platform support versions.",
                          GetManagerSlotClassName(slot), slot);
    }
    return core::string();
}

core::string LoadGlobalManagersWithGraphics(const char* managersPath, const char* assetsPath, uint32_t slotMask)
{
    InstallObjectModelTransfers();
    const ManagerTable& table = GetGameManagerTable();
    for (int slot = 0; slot < kGlobalManagerCount; ++slot)
    {
        if ((slotMask & (1u << slot)) == 0 || table.types[slot] == nullptr)
            continue;
        StoreManager(slot, LoadManagerObject(managersPath, slot));
    }

    PersistentManager& persistent = GetPersistentManager();
    Object* preload = PPtrDereference(persistent.GetInstanceIDFromPathAndLocalID(assetsPath, 1));
    if (preload == nullptr || !preload->IsDerivedFrom(&TypeStorage::PreloadData))
        return core::string("PreloadData is missing. It should always be there.");

    dynamic_array<int32_t> ids(kMemTempJobAlloc);
    if (gPreloadDataAssets != nullptr)
        gPreloadDataAssets(*preload, ids);
    if (!ids.empty())
        persistent.LoadObjects(ids.data(), int(ids.size()), false);

    if (persistent.LoadFileAndIntegrate(assetsPath) != 0)
        return core::string("PlayerInitEngineGraphics: Loading game manager assets failed");
    return core::string();
}

bool PlayerLoadGlobalManagersWithoutGraphics(const char* dataFolder)
{
    if (!FileExists(AppendPathName(dataFolder, kManagersFileName)))
    {
        ConsolePrintf("No GlobalGameManagers file was found at %s, quitting player!\n", dataFolder);
        return false;
    }
    core::string error = LoadGlobalManagersWithoutGraphics(kManagersFileName);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool PlayerLoadGlobalManagersWithGraphics()
{
    core::string error = LoadGlobalManagersWithGraphics(kManagersFileName, kManagersAssetsFileName, 0xFFFFFFFFu);
    if (!error.empty())
    {
        ConsolePrintf("PlayerInitEngineGraphics: %s\n", error.c_str());
        return false;
    }
    return true;
}

void SetPreloadDataAssetsFunction(PreloadDataAssetsFunction function)
{
    gPreloadDataAssets = function;
}

#include "engine/graphics/settings/ProjectGraphicsManagers.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/bindings/GraphicsBindings.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/object/ClassTypes.h"

namespace projectgraphicsmanagers_detail
{
Object* ProduceGraphicsSettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) GraphicsSettings(label);
}

Object* ProduceQualitySettings(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) QualitySettings(label);
}

void InitializeGraphicsSettingsClass()
{
    CameraManager::Create();
}

void CleanupGraphicsSettingsClass()
{
    CameraManager::Destroy();
}

// Start-up requires both managers, so this file is always linked: the camera class and the
// script calls of cameras and settings come with it.
void RegisterAtStartUp(void*)
{
    RegisterProjectGraphicsManagerClasses();
    RegisterCameraClass();
    RegisterGraphicsScriptingCalls();
}
RegisterRuntimeInitializeAndCleanup gRegistration(RegisterAtStartUp, nullptr);

// The limit reaches the textures already on the device too: they are uploaded again.
void SetTextureLimitFromQuality(int32_t limit)
{
    Texture::SetMasterTextureLimit(limit, true);
}

void SetAnisotropicModeFromQuality(int32_t mode)
{
    Texture::SetAnisotropicFilteringMode(mode);
}
} // namespace projectgraphicsmanagers_detail

void RegisterProjectGraphicsManagerClasses()
{
    namespace d = projectgraphicsmanagers_detail;
    ClassImplementation graphics;
    graphics.factory = d::ProduceGraphicsSettings;
    graphics.size = int32_t(sizeof(GraphicsSettings));
    graphics.initializeClass = d::InitializeGraphicsSettingsClass;
    graphics.cleanupClass = d::CleanupGraphicsSettingsClass;
    SetClassImplementation(TypeStorage::GraphicsSettings, graphics);
    ClassImplementation quality;
    quality.factory = d::ProduceQualitySettings;
    quality.size = int32_t(sizeof(QualitySettings));
    SetClassImplementation(TypeStorage::QualitySettings, quality);
}

void InstallQualitySettingsTextureHooks()
{
    namespace d = projectgraphicsmanagers_detail;
    QualitySettingsHooks& hooks = GetQualitySettingsHooks();
    if (hooks.setMasterTextureLimit == nullptr)
        hooks.setMasterTextureLimit = &d::SetTextureLimitFromQuality;
    if (hooks.setAnisotropicFiltering == nullptr)
        hooks.setAnisotropicFiltering = &d::SetAnisotropicModeFromQuality;
}

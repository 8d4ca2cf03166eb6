#include "engine/graphics/settings/ProjectGraphicsManagers.h"

#include "engine/core/utility/RuntimeInitialize.h"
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

void RegisterAtStartUp(void*)
{
    RegisterProjectGraphicsManagerClasses();
}
RegisterRuntimeInitializeAndCleanup gRegistration(RegisterAtStartUp, nullptr);
} // namespace projectgraphicsmanagers_detail

GraphicsSettings::GraphicsSettings(MemLabelId label) : GlobalGameManager(label) {}

const Type* GraphicsSettings::GetTypeRecord() const
{
    return &TypeStorage::GraphicsSettings;
}

const Type* GraphicsSettings::GetTypeStatic()
{
    return &TypeStorage::GraphicsSettings;
}

QualitySettings::QualitySettings(MemLabelId label) : GlobalGameManager(label) {}

const Type* QualitySettings::GetTypeRecord() const
{
    return &TypeStorage::QualitySettings;
}

const Type* QualitySettings::GetTypeStatic()
{
    return &TypeStorage::QualitySettings;
}

void RegisterProjectGraphicsManagerClasses()
{
    ClassImplementation graphics;
    graphics.factory = projectgraphicsmanagers_detail::ProduceGraphicsSettings;
    graphics.size = int32_t(sizeof(GraphicsSettings));
    SetClassImplementation(TypeStorage::GraphicsSettings, graphics);
    ClassImplementation quality;
    quality.factory = projectgraphicsmanagers_detail::ProduceQualitySettings;
    quality.size = int32_t(sizeof(QualitySettings));
    SetClassImplementation(TypeStorage::QualitySettings, quality);
}

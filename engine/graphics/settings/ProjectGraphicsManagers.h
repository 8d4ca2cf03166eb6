#pragma once
// The project-wide graphics and quality settings managers (manager slots 6 and 11). Start-up
// requires both in the managers file. They carry no fields yet: the graphics and quality
// settings data (shader lists, tiers, quality levels) join them with the renderers that read
// them, and stored data they do not know is skipped by the type-tree reader.
#include "engine/object/GameManager.h"

class GraphicsSettings : public GlobalGameManager
{
public:
    explicit GraphicsSettings(MemLabelId label);
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
};

class QualitySettings : public GlobalGameManager
{
public:
    explicit QualitySettings(MemLabelId label);
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
};

// Gives both classes their factories (engine start-up; tests may call it again).
void RegisterProjectGraphicsManagerClasses();

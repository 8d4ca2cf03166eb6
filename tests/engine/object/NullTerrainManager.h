#pragma once
// A terrain manager that only has to be there: every answer is "none". Tests override the
// operations they need.
#include "engine/core/math/Vector3f.h"
#include "engine/object/ModuleInterfaces.h"

namespace objecttestsupport
{
struct NullTerrainManager : ITerrainManager
{
    void* GetHeightfieldShape(Heightmap&) override { return nullptr; }
    void GetHeightmapSize(const Heightmap&, float out[3]) override { out[0] = out[1] = out[2] = 0.0f; }
    bool SampleHeight(Object*, const Vector3f&, const Vector3f&, float&) override { return false; }
    void CullAllTerrains(Camera&, const CullingParameters&) override {}
    void ResetLightmaps() override {}
    void AddTerrain(Terrain*) override {}
    void RemoveTerrain(Terrain*) override {}
    Terrain* GetFirstTerrain() override { return nullptr; }
    void ReleaseGeometry() override {}
    Material* GetBaseMapMaterial(Terrain&) override { return nullptr; }
    void GetWorldBounds(Terrain&, float c[3], float e[3]) override { c[0] = c[1] = c[2] = e[0] = e[1] = e[2] = 0.0f; }
    Object* GetTerrainData(Terrain&) override { return nullptr; }
    void ShiftLightmapIndices(int32_t, int32_t, int32_t, int32_t) override {}
    GameObject* CreateTerrainGameObject(Object*) override { return nullptr; }
    bool SampleHeightAt(int32_t, const Vector3f&, float&) override { return false; }
};
} // namespace objecttestsupport

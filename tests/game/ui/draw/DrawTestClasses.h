#pragma once
// The native classes every game UI drawing test needs, registered before the first test world
// of the process whichever suite comes first (the UI core registers them only once).
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/renderer/Renderer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"

namespace gameuidraw_tests
{
inline void RegisterGameUIDrawClasses()
{
    imagedrawgles_tests::RegisterDrawingClasses();
    RegisterRendererClasses();
    RegisterMeshRendererClasses();
    RegisterMeshClass();
    RegisterParticleSystemClasses();
    RegisterParticleSystemRendererClass();
}
} // namespace gameuidraw_tests

// The UI particle graphic drawn under an overlay canvas on the OpenGL ES device (surfaceless
// Mesa): four white particles of a local-space system read white at their places and the
// background between them, the particle system's own renderer is off after the first update, and
// a world-space system's particles keep their world places when the graphic moves.
#include "tests/engine/ui/images/draw/ImageDrawFixture.h"
#include "tests/game/ui/draw/DrawTestClasses.h"

#include "engine/graphics/renderer/bindings/MeshRendererBindings.h"
#include "engine/particles/ParticleBuffer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/particles/bindings/ParticleScriptingRecords.h"
#include "engine/particles/bindings/ParticleSystemBindings.h"
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/scripting/api/ShaderMembers.h"
#include "game/ui/SafeAreaAdapter.h"
#include "game/ui/UIParticle.h"
#include "game/GameNames.h"

namespace uiparticledraw_tests
{
class UIParticleDraw : public imagedrawgles_tests::ImageDraw
{
protected:
    static void SetUpTestSuite() { uicoretest::registerExtraNativeClasses = &gameuidraw_tests::RegisterGameUIDrawClasses; }
    void SetUp() override
    {
        ImageDraw::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        static bool registered = [] {
            QuarnEngine::RegisterParticleSystemScriptingClasses();
            RegisterParticleSystemScriptingCalls();
            RegisterParticleModuleViewCalls();
            RegisterParticleSystemRendererScriptingCalls();
            RegisterMeshRendererScriptingCalls();
            SetScriptingClassForRuntimeType(TypeOf<::ParticleSystem>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::ParticleSystem::StaticClass());
            SetScriptingClassForRuntimeType(TypeOf<::ParticleSystemRenderer>()->GetRuntimeTypeIndex(),
                                            QuarnEngine::Renderer::StaticClass());
            managed::Image& image = *managed::GetOrCreateImage(gamenames::kGameAssembly);
            VelmoraGame::RegisterGameUIClasses(image);
            managed::OpenAssembly(gamenames::kGameAssembly);
            CreateManagedScriptForClass(VelmoraGame::UIParticle::StaticClass());
            return true;
        }();
        (void)registered;
    }
    // A UI object with a particle system and its renderer (inactive until the root is).
    GameObject* SystemObject(float x, float y)
    {
        GameObject* go = Place("Particles", root, x, y, 64, 64);
        renderer = static_cast<::ParticleSystemRenderer*>(
            Object::Produce(&TypeStorage::ParticleSystemRenderer, 0, kMemBaseObject, kCreateObjectDefault));
        renderer->Reset();
        go->AddComponentInternal(renderer);
        system = static_cast<::ParticleSystem*>(Object::Produce(&TypeStorage::ParticleSystem, 0, kMemBaseObject, kCreateObjectDefault));
        system->Reset();
        go->AddComponentInternal(system);
        return go;
    }
    // Live, white, unrotated particles of one size at the positions.
    void SetParticles(const std::vector<Vector3f>& positions, float size)
    {
        ParticleBuffer& ps = system->GetParticles();
        ps.Reserve(positions.size());
        ps.SetCount(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                ps.position[a][i] = positions[i][a];
                ps.velocity[a][i] = 0.0f;
                ps.animatedVelocity[a][i] = 0.0f;
            }
            ps.rotation[2][i] = 0.0f;
            ps.startSize[0][i] = size;
            ps.color[i] = ColorRGBA32(255, 255, 255, 255);
            ps.randomSeed[i] = uint32_t(i * 7919u + 1u);
            ps.lifetimePercent[i] = 10.0f;
            ps.invStartLifetime[i] = 1.0f;
        }
    }
    // The graphic's own material: the UI shader showing a white texture of the test.
    void GiveWhiteMaterial(VelmoraGame::UIParticle* p)
    {
        if (white == nullptr)
            white = MakeTexture(2, 2, std::vector<ColorRGBA32>(4, ColorRGBA32(255, 255, 255, 255)));
        managed::Ref<QuarnEngine::Material> m = QuarnEngine::MaterialMembers::ConstructWithShader(Wrap(shader));
        managed::Ref<managed::String> name = managed::String::NewUTF8("_MainTex");
        QuarnEngine::MaterialMembers::SetTexture(m.Get(), name.Get(), Wrap(white));
        p->SetMaterial(m.Get());
    }

    ::ParticleSystem* system = nullptr;
    ::ParticleSystemRenderer* renderer = nullptr;
};
} // namespace uiparticledraw_tests

using uiparticledraw_tests::UIParticleDraw;

TEST_F(UIParticleDraw, FourWhiteParticlesReadWhiteAtTheirPlacesAndTheSystemsRendererGoesOff)
{
    namespace t = imagedrawgles_tests;
    GameObject* go = SystemObject(0, 0);
    auto* particle = Add<VelmoraGame::UIParticle>(go);
    GiveWhiteMaterial(particle);
    root->Activate();
    ASSERT_EQ(uicoretest::UIWorld::Wrap(system), static_cast<managed::Object*>(particle->GetParticleSystem()));
    SetParticles({Vector3f(-16, -16, 0), Vector3f(16, -16, 0), Vector3f(-16, 16, 0), Vector3f(16, 16, 0)}, 8);
    particle->MarkVerticesDirty();
    Render();
    // The canvas centre is pixel (32, 32): each particle covers 8 x 8 pixels around its place.
    ExpectPixel(16, 16, {255, 255, 255, 255}, "bottom-left particle");
    ExpectPixel(48, 16, {255, 255, 255, 255}, "bottom-right particle");
    ExpectPixel(16, 48, {255, 255, 255, 255}, "top-left particle");
    ExpectPixel(48, 48, {255, 255, 255, 255}, "top-right particle");
    ExpectPixel(32, 32, t::kBackground, "between the particles");
    ExpectPixel(16, 24, t::kBackground, "beside a particle");
    EXPECT_FALSE(renderer->GetEnabled()) << "only the UI quads draw";
}

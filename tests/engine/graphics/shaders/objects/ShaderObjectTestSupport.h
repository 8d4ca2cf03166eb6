#pragma once
// Shared by the shader object tests: shaders made through the class registry with a stored
// form filled by the test, the shader name map in its manager slot, an error shader of one
// pass, and a fixture that removes what a test made.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/SerializedShader.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderKeywords.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/graphics/shaders/ShaderTags.h"
#include "tests/engine/graphics/GraphicsTestSupport.h"

class GfxDevice;

namespace shaderobject_tests
{
// A pass whose vertex and fragment programs hold one variant each of the given program type
// and code (type 0 passes every device check).
SerializedPass MakePass(const char* name, int32_t programType = 0, const std::string& code = "x");
// A stored form named `name` with one subshader holding `pass`.
void FillSimpleForm(SerializedShader& form, const char* name, const SerializedPass& pass);

// Console lines written while a capture lives.
class ConsoleCapture
{
public:
    ConsoleCapture();
    ~ConsoleCapture();
    static std::string Text();
    static void Clear();
};

class ShaderObjectTest : public graphics_tests::GfxTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs once every object the test made is gone, before the device layer is reset.
    virtual void BeforeDeviceRelease() {}

    // A registered, unbuilt shader named `name` whose form `fill` sets (the name is set first);
    // listed in the name map unless `listed` is false.
    Shader* MakeShader(const char* name, const std::function<void(SerializedShader&)>& fill, bool listed = true);
    Material* MakeMaterial(Shader* shader);
    static int32_t Id(const char* name)
    {
        int32_t id = -1;
        FastPropertyName::Init(id, name);
        return id;
    }

    ScriptMapper* mapper = nullptr;
    Shader* errorShader = nullptr;
    std::vector<Object*> made;
    graphics_tests::GfxLogCapture log;
    ConsoleCapture console;
};
// The lit sample shader shows its material colour unchanged under a white ambient light
// (constant terms 1) and no main light: those built-in values on the device.
void SetWhiteAmbientLight(GfxDevice& device);
} // namespace shaderobject_tests

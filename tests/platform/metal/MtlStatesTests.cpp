#include <gtest/gtest.h>
#include "platform/metal/MtlCommands.h"
#include "platform/metal/MtlDevice.h"
#include "platform/metal/MtlStates.h"

namespace mtl_states_tests
{
class MtlStatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Pool = mtl::AutoreleasePoolPush();
        m_Device = mtl::Device::Create(mtl::DeviceProfile());
    }
    void TearDown() override
    {
        m_Device->release();
        mtl::AutoreleasePoolPop(m_Pool);
    }
    void* m_Pool = nullptr;
    mtl::Device* m_Device = nullptr;
};

TEST_F(MtlStatesTest, LibraryFindsItsFunctionsOrReportsAnError)
{
    const char* source = "#include <metal_stdlib>\n"
                         "struct V { float4 p [[position]]; };\n"
                         "vertex V vs_main(uint id [[vertex_id]]) { return V(); }\n"
                         "fragment half4 fs_main(V in [[stage_in]]) { return half4(1); }\n"
                         "kernel void cs_main(device float* b [[buffer(0)]]) {}\n"
                         "float vertexCount(float x) { return x; }\n";
    mtl::Error* error = nullptr;
    mtl::Library* library = m_Device->newLibraryWithSource(source, nullptr, &error);
    ASSERT_NE(nullptr, library);
    EXPECT_EQ(nullptr, error);
    ASSERT_EQ(3u, library->functionNames().size());
    mtl::Function* vs = library->newFunctionWithName("vs_main");
    mtl::Function* cs = library->newFunctionWithName("cs_main");
    ASSERT_NE(nullptr, vs);
    EXPECT_EQ(mtl::FunctionTypeVertex, vs->functionType());
    EXPECT_EQ(nullptr, library->newFunctionWithName("vertexCount"));

    EXPECT_EQ(nullptr, m_Device->newLibraryWithSource("float f(float x) { return x; }", nullptr, &error));
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("Compilation failed", error->localizedDescription());
    EXPECT_NE(std::string::npos, error->localizedFailureReason().find("no vertex, fragment or kernel"));

    mtl::ComputePipelineState* compute = m_Device->newComputePipelineStateWithFunction(cs, &error);
    ASSERT_NE(nullptr, compute);
    EXPECT_EQ(512u, compute->maxTotalThreadsPerThreadgroup);
    EXPECT_EQ(nullptr, m_Device->newComputePipelineStateWithFunction(vs, &error));
    compute->release();
    vs->release();
    cs->release();
    library->release();
}

TEST_F(MtlStatesTest, PipelineFormatsAreCheckedAgainstThePass)
{
    mtl::Library* library = m_Device->newLibraryWithSource(
        "vertex float4 v() { return 0; }\nfragment half4 f() { return 1; }", nullptr, nullptr);
    mtl::Function* v = library->newFunctionWithName("v");
    mtl::Function* f = library->newFunctionWithName("f");
    mtl::RenderPipelineDescriptor* d = new mtl::RenderPipelineDescriptor();
    d->setVertexFunction(v);
    d->setFragmentFunction(f);
    d->colorAttachment(0)->pixelFormat = mtl::PixelFormatBGRA8Unorm;
    mtl::Error* error = nullptr;
    mtl::RenderPipelineState* state = m_Device->newRenderPipelineStateWithDescriptor(d, &error);
    ASSERT_NE(nullptr, state);
    d->colorAttachment(0)->pixelFormat = mtl::PixelFormatDepth32Float;
    EXPECT_EQ(nullptr, m_Device->newRenderPipelineStateWithDescriptor(d, &error));
    EXPECT_NE(nullptr, error);

    mtl::TextureDescriptor* td = new mtl::TextureDescriptor();
    td->pixelFormat = mtl::PixelFormatRGBA8Unorm;
    td->width = td->height = 4;
    mtl::Texture* target = m_Device->newTextureWithDescriptor(td);
    mtl::CommandQueue* queue = m_Device->newCommandQueue();
    mtl::CommandBuffer* cb = queue->commandBuffer();
    mtl::RenderPassDescriptor* pass = mtl::RenderPassDescriptor::renderPassDescriptor();
    pass->colorAttachment(0)->setTexture(target);
    mtl::RenderCommandEncoder* re = cb->renderCommandEncoderWithDescriptor(pass);
    re->setRenderPipelineState(state); // BGRA8 pipeline on an RGBA8 pass
    re->endEncoding();
    ASSERT_EQ(1u, re->validationErrors().size());

    mtl::DepthStencilDescriptor* dsd = new mtl::DepthStencilDescriptor();
    dsd->depthCompareFunction = mtl::CompareFunctionGreaterEqual;
    dsd->frontFaceStencil()->readMask = 0x0F;
    mtl::DepthStencilState* ds = m_Device->newDepthStencilStateWithDescriptor(dsd);
    EXPECT_EQ(mtl::CompareFunctionGreaterEqual, ds->depthCompareFunction);
    EXPECT_EQ(0x0Fu, ds->front.readMask);
    EXPECT_EQ(0xFFu, ds->back.readMask);
    for (mtl::Object* o : std::initializer_list<mtl::Object*>{ds, dsd, queue, target, td, state, d, f, v, library})
        o->release();
}
TEST_F(MtlStatesTest, WarningsCompileWithAnErrorObjectAndPipelinesKeepTheirDescriptor)
{
    mtl::Error* error = nullptr;
    mtl::Library* library =
        m_Device->newLibraryWithSource("#warning slow path\nvertex float4 v(uint i) { return 0; }\n", nullptr, &error);
    ASSERT_NE(nullptr, library);
    ASSERT_NE(nullptr, error);
    EXPECT_EQ("Compilation succeeded with warnings", error->localizedDescription());
    EXPECT_EQ("#warning slow path", error->localizedFailureReason());

    mtl::RenderPipelineDescriptor* d = new mtl::RenderPipelineDescriptor();
    mtl::Function* f = library->newFunctionWithName("v");
    d->setVertexFunction(f);
    d->colorAttachment(0)->pixelFormat = mtl::PixelFormatBGRA8Unorm;
    mtl::RenderPipelineState* state = m_Device->newRenderPipelineStateWithDescriptor(d, nullptr);
    ASSERT_NE(nullptr, state);
    EXPECT_EQ(d, state->descriptor());
    d->release();
    EXPECT_EQ(f, state->descriptor()->vertexFunction()); // alive through the state
    state->release();
    f->release();
    library->release();
}

} // namespace mtl_states_tests

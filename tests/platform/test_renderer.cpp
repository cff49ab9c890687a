// The renderer the window gets: SDL's software renderer where the only
// OpenGL is a software rasteriser or nothing is shown, the GPU renderer
// elsewhere, and whatever SDL_RENDER_DRIVER names when it is set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "support/testutil.h"

namespace {

TEST(RendererChoice, SoftwareRasterisersAreToldFromGpusByTheirGlRendererString) {
    struct Case { const char* gl; int soft; };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
        {"softpipe", 1},
        {"SwiftShader Device (LLVM 10.0.0)", 1},
        {"Google SwiftShader", 1},
        {"lavapipe", 1},
        {"Software Rasterizer", 1},
        {"Mesa X11 swrast", 1},
        {"D3D12 (Microsoft Basic Render Driver)", 1},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 0},
        // A real GPU whose driver names the LLVM it compiles with.
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.7, DRM 3.49, 6.1.0)", 0},
        {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", 0},
        {"virgl (AMD Radeon RX 580)", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat_debug_software_rasteriser(c.gl), c.soft) << (c.gl ? c.gl : "(null)");
}

class RendererPick : public ::testing::Test {
protected:
    void TearDown() override {
        plat_debug_capture(0);
        if (plat_is_up()) plat_shutdown();
        plat_debug_gpu_device(-1);
        plat_debug_display_shown(-1);
    }
};

TEST_F(RendererPick, SoftwareWithoutAGpuAndWhatSdlRenderDriverNames) {
    struct Case { int gpu_device, shown; const char* hint; const char* want; };
    const Case cases[] = {
        {0, 1, nullptr, "software"},   // no device node: OpenGL is never started
        // A device node, but the OpenGL renderer runs on llvmpipe (the test
        // machines have no GPU): it is dropped for the software renderer.
        {1, 1, nullptr, "software"},
        // A device node, but nothing is shown (offscreen): OpenGL is never started.
        {1, 0, nullptr, "software"},
        {0, 1, "opengl", "opengl"},    // the user's choice wins either way
        {1, 0, "opengl", "opengl"},
        {1, 1, "software", "software"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.gpu_device << " shown " << c.shown << " hint "
                                        << (c.hint ? c.hint : "-"));
        plat_debug_gpu_device(c.gpu_device);
        plat_debug_display_shown(c.shown);
        {
            std::unique_ptr<bft::ForceRenderer> force;
            if (c.hint) force = std::make_unique<bft::ForceRenderer>(c.hint);
            ASSERT_EQ(plat_init(320, 200, 2, 22050, "Brinefall renderer test"), 0);
        }
        EXPECT_EQ(plat_debug_renderer_name(), c.want);
        // Whichever it is, it shows the picture.
        plat_debug_capture(1);
        std::vector<uint32_t> scene(320 * 200, 0x2468AC), clear(320 * 200, 0), px;
        plat_present_layers(scene.data(), clear.data(), 320, 200);
        int w = 0, h = 0;
        ASSERT_EQ(plat_debug_read_window(&px, &w, &h), 1);
        EXPECT_EQ(px[size_t(h / 2) * w + w / 2] & 0xFFFFFF, 0x2468ACu);
        plat_debug_capture(0);
        plat_shutdown();
    }
}

}  // namespace

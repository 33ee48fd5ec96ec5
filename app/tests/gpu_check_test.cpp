// Whether the window composites on a GPU: the render node's driver and Mesa's software switches.

#include <gtest/gtest.h>

#include "gpu_check.hpp"

namespace {

TEST(GpuCheck, RenderNodeDrivers) {
    struct Case {
        const char* driver;
        bool renders;
    };
    const Case cases[] = {
        {"i915", true}, {"amdgpu", true}, {"nouveau", true}, {"virtio_gpu", true},
        {"vgem", false},  // shares memory between processes, draws nothing
        {"vkms", false},  // a virtual screen without a renderer
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(vardello::renders_on_hardware(c.driver), c.renders) << c.driver;
}

TEST(GpuCheck, MesaSoftwareSwitches) {
    struct Case {
        const char* always_software;
        const char* gallium_driver;
        bool software;
    };
    const Case cases[] = {
        {nullptr, nullptr, false},   {"1", nullptr, true},         {"true", nullptr, true},
        {"0", nullptr, false},       {"", nullptr, false},         {nullptr, "llvmpipe", true},
        {nullptr, "softpipe", true}, {nullptr, "swr", true},       {nullptr, "radeonsi", false},
        {nullptr, "iris", false},    {nullptr, "", false},         {"0", "softpipe", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vardello::software_gl_requested(c.always_software, c.gallium_driver), c.software)
            << (c.always_software ? c.always_software : "(unset)") << " / "
            << (c.gallium_driver ? c.gallium_driver : "(unset)");
}

}  // namespace

#pragma once
// Whether the machine has a graphics processor the web view can render with. Without one, WebKit's
// compositing runs on a software rasterizer that draws and reads back the whole window for every
// frame, which costs far more than painting only what changed; the shell then turns it off.

#include <string>
#include <string_view>

namespace vardello {

// A DRM render node ("/dev/dri/renderD128"…) that opens, driven by a device that renders (not a
// virtual one that only shares memory or shows a screen), and no request for software GL.
bool gpu_usable();

// Whether Mesa's switches ask for its software rasterizer: LIBGL_ALWAYS_SOFTWARE set (and not
// "0"), or GALLIUM_DRIVER naming a software driver. Null means unset.
bool software_gl_requested(const char* always_software, const char* gallium_driver);

// Whether a render node's kernel driver draws on a graphics processor ("vgem" and "vkms" don't).
bool renders_on_hardware(std::string_view driver);

}  // namespace vardello

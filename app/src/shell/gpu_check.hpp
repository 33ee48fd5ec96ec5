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

// Whether a render node's kernel driver draws on a graphics processor ("vgem" and "vkms" don't).
bool renders_on_hardware(std::string_view driver);

}  // namespace vardello

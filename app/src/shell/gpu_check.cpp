#include "gpu_check.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vardello {

bool renders_on_hardware(std::string_view driver) {
    return !driver.empty() && driver != "vgem" && driver != "vkms";
}

bool software_gl_requested(const char* always_software, const char* gallium_driver) {
    if (always_software && *always_software && std::string_view(always_software) != "0") return true;
    if (!gallium_driver) return false;
    const std::string_view driver(gallium_driver);
    return driver == "llvmpipe" || driver == "softpipe" || driver == "swr";
}

bool gpu_usable() {
    // Mesa's own switches to its software rasterizer: the GL the view gets then draws on the CPU
    // whatever render node there is.
    if (software_gl_requested(std::getenv("LIBGL_ALWAYS_SOFTWARE"), std::getenv("GALLIUM_DRIVER"))) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("renderD")) continue;
        const fs::path driver = fs::read_symlink(fs::path("/sys/class/drm") / name / "device" / "driver", ec);
        if (ec) {
            ec.clear();  // no driver link to read: judge the node by whether it opens
        } else if (!renders_on_hardware(driver.filename().string())) {
            continue;
        }
        const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

}  // namespace vardello

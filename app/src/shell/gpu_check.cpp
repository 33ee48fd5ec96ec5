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

bool gpu_usable() {
    // Mesa's own switch to its software rasterizer: the GL the view gets is then llvmpipe anyway.
    if (const char* soft = std::getenv("LIBGL_ALWAYS_SOFTWARE"); soft && *soft && std::string_view(soft) != "0")
        return false;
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

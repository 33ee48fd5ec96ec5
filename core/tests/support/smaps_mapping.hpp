#pragma once
// What /proc/self/smaps says of the mapping that holds an address: for tests of where memory comes
// from and of the kernel's huge-page advice.

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vardello::testing {

// The mapping of /proc/self/smaps that holds an address, if one does: its name ("[heap]", a file's
// path, or empty for an anonymous mapping of its own) and its VmFlags line.
struct Mapping {
    std::string name;
    std::string flags;
};

inline std::optional<Mapping> mapping_at(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::optional<Mapping> found;
    while (std::getline(smaps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> begin >> dash >> end && dash == '-') {
            if (found) return std::nullopt; // the holding mapping had no VmFlags line
            if (begin <= at && at < end) {
                std::string perms, offset, device, inode;
                found.emplace();
                head >> perms >> offset >> device >> inode;
                std::getline(head >> std::ws, found->name);
            }
        } else if (found && line.rfind("VmFlags:", 0) == 0) {
            found->flags = line;
            return found;
        }
    }
    return std::nullopt;
}

inline bool advised(const void* address) {
    const std::optional<Mapping> mapping = mapping_at(address);
    return mapping && mapping->flags.find(" hg") != std::string::npos;
}

} // namespace vardello::testing

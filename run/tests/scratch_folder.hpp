/*
 * Makes a uniquely named folder under the system's temp folder and removes it with its contents on
 * destruction; copying is barred, so two objects can't own one folder.
 */
#pragma once
// A private scratch folder for one test, removed with the object.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vardello::run::testing {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vardello-run-test-XXXXXX").string();
        // mkdtemp replaces the X's in place; if it fails, path_ stays empty and the destructor
        // removes nothing.
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace vardello::run::testing

/*
 * Finds font files by walking folders with POSIX calls. The folder list gives the starting points;
 * the walk calls itself for subfolders while depth remains, appending matches to one vector and
 * recording listed folders in one set. Both belong to the caller, so passing the same pair for
 * several starting folders gives one combined result.
 */
#include "text/font_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/environment.hpp"

namespace vardello {
namespace {

bool is_folder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string joined(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

class FolderListing {
public:
    explicit FolderListing(DIR* dir) : dir_(dir) {}
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

} // namespace

std::vector<std::string> font_folders(const std::optional<std::string>& home) {
    std::vector<std::string> candidates{"/usr/share/fonts", "/usr/local/share/fonts"};
    if (home) {
        candidates.push_back(joined(*home, ".fonts"));
        candidates.push_back(joined(*home, ".local/share/fonts"));
    }
    std::vector<std::string> folders;
    for (std::string& c : candidates)
        if (is_folder(c)) folders.push_back(std::move(c));
    return folders;
}

std::vector<std::string> font_folders() { return font_folders(absolute_path_variable("HOME")); }

bool is_font_file_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // For "a.ttf" the size is 5 and the dot is at 1, so 5 - 1 = 4 passes: the dot and three
    // letters. ".ttf" fails because its dot is at 0.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot != 4) return false;
    std::string extension;
    for (char c : name.substr(dot + 1)) extension += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return extension == "ttf" || extension == "otf" || extension == "ttc" || extension == "otc";
}

void collect_font_files(const std::string& folder, int depth, std::vector<std::string>& files, WalkedFolders& walked) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    // The identity comes from the open descriptor, so the folder recorded is the one that gets
    // listed. A failed insert means it was listed before, which also ends loops made by links.
    if (::fstat(fd, &st) != 0 || !walked.emplace(st.st_dev, st.st_ino).second) {
        ::close(fd);
        return;
    }
    // From here the listing owns the descriptor and closedir closes it; only when fdopendir fails
    // must it still be closed by hand.
    const FolderListing listing(::fdopendir(fd));
    if (listing.get() == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = joined(folder, name);
        bool folder_entry = entry->d_type == DT_DIR;
        // A link's type says nothing of its target, and some file systems report no type, so both
        // cases are settled with stat.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) folder_entry = is_folder(path);
        if (folder_entry) {
            if (depth > 0) collect_font_files(path, depth - 1, files, walked);
        } else if (is_font_file_name(name)) {
            files.push_back(path);
        }
    }
}

} // namespace vardello

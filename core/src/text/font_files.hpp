#pragma once
// Where font files are found: the usual font folders and the walk that collects the TrueType
// and OpenType files in them, down to four folder levels.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vardello {

inline constexpr int kFontFolderDepth = 4;

// "/usr/share/fonts", "/usr/local/share/fonts", then "{home}/.fonts" and
// "{home}/.local/share/fonts"; of these the folders that exist (links followed), in this order.
std::vector<std::string> font_folders(const std::optional<std::string>& home);
// The same with HOME, when it is an absolute path.
std::vector<std::string> font_folders();

// Whether a file name's extension (after its last ".", which isn't its first character) is ttf,
// otf, ttc or otc in any letter case.
bool is_font_file_name(std::string_view name);

// The real folders (device, inode) a walk has listed: each is listed once however many links
// lead to it.
using WalkedFolders = std::set<std::pair<std::uint64_t, std::uint64_t>>;

// Adds the font files of the folder to `files`, in the order the system lists them, going into
// folders (links followed) while `depth` is above 0. Paths are the folder joined with the
// entries' names, as bytes. What can't be listed contributes nothing.
void collect_font_files(const std::string& folder, int depth, std::vector<std::string>& files, WalkedFolders& walked);

} // namespace vardello

/*
 * Turns the place of a source picture into the two texts a project stores, and a stored text back
 * into a path. The work is done on the bytes of the paths; the system is asked just for the
 * current folder and the home folder, so links are not followed and nothing has to exist. For
 * storing, a path is made absolute, normalised, split into components and compared with the
 * project's folder and the home folder by whole components, so "/a/bc" does not count as inside
 * "/a/b". For reading, the home or the reading folder is put back in front.
 */
#include "project/source_paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vardello {
namespace {

// The components of a path, as views into it; the root, when there is one, is the first, as "/".
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path[0] == '/') out.emplace_back("/");
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Empty pieces are skipped, so "/a//b/" gives "/", "a", "b". "." and ".." stay ordinary
        // components here, which is why callers that compare places normalise first.
        if (end > start) out.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (parts[i] == "/") {
            out = "/";
            continue;
        }
        // After the root `out` already ends in "/", so no second one is added. When `from` is past
        // the last part the result is empty.
        if (!out.empty() && out.back() != '/') out += '/';
        out += parts[i];
    }
    return out;
}

// The components of `path` after those of `folder`, when `path` lies inside it.
std::optional<std::size_t> inside(const std::vector<std::string_view>& path, const std::vector<std::string_view>& folder) {
    // An empty folder holds nothing, while a path equal to the folder counts as inside. The result
    // is the index of the first component left over: 3 for "/home/u/p" in "/home/u".
    if (folder.empty() || folder.size() > path.size()) return std::nullopt;
    for (std::size_t i = 0; i < folder.size(); ++i)
        if (path[i] != folder[i]) return std::nullopt;
    return folder.size();
}

} // namespace

std::string normalize_path(std::string_view path) {
    // Built in place, one pass: where each name that a later ".." may take back begins in `out`
    // (with the "/" before it), so that a long path costs no string a piece.
    std::string out;
    // The result is never longer than the input, so one reservation is enough.
    out.reserve(path.size());
    if (!path.empty() && path[0] == '/') out = "/";
    std::vector<std::size_t> names;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // With no name left to take back, ".." is kept and not recorded in `names`, so a later
        // ".." can't remove it: "a/../../b" becomes "../b".
        if (part == ".." && !names.empty()) {
            out.resize(names.back());
            names.pop_back();
            continue;
        }
        const std::size_t at = out.size();
        if (!out.empty() && out.back() != '/') out += '/';
        out += part;
        if (part != "..") names.push_back(at);
    }
    return out;
}

std::optional<std::string> absolute_path(std::string_view path) {
    if (path.empty()) return std::nullopt;
    if (path[0] == '/') return std::string(path);
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE alone means the buffer was too small. Doubling ends after a try with 2 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return join_path(buffer.data(), path);
}

std::optional<std::string> parent_path(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    path = path.substr(0, end);
    if (path.empty() || path == "/") return std::nullopt;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    // Repeated slashes before the last component go too, so "/a//b" gives "/a"; for "/b" the cut
    // is 0 and the root itself is kept.
    std::size_t cut = slash;
    while (cut > 0 && path[cut - 1] == '/') --cut;
    return std::string(path.substr(0, cut == 0 ? 1 : cut));
}

std::optional<std::string> home_folder() {
    if (const char* home = std::getenv("HOME")) return std::string(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry also returns 0, with `found` left null. The folder's text lies in `buffer`,
    // so it is copied out before that goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

std::string join_path(std::string_view folder, std::string_view path) {
    if (folder.empty() || (!path.empty() && path[0] == '/')) return std::string(path);
    std::string out(folder);
    if (out.back() != '/') out += '/';
    out += path;
    return out;
}

std::string path_text_from_home(const std::optional<std::string>& home, std::string_view path) {
    if (home) {
        const auto parts = components(path);
        // The home folder itself becomes "~/" with nothing after it.
        if (auto rest = inside(parts, components(*home))) return "~/" + joined(parts, *rest);
    }
    return std::string(path);
}

SourceTexts project_source_texts(std::string_view path, const std::optional<std::string>& second,
                                 std::string_view folder, const std::optional<std::string>& home, bool recovery) {
    const auto absolute = absolute_path(path);
    const std::string s = normalize_path(absolute ? std::string_view(*absolute) : path);
    const std::string b = second ? *second : s;
    if (recovery) return {s, b};
    const auto s_parts = components(s);
    const auto f_parts = components(folder);
    std::string source;
    const bool s_in_home = home && inside(s_parts, components(*home));
    const bool f_in_home = home && inside(f_parts, components(*home));
    // A source in the home folder of a project outside it is stored from "~", not by climbing out
    // of the project's folder.
    if (s_in_home && !f_in_home) {
        source = path_text_from_home(home, s);
    } else {
        std::size_t common = 0;
        while (common < s_parts.size() && common < f_parts.size() && s_parts[common] == f_parts[common]) ++common;
        const std::size_t up = f_parts.size() - common;
        // Nothing in common (an unknown folder, say) or more than three steps up rules out the
        // relative form. "/data/pics/a.png" seen from "/data/work/x" shares "/" and "data", so up
        // is 2 and the text "../../pics/a.png".
        if (common == 0 || up > 3) {
            source = path_text_from_home(home, s);
        } else {
            for (std::size_t i = 0; i < up; ++i) source += i == 0 ? ".." : "/..";
            const std::string rest = joined(s_parts, common);
            if (!rest.empty()) source += source.empty() ? rest : "/" + rest;
        }
    }
    return {source, path_text_from_home(home, b)};
}

std::string resolve_source_text(std::string_view text, std::string_view folder) {
    if (text.size() >= 2 && text.substr(0, 2) == "~/") {
        // Without a home folder the text falls through and "~" is read as a plain folder name.
        if (const auto home = home_folder()) return join_path(*home, text.substr(2));
    }
    return join_path(folder, text);
}

} // namespace vardello

#include "api/reply/failure_texts.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

#include "base/lossy_utf8.hpp"
#include "base/quoted_text.hpp"
#include "base/user_file.hpp"
#include "json/input.hpp"
#include "json/messages.hpp"
#include "json/value.hpp"

namespace vardello::api {

std::string error_message(const EngineError& error) { return engine_error_display(error); }

std::string io_error_message(int os_errno) { return os_error_text(os_errno); }

namespace {

// Whether the file at the path, read again, is a JSON object with a top-level "vardello".
bool names_itself_a_project(const std::string& path) {
    const auto bytes = read_user_file(path);
    if (!bytes) return false;
    const auto value = json::parse_json_bytes(*bytes);
    return value && value->is_object() && value->contains("vardello");
}

// Whether the JSON reader refused a text for its length alone: past the bound of a text, or of a
// stored path.
bool is_text_too_long(const EngineError& error) {
    const std::string& detail = error.detail();
    return detail.starts_with("invalid length ") &&
           (detail.ends_with(", expected " + json::expected_string_of_at_most(json::kLongestText)) ||
            detail.ends_with(", expected " + json::expected_string_of_at_most(json::kLongestPathText)));
}

} // namespace

std::string open_failure_text(const std::string& path, std::string_view name, const EngineError& error) {
    std::string reason;
    if (error.is_permission_denied()) {
        reason = "it is in use or can't be read (access denied)";
    } else if (error.kind() == EngineError::Kind::Json) {
        if (!names_itself_a_project(path)) {
            reason = fmt::format("it isn't a Vardello project, or it is damaged ({})", error_message(error));
        } else if (is_text_too_long(error)) {
            // Another version wouldn't have written it either: only its length is wrong.
            reason = fmt::format("a text in it is too long to be read ({})", error_message(error));
        } else {
            reason = fmt::format("it was saved by an older or different version of Vardello ({})", error_message(error));
        }
    } else {
        reason = error_message(error);
    }
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    return fmt::format("Couldn't open {}: {}.", name, reason);
}

std::string file_save_error(const std::string& path, const EngineError& error) {
    std::string reason;
    if (error.is_permission_denied()) {
        reason = "the file is read-only or in use (access denied)";
    } else if (error.is_not_found()) {
        reason = "its folder isn't there any more";
    } else {
        reason = error_message(error);
    }
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    return fmt::format("Couldn't save {}: {}.", file_display_name(path), reason);
}

std::string missing_file_text(const std::string& path) {
    const std::string name = file_display_name(path);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return fmt::format("{} isn't there any more (moved or deleted?).", name);
    return fmt::format("Couldn't read {}: not found", name);
}

std::optional<std::string> path_file_name(std::string_view path) {
    // The last component that names something: empty components and "." are passed over, and a
    // final ".." (or a path of only "/" and ".") names nothing.
    std::size_t end = path.size();
    while (end > 0) {
        std::size_t start = path.rfind('/', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == ".") {
            if (start == 0) break;
            end = start - 1;
            continue;
        }
        if (component == "..") break;
        return lossy_utf8(component);
    }
    return std::nullopt;
}

std::string file_display_name(std::string_view path) {
    const std::optional<std::string> name = path_file_name(path);
    return quoted_text(name ? *name : lossy_utf8(path));
}

bool same_file(const std::string& a, const std::string& b) {
    const auto resolve = [](const std::string& path) -> std::unique_ptr<char, decltype(&std::free)> {
        return {::realpath(path.c_str(), nullptr), &std::free};
    };
    const auto ra = resolve(a);
    const auto rb = resolve(b);
    if (ra && rb) return std::string_view(ra.get()) == std::string_view(rb.get());
    // A path that can't be resolved may still name a file: one longer than PATH_MAX once resolved
    // (reached from a deep working folder, or through a short link to one) fails realpath(3)
    // alone. Such files are compared themselves; a file that isn't there matches nothing.
    struct stat sa {};
    struct stat sb {};
    return stat_any_length(a, sa) == 0 && stat_any_length(b, sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace vardello::api

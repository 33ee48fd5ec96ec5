#pragma once
// Where a project's source picture lies, as the texts a project stores and back: lexical
// normalising, the relative, home and absolute forms, and resolving a stored text for reading.
// Paths are byte strings with "/" between components; "\" is an ordinary character of a name.

#include <optional>
#include <string>
#include <string_view>

namespace vardello {

// Purely lexical: "." dropped, ".." taking back a name, repeated and trailing "/" ignored.
std::string normalize_path(std::string_view path);

// Joined to the current folder unless it begins with "/"; none for the empty path or when the
// current folder can't be found.
std::optional<std::string> absolute_path(std::string_view path);

// The folder that holds `path` (its text before the last component), "" for a bare name, none
// when it has no last component.
std::optional<std::string> parent_path(std::string_view path);

// The user's home folder: HOME, else the password database; none when neither says.
std::optional<std::string> home_folder();

// "~/rest" when `path` lies inside `home` (by whole components), else the path unchanged.
std::string path_text_from_home(const std::optional<std::string>& home, std::string_view path);

struct SourceTexts {
    std::string source;
    std::string source_abs;
};

// The `source` and `source_abs` texts for a source at `path` (with `second` as the second place
// when given), in a project written into `folder` (absolute and normalised, or "" when unknown).
// A recovery copy stores the normalised absolute path and the second place unchanged.
SourceTexts project_source_texts(std::string_view path, const std::optional<std::string>& second,
                                 std::string_view folder, const std::optional<std::string>& home, bool recovery);

// A stored text as a path to look at: "~/rest" under the home folder when there is one, else
// joined to the reading folder (an absolute text stays as it is).
std::string resolve_source_text(std::string_view text, std::string_view folder);

// `folder` joined with `path`: `path` itself when it is absolute or the folder is empty.
std::string join_path(std::string_view folder, std::string_view path);

} // namespace vardello

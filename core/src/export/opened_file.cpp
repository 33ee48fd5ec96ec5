/*
 * Splits a file's name into lower-cased pieces, leaving empty those the name lacks.
 */
#include "export/opened_file.hpp"

namespace vardello {

FileNameParts file_name_parts(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    FileNameParts parts;
    const auto slash = lower.find_last_of("/\\");
    parts.file_name = slash == std::string::npos ? lower : lower.substr(slash + 1);
    const auto last = parts.file_name.rfind('.');
    if (last == std::string::npos) return parts;
    parts.extension = parts.file_name.substr(last + 1);
    // For ".bin", last is 0 and last - 1 would wrap to the largest size, so rfind would find the
    // same dot again.
    if (last == 0) return parts;
    const auto before = parts.file_name.rfind('.', last - 1);
    if (before != std::string::npos) parts.inner_extension = parts.file_name.substr(before + 1, last - before - 1);
    return parts;
}

} // namespace vardello

/*
 * Turns folders into the rows of fonts to choose from. The files are collected first, then their
 * face names become rows, which are paired with a lower-cased key, sorted by it and thinned of
 * neighbours with the same name. The process-wide result sits in a static, so fonts installed
 * later don't appear in it.
 */
#include "text/font_list.hpp"

#include <algorithm>
#include <optional>

#include "base/lossy_utf8.hpp"
#include "base/lower_case.hpp"
#include "text/font_files.hpp"
#include "text/font_names.hpp"

namespace vardello {

std::vector<FontEntry> face_entries(const std::string& path, std::span<const std::string> names) {
    std::vector<FontEntry> rows;
    const std::string text = lossy_utf8(path);
    for (std::size_t face = 0; face < names.size(); ++face) {
        if (names[face].empty()) continue;
        // Two faces give ids such as "a.ttc#0" and "a.ttc#1". The count includes unnamed faces, so
        // a single named face out of two still carries its number.
        const std::string id = names.size() == 1 ? text : text + "#" + std::to_string(face);
        rows.push_back({id, names[face], path, static_cast<std::uint32_t>(face)});
    }
    return rows;
}

std::vector<FontEntry> make_font_list(std::span<const std::string> folders) {
    std::vector<std::string> files;
    WalkedFolders walked;
    for (const std::string& folder : folders) collect_font_files(folder, kFontFolderDepth, files, walked);

    struct Row {
        std::string key;
        FontEntry entry;
    };
    std::vector<Row> rows;
    for (const std::string& file : files) {
        for (FontEntry& entry : face_entries(file, read_font_file_names(file))) {
            std::string key = full_lower_case(entry.name).value_or(entry.name);
            rows.push_back({std::move(key), std::move(entry)});
        }
    }
    // Stable, so rows with equal keys stay in the order the walk found their files.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

    std::vector<FontEntry> list{{std::string(kBuiltin8x8Id), "8 \u00d7 8 C64 style (built in)", "", 0},
                                {std::string(kBuiltin3x5Id), "3 \u00d7 5 pixels (built in)", "", 0}};
    const std::size_t first_file_row = list.size();
    for (Row& row : rows) {
        // The size test keeps the built-in rows out of the comparison: the first file row stays
        // whatever its name.
        if (list.size() > first_file_row && list.back().name == row.entry.name) continue;
        list.push_back(std::move(row.entry));
    }
    return list;
}

const std::vector<FontEntry>& font_list() {
    static const std::vector<FontEntry> list = make_font_list(font_folders());
    return list;
}

} // namespace vardello

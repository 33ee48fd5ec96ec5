/*
 * Loads outline fonts and keeps the last one loaded. A request takes the slot's lock and compares
 * its font text; on a miss it looks the id up in the font list, reads and parses the file, then
 * fills the slot. Text and font are changed together under that lock, so they stay a matching
 * pair.
 */
#include "text/font_cache.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "base/lossy_utf8.hpp"
#include "base/quoted_text.hpp"
#include "base/user_file.hpp"

namespace vardello {
namespace {

struct FontSlot {
    std::mutex mutex;
    std::string font_text;
    std::shared_ptr<const OutlineFont> font;
};

FontSlot& font_slot() {
    static FontSlot slot;
    return slot;
}

std::atomic<std::uint64_t> g_files_read{0};

} // namespace

Result<std::shared_ptr<const OutlineFont>> load_outline_font(const FontEntry& entry) {
    const std::string path = lossy_utf8(entry.path);
    // Counted before the read, so a file that then fails to read or parse counts too.
    g_files_read.fetch_add(1, std::memory_order_relaxed);
    Result<std::vector<std::uint8_t>> bytes = read_user_file(entry.path);
    if (!bytes) return std::unexpected(EngineError::message(path + ": " + engine_error_display(bytes.error())));
    std::shared_ptr<const OutlineFont> font = OutlineFont::parse(std::move(*bytes), entry.face);
    if (!font) return std::unexpected(EngineError::message(path + ": not a font this can draw"));
    return font;
}

Result<std::shared_ptr<const OutlineFont>> cached_outline_font(std::string_view font_text) {
    FontSlot& slot = font_slot();
    // Held through the load as well: of several requests arriving together for one font that
    // loads, the first reads the file and the others find it cached.
    const std::lock_guard lock(slot.mutex);
    if (slot.font && slot.font_text == font_text) return slot.font;
    const std::vector<FontEntry>& list = font_list();
    // Built-in rows have an empty path and no file to load, so their ids end in the error below
    // too.
    const auto entry = std::find_if(list.begin(), list.end(),
                                    [&](const FontEntry& e) { return !e.path.empty() && e.id == font_text; });
    if (entry == list.end()) return std::unexpected(EngineError::message("no such font: " + quoted_text(font_text)));
    auto font = load_outline_font(*entry);
    if (!font) return font;
    slot.font_text = std::string(font_text);
    slot.font = *font;
    return font;
}

std::uint64_t outline_font_files_read() { return g_files_read.load(std::memory_order_relaxed); }

} // namespace vardello

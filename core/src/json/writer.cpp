/*
 * Writes JSON straight into one string, while a stack of frames records for each open container
 * whether it is an object and whether it holds anything yet. A value call first goes through
 * before_value, which writes the separator in an array; in an object, `key` has already written it
 * and the value just follows. Calls out of order fail an `ensure`. Writing a string and measuring
 * its stored size share stored_utf8_at, so both treat malformed bytes alike.
 */
#include "json/writer.hpp"

#include <fmt/format.h>

#include "base/error.hpp"
#include "json/number_text.hpp"
#include "json/utf8.hpp"

namespace vardello::json {

// A bad byte takes up one byte only, so the next is tried afresh: FF FF becomes two replacements,
// 6 bytes. A well-formed result is a view into `text` and lasts no longer than it.
StoredUtf8 stored_utf8_at(std::string_view text, std::size_t at) {
    const std::size_t n = utf8_sequence_length(text, at);
    if (n == 0) return {"\xef\xbf\xbd", 1};
    return {text.substr(at, n), n};
}

// The bytes 61 FF 62 give 1 + 3 + 1 = 5.
std::size_t stored_text_size(std::string_view text) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < text.size();) {
        // An ASCII byte, escaped or not, reads back as itself.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++size;
            ++i;
            continue;
        }
        const StoredUtf8 stored = stored_utf8_at(text, i);
        size += stored.utf8.size();
        i += stored.consumed;
    }
    return size;
}

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Room for the text and the closing quote; escapes and replacements may still grow the string.
    out.reserve(out.size() + text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain printable ASCII goes in whole runs: long run-length texts are mostly that.
        std::size_t plain = i;
        while (plain < text.size()) {
            const auto b = static_cast<unsigned char>(text[plain]);
            if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
            ++plain;
        }
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            // The loop's own ++i then lands on the first byte after the run: with two plain bytes
            // from 0, `plain` is 2 and i goes to 1, then 2.
            i = plain - 1;
            continue;
        }
        const char ch = text[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += fmt::format("\\u{:04x}", c);
            } else if (c < 0x80) {
                out += ch;
            } else {
                const StoredUtf8 stored = stored_utf8_at(text, i);
                out.append(stored.utf8);
                // One byte less than consumed, as the loop's ++i adds the last.
                i += stored.consumed - 1;
            }
        }
    }
    out += '"';
}

void Writer::new_item(Frame& frame) {
    if (layout_ == Layout::indented) {
        out_ += frame.has_value ? ",\n" : "\n";
        // The open container's own frame counts, so members of the outermost object are indented
        // by 2 spaces.
        out_.append(2 * frames_.size(), ' ');
    } else if (frame.has_value) {
        out_ += ',';
    }
    frame.has_value = true;
}

void Writer::before_value() {
    if (frames_.empty()) {
        // With no frame open, any text already written means an earlier value, so a second one is
        // refused.
        ensure(out_.empty(), "a JSON text holds one value");
        return;
    }
    Frame& top = frames_.back();
    if (top.object) {
        ensure(after_key_, "an object member needs its name first");
        // `key` wrote the separator already; only the flag is cleared, so that the next value
        // needs a new name.
        after_key_ = false;
        return;
    }
    new_item(top);
}

void Writer::key(std::string_view name) {
    // A name waiting for its value also blocks a second name.
    ensure(!frames_.empty() && frames_.back().object && !after_key_, "a member name belongs in an object");
    new_item(frames_.back());
    append_json_string(out_, name);
    out_ += layout_ == Layout::indented ? ": " : ":";
    after_key_ = true;
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    // Pushed after before_value, which has to see the parent's frame.
    frames_.push_back({true, false});
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    frames_.push_back({false, false});
}

void Writer::close(bool object) {
    // The after_key_ test stops an object from closing on a name without a value.
    ensure(!frames_.empty() && frames_.back().object == object && !after_key_, "closing what is not open");
    const bool had_value = frames_.back().has_value;
    // Popped before indenting, so the bracket lines up with the parent's level. An empty container
    // skips the line break and stays {} or [].
    frames_.pop_back();
    if (layout_ == Layout::indented && had_value) {
        out_ += '\n';
        out_.append(2 * frames_.size(), ' ');
    }
    out_ += object ? '}' : ']';
}

void Writer::end_object() { close(true); }

void Writer::end_array() { close(false); }

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void Writer::signed_integer(std::int64_t value) {
    before_value();
    out_ += fmt::format("{}", value);
}

void Writer::f32(float value) {
    before_value();
    // Widened to a double first, 0.1f would come out as 0.10000000149011612.
    out_ += f32_text(value);
}

void Writer::f64(double value) {
    before_value();
    out_ += f64_text(value);
}

void Writer::string(std::string_view text) {
    before_value();
    append_json_string(out_, text);
}

// Recurses through the public calls, so a whole tree fits wherever a single value may stand, even
// right after `key`.
void Writer::value(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: null(); return;
    case Json::value_t::boolean: boolean(v.get<bool>()); return;
    case Json::value_t::number_unsigned: unsigned_integer(v.get<std::uint64_t>()); return;
    case Json::value_t::number_integer: signed_integer(v.get<std::int64_t>()); return;
    case Json::value_t::number_float: f64(v.get<double>()); return;
    case Json::value_t::string: string(v.get_ref<const std::string&>()); return;
    case Json::value_t::array:
        begin_array();
        for (const Json& element : v) value(element);
        end_array();
        return;
    case Json::value_t::object:
        begin_object();
        for (auto it = v.begin(); it != v.end(); ++it) {
            key(it.key());
            value(it.value());
        }
        end_object();
        return;
    default:
        // Binary and discarded values never come out of the engine's readers.
        null();
        return;
    }
}

} // namespace vardello::json

#include "entry_points.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "api/dispatch/command_boundary.hpp"
#include "bitmap/files.hpp"
#include "detect/detect.hpp"
#include "export/png_read.hpp"
#include "fli/file_formats.hpp"
#include "json/record.hpp"
#include "json/value.hpp"
#include "opening/open_file.hpp"
#include "presets/preset.hpp"
#include "project/project.hpp"
#include "settings/normalize.hpp"
#include "settings/settings.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_value.hpp"
#include "source/orientation.hpp"
#include "source/source.hpp"
#include "text/font_names.hpp"
#include "text/outline_font.hpp"
#include "text/render_text.hpp"

namespace vardello::fuzz {

namespace {

// A broken internal contract is a finding too: it throws, and the harness lets it escape.
void picture(std::span<const std::uint8_t> bytes) { (void)decode_picture(bytes); }

void exif(std::span<const std::uint8_t> bytes) { (void)exif_orientation(bytes); }

void json_value(std::span<const std::uint8_t> bytes) {
    const auto value = json::parse_json_bytes(bytes);
    if (value) (void)json::found_value(*value);
}

void settings_text(std::span<const std::uint8_t> bytes) {
    const auto settings = json::from_json_bytes<Settings>(bytes);
    if (settings) (void)json::to_json_text(normalize_settings(*settings).get());
}

void settings_value(std::span<const std::uint8_t> bytes) {
    const auto value = json::parse_json_bytes(bytes);
    if (!value) return;
    const auto settings = merge_settings_value(settings_default(), *value);
    if (settings) (void)normalize_settings(*settings);
}

void png_with_note(std::span<const std::uint8_t> bytes) { (void)read_png(bytes); }

// Where the scratch folder goes: TMPDIR when set, else memory (/dev/shm). On a disk's file system
// every input's rewrite of the file waited for the disk (ext4 writes a truncated file out when it
// is closed), which held the file-reading entries to a few hundred inputs a second.
std::filesystem::path scratch_parent() {
    const char* chosen = std::getenv("TMPDIR");
    if ((chosen == nullptr || *chosen == '\0') && ::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

// A private folder of this process for the entry points that read files, made on first use and
// removed when the process ends.
const std::string& scratch_folder() {
    struct Folder {
        std::string path = (scratch_parent() / "vardello-fuzz-XXXXXX").string();
        Folder() { ensure(::mkdtemp(path.data()) != nullptr, "the fuzz scratch folder can be made"); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

// The bytes as the file of that name in the scratch folder; its path.
std::string scratch_file(std::string_view name, std::span<const std::uint8_t> bytes) {
    const std::string path = scratch_folder() + "/" + std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ensure(out.good(), "the fuzz scratch file can be written");
    return path;
}

// The reply frame must be whole and its JSON must read back, and a broken internal contract (an
// "internal error" reply) is a finding. The reply's error, or an empty text for an answer.
std::string check_frame(const std::vector<std::uint8_t>& frame) {
    ensure(frame.size() >= 4, "a reply frame has its length");
    const std::size_t n = frame[0] | (frame[1] << 8) | (frame[2] << 16) | (std::size_t(frame[3]) << 24);
    ensure(4 + n <= frame.size(), "a reply frame holds its JSON");
    const auto reply = json::parse_json_bytes(std::span(frame).subspan(4, n));
    ensure(reply.has_value(), "a reply's JSON reads back");
    if (reply->is_object() && reply->contains("error") && (*reply)["error"].is_string()) {
        const std::string& error = (*reply)["error"].get_ref<const std::string&>();
        if (error.starts_with("internal error")) internal_error(error);
        return error;
    }
    return {};
}

// Commands that reach out of the process: an emulator started (VICE is often installed where the
// fuzzers run, and a path from the input would be started too), a device on the network.
constexpr std::array<std::string_view, 3> kLeavingCommands = {"run_vice", "run_ultimate", "ultimate_info"};

bool leaves_the_process(std::string_view name) {
    return std::find(kLeavingCommands.begin(), kLeavingCommands.end(), name) != kLeavingCommands.end();
}

// One request on the app, its reply checked; the reply's error. Never one that leaves the process.
std::string request(api::App& app, std::string_view name, std::optional<std::string_view> args,
                    std::span<const std::uint8_t> body = {}) {
    if (leaves_the_process(name)) return {};
    std::vector<RequestHeader> headers{{"x-cmd", std::string(name)}};
    if (args) headers.push_back({"x-args", std::string(*args)});
    return check_frame(handle_request(app, headers, body));
}

// A fresh app for each input, so that an input's finding never depends on the ones before it. Its
// data folder (presets, selections, recovery copies) is emptied first, so nothing is read or kept
// between inputs; it lies in the scratch folder, in memory, where saving is cheap. (A folder that
// doesn't exist was no answer: run as root, the app made it and kept every input's files there.)
api::App fresh_app() {
    const std::string folder = scratch_folder() + "/data";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return api::App(folder);
}

// The working folder of one input's requests: a folder of its own in the scratch folder, made
// empty, so that the relative paths of its requests (a project saved, then opened) land there and
// nothing of one input is left for the next. The earlier working folder comes back after.
class InputFolder {
public:
    InputFolder() : earlier_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        const std::string path = scratch_folder() + "/work";
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directory(path, ignored);
        ensure(::chdir(path.c_str()) == 0, "the fuzz input's folder can be entered");
    }
    ~InputFolder() {
        if (earlier_ >= 0) {
            (void)::fchdir(earlier_);
            ::close(earlier_);
        }
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;

private:
    int earlier_;
};

// A request of the channel: the command name up to the first line break, the "x-args" header
// after it.
void call(std::span<const std::uint8_t> bytes) {
    const InputFolder folder;
    api::App app = fresh_app();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t line_break = std::min(text.find('\n'), text.size());
    request(app, text.substr(0, line_break),
            line_break < text.size() ? std::optional(text.substr(line_break + 1)) : std::nullopt);
}

// Requests one after another on one app: before the first zero byte a line each (the command
// name, a space, then the "x-args" header: JSON text, a "%" starting an escape as the front end's
// encoding has it), at most 16; after it the body that every request carries (the commands that
// take none ignore it). Each request's command name and error (empty when it was answered).
std::vector<CommandOutcome> run_commands(std::span<const std::uint8_t> bytes) {
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::span<const std::uint8_t> body =
        zero == bytes.end() ? std::span<const std::uint8_t>() : bytes.subspan(static_cast<std::size_t>(zero - bytes.begin()) + 1);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(zero - bytes.begin()));
    const InputFolder folder;
    api::App app = fresh_app();
    std::vector<CommandOutcome> outcomes;
    for (int n = 0; n < 16 && !text.empty(); ++n) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t space = std::min(line.find(' '), line.size());
        const std::string_view name = line.substr(0, space);
        outcomes.push_back({std::string(name),
                            request(app, name, space < line.size() ? std::optional(line.substr(space + 1)) : std::nullopt,
                                    body)});
    }
    return outcomes;
}

void commands(std::span<const std::uint8_t> bytes) { (void)run_commands(bytes); }

// A project file opened from the scratch folder (its source, when it names one, is looked for
// there and beside it).
void project_file(std::span<const std::uint8_t> bytes) { (void)read_project(scratch_file("fuzz.vardello", bytes)); }

// A presets file read back.
void presets_file(std::span<const std::uint8_t> bytes) { (void)load_presets(scratch_file("presets.json", bytes)); }

// "dither_piece": its "x-args" text up to the first zero byte, the body after it. The answer is
// a whole frame, and every byte of a payload a colour index or 255.
void dither_piece(std::span<const std::uint8_t> bytes) {
    api::App app = fresh_app();
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::vector<RequestHeader> headers{{"x-cmd", "dither_piece"}, {"x-args", std::string(bytes.begin(), zero)}};
    const std::span<const std::uint8_t> body =
        zero == bytes.end() ? std::span<const std::uint8_t>() : bytes.subspan(static_cast<std::size_t>(zero - bytes.begin()) + 1);
    const std::vector<std::uint8_t> frame = handle_request(app, headers, body);
    check_frame(frame);
    const std::size_t n = frame[0] | (frame[1] << 8) | (frame[2] << 16) | (std::size_t(frame[3]) << 24);
    for (std::size_t i = 4 + n; i < frame.size(); ++i)
        ensure(frame[i] < 16 || frame[i] == 255, "a dithered piece holds colour indexes and 255");
}

void c64_files(std::span<const std::uint8_t> bytes) {
    for (const BitmapFileFormat& format : bitmap_file_formats()) {
        const BitmapFileFormat* found = identify_bitmap_file(bytes, format.extensions.empty() ? "" : format.extensions[0]);
        if (found != nullptr) (void)read_bitmap_file(*found, bytes);
    }
    for (const FliFileFormat& format : fli_file_formats()) {
        const FliFileFormat* found = identify_fli_file(bytes, format.extension);
        if (found != nullptr) (void)read_fli_file(*found, bytes);
    }
}

// The first byte picks the name, so that one input reaches every road of the opener; the rest is
// the file.
void opened_files(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::string_view, 16> names = {
        "x.asm", "x.ctm", "x.spd", "pic.spr-4x3.spd", "x.spr-3x2.spr", "x.chr", "x.echars-2x2.bin", "x.ecm-2x1.bin",
        "x.mixed-h8-y0-4-2x2.bin", "x.bin", "x.spr-2x1.bin", "x.koa", "x.prg", "x.hires240-16x4.bin", "x.fli",
        "x.mixed-h200-y63-129-4x4-48.bin"};
    if (bytes.empty()) return;
    (void)open_file_contents(names[bytes[0] % names.size()], bytes.subspan(1));
}

// Width - 1 and height - 1 (16-bit little-endian each, taken modulo 700 and 400), then RGBA pixels,
// repeated to fill the picture.
void detect_picture_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8) return;
    DecodedPicture picture;
    picture.width = static_cast<std::uint32_t>((bytes[0] | (bytes[1] << 8)) % 700 + 1);
    picture.height = static_cast<std::uint32_t>((bytes[2] | (bytes[3] << 8)) % 400 + 1);
    const auto rgba = bytes.subspan(4, (bytes.size() - 4) / 4 * 4);
    picture.pixels.resize(std::size_t{picture.width} * picture.height * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = rgba[i % rgba.size()];
    (void)detect_picture(picture);
}

// The name reader over any bytes, as a single font or a collection.
void font_names(std::span<const std::uint8_t> bytes) { (void)read_font_names(FontBytesInMemory(bytes)); }

// The first byte picks the face (0 to 3) and the drawing's pixel aspect and boldness; the rest is
// the font file. One line with a kerning pair and a character most fonts lack is drawn.
void outline_font(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::uint8_t pick = bytes[0];
    const auto font = OutlineFont::parse(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()), pick & 3u);
    if (!font) return;
    TextRequest request;
    request.text = "AVa Hg\xe2\x99\xa5\xf0\x9f\x98\x80";
    request.size = 24;
    request.ax = (pick & 4u) != 0 ? 2 : 1;
    request.bold = (pick & 8u) != 0;
    (void)render_outline_text(request, *font);
}

constexpr std::array kEntryPoints = {
    EntryPoint{"picture", picture},
    EntryPoint{"exif", exif},
    EntryPoint{"json", json_value},
    EntryPoint{"settings_text", settings_text},
    EntryPoint{"settings_value", settings_value},
    EntryPoint{"png_note", png_with_note},
    EntryPoint{"c64_files", c64_files},
    EntryPoint{"call", call},
    EntryPoint{"commands", commands},
    EntryPoint{"project", project_file},
    EntryPoint{"presets", presets_file},
    EntryPoint{"dither_piece", dither_piece},
    EntryPoint{"opened_files", opened_files},
    EntryPoint{"detect_picture", detect_picture_bytes},
    EntryPoint{"font_names", font_names},
    EntryPoint{"outline_font", outline_font},
};

} // namespace

std::span<const EntryPoint> entry_points() { return kEntryPoints; }

std::vector<CommandOutcome> command_outcomes(std::span<const std::uint8_t> bytes) { return run_commands(bytes); }

std::span<const std::string_view> commands_left_out() { return kLeavingCommands; }

const EntryPoint* entry_point(std::string_view name) {
    const auto found = std::find_if(kEntryPoints.begin(), kEntryPoints.end(), [&](const EntryPoint& e) { return e.name == name; });
    return found == kEntryPoints.end() ? nullptr : &*found;
}

} // namespace vardello::fuzz

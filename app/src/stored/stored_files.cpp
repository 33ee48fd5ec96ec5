/*
 * Serves the stored front end from memory: it finds the file for a request path, names its MIME
 * type and unpacks its Brotli bytes. resolve_stored_file turns one request into a series of exact
 * lookups through find. The pointer it returns leads into the table's own span, so it holds as
 * long as the table's data does; that entry's path then suits mime_type_for and is_html, and the
 * entry itself decompress. Nothing here keeps state between calls.
 */
#include "stored_files.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include <brotli/decode.h>

namespace vardello {

// The binary search depends on the table being sorted by plain byte order. lower_bound gives the
// first path not less than the wanted one, so with "/a" and "/c" stored, "/b" lands on "/c" and
// the equality check turns that into null.
const StoredFile* StoredFileTable::find(std::string_view path) const {
    auto it = std::lower_bound(files.begin(), files.end(), path,
                               [](const StoredFile& f, std::string_view p) { return f.path < p; });
    if (it == files.end() || it->path != path) return nullptr;
    return &*it;
}

const StoredFile* resolve_stored_file(const StoredFileTable& table, std::string_view request_path) {
    // With neither mark present find_first_of gives npos, and substr then keeps the whole path.
    std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
    if (const StoredFile* f = table.find(path)) return f;
    std::string candidate(path);
    candidate += ".html";
    if (const StoredFile* f = table.find(candidate)) return f;
    // For "/" this makes "//index.html", which normally misses, so the last lookup is what answers
    // the root.
    candidate.assign(path);
    candidate += "/index.html";
    if (const StoredFile* f = table.find(candidate)) return f;
    return table.find("/index.html");
}

namespace {

std::string_view extension_of(std::string_view path) {
    // Only the last segment is searched for a dot, so "/v1.2/readme" has no extension.
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot + 1);
}

// Folds ASCII letters only, whatever the locale. The size check comes first because std::equal
// reads as many characters of b as a has.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> mime_types{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
}};

}  // namespace

std::string_view mime_type_for(std::string_view path) {
    std::string_view ext = extension_of(path);
    for (const auto& [e, type] : mime_types)
        if (equals_ignoring_case(ext, e)) return type;
    return "application/octet-stream";
}

bool is_html(std::string_view path) { return mime_type_for(path) == "text/html"; }

std::optional<std::vector<std::uint8_t>> decompress(const StoredFile& file) {
    // One spare byte tells "exactly its size" from "longer than it should be".
    std::vector<std::uint8_t> out(file.size + 1);
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t decoded = out.size();
    // A stream one byte too long still fits and succeeds with decoded at size + 1, so the size has
    // to be compared as well as the result.
    if (BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &decoded,
                                out.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != file.size)
        return std::nullopt;
    out.resize(file.size);
    return out;
}

}  // namespace vardello

#pragma once
// The front end's built files, stored in the executable Brotli-compressed and served from memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vardello {

struct StoredFile {
    std::string_view path;                   // absolute, "/index.html", "/assets/index-1a2b3c.js"
    std::span<const std::uint8_t> compressed; // Brotli (RFC 7932)
    std::size_t size;                        // bytes once decompressed
};

// A table made by the build tool: files sorted by path, paths unique.
struct StoredFileTable {
    std::span<const StoredFile> files;

    const StoredFile* find(std::string_view path) const;
};

// The content security policy sent with every HTML page, exactly as it stands.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
    "base-uri 'self'";

// The stored file a request path names: the query and fragment go, then the path itself, the path
// with ".html", the path with "/index.html", and last "/index.html" (so a reload of any address of
// the page shows the application). Null only when the table has no "/index.html" either.
const StoredFile* resolve_stored_file(const StoredFileTable& table, std::string_view request_path);

// The MIME type by the path's extension; application/octet-stream for one we don't know.
std::string_view mime_type_for(std::string_view path);

// Whether a file is served as an HTML page (and so gets the content security policy).
bool is_html(std::string_view path);

// The file's bytes; none when the stored bytes don't decompress to exactly its size (a broken
// build, never the user's doing).
std::optional<std::vector<std::uint8_t>> decompress(const StoredFile& file);

}  // namespace vardello

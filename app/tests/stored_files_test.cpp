// The stored-file table: what the build stored against what Vite wrote and Debian's brotli reads,
// and how request paths, types and the policy are served.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "stored_files.hpp"
#include "ui_files.hpp"

namespace vardello {
// Declared by hand, so the definition's name and namespace must match this line for the program to
// link. The table it returns is compared below with the folder VARDELLO_STORED_FIXTURE.
const StoredFileTable& fixture_files();
}

namespace {

namespace fs = std::filesystem;
using vardello::StoredFile;

// A file that can't be opened reads as an empty string rather than an error, so it shows up only
// as a mismatch with non-empty expected text.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/vardello-stored-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Every stored file, decoded by Debian's brotli, equals the file Vite wrote, and nothing Vite
// wrote is missing from the table.
void expect_table_matches_folder(const vardello::StoredFileTable& table, const fs::path& folder) {
    TempDir tmp;
    std::set<std::string> stored;
    for (const StoredFile& f : table.files) {
        stored.insert(std::string(f.path));
        fs::path compressed = tmp.path / "file.br", decoded = tmp.path / "file";
        {
            // The inner block closes the stream, which flushes the bytes to disk before brotli
            // opens the file.
            std::ofstream out(compressed, std::ios::binary);
            out.write(reinterpret_cast<const char*>(f.compressed.data()), std::streamsize(f.compressed.size()));
        }
        // Both file names are reused for every entry, so -f is needed to let brotli overwrite the
        // previous entry's output.
        std::string command = "brotli -d -f -o '" + decoded.string() + "' '" + compressed.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << f.path;
        // The leading slash has to go: fs::path's operator/ takes "/assets/a.js" as absolute and
        // would drop the folder, while "assets/a.js" is appended to it.
        std::string expected = read_all(folder / std::string(f.path.substr(1)));
        EXPECT_EQ(read_all(decoded), expected) << f.path;
        // The size field holds the decoded length, not the number of compressed bytes.
        EXPECT_EQ(f.size, expected.size()) << f.path;
        auto ours = vardello::decompress(f);
        ASSERT_TRUE(ours) << f.path;
        EXPECT_EQ(std::string(ours->begin(), ours->end()), expected) << f.path;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Rebuilds the table's form of a path, with a leading slash and forward slashes, so a file
        // assets/a.js is looked up as "/assets/a.js".
        std::string path = "/" + entry.path().lexically_relative(folder).generic_string();
        EXPECT_TRUE(stored.contains(path)) << path << " is not stored";
    }
}

TEST(StoredFiles, FrontEndTableEqualsTheViteOutput) {
    const auto& table = vardello::ui_files();
    ASSERT_NE(table.find("/index.html"), nullptr);
    int assets = 0;
    for (const StoredFile& f : table.files) assets += f.path.starts_with("/assets/");
    EXPECT_GE(assets, 2);  // the main script and the stylesheet
    expect_table_matches_folder(table, VARDELLO_UI_DIST);
}

TEST(StoredFiles, FixtureTableEqualsItsFolder) {
    expect_table_matches_folder(vardello::fixture_files(), VARDELLO_STORED_FIXTURE);
}

TEST(StoredFiles, RequestPathsResolve) {
    const auto& ui = vardello::ui_files();
    // None of these may give null: unknown paths, folders and the empty string all fall back to
    // the index page.
    for (const char* path : {"/", "/nope", "/index.html?preview=1", "/assets/../index.html",
                             "/index.html#top", "", "/assets/", "/assets/nope.js"}) {
        const StoredFile* f = vardello::resolve_stored_file(ui, path);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(f->path, "/index.html") << path;
    }
    for (const StoredFile& f : ui.files)
        EXPECT_EQ(vardello::resolve_stored_file(ui, f.path)->path, f.path);

    const auto& fixture = vardello::fixture_files();
    struct Case { const char* request; const char* served; };
    // An extensionless path may match a page or a folder's index, and the query is ignored:
    // "/about?x=1" gives "/about.html". With a trailing slash "/docs/" matches neither and falls
    // back, and "/app" doesn't find "/app.js".
    for (Case c : {Case{"/about", "/about.html"}, Case{"/about?x=1", "/about.html"},
                   Case{"/docs", "/docs/index.html"}, Case{"/docs/", "/index.html"},
                   Case{"/app.js", "/app.js"}, Case{"/app", "/index.html"}}) {
        const StoredFile* f = vardello::resolve_stored_file(fixture, c.request);
        ASSERT_NE(f, nullptr) << c.request;
        EXPECT_EQ(f->path, c.served) << c.request;
    }
}

TEST(StoredFiles, MimeTypesByExtension) {
    struct Case { const char* path; const char* type; };
    // Case is ignored, and only the last path segment counts: "/dir.js/file" has no extension of
    // its own.
    for (Case c : {Case{"/assets/index-1a.js", "text/javascript"}, Case{"/a.mjs", "text/javascript"},
                   Case{"/assets/index-1a.css", "text/css"}, Case{"/index.html", "text/html"},
                   Case{"/INDEX.HTML", "text/html"}, Case{"/icon.svg", "image/svg+xml"},
                   Case{"/logo.png", "image/png"}, Case{"/noext", "application/octet-stream"},
                   Case{"/dir.js/file", "application/octet-stream"}, Case{"/x.bin", "application/octet-stream"}})
        EXPECT_EQ(vardello::mime_type_for(c.path), c.type) << c.path;
}

TEST(StoredFiles, PolicyIsExactAndForHtmlOnly) {
    EXPECT_EQ(vardello::content_security_policy,
              "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
              "script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; "
              "base-uri 'self'");
    EXPECT_EQ(vardello::content_security_policy.size(), 181u);
    for (const StoredFile& f : vardello::ui_files().files)
        EXPECT_EQ(vardello::is_html(f.path), f.path.ends_with(".html")) << f.path;
}

TEST(StoredFiles, BrokenStoredBytesDontDecompress) {
    const StoredFile& good = *vardello::fixture_files().find("/about.html");
    // Copying the entry leaves the shared table alone; only the copy's fields change.
    StoredFile wrong_size = good;
    wrong_size.size -= 1;
    EXPECT_FALSE(vardello::decompress(wrong_size));
    // From one below the true size to one above: 100 would go to 99, then 101.
    wrong_size.size += 2;
    EXPECT_FALSE(vardello::decompress(wrong_size));
    StoredFile truncated = good;
    // The size stays correct here, so the failure has to come from the compressed stream ending
    // early.
    truncated.compressed = good.compressed.first(good.compressed.size() / 2);
    EXPECT_FALSE(vardello::decompress(truncated));
}

}  // namespace

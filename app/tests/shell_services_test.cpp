// The shell services' rules that need no display: the opener's address rule, the dialogs'
// case-folded filter patterns, the window-state file and the dropped addresses made paths.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drops.hpp"
#include "file_dialogs.hpp"
#include "origin_rule.hpp"
#include "window_state.hpp"

namespace vardello {
namespace {

TEST(Opener, OnlyTheProductPagesPass) {
    struct Case {
        const char* url;
        bool ok;
    };
    // Only https with exactly this host passes, whatever the path, query or fragment. A user name,
    // a subdomain or a port is refused, even 443, the default that would lead to the same place.
    const Case cases[] = {
        {"https://vardello.org/", true},
        {"https://vardello.org/help", true},
        {"https://vardello.org", true},
        {"https://vardello.org/help?q=1#top", true},
        {"http://vardello.org/", false},
        {"https://vardello.org.evil.example/", false},
        {"https://evil.example/vardello.org", false},
        {"https://a@vardello.org/", false},
        {"https://vardello.org:8443/", false},
        {"https://vardello.org:443/", false},
        {"https://www.vardello.org/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/etc/passwd", false},
        {"", false},
        {"HTTPS://vardello.org/", true},  // GUri lower-cases the scheme
    };
    for (const auto& c : cases) EXPECT_EQ(is_product_page(c.url), c.ok) << c.url;
    // The length is given by hand so that the view keeps the NUL: 21 characters of address, then
    // the NUL as the 22nd. Read as a C string it would end at 21 and be the first address of the
    // table, which passes.
    EXPECT_FALSE(is_product_page(std::string_view("https://vardello.org/\0x", 22)));
}

TEST(FileDialogs, PatternsMatchEitherCase) {
    struct Case {
        const char* extension;
        const char* pattern;
    };
    // Each letter becomes a bracket set of both its cases, while digits and dots stay as they are.
    // A lone "*" is the pattern for every name and gets no "*." before it. A "[" is wrapped as
    // "[[]", since a bare one would open a set.
    const Case cases[] = {
        {"png", "*.[pP][nN][gG]"},
        {"PNG", "*.[pP][nN][gG]"},
        {"koa", "*.[kK][oO][aA]"},
        {"c64", "*.[cC]64"},
        {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
        {"*", "*"},
        {"a[b", "*.[aA][[][bB]"},
    };
    for (const auto& c : cases) EXPECT_EQ(case_folded_pattern(c.extension), c.pattern) << c.extension;

    // The patterns as GTK reads them: both cases match, other names don't.
    GtkFileFilter* filter = gtk_file_filter_new();
    // A new filter has a floating reference. Sinking it makes this test the owner, so the unref at
    // the end frees it.
    g_object_ref_sink(filter);
    gtk_file_filter_add_pattern(filter, case_folded_pattern("png").c_str());
    // "d.png.txt" fails because the pattern has to reach the end of the name, "epng" because the
    // dot is part of the pattern.
    const std::pair<const char*, bool> names[] = {
        {"a.png", true}, {"B.PNG", true}, {"c.Png", true}, {"d.png.txt", false}, {"epng", false}};
    for (const auto& [name, matches] : names) {
        GtkFileFilterInfo info{};
        // Tells GTK which fields of the struct are filled in; here only the display name is.
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = name;
        EXPECT_EQ(bool(gtk_file_filter_filter(filter, &info)), matches) << name;
    }
    g_object_unref(filter);
}

TEST(FileDialogs, MalformedOptionsAreRefused) {
    using nlohmann::json;
    // The result holds either a request or a string with the reason for refusing. Empty options
    // are valid, as every option may be left out. The second argument is true for a save dialog.
    EXPECT_TRUE(std::holds_alternative<FileDialogRequest>(file_dialog_request(json::object(), false)));
    auto ok = file_dialog_request(
        json{{"title", "Open picture"}, {"filters", {{{"name", "Pictures"}, {"extensions", {"png", "jpg"}}}}},
             {"defaultPath", "/tmp/x.png"}, {"multiple", true}},
        true);
    ASSERT_TRUE(std::holds_alternative<FileDialogRequest>(ok));
    EXPECT_FALSE(std::get<FileDialogRequest>(ok).multiple);  // a save chooses one file
    // One wrong type each: a title that isn't a string, filters that aren't a list, a filter
    // without extensions, an extension that isn't a string, and a "multiple" that isn't a boolean.
    for (const json& bad : {json{{"title", 3}}, json{{"filters", "png"}}, json{{"filters", {{{"name", "x"}}}}},
                            json{{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}, json{{"multiple", "yes"}}})
        EXPECT_TRUE(std::holds_alternative<std::string>(file_dialog_request(bad, false))) << bad.dump();
}

TEST(WindowState, ReadsOnlyAUsableMainEntry) {
    // A negative position is kept as it is, and entries beside "main" don't matter.
    auto g = parse_window_state(R"({"main":{"x":-5,"y":40,"width":1200,"height":800,"maximized":true},"preview":{}})");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->x, -5);
    EXPECT_EQ(g->y, 40);
    EXPECT_EQ(g->width, 1200);
    EXPECT_EQ(g->height, 800);
    EXPECT_TRUE(g->maximized);
    // One unusable field discards the whole entry; nothing is clamped or filled in. A width of 959
    // or a height of 599 is too small, 1200.5 isn't whole, "maximized" must be present and a
    // boolean, and 1e300 and 99999999 are out of range.
    for (const char* bad : {
             "", "{", "[]", "{}", R"({"main":3})",
             R"({"main":{"x":0,"y":0,"width":959,"height":800,"maximized":false}})",
             R"({"main":{"x":0,"y":0,"width":1200,"height":599,"maximized":false}})",
             R"({"main":{"x":0,"y":0,"width":1200.5,"height":800,"maximized":false}})",
             R"({"main":{"x":0,"y":0,"width":1200,"height":800}})",
             R"({"main":{"x":0,"y":0,"width":1200,"height":800,"maximized":1}})",
             R"({"main":{"x":1e300,"y":0,"width":1200,"height":800,"maximized":false}})",
             R"({"main":{"x":0,"y":0,"width":99999999,"height":800,"maximized":false}})",
         })
        EXPECT_FALSE(parse_window_state(bad)) << bad;
}

TEST(WindowState, WritesAtomicallyAndReadsBack) {
    // The process id keeps runs at the same time out of each other's folder; the removal clears
    // what an earlier run with the same id may have left.
    auto dir = std::filesystem::temp_directory_path() / ("vardello-ws-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // The inner folder doesn't exist yet, so the first write has to create it.
    std::string path = (dir / "org.vardello.Vardello" / ".window-state.json").string();
    WindowGeometry g{10, 20, 1200, 800, false};
    // The write returns a reason when it fails and nothing when it succeeds, hence the assertion
    // on false.
    ASSERT_FALSE(write_window_state(path, g));
    auto back = read_window_state(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 1200);
    EXPECT_FALSE(back->maximized);
    // An existing file keeps its permission bits; a file at the old temp name is no obstacle.
    ::chmod(path.c_str(), 0600);
    std::ofstream(path + ".tmp") << "stale";
    g.maximized = true;
    ASSERT_FALSE(write_window_state(path, g));
    EXPECT_TRUE(read_window_state(path)->maximized);
    // The 0600 set above must survive the rewrite. A new file put in its place with a common
    // default such as 0644 would fail here.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A folder in the file's place: the write fails with a reason.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    auto failure = write_window_state(path, g);
    ASSERT_TRUE(failure);
    // The reason has to carry the system's error, not just say that the write failed.
    EXPECT_NE(failure->find("(os error"), std::string::npos) << *failure;
    EXPECT_FALSE(read_window_state(path));
    std::filesystem::remove_all(dir);
}

TEST(Drops, OnlyLocalFilesBecomePaths) {
    const char* uris[] = {"file:///tmp/a%20b.png", "https://vardello.org/x.png", "file:///home/u/%C3%A9.koa",
                          "file://otherhost/x.png", "file://localhost/tmp/c.png", "not a uri", nullptr};
    auto paths = paths_of_uris(uris);
    // The result keeps the order of the input and leaves out what isn't a local file. Escapes
    // become raw bytes, so %C3%A9 gives the two UTF-8 bytes of one letter. The host "localhost"
    // counts as local, "otherhost" doesn't.
    std::vector<std::string> expected = {"/tmp/a b.png", "/home/u/\xc3\xa9.koa", "/tmp/c.png"};
    EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace vardello

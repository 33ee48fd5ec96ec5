// The name reader on hand-made font files, the folder walk and the sorted font list.

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/environment.hpp"
#include "external_tool.hpp"
#include "sfnt_bytes.hpp"
#include "text/font_files.hpp"
#include "text/font_list.hpp"
#include "text/font_names.hpp"

namespace vardello {
namespace {

using namespace vardello::testing;
namespace fs = std::filesystem;

// Feeds hand-made font bytes to the name reader, then lets the folder walk and the list builder
// work on real files in a scratch folder. In memory, names_of gives one string per face, empty for
// a face without a usable name, and name_of wraps a set of name records into a one-face file
// first. The FontFolder tests write such files to disk and follow them from the file name check
// through collect_font_files to make_font_list, whose first two rows are the built-in fonts. The
// last test covers which folders are searched at all.
std::vector<std::string> names_of(const Bytes& file) { return read_font_names(FontBytesInMemory(file)); }

std::string name_of(const std::vector<NameRecord>& records, std::uint16_t extra = 0) {
    const auto names = names_of(single_font(name_table(records, extra)));
    // A wrong number of faces comes back as a text that no case expects, so it shows up as a
    // readable mismatch and names[0] is never read from an empty list.
    return names.size() == 1 ? names[0] : "(faces: " + std::to_string(names.size()) + ")";
}

TEST(FontNames, BestNameOfTheRecords) {
    struct Case {
        const char* what;
        std::vector<NameRecord> records;
        std::string name;
    };
    // A raw record gives platform, encoding, language, name ID and string bytes: {1, 0, 0, 1, ...}
    // is a Macintosh family name in English. Name IDs 1 and 2 are family and style, 16 and 17
    // their typographic forms, which win where present.
    const Case cases[] = {
        {"US English wins over French listed first",
         {windows_name(1, u"Famille", 0x040C), windows_name(1, u"Family")}, "Family"},
        {"another Windows language over Macintosh", {{1, 0, 0, 1, latin("Mac")}, windows_name(1, u"Win", 0x040C)}, "Win"},
        {"the first of equal scores", {windows_name(1, u"One", 0x0407), windows_name(1, u"Two", 0x040C)}, "One"},
        {"Macintosh bytes from 0x80 read as ?", {{1, 0, 0, 1, latin("Caf\x8e" "e")}}, "Caf?e"},
        {"Macintosh in another language is skipped", {{1, 0, 2, 1, latin("Fr")}}, ""},
        {"other platforms are skipped", {{0, 3, 0, 1, utf16be(u"Uni")}}, ""},
        {"unpaired surrogates", {{3, 1, 0x0409, 1, utf16be(u"A\xD800" "B\xDC00")}}, "A\uFFFD" "B\uFFFD"},
        {"a pair", {{3, 1, 0x0409, 1, utf16be(u"\xD83D\xDE00")}}, "\U0001F600"},
        {"an odd length drops its last byte", {{3, 1, 0x0409, 1, {0, 'A', 0, 'B', 0}}}, "AB"},
        {"trimmed", {windows_name(1, u"\x3000 Spaced \t")}, "Spaced"},
        {"typographic family first", {windows_name(1, u"Legacy"), windows_name(16, u"Typo")}, "Typo"},
        {"style appended", {windows_name(1, u"Fam"), windows_name(2, u"Bold")}, "Fam Bold"},
        {"typographic style first", {windows_name(1, u"Fam"), windows_name(2, u"Bold"), windows_name(17, u"Heavy")},
         "Fam Heavy"},
        {"REGULAR left out", {windows_name(1, u"Fam"), windows_name(2, u"REGULAR")}, "Fam"},
        {"a blank winner is no name", {windows_name(1, u"  "), windows_name(1, u"Later", 0x040C)}, ""},
        {"style without family", {windows_name(2, u"Bold")}, " Bold"},
    };
    // Two cases fix the order of the steps. The winner is chosen before its text is looked at, so
    // a blank US English name beats a usable French one and the result is empty. The style is
    // joined on after trimming, so a style without a family keeps its leading space.
    for (const Case& c : cases) EXPECT_EQ(name_of(c.records), c.name) << c.what;
}

TEST(FontNames, RecordsAndStringsOutsideTheTableAreSkipped) {
    // A string past the storage: the next record in range is read instead.
    Bytes table = name_table({windows_name(1, u"Gone"), windows_name(1, u"Kept", 0x040C)});
    // The table header takes 6 bytes, and a record's string offset stands at its byte 10, high
    // byte first. Writing 0x40 there makes the offset at least 16384, while the record itself
    // stays readable.
    table[6 + 10] = 0x40; // the first record's string offset, far past the end
    auto names = names_of(single_font(table));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "Kept");
    // Three records claimed, one there: the claimed ones are not read.
    EXPECT_EQ(name_of({windows_name(1, u"Only")}, 2), "Only");
    // A record count far beyond the bytes: nothing read past them.
    EXPECT_EQ(name_of({windows_name(1, u"Only")}, 60000), "Only");
}

TEST(FontNames, TablesFacesAndTheFileEnd) {
    const Bytes name = family_table(u"Face");
    // The table count 65535 is cut to 256: the 256th record is read, the 257th not.
    EXPECT_EQ(names_of(face_directory(0, name, 257, 255, 65535)), std::vector<std::string>{"Face"});
    // Index 256 is the 257th table, just past the cut. The face still counts: it yields one empty
    // string, not an empty list.
    EXPECT_EQ(names_of(face_directory(0, name, 257, 256, 65535)), std::vector<std::string>{""});
    // A name table passing the file's end gives no name.
    EXPECT_EQ(names_of(face_directory(0, name, 1, 0, 0, static_cast<std::uint32_t>(name.size() + 1))),
              std::vector<std::string>{""});
    // Cut files: the header, the directory.
    const Bytes whole = single_font(name);
    // The header is 12 bytes long, so with 11 there is no face at all.
    EXPECT_TRUE(names_of(Bytes(whole.begin(), whole.begin() + 11)).empty());
    // 20 bytes hold the header and half of the first 16-byte directory entry: the face is there,
    // but its name table can't be found.
    EXPECT_EQ(names_of(Bytes(whole.begin(), whole.begin() + 20)), std::vector<std::string>{""});
    // Collections: 300 faces are read as 64; none, or offsets past the end, are no faces.
    EXPECT_EQ(names_of(collection(name, 300)).size(), 64u);
    EXPECT_TRUE(names_of(collection(name, 0)).empty());
    Bytes cut = collection(name, 3);
    // A collection has a 12-byte header and then 4 bytes of offset per face, so 18 bytes keep the
    // first offset and half of the second, and none of the faces.
    cut.resize(18);
    EXPECT_TRUE(names_of(cut).empty());
}

// A file with several faces gets "#" and the face's index after its path; a file with one face
// gets the bare path.
TEST(FontNames, RowsOfAFile) {
    const std::vector<std::string> two{"A", "B"}, gap{"A", "", "C"}, one{"Solo"};
    auto rows = face_entries("/f/x.ttc", two);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "/f/x.ttc#0");
    EXPECT_EQ(rows[1].id, "/f/x.ttc#1");
    EXPECT_EQ(rows[1].face, 1u);
    rows = face_entries("/f/x.ttc", gap);
    ASSERT_EQ(rows.size(), 2u);
    // The nameless second face gives no row but keeps its index, so "C" is still face 2.
    // Renumbering it would make the id point at the wrong face.
    EXPECT_EQ(rows[1].id, "/f/x.ttc#2");
    rows = face_entries("/f/\xff.ttf", one);
    ASSERT_EQ(rows.size(), 1u);
    // A byte that is not valid UTF-8 is replaced in the id, which has to be text, while path keeps
    // the raw byte because that is the file's real name on disk.
    EXPECT_EQ(rows[0].id, "/f/\uFFFD.ttf");
    EXPECT_EQ(rows[0].path, "/f/\xff.ttf");
    EXPECT_EQ(rows[0].face, 0u);
}

// GoogleTest makes a new fixture object for each test, so each one starts with a ScratchDir of its
// own.
class FontFolder : public ::testing::Test {
protected:
    // The default style, Regular, is left out of the listed name, so a test that passes only a
    // family can expect just that family.
    void font(const fs::path& relative, std::u16string_view family, std::u16string_view style = u"Regular") {
        fs::create_directories((dir.path() / relative).parent_path());
        write_bytes(dir.path() / relative, single_font(family_table(family, style)));
    }
    std::vector<std::string> names(const std::vector<std::string>& folders) {
        std::vector<std::string> out;
        const auto list = make_font_list(folders);
        // Rows 0 and 1 are the built-in fonts, present whatever the folders hold.
        for (std::size_t i = 2; i < list.size(); ++i) out.push_back(list[i].name);
        return out;
    }
    std::string at(std::string_view relative) const { return (dir.path() / relative).string(); }
    ScratchDir dir;
};

TEST_F(FontFolder, FileNamesThatCount) {
    struct Case {
        const char* name;
        bool font;
    };
    // The ending is matched without regard to case, and something must stand before it: ".ttf"
    // alone is no font. The last name has a letter outside ASCII in its ending.
    const Case cases[] = {{"Font.TTF", true}, {"a.otf", true}, {"b.TtC", true}, {"c.otc", true}, {".ttf", false},
                          {"font.ttf.bak", false}, {"font.woff", false}, {"font", false}, {"font.ttff", false},
                          {"x.\xc3\xbftf", false}};
    for (const Case& c : cases) EXPECT_EQ(is_font_file_name(c.name), c.font) << c.name;
    // Each file gets the same valid font, so only its name can decide whether it is collected.
    for (const Case& c : cases) write_bytes(dir.file(c.name), single_font(family_table(u"F")));
    std::vector<std::string> files;
    WalkedFolders walked;
    collect_font_files(dir.path().string(), kFontFolderDepth, files, walked);
    // The order in which a directory is read is not fixed. Sorted by bytes, the capital F comes
    // before the small letters.
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{at("Font.TTF"), at("a.otf"), at("b.TtC"), at("c.otc")}));
}

TEST_F(FontFolder, FourLevelsDeepEachFolderOnceNoFifo) {
    // Folder 4 is the fourth level below the scratch folder and still searched; folder 5 in the
    // next line is one too deep.
    font("1/2/3/4/deep4.ttf", u"Four");
    font("1/2/3/4/5/deep5.ttf", u"Five");
    // The link points to the folder it stands in, so following it leads back to folder 1.
    fs::create_directory_symlink(".", dir.path() / "1" / "loop");
    // A plain open of a FIFO for reading waits until a writer opens it too, so a reader that did
    // this would hang the test.
    ASSERT_EQ(::mkfifo(at("fifo.ttf").c_str(), 0600), 0);
    std::vector<std::string> files;
    WalkedFolders walked;
    collect_font_files(dir.path().string(), kFontFolderDepth, files, walked);
    ASSERT_EQ(files.size(), 2u) << "the FIFO is collected by name, the deep font once, the deeper one not";
    EXPECT_EQ(std::ranges::count_if(files, [](const std::string& f) { return f.ends_with("deep4.ttf"); }), 1);
    // The FIFO is never opened in a way that waits, and gives no row.
    EXPECT_EQ(names(std::vector<std::string>{dir.path().string()}), std::vector<std::string>{"Four"});
}

TEST_F(FontFolder, SortedByFullLowerCaseFirstFoundWins) {
    font("a/zeta.ttf", u"Zeta");
    font("a/alpha.ttf", u"alpha");
    font("a/beta.ttf", u"Beta");
    font("a/cap.ttf", u"\u0130stanbul");
    font("b/small.ttf", u"istanbul");
    font("b/alpha_again.otf", u"alpha");
    const auto list = make_font_list(std::vector<std::string>{at("a"), at("b")});
    // Six files but five names: the second "alpha" is dropped, and the two built-in rows make 7.
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0].id, "builtin:8x8");
    EXPECT_EQ(list[0].name, "8 \u00d7 8 C64 style (built in)");
    EXPECT_EQ(list[1].id, "builtin:3x5");
    EXPECT_EQ(list[1].name, "3 \u00d7 5 pixels (built in)");
    std::vector<std::string> names;
    for (std::size_t i = 2; i < list.size(); ++i) names.push_back(list[i].name);
    // In full lower case U+0130 becomes an i and a combining dot, U+0307. That dot sorts after the
    // s of "istanbul", so the plain spelling comes first and the two stay separate names.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "istanbul", "\u0130stanbul", "Zeta"}));
    EXPECT_EQ(list[2].id, at("a/alpha.ttf")) << "of two files of one name, the first one found";
}

TEST_F(FontFolder, CollectionsListEachNamedFace) {
    fs::create_directories(dir.path() / "c");
    write_bytes(dir.file("c/two.ttc"), collection_of({family_table(u"Left"), family_table(u"Right", u"Bold")}));
    write_bytes(dir.file("c/one.ttc"), collection_of({family_table(u"Alone")}));
    write_bytes(dir.file("c/many.ttc"), collection(family_table(u"Many"), 300));
    // The directory claims 5000 bytes for the name table, more than the file has, so the face has
    // no name and the file gets no row.
    write_bytes(dir.file("c/broken.ttf"), face_directory(0, family_table(u"Broken"), 1, 0, 0, 5000));
    const auto list = make_font_list(std::vector<std::string>{at("c")});
    std::vector<std::string> rows;
    for (std::size_t i = 2; i < list.size(); ++i) rows.push_back(list[i].id + "=" + list[i].name);
    // Rows are sorted by name across files, so the two faces of two.ttc end up apart. The faces of
    // many.ttc share one name and shrink to the first, and one.ttc, with a single face, has no
    // "#0".
    EXPECT_EQ(rows, (std::vector<std::string>{at("c/one.ttc") + "=Alone", at("c/two.ttc") + "#0=Left",
                                              at("c/many.ttc") + "#0=Many", at("c/two.ttc") + "#1=Right Bold"}));
    const auto many = face_entries(at("c/many.ttc"), read_font_file_names(at("c/many.ttc")));
    // face_entries keeps faces of equal name; it is the list that drops them. 300 faces are read
    // as 64, so the last index is 63.
    ASSERT_EQ(many.size(), 64u);
    EXPECT_EQ(many.back().id, at("c/many.ttc") + "#63");
}

TEST_F(FontFolder, FoldersThatExistHomeOnlyWhenAbsolute) {
    fs::create_directories(dir.path() / ".local/share/fonts");
    const auto folders = font_folders(dir.path().string());
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.back(), at(".local/share/fonts"));
    EXPECT_EQ(std::ranges::count(folders, at(".fonts")), 0) << "a folder that doesn't exist is skipped";
    // How many other folders exist depends on the machine, so only the difference is checked:
    // without a home folder there is exactly one fewer.
    EXPECT_EQ(font_folders(std::nullopt).size() + 1, folders.size());

    ::setenv("VARDELLO_TEST_FOLDER", "relative/path", 1);
    // A relative value counts as not set, because what it means would change with the working
    // directory.
    EXPECT_FALSE(absolute_path_variable("VARDELLO_TEST_FOLDER").has_value());
    ::setenv("VARDELLO_TEST_FOLDER", "/abs", 1);
    EXPECT_EQ(absolute_path_variable("VARDELLO_TEST_FOLDER"), "/abs");
    ::unsetenv("VARDELLO_TEST_FOLDER");
    EXPECT_FALSE(absolute_path_variable("VARDELLO_TEST_FOLDER").has_value());
}

} // namespace
} // namespace vardello

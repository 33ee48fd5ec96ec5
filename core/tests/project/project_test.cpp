// Project files: round trips of documents in every mode, the path forms, opening with damaged
// members and their notes, the version rule, and the safe write.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "document/document.hpp"
#include "document/edited_result.hpp"
#include "document/layers.hpp"
#include "document/selections.hpp"
#include "external_tool.hpp"
#include "project/project.hpp"
#include "project/run_length.hpp"
#include "project/source_paths.hpp"
#include "settings/normalize.hpp"
#include "source/source.hpp"

namespace vardello {
namespace {

using testing::ScratchDir;
namespace fs = std::filesystem;

const fs::path kProjectData = fs::path(VARDELLO_TEST_DATA) / "project";

std::string project_string(const fs::path& p) { return testing::read_text(p); }

// A document of the mode with the committed PNG as its source at `source`, a free placement,
// edits, a sketch, painted "best" and three selections, one with a non-ASCII name, one whose
// mask's runs take more than the 4096 bytes of a text.
Document full_document(Mode mode, Clock clock, const fs::path& source) {
    Document d = document_new(mode);
    Settings changed_settings = d.settings.get();
    changed_settings.clock = clock;
    changed_settings.frame.place = std::array<double, 4>{0.1, 0.05, 0.8, 0.9};
    // The width and height used from here on come from the normalised settings, so this has to
    // come before the layers are made and n is worked out.
    d.settings = normalize_settings(changed_settings);
    d.edits = IndexImage(d.settings->w, d.settings->h, 255);
    d.sketch = SketchLayer(d.settings->w, d.settings->h);
    auto picture = decode_picture_file(source);
    EXPECT_TRUE(picture.has_value());
    d.source = SourcePicture{source.filename().string(), source.string(),
                             std::make_shared<const DecodedPicture>(std::move(*picture))};
    const auto n = static_cast<std::uint32_t>(d.settings->w * d.settings->h);
    std::vector<PaintPixel> paint;
    // Steps of 97 from pixel 3 scatter single pixels, and as 97 % 16 is 1 the colour goes up by
    // one each time: 3, 4, 5 and so on, round to 0 after 15.
    for (std::uint32_t i = 3; i < n; i += 97) paint.push_back({i, static_cast<std::uint8_t>(i % 16)});
    document_apply_edits(d, "Paint", paint);
    std::vector<SketchPixel> sketch;
    // Red is the low byte of the index (pixel 422 gives 166), so the painted pixels differ from
    // one another in value, not just in place.
    for (std::uint32_t i = 0; i < n; i += 211) sketch.push_back({i, Rgba{static_cast<std::uint8_t>(i), 40, 200, 128}});
    document_paint_sketch(d, "Sketch", sketch);
#ifdef VARDELLO_SANITIZED
    // Best-quality conversions are slow there; the flag's round trip is the same at fast.
    d.painted = PaintedState{d.settings, false};
#else
    d.painted = PaintedState{d.settings, true};
#endif
    const std::uint64_t w = 24, h = 10;
    std::vector<std::uint8_t> mask(w * h, 0);
    // Seven set pixels, then fourteen clear ones, repeated: the runs don't line up with the rows
    // of 24, so a run can go on from one row into the next.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (i / 7) % 3 == 0;
    EXPECT_TRUE(document_save_selection(d, "Sky", w, h, 2, 1, mask).has_value());
    mask[0] = 1;
    EXPECT_TRUE(document_save_selection(d, "Größe des Fensters ☀", w, h, 1, 1, mask).has_value());
    std::vector<std::uint8_t> checks(64 * 40, 0);
    // Set and clear pixels alternate, so each of the 2,560 pixels is a run of its own, the worst
    // case for a run-length text.
    for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = i % 2;
    EXPECT_TRUE(document_save_selection(d, "Checks", 64, 40, 1, 1, checks).has_value());
    return d;
}

// The source isn't compared here, and of the painted state just its presence and its flag. Masks
// are compared by their bytes, as the two documents hold them through separate pointers.
void expect_same_document(const Document& a, const Document& b) {
    EXPECT_TRUE(a.settings == b.settings);
    EXPECT_EQ(a.edits, b.edits);
    EXPECT_EQ(a.sketch, b.sketch);
    // An ASSERT leaves only this helper, and it has to stop here on unequal counts because the
    // loop indexes both lists by a's count.
    ASSERT_EQ(a.selections.size(), b.selections.size());
    for (std::size_t i = 0; i < a.selections.size(); ++i) {
        EXPECT_EQ(a.selections[i].name, b.selections[i].name);
        EXPECT_EQ(*a.selections[i].mask, *b.selections[i].mask);
        EXPECT_EQ(a.selections[i].w, b.selections[i].w);
        EXPECT_EQ(a.selections[i].h, b.selections[i].h);
        EXPECT_EQ(a.selections[i].px, b.selections[i].px);
    }
    EXPECT_EQ(a.painted.settings.has_value(), b.painted.settings.has_value());
    EXPECT_EQ(a.painted.refined, b.painted.refined);
}

// The outside reader decodes the run-length texts to the bytes the document holds.
void expect_outside_reader_agrees(const fs::path& file, const Document& d, const ScratchDir& dir) {
    // Builds one command for the script: the project file, then a "member=dump" pair for each
    // run-length member passed on, where the dump holds the raw bytes the text should decode to.
    std::string command = "/usr/bin/python3 " + (kProjectData / "check_project.py").string() + " " + file.string();
    testing::write_bytes(dir.file("edits.bin"), d.edits.pixels);
    command += " edits=" + dir.file("edits.bin").string();
    testing::write_bytes(dir.file("sketch.bin"), d.sketch.rgba);
    command += " sketch=" + dir.file("sketch.bin").string();
    for (std::size_t i = 0; i < d.selections.size(); ++i) {
        const fs::path dump = dir.file("sel" + std::to_string(i) + ".bin");
        testing::write_bytes(dump, *d.selections[i].mask);
        command += " selections." + std::to_string(i) + "=" + dump.string();
    }
    // The script answers through its exit status, so 0 means agreement. Its normal output is
    // dropped while its error output still shows in the test log.
    EXPECT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
}

TEST(ProjectRoundTrip, ConvertedModesReopenWithTheSameEditedPicture) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    fs::copy_file(kProjectData / "source.png", dir.file("source.png"));
    struct Case {
        Mode mode;
        Clock clock;
    };
    // Mixed mode is listed under both clocks, which shows that the clock setting survives the file
    // along with the mode.
    std::vector<Case> cases = {{Mode::hires, Clock::mhz64},    {Mode::koala, Clock::mhz64},
                               {Mode::hires16, Clock::mhz64},  {Mode::chunky160, Clock::mhz64},
                               {Mode::chunky80, Clock::mhz64}, {Mode::hires240, Clock::mhz64},
                               {Mode::mixed, Clock::mhz64},    {Mode::mixed, Clock::mhz48}};
    for (const Case c : cases) {
        SCOPED_TRACE(std::string(kModeKeys[static_cast<std::size_t>(c.mode)]) + (c.clock == Clock::mhz48 ? " 48" : " 64"));
        Document d = full_document(c.mode, c.clock, dir.file("source.png"));
        const fs::path file = dir.file("x.vardello");
        ASSERT_TRUE(document_save_project(d, file.string()).has_value());
        EXPECT_EQ(d.path, file.string());
        auto opened = read_project(file.string());
        ASSERT_TRUE(opened.has_value()) << engine_error_display(opened.error());
        EXPECT_FALSE(opened->note.has_value());
        EXPECT_FALSE(opened->missing_source.has_value());
        EXPECT_FALSE(opened->document.dirty);
        ASSERT_TRUE(opened->document.source.has_value());
        EXPECT_EQ(opened->document.source->name, "source.png");
        EXPECT_TRUE(same_decoded_picture(*opened->document.source->picture, *d.source->picture));
        expect_same_document(d, opened->document);
#ifndef VARDELLO_SANITIZED
        EXPECT_TRUE(opened->document.painted.refined);
#endif
        // Both documents are taken through to the edited result as well, since equal members alone
        // wouldn't show that the final picture matches.
        auto before = document_edited_result(d);
        auto after = document_edited_result(opened->document);
        ASSERT_TRUE(before.has_value() && after.has_value());
        EXPECT_EQ(before->picture, after->picture);
        expect_outside_reader_agrees(file, d, dir);
        // Saved again unchanged, the text is the same.
        const std::string first = project_string(file);
        // Rewrites the file from the opened document; a member that reading dropped or rounded
        // would change the text.
        ASSERT_TRUE(write_project(opened->document, file.string()).has_value());
        EXPECT_EQ(project_string(file), first);
    }
}

TEST(ProjectRoundTrip, EveryModeKeepsItsSettingsAndLayers) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    for (std::size_t m = 0; m < kModeCount; ++m) {
        const Mode mode = static_cast<Mode>(m);
        SCOPED_TRACE(kModeKeys[m]);
        Document d = document_new(mode);
        Settings changed_settings = d.settings.get();
        changed_settings.tone.brightness = 0.25f;
        d.settings = normalize_settings(changed_settings);
        d.edits = IndexImage(d.settings->w, d.settings->h, 255);
        d.sketch = SketchLayer(d.settings->w, d.settings->h);
        const auto n = static_cast<std::uint32_t>(d.settings->w * d.settings->h);
        // First, last and middle pixel: an off-by-one in the layer's size or in a final run would
        // show at n - 1.
        document_apply_edits(d, "Paint", std::vector<PaintPixel>{{0, 1}, {n - 1, 15}, {n / 2, 7}});
        document_paint_sketch(d, "Sketch", std::vector<SketchPixel>{{n / 3, Rgba{1, 2, 3, 4}}});
        const fs::path file = dir.file("m.vardello");
        ASSERT_TRUE(write_project(d, file.string()).has_value());
        auto opened = read_project(file.string());
        ASSERT_TRUE(opened.has_value()) << engine_error_display(opened.error());
        expect_same_document(d, opened->document);
        expect_outside_reader_agrees(file, d, dir);
    }
}

TEST(ProjectFileText, AnEmptyDocumentWritesOnlyWhatItHas) {
    ScratchDir dir;
    Document d = document_new(Mode::koala);
    const std::string text = project_text(d, dir.file("e.vardello").string());
    // The version stands first and the settings second. Source and edits are written as null when
    // absent, while the members in the loop below are left out whole. The text ends at the closing
    // brace, without a newline.
    EXPECT_TRUE(text.starts_with("{\n  \"vardello\": 1,\n  \"settings\": {\n")) << text;
    EXPECT_TRUE(text.ends_with("  \"source\": null,\n  \"source_abs\": null,\n  \"edits\": null\n}")) << text;
    for (const char* left_out : {"sketch", "imported", "painted", "selections", "recovery"})
        EXPECT_EQ(text.find(std::string("\"") + left_out + "\""), std::string::npos) << left_out;
}

TEST(ProjectFileText, APaintedStateIsWrittenOnlyForEditsUnderTheSameSettings) {
    Document d = document_new(Mode::hires);
    // No edits yet, so the painted state isn't written even though its settings match.
    d.painted = PaintedState{d.settings, false};
    EXPECT_EQ(project_text(d, "/p/x.vardello").find("\"painted\""), std::string::npos);
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{5, 3}});
    // Set again so that the check doesn't depend on what applying the edits did to the state.
    d.painted = PaintedState{d.settings, false};
    EXPECT_NE(project_text(d, "/p/x.vardello").find("\"painted\": \"fast\""), std::string::npos);
    Settings other = d.settings.get();
    // A change of one setting is enough: the painted settings no longer equal the document's, so
    // the state is left out though the edits remain.
    other.tone.contrast += 0.5f;
    d.painted = PaintedState{normalize_settings(other), true};
    EXPECT_EQ(project_text(d, "/p/x.vardello").find("\"painted\""), std::string::npos);
}

TEST(SourcePaths, NormalisedLexically) {
    // ".." takes away the part before it, stays when there is none in a relative path, and also
    // stays after the root. A backslash is an ordinary character, so x\y is one part and
    // "x\y/../z" gives "z".
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b/../c", "/a/c"}, {"a/../..", ".."}, {"/..", "/.."}, {".", ""}, {"a//b/", "a/b"}, {"x\\y/../z", "z"}};
    for (const auto& [path, normalised] : cases) EXPECT_EQ(normalize_path(path), normalised) << path;
}

TEST(SourcePaths, TheFormsAProjectStores) {
    const std::optional<std::string> home = "/home/ann";
    struct Case {
        const char* folder;
        const char* source_path;
        const char* source;
        const char* source_abs;
    };
    // A picture near the project folder gets a relative path. One under home gets the home form
    // where the relative path would climb far or up to the root: from /home/ann/a/b/c/d it is four
    // levels up, so ~/cat.png is stored. Without a folder the path stays absolute. /home/annex
    // starts with the letters of /home/ann but isn't inside it, so its source_abs gets no "~".
    const Case cases[] = {
        {"/home/ann/p", "/home/ann/p/pics/cat.png", "pics/cat.png", "~/p/pics/cat.png"},
        {"/home/ann/p", "/home/ann/cat.png", "../cat.png", "~/cat.png"},
        {"/home/ann/a/b/c/d", "/home/ann/cat.png", "~/cat.png", "~/cat.png"},
        {"/media/usb", "/home/ann/cat.png", "~/cat.png", "~/cat.png"},
        {"/data/p", "/data/pics/cat.png", "../pics/cat.png", "/data/pics/cat.png"},
        {"/a", "/usr/share/cat.png", "../usr/share/cat.png", "/usr/share/cat.png"},
        {"", "/data/cat.png", "/data/cat.png", "/data/cat.png"},
        {"/home/annex", "/home/annex/c\\at.png", "c\\at.png", "/home/annex/c\\at.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source_path);
        const SourceTexts texts = project_source_texts(c.source_path, std::nullopt, c.folder, home, false);
        EXPECT_EQ(texts.source, c.source);
        EXPECT_EQ(texts.source_abs, c.source_abs);
    }
    // With the last argument true both texts are the full path with "/./" removed, and neither the
    // relative nor the home form is used.
    const SourceTexts recovery =
        project_source_texts("/home/ann/p/./pics/cat.png", std::nullopt, "/home/ann/p", home, true);
    EXPECT_EQ(recovery.source, "/home/ann/p/pics/cat.png");
    EXPECT_EQ(recovery.source_abs, "/home/ann/p/pics/cat.png");
    // An absolute path handed in is stored as it is, in place of one made from the first argument.
    EXPECT_EQ(project_source_texts("/x/a.png", std::string("/y/b.png"), "/x", home, false).source_abs, "/y/b.png");
}

// Writes `text` as a project next to a copy of the committed source and opens it.
Result<OpenedProject> open_text(const ScratchDir& dir, const std::string& text) {
    const fs::path file = dir.file("t.vardello");
    testing::write_text(file, text);
    return read_project(file.string());
}

std::string settings_of(Mode mode) {
    Document d = document_new(mode);
    const std::string text = project_text(d, "/t/x.vardello");
    // Skips the 12 characters of the quoted key, its colon and the blank, so the text starts at
    // the opening brace.
    const auto start = text.find("\"settings\": ") + 12;
    // Relies on source being the member right after settings, at an indent of two. The cut leaves
    // out the comma, so callers can put their own text after it.
    const auto end = text.find(",\n  \"source\"");
    return text.substr(start, end - start);
}

TEST(OpenProject, DamagedMembersAreLeftOutWithTheirNotes) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string settings = settings_of(Mode::chunky80);
    const std::string selection_ok = R"({"name":"a","w":2,"h":2,"px":[1,1],"mask":"4"})";
    struct Case {
        std::string members;
        std::string note;
    };
    // The third case has two well-formed selections with one name, and the repeat is dropped. The
    // fourth has a name of blanks and a width of 2000, which makes two drops and so the plural
    // note.
    const Case cases[] = {
        {R"("edits": "5.")", "The hand edits couldn't be read and were left out."},
        {R"("sketch": "2#fff", "imported": {"name": "a.kla", "read_as": "Koala", "settings": {}, "picture": "1."})",
         "The sketch couldn't be read and was left out. The opened file's own picture couldn't be read and was left "
         "out: every pixel counts as a hand edit."},
        {R"("selections": [)" + selection_ok + "," + selection_ok + "]",
         "A saved selection couldn't be read and was left out."},
        {R"("selections": [{"name":"  ","w":2,"h":2,"px":[1,1],"mask":"4"},{"name":"b","w":2000,"h":2,"px":[1,1],"mask":"4"}])",
         "Some saved selections couldn't be read and were left out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        auto opened = open_text(dir, "{\"vardello\": 1, \"settings\": " + settings + ", " + c.members + "}");
        ASSERT_TRUE(opened.has_value()) << engine_error_display(opened.error());
        EXPECT_EQ(opened->note, c.note);
        EXPECT_TRUE(opened->document.dirty);
        // The edits layer has its full size even when its text was refused, so code that indexes
        // it by pixel needs no special case.
        EXPECT_EQ(opened->document.edits.pixels.size(), opened->document.settings->w * opened->document.settings->h);
    }
}

TEST(OpenProject, FailuresOfTheWholeFile) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string settings = settings_of(Mode::hires);
    struct Case {
        std::string text;
        EngineError::Kind kind;
        std::string error;
    };
    // The second case shows the order of the checks: a wrongly typed member is reported before the
    // version, though version 2 is refused too. A file that is one JSON array is read by position,
    // hence the message about 10 elements. An invalid byte is an Io error, not a Json one.
    const Case cases[] = {
        {"{\"vardello\": 2, \"settings\": " + settings + "}", EngineError::Kind::Message,
         "this project was saved by a newer Vardello"},
        {"{\"vardello\": 2, \"settings\": " + settings + ", \"edits\": 5}", EngineError::Kind::Json,
         "invalid type: integer `5`, expected a string at line 1 column 0"},
        {"{\"vardello\": 1}", EngineError::Kind::Json, "missing field `settings` at line 1 column 15"},
        {"[1]", EngineError::Kind::Json, "invalid length 1, expected struct ProjectFile with 10 elements at line 1 column 3"},
        {"{\"vardello\": 1, \"settings\": " + settings + ", \"selections\": [{\"name\":\"a\",\"w\":2,\"h\":2,\"px\":[1],\"mask\":\"4\"}]}",
         EngineError::Kind::Json, "invalid length 1, expected a tuple of size 2"},
        {"{\"vardello\": 1, \"settings\": {}} x", EngineError::Kind::Json, "trailing characters at line 1 column 34"},
        {"{\"vardello\": 1, \"settings\": {\"palette\": \"" + std::string(5000, 'p') + "\"}}", EngineError::Kind::Json,
         "invalid length 5000, expected a string of at most 4096 bytes"},
        {"{\"vardello\": 1, \"settings\": {}, \"source\": \"\xff\"}", EngineError::Kind::Io, "the file isn't valid UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        auto opened = open_text(dir, c.text);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind(), c.kind);
        const std::string shown = engine_error_display(opened.error());
        // Positions depend on the settings text's length; the message is what is checked.
        EXPECT_EQ(shown.substr(0, shown.find(" at line")), c.error.substr(0, c.error.find(" at line"))) << shown;
    }
    // Version 0 opens; unknown members are skipped; a brightness too large for a float is the default.
    auto zero = open_text(dir, "{\"vardello\": 0, \"settings\": {\"tone\": {\"brightness\": 1e39}}, \"future\": [1]}");
    // 1e39 is above the largest float, about 3.4e38. None of these oddities counts as a left-out
    // member, so the document isn't dirty.
    ASSERT_TRUE(zero.has_value()) << engine_error_display(zero.error());
    EXPECT_EQ(zero->document.settings->tone.brightness, settings_default().tone.brightness);
    EXPECT_FALSE(zero->document.dirty);
}

TEST(OpenProject, TheSourceFoundMissingOrUnreadable) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    fs::create_directory(dir.file("pics"));
    fs::copy_file(kProjectData / "source.png", dir.file("pics/cat.png"));
    testing::write_text(dir.file("pics/notes.png"), "not a picture");
    // Opening a pipe for reading normally blocks while it has no writer, so the reader has to find
    // out that it isn't a regular file without waiting on it.
    ASSERT_EQ(::mkfifo(dir.file("pics/pipe.png").c_str(), 0600), 0);
    // The link exists but its target doesn't; below it counts as missing, just as no entry at all
    // does.
    fs::create_symlink(dir.file("pics/gone.png"), dir.file("pics/dangling.png"));
    const std::string head = "{\"vardello\": 1, \"settings\": " + settings_of(Mode::hires) + ", ";

    // The first place with an entry is used; the second place is only looked at when the first has none.
    auto found = open_text(dir, head + "\"source\": \"gone.png\", \"source_abs\": \"" + dir.file("pics/cat.png").string() + "\"}");
    ASSERT_TRUE(found.has_value());
    ASSERT_TRUE(found->document.source.has_value());
    EXPECT_EQ(found->document.source->name, "cat.png");
    EXPECT_EQ(found->document.source->path, dir.file("pics/cat.png").string());
    EXPECT_FALSE(found->note.has_value());

    for (const char* lost : {"pics/gone.png", "pics/dangling.png"}) {
        auto missing = open_text(dir, head + "\"source\": \"" + lost + "\"}");
        ASSERT_TRUE(missing.has_value());
        // A missing source isn't damage, so there is no note and no dirty flag. The text is given
        // back as the file wrote it, while source_lost holds the full path that was tried.
        EXPECT_EQ(missing->missing_source, lost);
        EXPECT_FALSE(missing->note.has_value());
        EXPECT_FALSE(missing->document.dirty);
        ASSERT_TRUE(missing->document.source_lost.has_value());
        EXPECT_EQ(missing->document.source_lost->paths, std::vector<std::string>{normalize_path(dir.file(lost).string())});
        EXPECT_FALSE(missing->document.source_lost->why.has_value());
    }

    struct Unreadable {
        const char* source;
        const char* why;
    };
    // A null why means that the exact reason isn't pinned; the checks below only ask for a text
    // without a closing full stop, since the note adds its own.
    const Unreadable unreadable[] = {
        {"pics/notes.png", nullptr},
        {"pics", "Is a directory (os error 21)"},
        {"pics/pipe.png", "the place isn't a regular file"},
    };
    for (const Unreadable& u : unreadable) {
        SCOPED_TRACE(u.source);
        // The damaged edits add a second sentence, which shows the order in the note: the source
        // first, then the left-out members.
        auto opened = open_text(dir, head + "\"source\": \"" + u.source + "\", \"edits\": \"2.\"}");
        ASSERT_TRUE(opened.has_value());
        EXPECT_FALSE(opened->missing_source.has_value());
        ASSERT_TRUE(opened->document.source_lost.has_value());
        const std::string why = opened->document.source_lost->why.value_or("");
        if (u.why) {
            EXPECT_EQ(why, u.why);
        }
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(why.ends_with("."));
        EXPECT_EQ(opened->note, "The source picture " + std::string(u.source) + " couldn't be read: " + why +
                                    ". The hand edits couldn't be read and were left out.");
        EXPECT_TRUE(opened->document.dirty);
    }
}

TEST(OpenProject, ALostSourceIsWrittenBackAsItWasNamed) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string text = "{\"vardello\": 1, \"settings\": " + settings_of(Mode::hires) +
                             ", \"source\": \"/nowhere/a.png\", \"source_abs\": \"/nowhere/b.png\"}";
    auto opened = open_text(dir, text);
    ASSERT_TRUE(opened.has_value());
    const std::string written = project_text(opened->document, dir.file("again.vardello").string());
    // Only the root in common with the scratch folder: the relative form climbs to it.
    std::string up;
    // The scratch path's parts less its root: /tmp/x gives "/", "tmp" and "x", so 2, and the
    // source is written as ../../nowhere/a.png.
    const std::size_t depth = std::distance(dir.path().begin(), dir.path().end()) - 1;
    for (std::size_t i = 0; i < depth; ++i) up += "../";
    EXPECT_NE(written.find("\"source\": \"" + up + "nowhere/a.png\",\n  \"source_abs\": \"/nowhere/b.png\""),
              std::string::npos)
        << written;
    // The summary keeps the source as a full path and not in the relative form just written.
    EXPECT_EQ(recovery_summary(opened->document),
              json::Json::parse(R"({"edits":0,"imported":null,"path":")" + dir.file("t.vardello").string() +
                                R"(","source":"/nowhere/a.png"})"));
}

// The copy is "{name}.bak"; a name too long to take ".bak" is cut to fit, so that it saves too.
TEST(OpenProject, TheFirstSaveOverAFileWithLeftOutMembersKeepsIt) {
    const std::string text = "{\"vardello\": 1, \"settings\": " + settings_of(Mode::hires) + ", \"sketch\": \"x\"}";
    // The second name has 246 + 9 = 255 bytes, the usual limit for one file name. The copy's name
    // fits again: 242 letters, "~", 8 hex digits and ".bak" also make 255.
    const struct {
        std::string name;
        const char* copy;
    } cases[] = {
        {"t.vardello", R"(t\.vardello\.bak)"},
        {std::string(246, 'p') + ".vardello", R"(p{242}~[0-9a-f]{8}\.bak)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string file = dir.file(c.name).string();
        testing::write_text(file, text);
        auto opened = read_project(file);
        ASSERT_TRUE(opened.has_value());
        ASSERT_TRUE(document_save_project(opened->document, file).has_value());
        EXPECT_FALSE(opened->document.dirty);
        // Only the first save keeps a copy: the one other file in the folder.
        ASSERT_TRUE(document_save_project(opened->document, file).has_value());
        std::vector<std::string> others;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename() != c.name) others.push_back(entry.path().filename().string());
        ASSERT_EQ(others.size(), 1u);
        EXPECT_TRUE(std::regex_match(others[0], std::regex(c.copy))) << others[0];
        // The copy holds the old bytes, with the sketch text that couldn't be read, even after a
        // second save.
        EXPECT_EQ(project_string(dir.file(others[0])), text);
    }
}

TEST(RecoveryCopies, TheSummaryIsReadBackAlone) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    Document d = document_new(Mode::hires);
    document_apply_edits(d, "Paint", std::vector<PaintPixel>{{1, 2}, {2, 3}});
    const fs::path copy = dir.file("r.vardello");
    ASSERT_TRUE(write_project(d, copy.string(), recovery_summary(d)).has_value());
    EXPECT_EQ(read_recovery_meta(copy.string()),
              json::Json::parse(R"({"edits":2,"imported":null,"path":null,"source":null})"));
    EXPECT_TRUE(project_string(copy).ends_with(
        "  \"recovery\": {\n    \"edits\": 2,\n    \"imported\": null,\n    \"path\": null,\n    \"source\": null\n  }\n}"));
    testing::write_text(dir.file("bad.vardello"), "{\"recovery\": 1} x");
    testing::write_text(dir.file("null.vardello"), "{\"recovery\": null}");
    testing::write_text(dir.file("array.vardello"), "[{\"a\": 1}]");
    // Trailing text after the JSON, a null summary and a file that isn't there each give no
    // summary.
    EXPECT_FALSE(read_recovery_meta(dir.file("bad.vardello").string()).has_value());
    EXPECT_FALSE(read_recovery_meta(dir.file("null.vardello").string()).has_value());
    EXPECT_FALSE(read_recovery_meta(dir.file("none.vardello").string()).has_value());
    // An array is read by position here too, and its first element is taken as the summary.
    EXPECT_EQ(read_recovery_meta(dir.file("array.vardello").string()), json::Json::parse(R"({"a":1})"));
}

TEST(SaveProject, AWriteKilledPartWayKeepsTheOldProject) {
    ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string file = dir.file("x.vardello").string();
    Document d = document_new(Mode::hires);
    ASSERT_TRUE(write_project(d, file).has_value());
    const std::string old = testing::read_text(file);
    // Neighbouring pixels differ, so runs are one pixel long and the text grows well past the 4096
    // bytes the child may write.
    for (std::size_t i = 0; i < d.edits.pixels.size(); ++i) d.edits.pixels[i] = static_cast<std::uint8_t>(i % 7);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit applies to the child alone. Passing it raises SIGXFSZ, whose default action ends
    // the process part way through the write. _exit is reached only if that doesn't happen, and it
    // skips the test cleanup the child inherited from the parent.
    if (child == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        (void)write_project(d, file);
        ::_exit(0);
    }
    int status = 0;
    // Waiting comes before the file is read, so the check sees what the child left at its death.
    // WIFSIGNALED has to hold before WTERMSIG means anything.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(testing::read_text(file), old);
    // The parent has no such limit, so the same document now saves in full over the old project.
    ASSERT_TRUE(document_save_project(d, file).has_value());
    auto opened = read_project(file);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->document.edits, d.edits);
    // A folder that doesn't exist: the system's error, the document unchanged.
    auto missing = document_save_project(d, dir.file("none/x.vardello").string());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(engine_error_display(missing.error()), "No such file or directory (os error 2)");
    // The path still names the last file saved; a failed save must not move the document to a
    // place that doesn't exist.
    EXPECT_EQ(d.path, file);
}

} // namespace
} // namespace vardello

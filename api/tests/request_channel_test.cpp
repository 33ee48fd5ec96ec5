// The channel: headers taken apart, arguments decoded and parsed, frames, the guard, and the
// command table's names.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/dispatch/command_table.hpp"
#include "api/dispatch/request_channel.hpp"
#include "call_driver.hpp"
#include "reply_schema.hpp"
#include "document/history.hpp"
#include "external_tool.hpp"

namespace vardello::api {
namespace {

using testing::call;
using testing::call_with_headers;
using testing::CallResult;
using ScratchFolder = vardello::testing::ScratchDir;

TEST(ReplyFrameTest, LengthThenCompactJsonThenPayload) {
    std::vector<std::uint8_t> expected = {0x0E, 0, 0, 0};
    for (const char c : std::string_view(R"({"saved":true})")) expected.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(pack_response(json::Json{{"saved", true}}, {}), expected);

    const std::vector<std::uint8_t> payload = {1, 2, 3};
    const std::vector<std::uint8_t> framed = pack_response(json::Json{{"b", 1}, {"a", 2}}, payload);
    EXPECT_EQ(framed, (std::vector<std::uint8_t>{13, 0, 0, 0, '{', '"', 'a', '"', ':', '2', ',', '"', 'b', '"', ':', '1', '}', 1, 2, 3}));

    // An error frame carries {"error": text} and nothing after it.
    const std::vector<std::uint8_t> error = pack_reply(reply_error("no source picture"));
    const CallResult read = testing::read_frame(error);
    EXPECT_EQ(read.json, nlohmann::json({{"error", "no source picture"}}));
    EXPECT_TRUE(read.payload.empty());
    EXPECT_EQ(error.size(), 4 + std::string_view(R"({"error":"no source picture"})").size());
}

TEST(RequestChannelTest, PercentDecodingKeepsMalformedEscapes) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"%ZZ", "%ZZ"},
        {"a%4", "a%4"},
        {"%41%4", "A%4"},
        {"%7B%7D%", "{}%"},
        {"%", "%"},
        {"%e2%82%ac", "\u20ac"},
        {"%FF", "\uFFFD"},
        {"%E2%82", "\uFFFD"},
        {"100%25", "100%"},
        {"a+b", "a+b"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(RequestChannelTest, ArgumentsAreNullWhenTheHeaderIsMissingBrokenOrNotOneValue) {
    const auto args_of = [](std::vector<RequestHeader> headers) { return request_arguments(headers); };
    EXPECT_EQ(args_of({{"x-args", "%7B%22path%22%3A%22%2Ftmp%2Fa.png%22%7D"}}), (json::Json{{"path", "/tmp/a.png"}}));
    EXPECT_EQ(args_of({{"X-Args", "%7B%22a%22%3A1%7D"}}), (json::Json{{"a", 1}}));
    const std::vector<std::vector<RequestHeader>> null_cases = {
        {},
        {{"x-args", ""}},
        {{"x-args", "%7B%7D%"}},                 // "{}%"
        {{"x-args", "{\"a\":\"\xC3\xA9\"}"}},    // a byte above 126
        {{"x-args", "{\"a\":\x7F}"}},            // DEL is no visible character
        {{"x-args", "%7B%22a%22%3A%7D"}},        // not JSON
        {{"x-args", "1 2"}},
        {{"x-args", std::string(200, '[') + std::string(200, ']')}},
    };
    for (const auto& headers : null_cases) EXPECT_TRUE(args_of(headers).is_null()) << (headers.empty() ? "" : headers[0].value);
    // A tab is allowed, as whitespace around the value.
    EXPECT_EQ(args_of({{"x-args", "\t5\t"}}), json::Json(5));
    // Nesting below the reader's limit is fine.
    EXPECT_TRUE(args_of({{"x-args", std::string(100, '[') + std::string(100, ']')}}).is_array());
}

TEST(RequestChannelTest, CommandNamesFromTheHeaderInAnyCase) {
    App app(ScratchFolder().path());
    EXPECT_EQ(call_with_headers(app, {}).error(), "unknown command ");
    EXPECT_EQ(call_with_headers(app, {{"X-CMD", "State"}}).error(), "unknown command State");
    EXPECT_FALSE(call_with_headers(app, {{"X-Cmd", "state"}}).failed());
    // A name with a byte outside visible ASCII counts as no name.
    EXPECT_EQ(call_with_headers(app, {{"x-cmd", "st\xC3\xA4te"}}).error(), "unknown command ");
    // "state" with null arguments answers the snapshot; so does any arguments value.
    EXPECT_TRUE(call(app, "state", nullptr).json.contains("settings"));
    EXPECT_TRUE(call(app, "state", nlohmann::json::array({1, 2})).json.contains("settings"));
}

// The front end's own encoding, made by node, decodes to the same text; our encoder makes the
// same bytes.
TEST(RequestChannelTest, NodeEncodedArgumentsDecodeToTheirText) {
    std::ifstream file(VARDELLO_API_TEST_DATA "/uri_fixture.json");
    ASSERT_TRUE(file);
    const nlohmann::json fixture = nlohmann::json::parse(file);
    ASSERT_GE(fixture.size(), 10u);
    for (const auto& c : fixture) {
        const std::string value = c["value"], text = c["json"], encoded = c["encoded"];
        EXPECT_EQ(percent_decode(encoded), text) << value;
        EXPECT_EQ(testing::encode_uri_component(text), encoded) << value;
        EXPECT_EQ(testing::front_end_json(nlohmann::json{{"text", value}}), text) << value;
        const json::Json args = request_arguments(std::vector<RequestHeader>{{"x-args", encoded}});
        ASSERT_TRUE(args.is_object()) << value;
        EXPECT_EQ(args["text"], value);
    }
}

TEST(GuardTest, FailuresEscapingACommandBecomeItsErrorText) {
    EXPECT_EQ(dispatch_guarded("boom", [] () -> CommandReply { throw std::runtime_error("boom"); }).error(),
              "internal error in boom: boom");
    EXPECT_EQ(dispatch_guarded("render", [] () -> CommandReply { throw 42; }).error(), "internal error in render: a panic");
    EXPECT_EQ(dispatch_guarded("state", [] () -> CommandReply { internal_error("a broken contract"); }).error(),
              "internal error in state: a broken contract");
    const CommandReply fine = dispatch_guarded("x", [] { return reply_value(json::Json{{"ok", true}}); });
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->value, (json::Json{{"ok", true}}));

    // Ill-formed UTF-8 in a name or a message arrives as U+FFFD.
    const CallResult read = testing::read_frame(
        pack_reply(dispatch_guarded("na\xFFme", [] () -> CommandReply { throw std::runtime_error("bad \xC3"); })));
    EXPECT_EQ(read.error(), "internal error in na\uFFFDme: bad \uFFFD");
}

TEST(GuardTest, AChangeMadeUnderTheLockBeforeAFailureStaysForTheNextCommand) {
    App app(ScratchFolder().path());
    const CommandReply failed = dispatch_guarded("paint", [&]() -> CommandReply {
        auto document = app.lock_document();
        document->dirty = true;
        document->path = "/tmp/left.vardello";
        throw std::runtime_error("failed half way");
    });
    EXPECT_EQ(failed.error(), "internal error in paint: failed half way");
    // The lock is free again and the document is as the failed command left it.
    const CallResult state = call(app, "state");
    ASSERT_FALSE(state.failed()) << state.error();
    EXPECT_EQ(state.json["dirty"], true);
    EXPECT_EQ(state.json["path"], "/tmp/left.vardello");
}

// The 55 names the channel knows.
constexpr std::string_view kNames[] = {
    "apply_preset", "autosave", "bake", "bitmap_only", "charset_merge", "charset_set", "clear_edits",
    "crt_signal", "delete_preset", "delete_selection", "discard_recovery", "dither_piece", "ecm_snap", "export",
    "export_targets", "fonts", "framed_preview", "goto", "init", "ks_check", "load_selection", "new",
    "open_file", "open_file_bytes", "open_project", "open_source", "open_source_bytes", "paint",
    "preset_for_new", "presets_set_aside", "recolor_clashes", "recover", "recovery", "redo", "refine",
    "remove_source", "rename_selection", "render", "run_ultimate", "run_vice", "save_preset", "save_project",
    "save_selection", "set_settings", "set_sheet_roles", "sheet_roles", "sketch_clear", "sketch_paint",
    "source_preview", "state", "text", "transparent_mask", "ultimate_info", "undo", "vice_find",
};

TEST(CommandTableTest, FiftyFiveNamesMatchedExactly) {
    std::vector<std::string_view> table;
    for (const CommandEntry& entry : command_table()) table.push_back(entry.name);
    std::vector<std::string_view> expected(std::begin(kNames), std::end(kNames));
    std::ranges::sort(table);
    std::ranges::sort(expected);
    EXPECT_EQ(table, expected);
    EXPECT_EQ(table.size(), 55u);

    App app(ScratchFolder().path());
    for (const std::string_view name : table) {
        // Without arguments it would start whatever VICE the machine has; its own tests run it.
        if (name == "run_vice") continue;
        // Every name of the table reaches its routine: none answers as unknown.
        const CallResult reply = call(app, name, nlohmann::json::object());
        EXPECT_FALSE(reply.error().starts_with("unknown command")) << name;
    }
    for (const std::string_view name : {"New", "new ", "", "presets_set_asidee", "open_source_bytes_", "ne", "x"}) {
        EXPECT_EQ(call(app, name).error(), "unknown command " + std::string(name)) << name;
    }
}

// A caller's long text comes back cut in an error, as the JSON reader quotes: its first 300
// characters, "…" and its length (the text command's font and a file's name among them); a text
// argument past 4096 bytes is refused by its length; a preset or selection name of more than 200
// characters (white space at the ends aside) isn't kept. Every error stays short whatever the
// caller sent.
TEST(RequestChannelTest, LongTextsComeBackCutOrRefused) {
    ScratchFolder data;
    App app(data.path());
    ASSERT_FALSE(call(app, "new", nlohmann::json{{"format", "koala"}}).failed());
    const auto cut = [](std::size_t n) { return std::string(300, 'a') + "\u2026 (" + std::to_string(n) + " bytes in all)"; };
    const std::string huge(std::size_t{1} << 20, 'a');
    const std::string long_arg(4096, 'a');
    const std::string refused_huge = "a text of 1048576 bytes is too long (at most 4096)";
    const std::string name_200 = " " + std::string(200, 'n') + " ";
    const std::string name_201 = std::string(200, 'n') + "\u00e9";
    const struct {
        std::string cmd;
        nlohmann::json args;
        std::string expected;
    } cases[] = {
        {huge, nlohmann::json::object(), "unknown command " + cut(huge.size())},
        {"open_file", {{"path", huge}}, "path: " + refused_huge},
        {"open_source", {{"path", huge}}, "path: " + refused_huge},
        {"export", {{"target", huge}}, "target: " + refused_huge},
        {"export", {{"target", long_arg}}, cut(4096) + " isn't an export this picture can have"},
        {"load_selection", {{"name", huge}}, "name: " + refused_huge},
        {"load_selection", {{"name", long_arg}}, "No selection called " + cut(4096) + "."},
        {"apply_preset", {{"name", long_arg}}, "There's no preset " + cut(4096) + "."},
        {"save_preset", {{"name", huge}, {"groups", {"adjust"}}}, "name: " + refused_huge},
        {"save_preset", {{"name", name_201}, {"groups", {"adjust"}}}, "A preset's name can have at most 200 characters."},
        {"save_preset", {{"name", name_200}, {"groups", {"adjust"}}}, ""},
        {"save_selection", {{"name", name_201}, {"w", 1}, {"h", 1}}, "A selection's name can have at most 200 characters."},
        {"save_selection", {{"name", name_200}, {"w", 1}, {"h", 1}}, ""},
        {"rename_selection", {{"name", name_200}, {"to", name_201}}, "A selection's name can have at most 200 characters."},
        {"text", {{"text", "A"}, {"font", huge}}, "font: " + refused_huge},
        {"text", {{"text", "A"}, {"font", long_arg}}, "no such font: " + cut(4096)},
        {"open_file", {{"path", long_arg}}, cut(4096) + " isn't there any more (moved or deleted?)."},
        {"open_file_bytes", {{"name", long_arg}},
         cut(4096) + " isn't a picture Vardello can read (PNG, JPEG, GIF, BMP, WebP, TIFF, TGA, or a C64 picture file)."},
        {"open_file_bytes", {{"name", long_arg.substr(4) + ".koa"}}, "Couldn't open " + cut(4096) + ". "},
        // A text inside a record is bounded as an argument is, in the record reader's words.
        {"set_settings", {{"settings", {{"palette", huge}}}},
         "settings: invalid length 1048576, expected a string of at most 4096 bytes"},
    };
    // Arguments over 16 MiB are refused before they are read; a long command name is cut in an
    // internal error too.
    EXPECT_EQ(call_with_headers(app, {{"x-cmd", "state"}, {"x-args", std::string(kLargestArguments + 1, ' ')}}).error(),
              kArgumentsTooLarge);
    EXPECT_FALSE(call_with_headers(app, {{"x-cmd", "state"}, {"x-args", std::string(kLargestArguments, ' ')}}).failed());
    const CommandReply failed = dispatch_guarded(huge, [&]() -> CommandReply { throw std::logic_error("broken"); });
    EXPECT_EQ(failed.error(), "internal error in " + cut(huge.size()) + ": broken");
    const std::vector<std::uint8_t> one_pixel{1};
    for (const auto& c : cases) {
        const bool with_body = c.cmd == "save_selection" || c.cmd.ends_with("_bytes");
        const CallResult reply = call(app, c.cmd, c.args, with_body ? one_pixel : std::vector<std::uint8_t>{});
        // An expectation that ends in ". " is the start of the error: the reader's own reason follows.
        if (c.expected.ends_with(". "))
            EXPECT_TRUE(reply.error().starts_with(c.expected)) << reply.error().substr(0, 400);
        else
            EXPECT_EQ(reply.error(), c.expected) << c.cmd.substr(0, 40) << " " << c.args.dump().substr(0, 80);
        EXPECT_LT(reply.error().size(), 1024u);
    }
    // The refused settings left the document's as they were.
    EXPECT_EQ(call(app, "state").json["settings"]["palette"], "colodore");
}

// The schema the front end's types come from describes the table's commands: every one has its
// arguments and reply, and it names no command the table hasn't.
TEST(CommandTableTest, SchemaDescribesEveryBuiltCommand) {
    const nlohmann::json& definitions = testing::command_schema_definitions();
    std::vector<std::string> described = testing::schema_command_names();
    for (const CommandEntry& entry : command_table()) {
        const std::string name(entry.name);
        const bool has_reply = definitions.contains(name + ".reply");
        EXPECT_EQ(has_reply, definitions.contains(name + ".args")) << name << ": arguments and reply go together";
        EXPECT_TRUE(has_reply) << name << " has no schema";
        std::erase(described, name);
    }
    EXPECT_EQ(described, std::vector<std::string>{}) << "described in the schema but not in the table";
    EXPECT_TRUE(definitions.contains("ErrorReply"));
}

TEST(CommandTableTest, StateWithNullArgumentsAnswersTheSnapshot) {
    App app(ScratchFolder().path());
    const CallResult state = call(app, "state");
    ASSERT_FALSE(state.failed());
    EXPECT_EQ(state.json.size(), 16u);
    EXPECT_TRUE(state.payload.empty());
}

} // namespace
} // namespace vardello::api

// The Ultimate operations against a fake device on python3's http.server (an HTTP server that
// isn't ours), and the reading of the device's answers.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "fake_ultimate.hpp"
#include "loopback_peer.hpp"
#include "run/ultimate/ultimate.hpp"
#include "scratch_folder.hpp"

namespace vardello::run {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::FakeUltimate;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UltimateTest, TheThreeRequestsOnAnHttpServerNotOurs) {
    testing::ScratchFolder scratch;
    FakeUltimate device("ok", scratch / "upload");
    ASSERT_TRUE(device.started()) << "python3 " VARDELLO_FAKE_ULTIMATE " didn't start";

    const auto info = ultimate_get_info(" http://" + device.address() + "/");
    ASSERT_TRUE(info) << info.error().text();
    EXPECT_EQ((*info)["product"], "Ultimate 64");

    // The item's path carries its spaces as %20: the fake answers that path only.
    const auto turbo = ultimate_config_item(device.address(), "U64 Specific Settings", "Turbo Control");
    ASSERT_TRUE(turbo) << turbo.error().text();
    EXPECT_EQ((*turbo)["U64 Specific Settings"]["Turbo Control"]["current"], "Off");

    // Every byte value, the line ends included, arrives unchanged.
    Bytes program{0x01, 0x08};
    for (int i = 0; i < 256; ++i) program.push_back(static_cast<std::uint8_t>(i));
    program.insert(program.end(), {'\r', '\n', '\r', '\n', 0x00});
    const auto sent = ultimate_run_prg(device.address(), program);
    ASSERT_TRUE(sent) << sent.error().text();
    EXPECT_EQ(read_file(scratch / "upload"), std::string(program.begin(), program.end()));
}

TEST(UltimateTest, TheDevicesErrorsAreItsAnswer) {
    testing::ScratchFolder scratch;
    FakeUltimate device("errors", scratch / "upload");
    ASSERT_TRUE(device.started());
    const auto info = ultimate_get_info(device.address());
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error().text(), "the Ultimate at " + device.address() + ": \"a\"; \"b\"");

    // Too short a program never leaves.
    EXPECT_EQ(ultimate_run_prg(device.address(), Bytes{0x01, 0x08}).error().text(),
              "a .prg is its load address and at least a byte");
    EXPECT_FALSE(std::filesystem::exists(scratch / "upload"));
    // Wrong paths come back as the device's refusal with the status.
    EXPECT_EQ(ultimate_config_item(device.address(), "a/b", "c%d e").error().text(),
              "the Ultimate at " + device.address() + " answered GET /v1/configs/a/b/c%d%20e with HTTP 404: "
              "{\"errors\": [\"no such path: /v1/configs/a/b/c%d%20e\"]}");
}

// The device takes the whole upload and then refuses to run it: a failure that says what the
// device answered, whichever status it gives.
TEST(UltimateTest, AnUploadTakenAndThenRefusedIsAFailureWithTheDevicesAnswer) {
    struct Case {
        const char* mode;
        std::string expected; // {} stands for the address
    };
    const Case cases[] = {
        {"refuse", "the Ultimate at {}: \"Cannot run the program\""},
        {"refuse-400", "the Ultimate at {} answered POST /v1/runners:run_prg with HTTP 400: "
                       "{\"errors\": [\"Cannot run the program\"]}"},
    };
    const Bytes program{0x01, 0x08, 0x60};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        testing::ScratchFolder scratch;
        FakeUltimate device(c.mode, scratch / "upload");
        ASSERT_TRUE(device.started());
        const auto sent = ultimate_run_prg(device.address(), program);
        ASSERT_FALSE(sent);
        std::string expected = c.expected;
        expected.replace(expected.find("{}"), 2, device.address());
        EXPECT_EQ(sent.error().text(), expected);
        EXPECT_EQ(read_file(scratch / "upload"), std::string(program.begin(), program.end()));
    }
}

TEST(UltimateTest, AnUploadAnsweredWithAnEmptyBodySucceedsAndThreeBytesAreSent) {
    std::string request;
    testing::LoopbackPeer peer([&](testing::PeerConnection& p) {
        if (auto got = p.read_http_request()) request = *got;
        p.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    });
    const auto sent = ultimate_run_prg("127.0.0.1:" + std::to_string(peer.port()), Bytes{0x01, 0x08, 0x60});
    EXPECT_TRUE(sent) << sent.error().text();
    peer.finish();
    EXPECT_TRUE(request.ends_with("Content-Length: 3\r\n\r\n\x01\x08\x60")) << request;
}

TEST(UltimateReplyTest, ReplyValuesAndErrors) {
    struct Case {
        std::string body;
        std::string expected; // the value as compact JSON text, or the error text
        std::string address = "u64";
    };
    // A long list of errors, and a long address, are quoted as every text is: the first 300
    // characters, "…" and the length.
    std::string many_errors = "[";
    for (int i = 0; i < 1000; ++i) many_errors += (i ? ", " : "") + std::string("\"no\"");
    many_errors += "]";
    std::string cut_list; // 50 times "no" and its "; " make the first 300 characters
    for (int i = 0; i < 50; ++i) cut_list += R"("no"; )";
    cut_list += "\u2026 (5998 bytes in all)";
    const std::vector<Case> cases = {
        {R"({"errors": [], "x": 1})", R"({"errors":[],"x":1})"},
        {" [1, 2] ", "[1,2]"},
        {"3", "3"},
        {R"({"errors": "none"})", R"({"errors":"none"})"},
        {R"({"errors": ["a"]})", R"(the Ultimate at u64: "a")"},
        {R"({"errors": ["say \"hi\"", {"code": 7}, 1.5]})", R"(the Ultimate at u64: "say \"hi\""; {"code":7}; 1.5)"},
        {"", "u64 didn't answer as an Ultimate does (not JSON: EOF while parsing a value at line 1 column 0)"},
        {"{} x", "u64 didn't answer as an Ultimate does (not JSON: trailing characters at line 1 column 4)"},
        {"<html>", "u64 didn't answer as an Ultimate does (not JSON: expected value at line 1 column 1)"},
        {R"({"errors": )" + many_errors + "}", "the Ultimate at u64: " + cut_list},
        {R"({"errors": ["a"]})", "the Ultimate at " + std::string(300, 'u') + "\u2026 (4096 bytes in all): \"a\"",
         std::string(4096, 'u')},
        {"<", std::string(300, 'u') + "\u2026 (4096 bytes in all) didn't answer as an Ultimate does (not JSON: expected "
              "value at line 1 column 1)",
         std::string(4096, 'u')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto value = ultimate_reply(testing::bytes_of(c.body), c.address);
        EXPECT_EQ(value ? value->dump() : value.error().text(), c.expected);
    }
}

TEST(UltimateReplyTest, AnAddressOfWhiteSpaceIsMissing) {
    EXPECT_TRUE(ultimate_address_missing(std::nullopt));
    EXPECT_TRUE(ultimate_address_missing(""));
    EXPECT_TRUE(ultimate_address_missing("   "));
    EXPECT_TRUE(ultimate_address_missing("\t\xE3\x80\x80\n"));
    EXPECT_FALSE(ultimate_address_missing(" 192.168.1.64 "));
}

TEST(UltimateReplyTest, OnlySpacesAreEscapedInConfigPaths) {
    EXPECT_EQ(escape_path_spaces("U64 Specific Settings"), "U64%20Specific%20Settings");
    EXPECT_EQ(escape_path_spaces("a/b%c d"), "a/b%c%20d");
}

} // namespace
} // namespace vardello::run

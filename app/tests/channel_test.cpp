// The channel's frames and guard, and the one serial command thread.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "call_order.hpp"
#include "call_request.hpp"
#include "command_thread.hpp"
#include "reply_frame.hpp"

namespace {

using vardello::CallRequest;
using vardello::CommandThread;
using Bytes = std::vector<std::uint8_t>;

// Reads the first four bytes as a little-endian length and parses exactly that many bytes after
// them. The size check makes this fit only for frames without a payload; malformed JSON throws and
// so fails the calling test.
nlohmann::json frame_json(const Bytes& frame) {
    EXPECT_GE(frame.size(), 4u);
    std::uint32_t n = frame[0] | frame[1] << 8 | frame[2] << 16 | std::uint32_t(frame[3]) << 24;
    EXPECT_EQ(frame.size(), 4 + n);  // no payload after an error
    return nlohmann::json::parse(frame.begin() + 4, frame.begin() + 4 + n);
}

// The length counts the JSON alone: {"saved":true} is 14 bytes, hence 0x0e, and the three payload
// bytes follow uncounted.
TEST(ReplyFrame, LengthJsonThenPayload) {
    std::string json = R"({"saved":true})";
    Bytes payload{1, 2, 3};
    Bytes frame = vardello::pack_frame(json, payload);
    Bytes expected{0x0e, 0, 0, 0};
    expected.insert(expected.end(), json.begin(), json.end());
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(frame, expected);
}

// The byte 0xff can't occur in UTF-8, so it must come out as U+FFFD (ef bf bd), while the quotes
// and the newline are escaped. Both the raw text and the parsed value are compared, so the
// escaping has to survive a round trip.
TEST(ReplyFrame, ErrorFrameEscapesAndRepairsText) {
    Bytes frame = vardello::error_frame("a \"b\"\n\xff c");
    std::string text(frame.begin() + 4, frame.end());
    EXPECT_EQ(text, "{\"error\":\"a \\\"b\\\"\\n\xef\xbf\xbd c\"}");
    EXPECT_EQ(frame_json(frame)["error"], "a \"b\"\n\xef\xbf\xbd c");
}

TEST(AnswerCall, EveryFailureBecomesAnErrorFrame) {
    CallRequest request;
    // The mixed case matters: the errors below must name "render", so the command has to be found
    // under "X-Cmd" as well.
    request.headers = {{"X-Cmd", "render"}, {"x-args", "%7B%7D"}};
    struct Case {
        vardello::CommandHandler handler;
        const char* error;
    };
    // The second handler throws an int, which has no what() to quote, so a fixed wording stands in
    // for the message.
    Case cases[] = {
        {[](auto, auto) -> Bytes { throw std::runtime_error("boom"); }, "internal error in render: boom"},
        {[](auto, auto) -> Bytes { throw 7; }, "internal error in render: a panic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_json(vardello::answer_call(c.handler, request))["error"], c.error);

    // An oversized body must be answered without calling the handler at all; the flag shows that,
    // as the reply alone would not.
    bool ran = false;
    request.body_too_large = true;
    auto handler = [&](auto, auto) -> Bytes { ran = true; return {}; };
    EXPECT_EQ(frame_json(vardello::answer_call(handler, request))["error"],
              std::string(vardello::call_body_too_large_text));
    EXPECT_FALSE(ran);
}

TEST(AnswerCall, HandsHeadersAndBodyOver) {
    CallRequest request;
    request.headers = {{"x-cmd", "paint"}};
    request.body = {9, 8, 7};
    // The handler echoes the body as its payload, so the frame's last three bytes show that the
    // request's body reached it unchanged.
    Bytes frame = vardello::answer_call(
        [](std::span<const vardello::RequestHeader> h, std::span<const std::uint8_t> body) {
            return vardello::pack_frame("{\"cmd\":\"" + h[0].value + "\"}", body);
        },
        request);
    EXPECT_EQ(Bytes(frame.end() - 3, frame.end()), (Bytes{9, 8, 7}));
}

// Runs the default main context until `done` or a time-out.
bool spin_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the iteration from blocking when no source is ready, so the deadline is
        // still checked.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TEST(CommandThread, RunsInOrderOffTheMainThreadAndAnswersOnIt) {
    CommandThread thread(g_main_context_default());
    const auto main_id = std::this_thread::get_id();
    std::vector<int> ran, answered;
    // Written on the command thread and read here, hence atomic. The vector `answered` needs no
    // lock because the answers run on this thread, inside spin_until.
    std::atomic<bool> off_main{true};
    for (int i = 0; i < 200; ++i) {
        thread.submit(
            [i, &ran, &off_main, main_id] {
                if (std::this_thread::get_id() == main_id) off_main = false;
                ran.push_back(i);  // the thread is serial: no lock needed
                // The largest i is 199, which fits in a byte, so each command has a frame of its
                // own and a mixed-up answer would show.
                return Bytes{std::uint8_t(i)};
            },
            [i, &answered, main_id](Bytes frame) {
                EXPECT_EQ(std::this_thread::get_id(), main_id);
                EXPECT_EQ(frame, Bytes{std::uint8_t(i)});
                answered.push_back(i);
            });
    }
    // An assertion that ends the test, because the loop below indexes 200 entries of both vectors.
    ASSERT_TRUE(spin_until([&] { return answered.size() == 200; }));
    EXPECT_TRUE(off_main);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(ran[std::size_t(i)], i);
        EXPECT_EQ(answered[std::size_t(i)], i);
    }
    EXPECT_EQ(thread.outstanding(), 0u);
}

// The exit rule: the running command completes (a save in flight), the waiting ones never start,
// and no answer is delivered afterwards.
TEST(CommandThread, StopWaitsForTheRunningCommandAndDropsTheRest) {
    std::atomic<bool> started{false}, completed{false}, second_ran{false};
    int answers = 0;
    {
        CommandThread thread(g_main_context_default());
        thread.submit(
            [&] {
                started = true;
                // Long enough that stop() is called while this command is still running;
                // `completed` is then true after stop() only if stop() waited.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                completed = true;
                return Bytes{};
            },
            [&](Bytes) { ++answers; });
        // Queued behind the sleeping command, so it is still waiting when the stop comes.
        thread.submit([&] { second_ran = true; return Bytes{}; }, [&](Bytes) { ++answers; });
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The main context hasn't been iterated since the first submit, so the first command's
        // answer can't have been delivered before this point.
        thread.stop();
        EXPECT_TRUE(completed);
        EXPECT_FALSE(second_ran);
        // A submit after the stop must be harmless: neither the command nor its answer may run.
        thread.submit([&] { second_ran = true; return Bytes{}; }, [&](Bytes) { ++answers; });
    }
    // A delivery queued before the stop finds the thread gone.
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
    // Even the first command, which did complete, gets no answer once the thread is stopped.
    EXPECT_EQ(answers, 0);
    EXPECT_FALSE(second_ran);
}

// A page's numbered calls start in the order the page sent them, whatever order they arrive in.
// Each step: a call arrives ("a3": page a's call 3; "a3-": it is passed, never to run; "-": one
// without numbers; "go": the owner lets the waiting ones go). The calls started, in order.
struct OrderCase {
    // Also used as the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> started;
    // Whether some call is still held back after the last step.
    bool waits_at_end = false;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
// raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class CallOrderCases : public testing::TestWithParam<OrderCase> {};

TEST_P(CallOrderCases, StartsInTheOrderSent) {
    const OrderCase& c = GetParam();
    vardello::CallOrder order;
    std::vector<std::string> started;
    // Numbers the calls without headers as they arrive, so they show up as "-0", "-1" in the
    // started list.
    int plain = 0;
    for (const std::string& step : c.steps) {
        if (step == "go") {
            order.let_go();
            continue;
        }
        // Has to come before the test for a trailing '-': a lone "-" would pass that too, leave an
        // empty name, and make substr(1) throw.
        if (step == "-") {
            std::string name = "-";
            name += std::to_string(plain++);
            order.arrive({}, [&started, name] { started.push_back(name); });
            continue;
        }
        const bool passed = step.ends_with('-');
        // "a2-" becomes "a2" with passed set, then page "a" and number "2". The page is a single
        // letter; everything after it is the number, valid or not.
        const std::string name = passed ? step.substr(0, step.size() - 1) : step;
        const std::vector<vardello::RequestHeader> headers = {
            {"X-Page", name.substr(0, 1)}, {"x-seq", name.substr(1)}, {"x-cmd", "render"}};
        if (passed)
            order.pass(headers);
        else
            order.arrive(headers, [&started, name] { started.push_back(name); });
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(order.waiting(), c.waits_at_end);
}

// Numbering starts at 1 for each page. In PassedCallLeavesNoGap, a3 and a2 wait until a1 is
// passed, then start as a2, a3. In LetGoPastGaps, "go" starts a3 and a5 despite the gaps, and the
// late a4 starts on arrival. A repeated number starts again, and "x" or "0" counts as no number:
// those calls start at once while a2 goes on waiting.
INSTANTIATE_TEST_SUITE_P(
    Arrivals, CallOrderCases,
    testing::Values(
        OrderCase{"InOrder", {"a1", "a2", "a3"}, {"a1", "a2", "a3"}},
        OrderCase{"SecondReadFirst", {"a2", "a1", "a3"}, {"a1", "a2", "a3"}},
        OrderCase{"ThreeReversed", {"a3", "a2", "a1"}, {"a1", "a2", "a3"}},
        OrderCase{"WaitsForTheFirst", {"a2", "a3"}, {}, true},
        OrderCase{"PagesApart", {"b2", "a1", "b1", "a2"}, {"a1", "b1", "b2", "a2"}},
        OrderCase{"UnnumberedStartAtOnce", {"a2", "-", "a1"}, {"-0", "a1", "a2"}},
        OrderCase{"PassedCallLeavesNoGap", {"a3", "a2", "a1-"}, {"a2", "a3"}},
        OrderCase{"PassedAheadOfTime", {"a2-", "a3", "a1"}, {"a1", "a3"}},
        OrderCase{"LetGoPastGaps", {"a3", "a5", "go", "a4"}, {"a3", "a5", "a4"}},
        OrderCase{"LateAfterLettingGo", {"a2", "go", "a1", "a3"}, {"a2", "a1", "a3"}},
        OrderCase{"SentTwice", {"a1", "a1", "a2"}, {"a1", "a1", "a2"}},
        OrderCase{"BadNumbersStartAtOnce", {"a2", "ax", "a0"}, {"ax", "a0"}, true}),
    [](const testing::TestParamInfo<OrderCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace

// The monitor client against a scripted peer: what it reads past, and every way an answer can
// fail.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "monitor_test_support.hpp"
#include "run/vice/monitor.hpp"

namespace vardello::run {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::kFirstId;
using testing::monitor_response;

// The receive time-out of a connection that connect_monitor sets up, shortened where a test
// waits for it.
MonitorConnection connect_to(std::uint16_t port, std::chrono::milliseconds receive) {
    auto connection = connect_loopback(port, 1000ms);
    // An ASSERT can't be used in a function that returns a value, so a failed connection is
    // recorded with its text by an EXPECT.
    EXPECT_TRUE(connection) << (connection ? "" : connection.error().text());
    connection->set_receive_timeout(receive);
    // The connection is moved out of the result that holds it, so the caller becomes its owner.
    return std::move(*connection);
}

// Bytes that tell the body's length and end there.
Bytes cut(Bytes bytes, std::size_t length) {
    // The header's length field still announces the full body. The response header has 12 bytes,
    // so a cut at 5 ends inside it, and a cut at 14 leaves 2 of the 4 body bytes.
    bytes.resize(length);
    return bytes;
}

// Values are written in decimal, and errors as their text, so that one expected string serves for
// resource gets and pings alike.
std::string outcome_text(const RunResult<std::uint64_t>& result) {
    return result ? std::to_string(*result) : result.error().text();
}

// A ping or an autostart has no value to show, so success is a plain "ok".
std::string outcome_text(const RunResult<void>& result) { return result ? "ok" : result.error().text(); }

// The reply is a function of the id because the peer learns the id from the request, and an answer
// under another id is read past.
struct ReplyCase {
    const char* name;
    std::function<Bytes(std::uint32_t id)> reply; // what the peer sends after the request
    bool close_after;                             // the peer closes instead of holding on
    bool resource;                                // the request is a resource get (else a ping)
    std::string expected;
};

TEST(MonitorClientTest, RepliesAndTheirFailures) {
    // The end of the stream is told in two ways: inside a header it counts as no answer, with this
    // prefix, while inside a body the bare reason is the whole text. A time-out in a body does
    // have the prefix.
    const std::string no_answer_eof = "VICE's monitor didn't answer (failed to fill whole buffer)";
    const std::string not_vice = "that port doesn't speak VICE's binary monitor protocol";
    const std::string not_integer = "MachineVideoStandard isn't an integer resource";
    // A resource answer's body is a type, a length and a little-endian value: 01 04 01 00 00 00 is
    // an integer of 4 bytes, 1. A length of 0 reads as 0 and one of 8 fills all 64 bits; 9, or
    // fewer bytes than the length tells, makes it no integer.
    const std::vector<ReplyCase> cases = {
        {"events and another id first",
         [](std::uint32_t id) {
             // The three messages go out in one block. The one under id - 1 is a valid integer
             // answer of 7, so a client that didn't compare ids would return "7" and not "1".
             Bytes out = monitor_response(0x62, 0, testing::kEventId, {0xcf, 0xe5});
             const Bytes other = monitor_response(0x51, 0, id - 1, {0x01, 0x01, 0x07});
             out.insert(out.end(), other.begin(), other.end());
             const Bytes answer = monitor_response(0x51, 0, id, {0x01, 0x04, 0x01, 0x00, 0x00, 0x00});
             out.insert(out.end(), answer.begin(), answer.end());
             return out;
         },
         false, true, "1"},
        {"empty body answer", [](std::uint32_t id) { return monitor_response(0x81, 0, id); }, false, false, "ok"},
        {"wrong start byte",
         [](std::uint32_t id) {
             Bytes out = monitor_response(0x81, 0, id);
             out[0] = 0x03;
             return out;
         },
         false, false, not_vice},
        {"4 GiB body length, unread",
         [](std::uint32_t id) {
             Bytes out = monitor_response(0x81, 0, id);
             // Bytes 2 to 5 hold the body's length, lowest byte first, so this announces
             // 4294967295 bytes. None follow and the peer holds on: a client that tried to read
             // them would time out with a different text.
             out[2] = out[3] = out[4] = out[5] = 0xff;
             return out;
         },
         false, false, not_vice},
        {"just over 64 KiB",
         [](std::uint32_t id) {
             Bytes out = monitor_response(0x81, 0, id);
             // Bytes 3 and 5 stay 0 from the empty body, so the length is 1 + 1 * 65536.
             out[2] = 0x01, out[4] = 0x01; // 65537
             return out;
         },
         false, false, not_vice},
        {"end of stream in a header",
         [](std::uint32_t id) { return cut(monitor_response(0x81, 0, id), 5); }, true, false, no_answer_eof},
        {"end of stream in a body",
         [](std::uint32_t id) { return cut(monitor_response(0x81, 0, id, {1, 2, 3, 4}), 14); }, true, false,
         "failed to fill whole buffer"},
        {"the time is up in a body",
         [](std::uint32_t id) { return cut(monitor_response(0x81, 0, id, {1, 2, 3, 4}), 14); }, false, false,
         "VICE's monitor didn't answer (Resource temporarily unavailable (os error 11))"},
        {"refused ping", [](std::uint32_t id) { return monitor_response(0x81, 0x01, id); }, false, false,
         "VICE's monitor refused ping (error 0x01)"},
        {"refused resource get", [](std::uint32_t id) { return monitor_response(0x51, 0x8f, id); }, false, true,
         "VICE's monitor refused resource get (error 0x8f)"},
        {"type 0", [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x00, 0x01, 0x01}); }, false, true,
         not_integer},
        {"empty resource body", [](std::uint32_t id) { return monitor_response(0x51, 0, id); }, false, true,
         not_integer},
        {"type only", [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x01}); }, false, true,
         not_integer},
        {"value shorter than its length",
         [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x01, 0x04, 0x01, 0x00}); }, false, true,
         not_integer},
        {"value longer than 64 bits",
         [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x01, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0}); },
         false, true, not_integer},
        {"01 00 00 00", [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x01, 0x04, 1, 0, 0, 0}); },
         false, true, "1"},
        {"eight bytes, little-endian",
         [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x01, 0x08, 1, 2, 3, 4, 5, 6, 7, 0x80}); },
         false, true, std::to_string(0x8007060504030201u)},
        {"zero-length value", [](std::uint32_t id) { return monitor_response(0x51, 0, id, {0x01, 0x00}); }, false,
         true, "0"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own peer and connection, so bytes left unread by one failure can't
        // reach the next row.
        testing::LoopbackPeer peer([&](testing::PeerConnection& p) {
            const auto request = p.read_monitor_request();
            if (!request) return;
            p.send(c.reply(testing::request_id(*request)));
            // Returning closes the connection and gives the client an end of stream; holding keeps
            // it open, so that a reply cut short ends by the time-out instead.
            if (!c.close_after) p.hold();
        });
        MonitorConnection connection = connect_to(peer.port(), 2000ms);
        // The resource's name matters to the result: the text for a value that isn't an integer
        // quotes it.
        const std::string got = c.resource ? outcome_text(monitor_resource_get(connection, "MachineVideoStandard"))
                                           : outcome_text(monitor_ping(connection));
        EXPECT_EQ(got, c.expected);
    }
}

// The path goes as its bytes, up to the length byte's 255; one byte more is refused before
// anything is sent.
TEST(MonitorClientTest, AutostartPathOf255BytesIsSentAnd256AreRefusedUnsent) {
    // 1 + 249 + 1 + 4 bytes make 255, the most that one length byte can tell.
    const std::string path255 = "/" + std::string(249, 'p') + "\xE9.prg"; // not UTF-8: sent as it is
    ASSERT_EQ(path255.size(), 255u);
    std::vector<Bytes> requests;
    testing::LoopbackPeer peer([&](testing::PeerConnection& p) {
        // The loop takes requests until the client closes, so a second one, sent by mistake, would
        // be recorded and counted below.
        while (auto request = p.read_monitor_request()) {
            requests.push_back(*request);
            p.send(monitor_response(0xdd, 0, testing::request_id(*request)));
        }
    });
    MonitorConnection connection = connect_to(peer.port(), 2000ms);
    EXPECT_EQ(outcome_text(monitor_autostart(connection, path255, true)), "ok");
    EXPECT_EQ(outcome_text(monitor_autostart(connection, path255 + "x", true)),
              "the program's path is longer than VICE's monitor takes (255)");
    // The order matters: the close ends the peer's read loop, and finish then joins its thread,
    // after which the list may be read. Without the close, finish would wait for ever, as it
    // doesn't itself tell the script to stop.
    connection.close();
    peer.finish();
    ASSERT_EQ(requests.size(), 1u);
    // The request's header takes 11 bytes, then come the run flag (1) and the file index (2),
    // which puts the path's length at 14 and its first byte at 15.
    EXPECT_EQ(requests[0][14], 255);
    EXPECT_EQ(std::string(requests[0].begin() + 15, requests[0].end()), path255);
    // The refused request took no id: the next one carries the one after the first.
    EXPECT_EQ(connection.last_request_id(), kFirstId);
}

// Events that never stop must not keep the caller beyond its receive time-out.
TEST(MonitorClientTest, EndlessEventsEndAtTheReceiveTimeout) {
    testing::LoopbackPeer peer([&](testing::PeerConnection& p) {
        if (!p.read_monitor_request()) return;
        const Bytes event = monitor_response(0x62, 0, testing::kEventId, {0xcf, 0xe5});
        // An event comes about every 5 ms, far within the 300 ms, so no single read runs out of
        // time. The wait has to be bounded as a whole.
        while (p.send(event) && p.pause(5ms)) {
        }
    });
    MonitorConnection connection = connect_to(peer.port(), 300ms);
    EXPECT_EQ(outcome_text(monitor_ping(connection)),
              "VICE's monitor didn't answer (Resource temporarily unavailable (os error 11))");
}

// An emulator that accepts and says nothing: the request ends after the 3 s that a connection
// of connect_monitor waits, with the time-out's text.
TEST(MonitorClientTest, SilenceEndsAfterTheThreeSecondReceiveTimeout) {
    testing::LoopbackPeer peer([&](testing::PeerConnection& p) { p.hold(); });
    // The default is used unshortened, since its length is what this test checks; it makes the
    // test take 3 s.
    MonitorConnection connection = connect_to(peer.port(), MonitorTimeouts{}.receive);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome_text(monitor_ping(connection)),
              "VICE's monitor didn't answer (Resource temporarily unavailable (os error 11))");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3000ms);
    // The peer accepts one connection in its life, so this second one stays in the listen queue:
    // connecting works, but nothing answers. The short time-outs keep this part quick.
    EXPECT_FALSE(connect_monitor(peer.port(), {100ms, 200ms})); // and connect_monitor finds nothing there
}

// An event is waited for past answers and other events, within the receive time-out; an answer
// longer than the runners' bound is read where the caller asks for it (a screen), else refused.
TEST(MonitorClientTest, EventsAreWaitedForAndLongAnswersReadWhereAsked) {
    testing::LoopbackPeer events([&](testing::PeerConnection& p) {
        const auto request = p.read_monitor_request();
        if (!request) return;
        // The answer and the events go out in one send, so the events may already have arrived
        // when the call takes its answer. They must be left for the wait that follows.
        Bytes out = monitor_response(0x71, 0, testing::request_id(*request));
        for (const std::uint8_t type : {0x63, 0x31, 0x62}) {
            // The type is repeated as the first byte of the body, so the test can tell which event
            // it was given.
            const Bytes event = monitor_response(type, 0, testing::kEventId, {type, 0x12});
            out.insert(out.end(), event.begin(), event.end());
        }
        p.send(out);
        p.hold();
    });
    MonitorConnection connection = connect_to(events.port(), 300ms);
    ASSERT_TRUE(monitor_call(connection, 0x71, {}, "advance instructions"));
    // The wait passes over 0x63 and 0x31, which come first.
    const auto stopped = monitor_wait_event(connection, 0x62);
    ASSERT_TRUE(stopped) << stopped.error().text();
    EXPECT_EQ(stopped->body, (Bytes{0x62, 0x12}));
    // The one 0x62 event has been used up, so a second wait gets nothing and ends at the 300 ms of
    // this connection.
    const auto none = monitor_wait_event(connection, 0x62);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "VICE's monitor didn't answer (Resource temporarily unavailable (os error 11))");

    // The same answer of 157265 bytes is read under both bounds: it is over the first and well
    // under 1048576, the second.
    for (const std::uint32_t bound : {kMonitorMaxBody, 1u << 20}) {
        SCOPED_TRACE(bound);
        testing::LoopbackPeer peer([&](testing::PeerConnection& p) {
            const auto request = p.read_monitor_request();
            if (!request) return;
            p.send(monitor_response(0x84, 0, testing::request_id(*request), Bytes(157265, 7)));
            p.hold();
        });
        MonitorConnection screen = connect_to(peer.port(), 2000ms);
        const auto reply = monitor_call(screen, 0x84, Bytes{1, 0}, "display get", bound);
        // A body over the bound is taken as a sign of another protocol, so the error is the one
        // for a wrong start byte and says nothing of size.
        if (bound == kMonitorMaxBody) {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().text(), "that port doesn't speak VICE's binary monitor protocol");
        } else {
            ASSERT_TRUE(reply) << reply.error().text();
            EXPECT_EQ(reply->size(), 157265u);
        }
    }
}

TEST(MonitorClientTest, ConnectMonitorFindsNothingWhereNothingListens) {
    // Each call takes a port that was just let go. A closed port on loopback refuses at once, so
    // neither call has to wait for its time-out.
    EXPECT_FALSE(connect_monitor(testing::free_port()));
    EXPECT_FALSE(connect_loopback(testing::free_port(), 100ms));
}

} // namespace
} // namespace vardello::run

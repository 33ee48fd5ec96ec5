// The HTTP client: addresses, the reading of answers, and a raw TCP peer that answers in every
// way a device (or something that isn't one) might.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "loopback_peer.hpp"
#include "run/http/http_client.hpp"
#include "run/net/socket.hpp"

namespace vardello::run {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::bytes_of;

// The bytes go over one for one, with no decoding, so a zero byte or one that isn't UTF-8 stays in
// the string and takes part in the comparison.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Success and failure become one string, so a table row can expect either. The "200: " is fixed
// text, not a status read from the result: a success carries the body alone, and a failure carries
// the text the user would see.
std::string outcome(const RunResult<std::vector<std::uint8_t>>& result) {
    return result ? "200: " + text_of(*result) : result.error().text();
}

// Every placeholder ("{}" unless named) in the pattern replaced by the text.
std::string fill(std::string pattern, const std::string& text, std::string_view placeholder = "{}") {
    // The search goes on behind the inserted text. Starting again at the same place would loop for
    // ever if the text itself held the placeholder.
    for (auto at = pattern.find(placeholder); at != std::string::npos; at = pattern.find(placeholder, at + text.size()))
        pattern.replace(at, placeholder.size(), text);
    return pattern;
}

// What can't be read as a port stays part of the host, and the port is then 80. The function
// reports no error for such an address; a bad name shows up later, when it is looked up.
TEST(HttpAddressTest, AddressesBecomeHostAndPort) {
    struct Case {
        std::string address;
        HostPort expected;
    };
    const std::vector<Case> cases = {
        {" http://192.168.1.64/ ", {"192.168.1.64", 80}},
        {"192.168.1.64:8080", {"192.168.1.64", 8080}},
        {"http://http://u64.local//", {"u64.local", 80}},
        {"\xC2\xA0u64:+81\xE3\x80\x80", {"u64", 81}}, // Unicode white space; a "+" before the port
        {"myultimate:http", {"myultimate:http", 80}},
        {"u64:65535", {"u64", 65535}},
        {"u64:65536", {"u64:65536", 80}},
        {"u64:", {"u64:", 80}},
        {"u64:99999999999999999999", {"u64:99999999999999999999", 80}},
        {"a:b:8", {"a:b", 8}},
        {"", {"", 80}},
    };
    // The address is printed with a mismatch, since the rows have no names of their own.
    for (const Case& c : cases) EXPECT_EQ(http_host_port(c.address), c.expected) << c.address;
}

// The parser gets the finished byte string here, without a socket, so these rows pin down how an
// answer is read apart from when reading stops.
TEST(HttpResponseTest, AnswersAreReadPlainLengthDelimitedOrChunked) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected; // "status: body" or the error text
    };
    // A body shorter than its Content-Length is taken as it came, but a short chunk is dropped:
    // "wor" is 3 of 9 bytes, so just "hello" is left. "+A" is a size of 10. In "okXX3" the two
    // bytes after the data are skipped whatever they are, and the next size line starts at "3". A
    // size of eighteen f digits needs 72 bits and ends the body, keeping the "ok" before it.
    const std::vector<Case> cases = {
        {"length cuts", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello world", "200: hello"},
        {"length longer than what came", "HTTP/1.1 200 OK\r\ncontent-length:  9 \r\n\r\nhello", "200: hello"},
        {"length that overflows: no number", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\nab",
         "200: ab"},
        {"length that isn't a number", "HTTP/1.1 200 OK\r\nContent-Length: five\r\n\r\nab", "200: ab"},
        {"no length: everything", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nall of it", "200: all of it"},
        {"chunks with an extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         "200: hello world"},
        {"hex digits and a plus", "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: chunked\r\n\r\n+A\r\n0123456789\r\n0\r\n",
         "200: 0123456789"},
        {"a last chunk cut short is dropped",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n9\r\nwor", "200: hello"},
        {"a chunk size that overflows ends the body",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\nffffffffffffffffff\r\nxx\r\n", "200: ok"},
        {"the bytes after a chunk's data aren't looked at",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokXX3\r\nabc\r\n", "200: okabc"},
        {"status without a number", "HTTP/1.1 OK\r\n\r\nbody", "0: body"},
        {"status out of range", "HTTP/1.1 65536 Big\r\n\r\n", "0: "},
        {"no head end", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "{} sent no HTTP response"},
        {"three bytes", "\r\n\r", "{} sent no HTTP response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = parse_http_response(bytes_of(c.bytes), "u64");
        // The status is handed on without being judged: one that is missing or doesn't fit 16 bits
        // (65536) reads as 0, and the answer still counts as parsed. The "u64" passed in is the
        // name that the error text quotes.
        EXPECT_EQ(answer ? std::to_string(answer->status) + ": " + text_of(answer->body) : answer.error().text(),
                  fill(c.expected, "u64"));
    }
    // The first of two lengths wins, and its value comes back raw, with the leading space. A
    // header that is there but empty gives an empty value, which differs from the no value of a
    // missing one; "x-content-length" must not match by its tail.
    EXPECT_EQ(find_content_length("http/1.1 200 ok\r\ncontent-length: 12\r\ncontent-length: 3"), " 12");
    EXPECT_EQ(find_content_length("content-length:"), "");
    EXPECT_FALSE(find_content_length("x-content-length: 12"));
}

// Each exchange starts a peer on a new port, so address_ and typed_ hold those of the latest one,
// while requests_ collects over all the exchanges of a test.
class HttpPeerTest : public ::testing::Test {
protected:
    // Runs the request against a peer that reads it whole and then answers by the script.
    RunResult<std::vector<std::uint8_t>> exchange(const std::function<void(testing::PeerConnection&)>& answer,
                                                  std::string_view method = "GET", const Bytes& body = {},
                                                  std::chrono::milliseconds io_timeout = 5s, std::size_t lead = 2) {
        // The peer lives as long as this call. The result is made first, then the peer's
        // destructor stops the script and joins its thread; that is why a test may read requests_
        // after the call without a lock, and why the script may refer to the answer parameter.
        testing::LoopbackPeer peer([&](testing::PeerConnection& p) {
            // The request is read to its end before the answer goes out: closing a TCP socket with
            // unread data can reset the connection and lose the answer on its way.
            const auto request = p.read_http_request();
            if (!request) return;
            requests_.push_back(*request);
            answer(p);
        });
        address_ = "127.0.0.1:" + std::to_string(peer.port());
        // The address is given with spaces, scheme and slash around it, because some errors quote
        // it as typed and others name just the host. The lead sets how long the typed text gets.
        typed_ = std::string(lead, ' ') + "http://" + address_ + "/ ";
        return http_request(typed_, method, "/v1/info", body, io_timeout);
    }

    std::string address_;
    std::string typed_; // the address as the request was given it
    std::vector<std::string> requests_;
};

// A GET without a body sends neither Content-Type nor Content-Length; a POST always sends both;
// the Host line names the host without the port.
TEST_F(HttpPeerTest, RequestHeads) {
    // A Content-Length of 0 makes an empty body a full success, so each request below can be
    // asserted to succeed.
    const auto ok = [](testing::PeerConnection& p) { p.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); };
    ASSERT_TRUE(exchange(ok));
    ASSERT_TRUE(exchange(ok, "POST", {0x01, 0x08, 0x60}));
    ASSERT_TRUE(exchange(ok, "POST"));
    // A GET with a body gets both headers too: the body decides for a GET, while a POST has them
    // even when empty, as the request before shows.
    ASSERT_TRUE(exchange(ok, "GET", {0x00}));
    const std::string start = "/v1/info HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    const std::string type = "Content-Type: application/octet-stream\r\n";
    // The requests are compared whole, so the order of the headers counts as well. The last body
    // is built with a count because a zero byte inside a literal would end the string there.
    EXPECT_EQ(requests_, (std::vector<std::string>{
                             "GET " + start + "\r\n",
                             "POST " + start + type + "Content-Length: 3\r\n\r\n\x01\x08\x60",
                             "POST " + start + type + "Content-Length: 0\r\n\r\n",
                             "GET " + start + type + "Content-Length: 1\r\n\r\n" + std::string(1, '\0'),
                         }));
}

TEST_F(HttpPeerTest, Answers) {
    struct Case {
        const char* name;
        std::function<void(testing::PeerConnection&)> answer;
        std::string expected; // "{}" stands for the address, "{n}" for the typed address's length
        std::size_t lead = 2; // spaces typed before the address
    };
    // The device's answer and the address the user typed are quoted as every text is: their
    // first 300 characters, then "…" and their length.
    const std::string long_answer(1'000'000, 'e');
    // In the 204 row the body "  odd \n" is 7 bytes, as announced, and is quoted trimmed, as
    // "odd". A 403 gets advice about the password in place of the status and body.
    const std::vector<Case> cases = {
        // The peer keeps the connection open: reading must stop at the announced length.
        {"Content-Length 5, then more",
         [](testing::PeerConnection& p) {
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA");
             // Holding on makes the row mean something: a client that read on to the close would
             // wait for its 20 s time-out and break the 10 s limit below.
             p.hold();
         },
         "200: hello"},
        {"chunks",
         [](testing::PeerConnection& p) {
             // This piece ends inside the chunk, with 3 of its 5 bytes sent. The pause makes it
             // likely that the rest arrives in a later read, so the client has to join the two.
             p.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhel");
             p.pause(30ms);
             p.send("lo\r\n0\r\n\r\n");
         },
         "200: hello"},
        {"no length: read to the close",
         [](testing::PeerConnection& p) {
             // With no length given, the end of the stream is the end of the body. A client that
             // took the first read as the whole answer would return "ab".
             p.send("HTTP/1.0 200 OK\r\n\r\nab");
             p.pause(30ms);
             p.send("cd");
         },
         "200: abcd"},
        {"204 with a body is no success",
         [](testing::PeerConnection& p) { p.send("HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n  odd \n"); },
         "the Ultimate at   http://{}/  answered GET /v1/info with HTTP 204: odd"},
        {"403", [](testing::PeerConnection& p) { p.send("HTTP/1.1 403 Forbidden\r\n\r\n"); },
         "the Ultimate at   http://{}/  asks for a password: clear Network Password in its Network Settings"},
        {"a status without a number", [](testing::PeerConnection& p) { p.send("HTTP/1.1 OK\r\n\r\nwhat"); },
         "the Ultimate at   http://{}/  answered GET /v1/info with HTTP 0: what"},
        {"a long answer to a failure",
         [&](testing::PeerConnection& p) {
             // 1000000 bytes is still below the 1 MiB bound (1048576), so the body is read whole
             // and its full length can be told after the 300 quoted characters.
             p.send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1000000\r\n\r\n");
             p.send(long_answer);
         },
         "the Ultimate at   http://{}/  answered GET /v1/info with HTTP 500: " + std::string(300, 'e') +
             "\u2026 (1000000 bytes in all)"},
        {"a long address", [](testing::PeerConnection& p) { p.send("HTTP/1.1 403 Forbidden\r\n\r\n"); },
         "the Ultimate at " + std::string(300, ' ') +
             "\u2026 ({n} bytes in all) asks for a password: clear Network Password in its Network Settings",
         4000},
        {"closed without a word", [](testing::PeerConnection&) {}, "127.0.0.1 sent no HTTP response"},
        {"2 MiB",
         [](testing::PeerConnection& p) {
             p.send("HTTP/1.1 200 OK\r\n\r\n");
             const std::string block(64 * 1024, 'x');
             // 32 blocks of 64 KiB make 2 MiB. The loop ends early when a send fails, as it does
             // once the client has given up and closed.
             for (int i = 0; i < 32 && p.send(block); ++i) {
             }
         },
         "127.0.0.1 sent more than 1 MiB: is that the Ultimate?"},
        {"an announced 2 MiB",
         [](testing::PeerConnection& p) {
             // 2097152 is 2 MiB. The announced length must lead to the same error as a body that
             // grows too long unannounced.
             p.send("HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\n\r\n");
             const std::string block(64 * 1024, 'x');
             for (int i = 0; i < 32 && p.send(block); ++i) {
             }
         },
         "127.0.0.1 sent more than 1 MiB: is that the Ultimate?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        // The 20 s time-out is deliberately longer than the 10 s allowed below, so a row that gets
        // its text just by timing out still fails.
        const auto result = exchange(c.answer, "GET", {}, 20s, c.lead);
        const std::string expected = fill(c.expected, address_);
        EXPECT_EQ(outcome(result), fill(expected, std::to_string(typed_.size()), std::string_view("{n}")));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "waited for the I/O time-out";
    }
}

TEST_F(HttpPeerTest, SilenceEndsAtTheIoTimeoutAsTheReadError) {
    // The peer has read the request before it falls silent, so sending succeeds and the 300 ms run
    // out in the wait for the answer.
    const auto result = exchange([](testing::PeerConnection& p) { p.hold(); }, "GET", {}, 300ms);
    EXPECT_EQ(outcome(result), "127.0.0.1 didn't answer the request (Resource temporarily unavailable (os error 11))");
}

// A peer that keeps sending a byte now and then must not hold the caller beyond the I/O
// time-out from the end of sending; what came is the answer.
TEST_F(HttpPeerTest, ATricklingPeerIsCutOffAtTheIoTimeout) {
    const auto start = std::chrono::steady_clock::now();
    const auto result = exchange(
        [](testing::PeerConnection& p) {
            // No length is given, so the body would last until the close, and each byte comes well
            // within 400 ms. A time-out that started anew with each read would therefore not end
            // this exchange.
            p.send("HTTP/1.1 200 OK\r\n\r\n");
            while (p.pause(20ms) && p.send("z")) {
            }
        },
        "GET", {}, 400ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_FALSE(result->empty());
    // How many bytes arrive depends on timing, so the body is compared with as many z's as it has.
    // The assertion above comes first because a failed result has no body to look at.
    EXPECT_EQ(text_of(*result), std::string(result->size(), 'z'));
}

TEST(HttpConnectTest, ConnectionFailures) {
    // The port was bound for a moment and let go, so a connection to it is refused at once; its
    // number is kept because the error text names it.
    const std::uint16_t closed = testing::free_port();
    EXPECT_EQ(http_request("127.0.0.1:" + std::to_string(closed), "GET", "/v1/info", {}, 1s).error().text(),
              "127.0.0.1 refused the connection: is that the Ultimate (its web server on, port " +
                  std::to_string(closed) + ")?");

    // A listener whose backlog is full drops new connections unanswered.
    testing::Listener full(0);
    // Linux still queues one connection at a backlog of 0. This one fills the queue, and as the
    // listener accepts nothing, the next attempt gets no reply.
    const auto held = connect_loopback_tcp(full.port(), 1000ms);
    ASSERT_TRUE(held);
    // The last argument limits connecting, apart from the 1 s for reading and writing; it is the
    // one that the text tells as 0.3 s.
    EXPECT_EQ(http_request("127.0.0.1:" + std::to_string(full.port()), "GET", "/v1/info", {}, 1s, 300ms).error().text(),
              "no answer from 127.0.0.1 within 0.3 s: is the Ultimate switched on, on the network, and is that its "
              "address?");

    // A name the resolver refuses before asking any server; a long one is quoted cut.
    EXPECT_EQ(http_request("my ultimate:http", "GET", "/v1/info", {}, 1s).error().text(),
              "my ultimate:http: not a known host or address (Name or service not known)");
    // 3 + 4093 bytes make 4096. The quote keeps the first 300: "my " and 297 of the u's.
    EXPECT_EQ(http_request("my " + std::string(4093, 'u'), "GET", "/v1/info", {}, 1s).error().text(),
              "my " + std::string(297, 'u') + "\u2026 (4096 bytes in all): not a known host or address (Name or "
              "service not known)");
}

} // namespace
} // namespace vardello::run

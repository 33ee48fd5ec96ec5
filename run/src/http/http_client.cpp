/*
 * Sends one HTTP request over a fresh TCP connection and turns the answer into a body or an error
 * message. http_request splits the address, resolves it, connects, sends, and then gathers bytes
 * until the answer is complete, the stream ends or the deadline passes. While reading it looks at
 * the head just to learn the total length; parse_http_response then reads the whole buffer again
 * from its start. Heads are made well-formed UTF-8 and lower-cased before header names are looked
 * up, so the case a peer uses doesn't matter.
 */
#include "run/http/http_client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <netdb.h>

#include "base/quoted_text.hpp"
#include "base/white_space.hpp"
#include "run/base/utf8_text.hpp"
#include "run/net/socket.hpp"

namespace vardello::run {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::size_t kPiece = 8192;

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Works on ASCII letters alone and ignores the locale; other bytes and the length stay as they
// are.
std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return lower;
}

// An unsigned number in the base: an optional "+", then digits only; none on overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        // The test is value * base + digit <= max, rearranged so that it can't overflow itself.
        // With max 65535, "65536" reaches value 6553 and digit 6: (65535 - 6) / 10 is 6552, less
        // than 6553, so there is no number. For "65535" the last quotient is 6553 and the digit is
        // taken.
        if (digit >= base || value > (max - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The length a Content-Length line announces, when it is a decimal number that fits.
std::optional<std::size_t> content_length(std::string_view lower_head) {
    const auto value = find_content_length(lower_head);
    if (!value) return std::nullopt;
    // The text needs a name of its own: trimming gives a view into it, which parse_unsigned still
    // reads.
    const std::string text = lossy_utf8(*value);
    const auto length = parse_unsigned(trim_white_space(text), 10, SIZE_MAX);
    if (!length) return std::nullopt;
    return static_cast<std::size_t>(*length);
}

// Each round takes one size line, its data and the two bytes after it. A zero size, an unreadable
// size or a missing line end stops the loop, and the chunks decoded so far are returned without an
// error. For "4\r\nabcd\r\n0\r\n\r\n" the data starts at 3 and ends at 7, the next round starts at
// 9, and its size 0 ends the body.
std::vector<std::uint8_t> decode_chunked(std::span<const std::uint8_t> rest) {
    std::vector<std::uint8_t> body;
    while (rest.size() >= 2) {
        const std::string_view text = as_text(rest);
        const std::size_t line_end = text.find("\r\n");
        if (line_end == std::string_view::npos) break;
        std::string_view size_line = text.substr(0, line_end);
        // Cuts off a chunk extension; without a ";" find gives npos and the whole line is kept.
        size_line = size_line.substr(0, size_line.find(';'));
        const std::string size_text = lossy_utf8(size_line);
        const auto size = parse_unsigned(trim_white_space(size_text), 16, SIZE_MAX);
        if (!size || *size == 0) break;
        // At most rest.size(), because the line end was found inside rest, so the subtraction
        // below can't wrap. Comparing the size with what remains also avoids adding a huge size to
        // the offset.
        const std::size_t data_start = line_end + 2;
        // A chunk cut short is dropped.
        if (rest.size() - data_start < *size) break;
        body.insert(body.end(), rest.begin() + static_cast<std::ptrdiff_t>(data_start),
                    rest.begin() + static_cast<std::ptrdiff_t>(data_start + *size));
        // The two bytes after the data (its "\r\n") are skipped unlooked-at.
        const std::size_t after = data_start + *size;
        // With fewer than two bytes after the data, rest becomes empty and the loop ends with that
        // chunk kept.
        rest = rest.subspan(rest.size() - after >= 2 ? after + 2 : rest.size());
    }
    return body;
}

// For EAI_SYSTEM the cause is in errno, so this must run before another call can change it.
std::string resolver_error_text(int code) {
    if (code == EAI_SYSTEM) return RunError::io(errno).text();
    return gai_strerror(code);
}

} // namespace

HostPort http_host_port(std::string_view address) {
    std::string_view text = trim_white_space(address);
    while (text.starts_with("http://")) text.remove_prefix(7);
    while (text.ends_with('/')) text.remove_suffix(1);
    const std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) {
        if (const auto port = parse_unsigned(text.substr(colon + 1), 10, 65535))
            return {std::string(text.substr(0, colon)), static_cast<std::uint16_t>(*port)};
    }
    return {std::string(text), 80};
}

// The result is a view into lower_head, with the blanks after the colon still there;
// content_length trims them before it reads the number.
std::optional<std::string_view> find_content_length(std::string_view lower_head) {
    constexpr std::string_view kName = "content-length:";
    std::string_view rest = lower_head;
    for (;;) {
        const std::size_t newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        if (line.ends_with('\r') && newline != std::string_view::npos) line.remove_suffix(1);
        if (line.starts_with(kName)) return line.substr(kName.size());
        if (newline == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(newline + 1);
    }
}

// Needs the blank line that ends the head; without it the answer is an error. A status that can't
// be read is no error here: it stays 0, which http_request then reports as a failed request.
RunResult<HttpAnswer> parse_http_response(std::span<const std::uint8_t> bytes, std::string_view host) {
    const std::size_t head_end = bytes.size() < 4 ? std::string_view::npos : as_text(bytes).find(kHeadEnd);
    if (head_end == std::string_view::npos)
        return std::unexpected(RunError::message(fmt::format("{} sent no HTTP response", quoted_text(host))));
    // The conversion must come before the split below, which requires well-formed UTF-8.
    const std::string head = lossy_utf8(as_text(bytes.first(head_end)));
    const std::string lower_head = ascii_lower(head);
    const auto rest = bytes.subspan(head_end + kHeadEnd.size());

    HttpAnswer answer;
    const auto words = split_unicode_space(head);
    // In "HTTP/1.1 200 OK" the second word is the status.
    if (words.size() >= 2) {
        if (const auto status = parse_unsigned(words[1], 10, 65535))
            answer.status = static_cast<std::uint16_t>(*status);
    }
    // Chunked framing goes first: a Content-Length beside it is ignored here.
    if (lower_head.find("transfer-encoding: chunked") != std::string::npos) {
        answer.body = decode_chunked(rest);
    } else {
        std::size_t length = rest.size();
        // Bytes past the announced length are dropped, and an announcement larger than what
        // arrived is cut to it: 10 announced with 6 received gives a body of 6.
        if (const auto announced = content_length(lower_head)) length = std::min(length, *announced);
        answer.body.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return answer;
}

RunResult<std::vector<std::uint8_t>> http_request(std::string_view address, std::string_view method,
                                                  std::string_view path, std::span<const std::uint8_t> body,
                                                  std::chrono::milliseconds io_timeout,
                                                  std::chrono::milliseconds connect_timeout) {
    const HostPort target = http_host_port(address);
    const std::string& host = target.host;
    // The texts the messages name, cut as every quoted text is: the user typed the address, the
    // device wrote its answer.
    const std::string shown_host = quoted_text(host);
    const std::string shown_address = quoted_text(address);

    addrinfo hints{};
    // Lets the resolver return IPv4 or IPv6 addresses.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = fmt::format("{}", target.port);
    if (const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); code != 0)
        return std::unexpected(RunError::message(
            fmt::format("{}: not a known host or address ({})", shown_host, resolver_error_text(code))));
    if (found == nullptr) return std::unexpected(RunError::message(fmt::format("{}: no address", shown_host)));
    // Takes the first address of the resolver's list. The list must stay allocated until
    // connect_tcp returns, since the address points into it.
    auto connected = connect_tcp(found->ai_addr, found->ai_addrlen, connect_timeout);
    ::freeaddrinfo(found);
    if (!connected) {
        const int error = connected.error();
        if (error == ECONNREFUSED)
            return std::unexpected(RunError::message(fmt::format(
                "{} refused the connection: is that the Ultimate (its web server on, port {})?", shown_host,
                target.port)));
        if (error == ETIMEDOUT)
            return std::unexpected(RunError::message(fmt::format(
                "no answer from {} within {:.1f} s: is the Ultimate switched on, on the network, and is that "
                "its address?",
                shown_host, std::chrono::duration<double>(connect_timeout).count())));
        return std::unexpected(RunError::message(
            fmt::format("couldn't reach {}:{}: {}", shown_host, target.port, RunError::io(error).text())));
    }
    Socket& socket = *connected;
    // The send time-out limits how long a single send may block. Receiving goes by the deadline
    // set below.
    if (auto set = set_socket_timeouts(socket, io_timeout, io_timeout); !set)
        return std::unexpected(RunError::io(set.error()));

    // "Connection: close" matters to the reading loop: an answer without a Content-Length ends
    // when the peer closes the stream.
    std::string head = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n", method, path, host);
    // A request other than GET announces its length even when the body is empty, as
    // "Content-Length: 0".
    if (!body.empty() || method != "GET")
        head += fmt::format("Content-Type: application/octet-stream\r\nContent-Length: {}\r\n", body.size());
    head += "\r\n";
    const auto head_bytes = std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    if (auto sent = send_all(socket, head_bytes); !sent) return std::unexpected(std::move(sent.error()));
    if (auto sent = send_all(socket, body); !sent) return std::unexpected(std::move(sent.error()));

    // One deadline for the whole answer, so a peer that sends a few bytes at a time can't extend
    // it.
    const auto deadline = SteadyClock::now() + io_timeout;
    std::vector<std::uint8_t> received;
    std::optional<std::size_t> total;
    bool first = true;
    for (;;) {
        const std::size_t start = received.size();
        // Grows the buffer by one piece to receive into, then shrinks it to what came; after an
        // error or the stream's end it is as long as before.
        received.resize(start + kPiece);
        const auto n = receive_before(socket, std::span(received).subspan(start), deadline);
        received.resize(start + (n ? *n : 0));
        if (!n) {
            if (first)
                return std::unexpected(RunError::message(
                    fmt::format("{} didn't answer the request ({})", shown_host, RunError::io(n.error()).text())));
            break; // what has arrived is parsed
        }
        if (*n == 0) break;
        first = false;
        // Once the head is complete, its Content-Length fixes where the answer ends: a head of 100
        // bytes and a length of 20 give 100 + 4 + 20 = 124. A length whose sum would overflow
        // leaves the total unset.
        if (!total && received.size() >= 4) {
            const std::size_t head_end = as_text(received).find(kHeadEnd);
            if (head_end != std::string_view::npos) {
                const auto length = content_length(ascii_lower(lossy_utf8(as_text(std::span(received).first(head_end)))));
                if (length && *length <= SIZE_MAX - head_end - 4) total = head_end + 4 + *length;
            }
        }
        if (total && received.size() >= *total) break;
        // Bounds the received bytes: at most the limit plus one piece has been taken in when this
        // ends the request.
        if (received.size() > kHttpAnswerLimit)
            return std::unexpected(
                RunError::message(fmt::format("{} sent more than 1 MiB: is that the Ultimate?", shown_host)));
    }
    socket.close();

    auto answer = parse_http_response(received, host);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->status == 200) return std::move(answer->body);
    if (answer->status == 403)
        return std::unexpected(RunError::message(fmt::format(
            "the Ultimate at {} asks for a password: clear Network Password in its Network Settings", shown_address)));
    const std::string text = lossy_utf8(as_text(answer->body));
    return std::unexpected(RunError::message(fmt::format("the Ultimate at {} answered {} {} with HTTP {}: {}",
                                                         shown_address, method, path, answer->status,
                                                         quoted_text(trim_white_space(text)))));
}

} // namespace vardello::run

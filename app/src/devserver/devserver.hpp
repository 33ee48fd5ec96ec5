#pragma once
// The browser-mode development server: the stored front end and POST /call over HTTP on
// 127.0.0.1, answered through the same command thread as in the window, each page's calls in the
// order the page sent them. Never installed.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <libsoup/soup.h>

#include "call_order.hpp"
#include "call_request.hpp"
#include "command_thread.hpp"
#include "stored_files.hpp"

namespace vardello {

// How long numbered calls wait for one sent ahead of them that hasn't come, counted from the
// last call that came.
inline constexpr unsigned devserver_gap_ms = 2000;

// A connection that sends nothing for this long (between requests, in the headers or in a
// body) is closed.
inline constexpr std::chrono::seconds devserver_idle_limit{30};

// A request whose headers and body haven't all come this long after it began is dropped with
// its connection, however steadily its bytes trickle in: a client can't hold a connection, or
// the bodies' budget, for ever. A page's largest body comes over the loopback in about a second.
inline constexpr std::chrono::seconds devserver_request_limit{60};

// The error a request gets whose body, with those of the requests under way, would be larger than
// one body may be.
inline constexpr std::string_view call_bodies_too_large_text =
    "The data sent, with that of the requests under way, is larger than 513 MiB, so it wasn't "
    "handled: send it again when they are done.";

class DevServer {
public:
    // `idle_limit`, `request_limit`: whole seconds; tests take shorter ones.
    DevServer(const StoredFileTable& files, CommandHandler handler,
              std::chrono::seconds idle_limit = devserver_idle_limit,
              std::chrono::seconds request_limit = devserver_request_limit);
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: any free one). Returns the error's text on failure.
    std::optional<std::string> listen(unsigned port);
    unsigned port() const { return port_; }

    // Drops waiting requests and waits for the running command.
    void stop();

    struct Exchange;
    class BodyBudget;

private:
    static void on_started(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_read(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_finished(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                         gpointer self);
    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer self);
    bool refuse_foreign(SoupServerMessage* msg);
    void serve_stored(SoupServerMessage* msg, const char* path);
    void take_call(SoupServerMessage* msg);
    void pass_call(SoupServerMessage* msg);
    void watch_gaps();

    const StoredFileTable& files_;
    CommandHandler handler_;
    std::shared_ptr<BodyBudget> budget_;
    std::chrono::seconds idle_limit_;
    std::chrono::seconds request_limit_;
    SoupServer* server_;
    unsigned port_ = 0;
    CallOrder order_;
    guint gap_watch_ = 0;   // the source that lets waiting calls go past a gap
    CommandThread thread_;  // last: stopped before the members it uses go
};

}  // namespace vardello

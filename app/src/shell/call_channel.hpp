#pragma once
// The channel `call` of the web view: POST /call on the app scheme. Bodies are read without
// blocking the main thread; requests go to the one command thread in the order they arrived,
// however long their bodies take to read; each is finished exactly once, on the main thread.

#include <deque>
#include <functional>
#include <memory>

#include <webkit2/webkit2.h>

#include "call_request.hpp"
#include "command_thread.hpp"

namespace vardello {

class CallChannel {
public:
    // `is_ours` tells whether a web view is one the shell made; a body over `body_limit` bytes
    // gets an error frame instead of running.
    CallChannel(CommandHandler handler, std::function<bool(WebKitWebView*)> is_ours,
                std::size_t body_limit = max_call_body);
    ~CallChannel();

    // A request for /call; takes its own reference.
    void take(WebKitURISchemeRequest* request);

    // Drops the requests not yet running and waits for the running command to end.
    void stop();

    struct Pending;

private:
    void read_more(const std::shared_ptr<Pending>& pending);
    static void on_read(GObject* source, GAsyncResult* result, gpointer data);
    void pump();

    CommandHandler handler_;
    std::function<bool(WebKitWebView*)> is_ours_;
    std::size_t body_limit_;
    std::deque<std::shared_ptr<Pending>> arriving_;  // in arrival order, not yet handed over
    GCancellable* cancel_;
    CommandThread thread_;  // last: stopped before the members it uses go
};

// The response header that says a reply frame comes deflated (zlib's format); the page inflates it.
inline constexpr const char* frame_encoding_header = "x-frame-encoding";

// Answers a URI scheme request from memory; the bytes are handed over without a copy. A frame
// encoding ("deflate") goes out in frame_encoding_header.
void finish_scheme_request(WebKitURISchemeRequest* request, guint status,
                           std::vector<std::uint8_t> bytes, const char* content_type,
                           bool with_policy, const char* frame_encoding = nullptr);

}  // namespace vardello

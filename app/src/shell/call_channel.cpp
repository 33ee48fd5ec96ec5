#include "call_channel.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <libsoup/soup.h>

#include "frame_deflate.hpp"
#include "origin_rule.hpp"
#include "reply_frame.hpp"
#include "stored_files.hpp"

namespace vardello {

void finish_scheme_request(WebKitURISchemeRequest* request, guint status,
                           std::vector<std::uint8_t> bytes, const char* content_type,
                           bool with_policy, const char* frame_encoding) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(data)));
    webkit_uri_scheme_response_set_status(response, status, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The type as a header too, or the page's fetch sees none.
    soup_message_headers_replace(headers, "Content-Type", content_type);
    if (with_policy)
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    std::string(content_security_policy).c_str());
    if (frame_encoding) soup_message_headers_replace(headers, frame_encoding_header, frame_encoding);
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(data);
}

// One request on its way: the WebKit objects stay on the main thread; `data` moves to the
// command thread when the request's turn comes.
struct CallChannel::Pending {
    WebKitURISchemeRequest* request;
    WebKitWebView* view = nullptr;  // weak: null once the view is gone
    GInputStream* body = nullptr;
    CallRequest data;
    std::size_t filled = 0;  // bytes of data.body read so far
    bool ready = false;
    bool finished = false;
    CallChannel* channel;

    Pending(WebKitURISchemeRequest* r, CallChannel* c) : request(r), channel(c) {
        g_object_ref(request);
        view = webkit_uri_scheme_request_get_web_view(request);
        if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
    }

    // The guard: a request that leaves without its answer still gets an error frame.
    ~Pending() {
        if (!finished)
            finish(error_frame("internal error in " + command_name_of(data.headers) +
                               ": the request ended without an answer"));
        if (body) g_object_unref(body);
        if (view) g_object_remove_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
        g_object_unref(request);
    }

    void finish(std::vector<std::uint8_t> frame, guint status = 200, bool deflated = false) {
        if (finished) return;
        finished = true;
        // A request whose view has gone is dropped: there is no page left to answer.
        if (!view) return;
        finish_scheme_request(request, status, std::move(frame), "application/octet-stream", false,
                              deflated ? "deflate" : nullptr);
    }
};

namespace {

// What an outstanding read holds: its request, and the channel's cancellable, which tells
// whether the channel still exists (it is cancelled before the channel goes).
struct ReadTicket {
    std::shared_ptr<CallChannel::Pending> pending;
    GCancellable* cancel;
    ReadTicket(std::shared_ptr<CallChannel::Pending> p, GCancellable* c)
        : pending(std::move(p)), cancel(G_CANCELLABLE(g_object_ref(c))) {}
    ~ReadTicket() { g_object_unref(cancel); }
};

void copy_header(const char* name, const char* value, gpointer data) {
    static_cast<std::vector<RequestHeader>*>(data)->push_back({name, value});
}

}  // namespace

CallChannel::CallChannel(CommandHandler handler, std::function<bool(WebKitWebView*)> is_ours,
                         std::size_t body_limit)
    : handler_(std::move(handler)),
      is_ours_(std::move(is_ours)),
      body_limit_(body_limit),
      cancel_(g_cancellable_new()),
      thread_(g_main_context_default()) {}

CallChannel::~CallChannel() {
    stop();
    g_object_unref(cancel_);
}

void CallChannel::stop() {
    g_cancellable_cancel(cancel_);
    thread_.stop();
    arriving_.clear();
}

void CallChannel::take(WebKitURISchemeRequest* request) {
    auto pending = std::make_shared<Pending>(request, this);
    WebKitWebView* view = pending->view;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!call_allowed(view && is_ours_(view), page ? page : "")) {
        pending->finish(error_frame("This request didn't come from Vardello's own page, so it was refused."),
                        403);
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (!method || std::string_view(method) != "POST") {
        pending->finish(error_frame("The channel takes POST requests only."), 405);
        return;
    }
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(headers, copy_header, &pending->data.headers);
    pending->body = webkit_uri_scheme_request_get_http_body(request);
    arriving_.push_back(pending);
    if (pending->body)
        read_more(pending);
    else
        pending->ready = true;
    pump();
}

void CallChannel::read_more(const std::shared_ptr<Pending>& pending) {
    std::vector<std::uint8_t>& body = pending->data.body;
    if (pending->filled == body.size()) {
        if (body.size() > body_limit_) {
            // Past the limit: stop reading; the error goes out in the request's turn.
            pending->data.body_too_large = true;
            pending->data.body = {};
            pending->ready = true;
            pump();
            return;
        }
        // Grow by doubling from 64 KiB, up to one byte past the limit (which tells "too large").
        body.resize(std::min(std::max<std::size_t>(body.size() * 2, 64 * 1024), body_limit_ + 1));
    }
    g_input_stream_read_async(pending->body, body.data() + pending->filled,
                              body.size() - pending->filled, G_PRIORITY_DEFAULT, cancel_,
                              &CallChannel::on_read, new ReadTicket(pending, cancel_));
}

void CallChannel::on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ReadTicket> ticket(static_cast<ReadTicket*>(data));
    GError* error = nullptr;
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    if (g_cancellable_is_cancelled(ticket->cancel)) {
        // The channel is stopping (or gone): the request's guard answers it, or drops it.
        g_clear_error(&error);
        return;
    }
    if (n < 0) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        std::shared_ptr<Pending> pending = ticket->pending;
        CallChannel* channel = pending->channel;
        auto it = std::find(channel->arriving_.begin(), channel->arriving_.end(), pending);
        if (it != channel->arriving_.end()) channel->arriving_.erase(it);
        pending->finish(error_frame("The request's data couldn't be read: " + text + "."));
        channel->pump();
        return;
    }
    std::shared_ptr<Pending> pending = std::move(ticket->pending);
    if (n == 0) {
        pending->data.body.resize(pending->filled);
        pending->ready = true;
        pending->channel->pump();
        return;
    }
    pending->filled += std::size_t(n);
    pending->channel->read_more(pending);
}

void CallChannel::pump() {
    while (!arriving_.empty() && arriving_.front()->ready) {
        std::shared_ptr<Pending> pending = std::move(arriving_.front());
        arriving_.pop_front();
        auto request = std::make_shared<CallRequest>(std::move(pending->data));
        pending->data.headers = request->headers;  // kept for the guard's message
        // Squeezed on the command thread; read on the main thread once the frame is delivered.
        auto deflated = std::make_shared<bool>(false);
        thread_.submit(
            [handler = &handler_, request, deflated]() {
                std::vector<std::uint8_t> frame = answer_call(*handler, *request);
                if (auto squeezed = deflated_frame(frame)) {
                    *deflated = true;
                    return std::move(*squeezed);
                }
                return frame;
            },
            [pending, deflated](std::vector<std::uint8_t> frame) {
                pending->finish(std::move(frame), 200, *deflated);
            });
    }
}

}  // namespace vardello

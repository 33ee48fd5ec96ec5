#include "devserver.hpp"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "loopback_guard.hpp"
#include "reply_frame.hpp"

namespace vardello {

namespace {

std::optional<std::string_view> header(SoupServerMessage* msg, const char* name) {
    const char* value = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}

void respond(SoupServerMessage* msg, guint status, const char* type, std::vector<std::uint8_t> bytes) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    soup_server_message_set_status(msg, status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_set_content_type(headers, type, nullptr);
    soup_message_body_append_bytes(soup_server_message_get_response_body(msg), data);
    g_bytes_unref(data);
}

void respond_text(SoupServerMessage* msg, guint status, std::string_view text) {
    respond(msg, status, "text/plain", std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace

// What the bodies of all the requests under way hold together, announced lengths counted: one
// body's limit, so that many partial bodies can't add up to more than one whole one.
class DevServer::BodyBudget {
public:
    bool take(std::size_t n) {
        std::lock_guard lock(mutex_);
        if (n > max_call_body - held_) return false;
        held_ += n;
        return true;
    }
    void give(std::size_t n) {
        std::lock_guard lock(mutex_);
        held_ -= n;
    }

private:
    std::mutex mutex_;
    std::size_t held_ = 0;
};

namespace {

// A body's part of the budget, given back when the last holder (the request being read, or the
// command running on it) lets go.
struct BodyShare {
    std::shared_ptr<DevServer::BodyBudget> budget;
    std::size_t bytes;
    ~BodyShare() { budget->give(bytes); }
};

}  // namespace

// A /call's request, filled while its body arrives: the body is taken chunk by chunk into a buffer
// of its announced length, so a body is held once, never also accumulated and flattened.
struct CallUnderWay {
    std::shared_ptr<CallRequest> request = std::make_shared<CallRequest>();
    std::shared_ptr<BodyShare> share;
};

namespace {

constexpr const char* call_under_way_key = "vardello-call-under-way";

CallUnderWay* call_under_way(SoupServerMessage* msg) {
    return static_cast<CallUnderWay*>(g_object_get_data(G_OBJECT(msg), call_under_way_key));
}

void take_chunk(SoupServerMessage* msg, GBytes* chunk, gpointer) {
    CallUnderWay* call = call_under_way(msg);
    if (!call) return;
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
    std::vector<std::uint8_t>& body = call->request->body;
    // The headers' length was checked; libsoup reads no more than it announced.
    if (size > max_call_body - body.size()) {
        call->request->body_too_large = true;
        return;
    }
    body.insert(body.end(), data, data + size);
}

// A connection closed before its body was whole: the part received and its budget go at once.
void drop_call(SoupServerMessage* msg, gpointer) { g_object_set_data(G_OBJECT(msg), call_under_way_key, nullptr); }

std::vector<RequestHeader> request_headers(SoupServerMessage* msg) {
    std::vector<RequestHeader> headers;
    soup_message_headers_foreach(
        soup_server_message_get_request_headers(msg),
        [](const char* name, const char* value, gpointer data) {
            static_cast<std::vector<RequestHeader>*>(data)->push_back({name, value});
        },
        &headers);
    return headers;
}

}  // namespace

// A /call waiting for its answer; the message is paused meanwhile.
struct DevServer::Exchange {
    SoupServerMessage* msg;
    gulong finished_handler = 0;
    gulong disconnected_handler = 0;
    bool gone = false;  // the client went away

    explicit Exchange(SoupServerMessage* m) : msg(SOUP_SERVER_MESSAGE(g_object_ref(m))) {
        auto mark_gone = +[](SoupServerMessage*, gpointer e) { static_cast<Exchange*>(e)->gone = true; };
        finished_handler = g_signal_connect(msg, "finished", G_CALLBACK(mark_gone), this);
        disconnected_handler = g_signal_connect(msg, "disconnected", G_CALLBACK(mark_gone), this);
    }
    // The guard: an exchange that leaves without its answer still gets an error frame.
    ~Exchange() {
        if (!gone) answer(error_frame("internal error: the request ended without an answer"));
        g_signal_handler_disconnect(msg, finished_handler);
        g_signal_handler_disconnect(msg, disconnected_handler);
        g_object_unref(msg);
    }
    void answer(std::vector<std::uint8_t> frame) {
        if (gone) return;
        respond(msg, SOUP_STATUS_OK, "application/octet-stream", std::move(frame));
        soup_server_message_unpause(msg);
        gone = true;
    }
};

DevServer::DevServer(const StoredFileTable& files, CommandHandler handler,
                     std::chrono::seconds idle_limit, std::chrono::seconds request_limit)
    : files_(files),
      handler_(std::move(handler)),
      budget_(std::make_shared<BodyBudget>()),
      idle_limit_(idle_limit),
      request_limit_(request_limit),
      server_(soup_server_new("server-header", "vardello-devserver", nullptr)),
      thread_(g_main_context_default()) {
    g_signal_connect(server_, "request-started", G_CALLBACK(&DevServer::on_started), this);
    g_signal_connect(server_, "request-read", G_CALLBACK(&DevServer::on_read), this);
    g_signal_connect(server_, "request-finished", G_CALLBACK(&DevServer::on_finished), this);
    soup_server_add_early_handler(server_, nullptr, &DevServer::on_early, this, nullptr);
    soup_server_add_handler(server_, nullptr, &DevServer::on_request, this, nullptr);
}

DevServer::~DevServer() {
    stop();
    if (gap_watch_) g_source_remove(gap_watch_);
    soup_server_disconnect(server_);
    g_object_unref(server_);
}

void DevServer::stop() {
    order_ = CallOrder{};  // waiting calls are dropped: their guards answer them
    thread_.stop();
}

std::optional<std::string> DevServer::listen(unsigned port) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, guint16(port));
    g_object_unref(loopback);
    GError* error = nullptr;
    gboolean ok = soup_server_listen(server_, address, SoupServerListenOptions(0), &error);
    g_object_unref(address);
    if (!ok) {
        std::string text = error->message;
        g_error_free(error);
        return text;
    }
    GSList* listeners = soup_server_get_listeners(server_);
    if (listeners) {
        GSocketAddress* local = g_socket_get_local_address(G_SOCKET(listeners->data), nullptr);
        if (local) {
            port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
            g_object_unref(local);
        }
    }
    g_slist_free(listeners);
    return std::nullopt;
}

bool DevServer::refuse_foreign(SoupServerMessage* msg) {
    std::optional<std::string_view> host = header(msg, "Host");
    if (!host_allowed(host, port_) || !origin_allowed(header(msg, "Origin"), *host)) {
        respond_text(msg, SOUP_STATUS_FORBIDDEN, "forbidden\n");
        return true;
    }
    return false;
}

namespace {

// A timeout of whole seconds on this thread's main context that calls `fire` with `owner`, kept
// as the owner's data under `key`: replacing or dropping the data (or the owner) ends it.
void keep_timeout(GObject* owner, const char* key, std::chrono::seconds limit, GSourceFunc fire) {
    GSource* source = g_timeout_source_new_seconds(guint(limit.count()));
    g_source_set_callback(source, fire, owner, nullptr);
    g_source_attach(source, g_main_context_get_thread_default());
    g_object_set_data_full(owner, key, source, [](gpointer p) {
        g_source_destroy(static_cast<GSource*>(p));
        g_source_unref(static_cast<GSource*>(p));
    });
}

// The watch over a kept-alive connection between two requests, kept on its socket.
constexpr const char* idle_watch_key = "vardello-idle-watch";

void end_idle_watch(GSocket* socket) { g_object_set_data(G_OBJECT(socket), idle_watch_key, nullptr); }

// Between requests libsoup waits for the next one with the socket's own timeout, and a wait that
// times out there leaves the connection open and never read again: a request sent on it later
// gets no answer. So that wait runs without a timeout, and this watch closes a connection that
// stays idle past the limit; the client sees the close before it sends anything more.
void start_idle_watch(GSocket* socket, std::chrono::seconds limit) {
    g_socket_set_timeout(socket, 0);
    // Replacing or dropping the data (a new request, the socket's end) ends the watch.
    keep_timeout(G_OBJECT(socket), idle_watch_key, limit, [](gpointer s) -> gboolean {
        // libsoup reads the end of the stream and lets the connection go.
        g_socket_shutdown(static_cast<GSocket*>(s), TRUE, TRUE, nullptr);
        return G_SOURCE_REMOVE;
    });
}

// The deadline of a request being read, kept on its message: dropped with the message, or when
// the request has been read whole.
constexpr const char* request_deadline_key = "vardello-request-deadline";

void start_request_deadline(SoupServerMessage* msg, std::chrono::seconds limit) {
    keep_timeout(G_OBJECT(msg), request_deadline_key, limit, [](gpointer m) -> gboolean {
        // As at the idle limit: libsoup reads the end of the stream, drops the request (and with
        // it the body taken so far, whose budget goes back) and the connection.
        GSocket* socket = soup_server_message_get_socket(static_cast<SoupServerMessage*>(m));
        if (socket && !g_socket_is_closed(socket)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
        return G_SOURCE_REMOVE;
    });
}

}  // namespace

// A new request on a connection, before its headers are read: every wait for the client's bytes
// within it (headers, body) ends after the idle limit, the whole reading after the request limit,
// and libsoup closes the connection.
void DevServer::on_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
    auto* server = static_cast<DevServer*>(self);
    if (GSocket* socket = soup_server_message_get_socket(msg)) {
        end_idle_watch(socket);
        g_socket_set_timeout(socket, guint(server->idle_limit_.count()));
    }
    start_request_deadline(msg, server->request_limit_);
}

// The request's headers and body are in: the time its command and answer take isn't the client's.
void DevServer::on_read(SoupServer*, SoupServerMessage* msg, gpointer) {
    g_object_set_data(G_OBJECT(msg), request_deadline_key, nullptr);
}

// A request answered: the connection may wait for the next one.
void DevServer::on_finished(SoupServer*, SoupServerMessage* msg, gpointer self) {
    GSocket* socket = soup_server_message_get_socket(msg);
    if (socket && !g_socket_is_closed(socket))
        start_idle_watch(socket, static_cast<DevServer*>(self)->idle_limit_);
}

// Runs after the headers, before the body: foreign requests and oversized bodies are refused
// without reading a byte of the body.
void DevServer::on_early(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                         gpointer self) {
    auto* server = static_cast<DevServer*>(self);
    if (server->refuse_foreign(msg)) return;
    if (std::strcmp(path, "/call") != 0) return;
    if (std::strcmp(soup_server_message_get_method(msg), "POST") != 0) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow", "POST");
        respond_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "POST only\n");
        server->pass_call(msg);
        return;
    }
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_encoding(headers) != SOUP_ENCODING_NONE) {
        respond_text(msg, SOUP_STATUS_LENGTH_REQUIRED, "a Content-Length is required\n");
        server->pass_call(msg);
        return;
    }
    // libsoup keeps no copy of the body: a refused one is drained and dropped, an accepted one
    // is taken chunk by chunk into the request.
    soup_message_body_set_accumulate(soup_server_message_get_request_body(msg), FALSE);
    const goffset length = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
                               ? soup_message_headers_get_content_length(headers)
                               : 0;
    // Answered at once when the client waits for "100 Continue"; otherwise the server drains the
    // body first, which it must not keep.
    if (length < 0 || length > goffset(max_call_body)) {
        respond(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "application/octet-stream",
                error_frame(call_body_too_large_text));
        server->pass_call(msg);
        return;
    }
    if (!server->budget_->take(std::size_t(length))) {
        respond(msg, SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE, "application/octet-stream",
                error_frame(call_bodies_too_large_text));
        server->pass_call(msg);
        return;
    }
    auto* call = new CallUnderWay;
    call->share = std::make_shared<BodyShare>(server->budget_, std::size_t(length));
    call->request->body.reserve(std::size_t(length));
    g_object_set_data_full(G_OBJECT(msg), call_under_way_key, call,
                           [](gpointer p) { delete static_cast<CallUnderWay*>(p); });
    g_signal_connect(msg, "got-chunk", G_CALLBACK(take_chunk), nullptr);
    g_signal_connect(msg, "disconnected", G_CALLBACK(+[](SoupServerMessage* m, gpointer owner) {
                         // Still under way: its client left before the body was whole.
                         if (!call_under_way(m)) return;
                         static_cast<DevServer*>(owner)->pass_call(m);
                         drop_call(m, nullptr);
                     }),
                     server);
}

void DevServer::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer self) {
    auto* server = static_cast<DevServer*>(self);
    if (std::strcmp(path, "/call") == 0) {
        server->take_call(msg);
        return;
    }
    const char* method = soup_server_message_get_method(msg);
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                     "GET, HEAD");
        respond_text(msg, SOUP_STATUS_METHOD_NOT_ALLOWED, "GET only\n");
        return;
    }
    server->serve_stored(msg, path);
}

void DevServer::serve_stored(SoupServerMessage* msg, const char* path) {
    const StoredFile* file = resolve_stored_file(files_, path);
    std::optional<std::vector<std::uint8_t>> bytes;
    if (file) bytes = decompress(*file);
    if (!bytes) {
        respond_text(msg, SOUP_STATUS_NOT_FOUND, "not found\n");
        return;
    }
    if (is_html(file->path))
        soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                     "Content-Security-Policy",
                                     std::string(content_security_policy).c_str());
    respond(msg, SOUP_STATUS_OK, std::string(mime_type_for(file->path)).c_str(), std::move(*bytes));
}

void DevServer::take_call(SoupServerMessage* msg) {
    CallUnderWay* call = call_under_way(msg);
    // A /call always passes the early handler; one that was answered there never gets here.
    if (!call) {
        respond(msg, SOUP_STATUS_INTERNAL_SERVER_ERROR, "application/octet-stream",
                error_frame("internal error: the request's body wasn't taken"));
        return;
    }
    std::shared_ptr<CallRequest> request = call->request;
    std::shared_ptr<BodyShare> share = call->share;
    // From here the command holds the body; its budget goes back when the command is done.
    drop_call(msg, nullptr);
    request->headers = request_headers(msg);
    if (request->body_too_large) request->body = {};

    soup_server_message_pause(msg);
    auto exchange = std::make_shared<Exchange>(msg);
    order_.arrive(request->headers, [this, request, share, exchange] {
        thread_.submit([handler = &handler_, request, share] { return answer_call(*handler, *request); },
                       [exchange](std::vector<std::uint8_t> frame) { exchange->answer(std::move(frame)); });
    });
    watch_gaps();
}

void DevServer::pass_call(SoupServerMessage* msg) {
    order_.pass(request_headers(msg));
    watch_gaps();
}

// A call that waits for one that hasn't come is let go some time after the last call came.
void DevServer::watch_gaps() {
    if (gap_watch_) g_source_remove(gap_watch_);
    gap_watch_ = 0;
    if (!order_.waiting()) return;
    gap_watch_ = g_timeout_add(devserver_gap_ms, [](gpointer self) -> gboolean {
        auto* server = static_cast<DevServer*>(self);
        server->gap_watch_ = 0;
        server->order_.let_go();
        return G_SOURCE_REMOVE;
    }, this);
}

}  // namespace vardello

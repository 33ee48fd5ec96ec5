#pragma once
// A page's calls taken in the order the page sent them. Over HTTP a browser sends two calls on two
// connections, and the second may be read first (a call with a body behind one without), so the
// page numbers its calls: "x-page" (the page's own id) and "x-seq" (1, 2, 3, ...). A numbered call
// that arrives before one sent ahead of it waits for it; a call without the numbers starts at once.
// A call that never comes (refused before its body, its client gone) leaves a gap: the owner says
// so (`pass`), or lets the waiting calls go after a while (`let_go`).

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>

#include "call_request.hpp"

namespace vardello {

class CallOrder {
public:
    using Start = std::function<void()>;

    // A call whose request is whole: `start` runs now, or once every call sent ahead of it came.
    void arrive(std::span<const RequestHeader> headers, Start start);

    // A call that won't run (refused, or its client left before its body was whole): the calls
    // behind it stop waiting for it.
    void pass(std::span<const RequestHeader> headers);

    // Whether a call waits for one sent ahead of it.
    bool waiting() const;

    // Starts every waiting call, in its page's order, giving up on the gaps ahead of them.
    void let_go();

private:
    struct Page {
        std::uint64_t next = 1;                  // the number of the call to start next
        std::map<std::uint64_t, Start> waiting;  // empty `Start`: a passed call
    };
    void take(std::span<const RequestHeader> headers, Start start);
    static void start_ready(Page& page);
    void forget_idle_pages();

    std::unordered_map<std::string, Page> pages_;
};

}  // namespace vardello

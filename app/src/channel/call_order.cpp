#include "call_order.hpp"

#include <charconv>
#include <optional>
#include <utility>
#include <vector>

namespace vardello {

namespace {

// A page's numbers beyond this many are forgotten once none of its calls waits (reloads make new
// pages; an old one never sends again).
constexpr std::size_t remembered_pages = 64;

std::optional<std::uint64_t> sequence_of(std::span<const RequestHeader> headers) {
    const std::string text = header_of(headers, "x-seq");
    std::uint64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n == 0)
        return std::nullopt;
    return n;
}

}  // namespace

void CallOrder::arrive(std::span<const RequestHeader> headers, Start start) {
    if (!start) start = [] {};
    take(headers, std::move(start));
}

void CallOrder::pass(std::span<const RequestHeader> headers) { take(headers, Start{}); }

void CallOrder::take(std::span<const RequestHeader> headers, Start start) {
    const std::string page_id = header_of(headers, "x-page");
    const std::optional<std::uint64_t> seq = sequence_of(headers);
    if (page_id.empty() || !seq) {
        if (start) start();
        return;
    }
    if (!pages_.contains(page_id)) forget_idle_pages();
    Page& page = pages_[page_id];
    // Behind the page's order (a call let go past, or a number sent twice): nothing to wait for.
    if (*seq < page.next || page.waiting.contains(*seq)) {
        if (start) start();
        return;
    }
    page.waiting.emplace(*seq, std::move(start));
    start_ready(page);
}

void CallOrder::start_ready(Page& page) {
    // Taken off before it runs.
    while (!page.waiting.empty() && page.waiting.begin()->first == page.next) {
        Start start = std::move(page.waiting.begin()->second);
        page.waiting.erase(page.waiting.begin());
        ++page.next;
        if (start) start();
    }
}

bool CallOrder::waiting() const {
    for (const auto& [id, page] : pages_)
        if (!page.waiting.empty()) return true;
    return false;
}

void CallOrder::let_go() {
    for (auto& [id, page] : pages_) {
        // Past each gap, the ones between the waiting calls too.
        while (!page.waiting.empty()) {
            page.next = page.waiting.begin()->first;
            start_ready(page);
        }
    }
}

void CallOrder::forget_idle_pages() {
    if (pages_.size() < remembered_pages) return;
    std::erase_if(pages_, [](const auto& entry) { return entry.second.waiting.empty(); });
}

}  // namespace vardello

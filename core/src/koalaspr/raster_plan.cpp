/*
 * Plans how eight hardware sprite slots show a longer list of sprites by being reloaded down the
 * frame. plan_sprite_raster assigns the slots, works out the cycles the CPU has on each raster
 * line, and writes a frame-start interrupt that loads each slot's first sprite. It then takes the
 * remaining moves one by one, adds them to the current interrupt or a new one, and follows the
 * time with a Cursor. A move that ends after its deadline, or code that reaches the frame start,
 * makes the plan fail with a reason.
 */
#include "koalaspr/raster_plan.hpp"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "base/error.hpp"

namespace vardello {

namespace {

constexpr std::size_t kSlots = 8;
constexpr std::uint32_t kLineCycles = 63;
constexpr std::uint32_t kPlanPictureLines = 200;
constexpr std::uint32_t kSpriteLines = 21;
// A sprite's Y register is its picture line + 50; it shows from the line after.
constexpr std::uint32_t kYOffset = 50;
constexpr std::uint32_t kXOffset = 24;
// A slot may take its next sprite this many lines below the last one's top.
constexpr std::uint32_t kReuseGap = 23;
// Sprite i of the list uses pointer 16 + i. Pointers count blocks of 64 bytes from the start of
// the VIC-II's bank, so the first sprite's data lies 1,024 bytes into it.
constexpr std::uint8_t kFirstPointer = 16;

constexpr std::uint16_t kXBit8 = 0xD010;
constexpr std::uint16_t kEnable = 0xD015;
constexpr std::uint16_t kMulticolor = 0xD01C;
constexpr std::uint16_t kPointers = 0x43F8;

std::uint16_t x_register(std::size_t slot) { return static_cast<std::uint16_t>(0xD000 + 2 * slot); }
std::uint16_t y_register(std::size_t slot) { return static_cast<std::uint16_t>(0xD001 + 2 * slot); }
std::uint16_t colour_register(std::size_t slot) { return static_cast<std::uint16_t>(0xD027 + slot); }

// Only the low byte is kept, which matters for x: 296 + 24 = 320 is stored as 64, and x_bit8
// supplies the ninth bit for $D010.
RegWrite store(std::uint32_t value, std::uint16_t address) {
    return {RegWrite::store, static_cast<std::uint8_t>(value & 0xFF), address};
}

bool x_bit8(const PlacedSprite& s) { return ((s.x + kXOffset) >> 8 & 1) != 0; }

std::uint8_t with_bit(std::uint8_t mask, std::size_t slot, bool on) {
    const auto bit = static_cast<std::uint8_t>(1u << slot);
    return on ? static_cast<std::uint8_t>(mask | bit) : static_cast<std::uint8_t>(mask & ~bit);
}

// The raster code's progress: the line it is on and the free cycles of that line it has used.
class Cursor {
public:
    explicit Cursor(const std::array<std::uint32_t, kPalLines>& free) : free_(&free) {}

    bool set() const { return line_.has_value(); }
    std::uint64_t line() const { return *line_; }
    void move_to(std::uint64_t line) {
        line_ = line;
        used_ = 0;
    }

    // Spends c cycles, running on into later lines as needed; move_to must have been called
    // before. With 50 of 59 cycles used, 20 more take the 9 left and end on the next line with 11
    // used, if that line has 11 free. A cost that exactly fills a line stays on it.
    void consume(std::uint64_t c) {
        std::uint64_t line = *line_;
        // Past the last line only the cycles add up. Deadlines are at most 179 + 49 = 228, so the
        // line number is already too late.
        if (line >= kPalLines) {
            used_ += c;
            return;
        }
        const std::uint64_t cap = (*free_)[line];
        const std::uint64_t left = cap > used_ ? cap - used_ : 0;
        if (left >= c) {
            used_ += c;
            return;
        }
        c -= left;
        for (++line;; ++line) {
            const std::uint64_t whole = line < kPalLines ? (*free_)[line] : kLineCycles;
            if (whole >= c) break;
            c -= whole;
        }
        line_ = line;
        used_ = c;
    }

private:
    const std::array<std::uint32_t, kPalLines>* free_;
    std::optional<std::uint64_t> line_;
    std::uint64_t used_ = 0;
};

// A slot's move from sprite p to the next sprite s of its list.
struct ReuseEvent {
    std::size_t slot;
    std::size_t sprite;
    std::uint64_t earliest; // the first line after p's last fetch
    std::uint64_t deadline; // the last line before s's Y must match
};

RasterPlan failed(std::string reason) {
    RasterPlan plan;
    plan.reason = std::move(reason);
    return plan;
}

// The limit of 200 - 21 = 179 keeps the per-line arrays in range, since the callers index them by
// y without further tests.
void check_sprite_line(const PlacedSprite& s) {
    if (s.y > kPlanPictureLines - kSpriteLines) internal_error(fmt::format("a sprite's y of {} is below line 179", s.y));
}

std::uint64_t most_on_a_line(std::span<const PlacedSprite> sprites) {
    std::array<std::uint64_t, kPlanPictureLines> counts{};
    for (const PlacedSprite& s : sprites) {
        check_sprite_line(s);
        for (std::uint32_t line = s.y; line < s.y + kSpriteLines; ++line) ++counts[line];
    }
    return *std::ranges::max_element(counts);
}

// Picks the next move; `events` must not be empty. Among moves whose slot is already free at the
// cursor, the nearest deadline wins and `ready` is set; otherwise it is the move that comes free
// first. Within a slot both lines grow from sprite to sprite, so a slot's sprites are loaded in
// order.
std::size_t choose_event(const std::vector<ReuseEvent>& events, const Cursor& cursor, bool& ready) {
    std::optional<std::size_t> best;
    if (cursor.set())
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].earliest <= cursor.line() && (!best || events[i].deadline < events[*best].deadline)) best = i;
    ready = best.has_value();
    if (ready) return *best;
    std::size_t first = 0;
    for (std::size_t i = 1; i < events.size(); ++i) {
        const ReuseEvent& e = events[i];
        const ReuseEvent& f = events[first];
        if (e.earliest < f.earliest || (e.earliest == f.earliest && e.deadline < f.deadline)) first = i;
    }
    return first;
}

} // namespace

std::optional<std::vector<std::uint8_t>> assign_sprite_slots(std::span<const PlacedSprite> sprites) {
    std::vector<std::size_t> order(sprites.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Going from top to bottom means that only the last top in each slot matters for the next
    // sprite. The result is still indexed by the caller's order.
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) {
        return std::pair(sprites[a].y, sprites[a].x) < std::pair(sprites[b].y, sprites[b].x);
    });
    SlotLastLines last{};
    std::vector<std::uint8_t> slots(sprites.size(), 0);
    for (const std::size_t i : order) {
        const std::uint32_t y = sprites[i].y;
        const auto pick = pick_free_slot(last, y);
        if (!pick) return std::nullopt;
        slots[i] = *pick;
        last[*pick] = y;
    }
    return slots;
}

// Prefers an empty slot, then the one whose last sprite is highest up, which has been free
// longest. If the slots' last tops are 10 and above, y 33 can take the slot with 10, but y 32 gets
// none.
std::optional<std::uint8_t> pick_free_slot(const SlotLastLines& last, std::uint32_t y) {
    std::optional<std::size_t> pick;
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        const auto& l = last[slot];
        if (l && y < *l + kReuseGap) continue;
        // Least by (has a sprite, last y, slot number).
        if (!pick || (!l && last[*pick]) || (l && last[*pick] && *l < *last[*pick])) pick = slot;
    }
    if (!pick) return std::nullopt;
    return static_cast<std::uint8_t>(*pick);
}

std::array<std::uint32_t, kPalLines> raster_free_cycles(std::span<const PlacedSprite> sprites,
                                                        std::span<const std::uint8_t> slots) {
    ensure(slots.size() == sprites.size(), "one slot a sprite");
    // Bit k of a line: slot k displays on that line.
    std::array<std::uint8_t, kPalLines + 1> displays{};
    for (std::size_t i = 0; i < sprites.size(); ++i) {
        if (slots[i] >= kSlots) internal_error(fmt::format("a sprite slot of {}", slots[i]));
        check_sprite_line(sprites[i]);
        const std::uint32_t first = sprites[i].y + kYOffset + 1;
        for (std::uint32_t line = first; line < first + kSpriteLines; ++line)
            displays[line] = static_cast<std::uint8_t>(displays[line] | 1u << slots[i]);
    }
    std::array<std::uint32_t, kPalLines> free{};
    for (std::size_t j = 0; j < kPalLines; ++j) {
        // Sprite data is fetched from the line before it shows, so a sprite costs cycles on 22
        // lines: at y 0 it displays on 51 to 71 and is fetched for on 50 to 71.
        const unsigned fetched = displays[j] | displays[j + 1];
        int cycles = 59;
        if (j >= 48 && j <= 247 && j % 8 == 3) cycles -= 43;
        for (std::size_t k = 0; k < kSlots; ++k) {
            if ((fetched >> k & 1) == 0) continue;
            cycles -= 2;
            // A run of neighbouring slots pays 3 cycles once. Slots 0 and 1 leave 59 - 4 - 3 = 52
            // cycles, slots 0 and 2 leave 59 - 4 - 6 = 49. All eight on a bad line come to -3,
            // which is raised to 0.
            if (k == 0 || (fetched >> (k - 1) & 1) == 0) cycles -= 3;
        }
        free[j] = static_cast<std::uint32_t>(std::max(cycles, 0));
    }
    return free;
}

RasterPlan plan_sprite_raster(std::span<const PlacedSprite> sprites) {
    auto assigned = assign_sprite_slots(sprites);
    if (!assigned) return failed("more than 8 sprites on a line");

    RasterPlan plan;
    plan.slots = std::move(*assigned);
    plan.most = most_on_a_line(sprites);
    const auto free = raster_free_cycles(sprites, plan.slots);

    std::array<std::vector<std::size_t>, kSlots> lists;
    for (std::size_t i = 0; i < sprites.size(); ++i) lists[plan.slots[i]].push_back(i);
    for (auto& list : lists)
        std::ranges::stable_sort(list, [&](std::size_t a, std::size_t b) { return sprites[a].y < sprites[b].y; });

    // The frame start: each slot's first sprite, then the three masks.
    RasterInterrupt start;
    start.line = kFrameStartLine;
    std::uint8_t x_bits = 0, multicolor = 0, enable = 0;
    std::array<ColourIndex, kSlots> colour{};
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (lists[slot].empty()) continue;
        const std::size_t w = lists[slot].front();
        const PlacedSprite& s = sprites[w];
        start.writes.push_back(store(s.y + kYOffset, y_register(slot)));
        start.writes.push_back(store(s.x + kXOffset, x_register(slot)));
        start.writes.push_back(store(kFirstPointer + w, static_cast<std::uint16_t>(kPointers + slot)));
        start.writes.push_back(store(s.colour, colour_register(slot)));
        x_bits = with_bit(x_bits, slot, x_bit8(s));
        multicolor = with_bit(multicolor, slot, s.multicolor);
        enable = with_bit(enable, slot, true);
        colour[slot] = s.colour;
    }
    start.writes.push_back(store(x_bits, kXBit8));
    start.writes.push_back(store(multicolor, kMulticolor));
    start.writes.push_back(store(enable, kEnable));
    std::uint64_t cycles = kWriteCycles * start.writes.size() + kEnterCycles;
    plan.interrupts.push_back(std::move(start));

    std::vector<ReuseEvent> events;
    for (std::size_t slot = 0; slot < kSlots; ++slot)
        for (std::size_t k = 1; k < lists[slot].size(); ++k) {
            const PlacedSprite& p = sprites[lists[slot][k - 1]];
            const PlacedSprite& s = sprites[lists[slot][k]];
            events.push_back({slot, lists[slot][k], std::uint64_t{p.y} + kYOffset + kSpriteLines + 1,
                              std::uint64_t{s.y} + kYOffset - 1});
        }

    Cursor cursor(free);
    const bool any_event = !events.empty();
    std::uint64_t waited = 0;
    while (!events.empty()) {
        bool ready = false;
        const std::size_t chosen = choose_event(events, cursor, ready);
        const ReuseEvent e = events[chosen];
        bool stay = ready;
        if (!stay && cursor.set()) {
            Cursor leaving = cursor;
            leaving.consume(kLeaveCycles);
            // Leaving pays only if the interrupt is done at least two lines before the next one.
            // For an earliest line of 120, an end on 118 leaves, while an end on 119 stays and
            // waits.
            stay = leaving.line() + 1 >= e.earliest;
        }
        if (stay) {
            // One wait serves all later moves with the same or an earlier line. It is written even
            // when the cursor is already past the line, and then costs just kWaitCycles.
            if (e.earliest > waited) {
                plan.interrupts.back().writes.push_back({RegWrite::wait_line, static_cast<std::uint8_t>(e.earliest & 0xFF), 0});
                if (cursor.line() < e.earliest) cursor.move_to(e.earliest);
                cursor.consume(kWaitCycles);
                cycles += kWaitCycles;
                waited = e.earliest;
            }
        } else {
            if (cursor.set()) cursor.consume(kLeaveCycles);
            // The index that the interrupt pushed below will get, so this must be set before the
            // push.
            plan.interrupts.back().next = plan.interrupts.size();
            RasterInterrupt next;
            next.line = static_cast<std::uint8_t>(e.earliest);
            plan.interrupts.push_back(std::move(next));
            cursor.move_to(e.earliest);
            cursor.consume(kEnterCycles);
            cycles += kEnterCycles + kLeaveCycles;
            waited = e.earliest;
        }

        const PlacedSprite& s = sprites[e.sprite];
        // Taken after the push above, which may move the interrupts in memory.
        std::vector<RegWrite>& writes = plan.interrupts.back().writes;
        const std::size_t before = writes.size();
        writes.push_back(store(s.y + kYOffset, y_register(e.slot)));
        writes.push_back(store(s.x + kXOffset, x_register(e.slot)));
        writes.push_back(store(kFirstPointer + e.sprite, static_cast<std::uint16_t>(kPointers + e.slot)));
        // Colour, ninth x bit and kind are stored only when they change, so a move takes 3 to 6
        // stores. The masks are shared by all slots, so the tracked values must follow the order
        // of the writes.
        if (colour[e.slot] != s.colour) {
            writes.push_back(store(s.colour, colour_register(e.slot)));
            colour[e.slot] = s.colour;
        }
        if (const auto bits = with_bit(x_bits, e.slot, x_bit8(s)); bits != x_bits) {
            writes.push_back(store(bits, kXBit8));
            x_bits = bits;
        }
        if (const auto bits = with_bit(multicolor, e.slot, s.multicolor); bits != multicolor) {
            writes.push_back(store(bits, kMulticolor));
            multicolor = bits;
        }
        const std::uint64_t added = kWriteCycles * (writes.size() - before);
        cursor.consume(added);
        cycles += added;

        if (cursor.line() > e.deadline) {
            RasterPlan late;
            late.blamed = e.sprite;
            late.reason = fmt::format(
                "sprite {} at {}, {}: its raster code can't be done in time (it ends on line {}, the sprite starts on {})",
                e.sprite, s.x, s.y, cursor.line(), std::uint64_t{s.y} + kYOffset + 1);
            late.slots = std::move(plan.slots);
            late.most = plan.most;
            return late;
        }
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    // Without moves the cursor was never set and can't be used. `events` is empty by now, hence
    // the flag taken before the loop.
    if (any_event) {
        cursor.consume(kLeaveCycles);
        if (cursor.line() >= kFrameStartLine) {
            RasterPlan late = failed("the raster code runs into the frame start");
            late.slots = std::move(plan.slots);
            late.most = plan.most;
            return late;
        }
    }
    // The last interrupt's exit; the exits of the earlier ones were added when their successors
    // were made. Time spent idle in a wait isn't part of this sum.
    cycles += kLeaveCycles;
    plan.cycles = static_cast<std::uint32_t>(cycles);
    plan.ok = true;
    return plan;
}

} // namespace vardello

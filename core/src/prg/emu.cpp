#include "prg/emu.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "base/error.hpp"
#include "prg/opcodes.hpp"

namespace vardello {
namespace {

constexpr std::uint8_t kFlagC = 0x01;
constexpr std::uint8_t kFlagZ = 0x02;
constexpr std::uint8_t kFlagI = 0x04;
constexpr std::uint8_t kFlagD = 0x08;
constexpr std::uint8_t kFlagB = 0x10;
constexpr std::uint8_t kFlag5 = 0x20;
constexpr std::uint8_t kFlagV = 0x40;
constexpr std::uint8_t kFlagN = 0x80;

enum class Op : std::uint8_t {
    adc, and_, asl, bcc, bcs, beq, bit, bmi, bne, bpl, brk, bvc, bvs, clc, cld, cli, clv, cmp,
    cpx, cpy, dec, dex, dey, eor, inc, inx, iny, jmp, jsr, lda, ldx, ldy, lsr, nop, ora, pha,
    php, pla, plp, rol, ror, rti, rts, sbc, sec, sed, sei, sta, stx, sty, tax, tay, tsx, txa,
    txs, tya, slo, rla, sre, rra, sax, lax, dcp, isc, anc, alr, arr, sbx, dop, top,
};

// The mnemonics in `Op` order.
constexpr std::array<std::string_view, 70> kOpNames = {
    "adc", "and", "asl", "bcc", "bcs", "beq", "bit", "bmi", "bne", "bpl", "brk", "bvc", "bvs",
    "clc", "cld", "cli", "clv", "cmp", "cpx", "cpy", "dec", "dex", "dey", "eor", "inc", "inx",
    "iny", "jmp", "jsr", "lda", "ldx", "ldy", "lsr", "nop", "ora", "pha", "php", "pla", "plp",
    "rol", "ror", "rti", "rts", "sbc", "sec", "sed", "sei", "sta", "stx", "sty", "tax", "tay",
    "tsx", "txa", "txs", "tya", "slo", "rla", "sre", "rra", "sax", "lax", "dcp", "isc", "anc",
    "alr", "arr", "sbx", "dop", "top",
};

// How an instruction spends its cycles (the instruction's kind).
enum class Kind : std::uint8_t { read, store, rmw, branch, jump, subroutine, brk, push, pull, implied };

constexpr Kind kind_of(Op op) {
    switch (op) {
    case Op::sta: case Op::stx: case Op::sty: case Op::sax: return Kind::store;
    case Op::asl: case Op::lsr: case Op::rol: case Op::ror: case Op::inc: case Op::dec:
    case Op::slo: case Op::rla: case Op::sre: case Op::rra: case Op::dcp: case Op::isc:
        return Kind::rmw;
    case Op::bpl: case Op::bmi: case Op::bvc: case Op::bvs: case Op::bcc: case Op::bcs:
    case Op::bne: case Op::beq: return Kind::branch;
    case Op::jmp: return Kind::jump;
    case Op::jsr: case Op::rts: case Op::rti: return Kind::subroutine;
    case Op::brk: return Kind::brk;
    case Op::pha: case Op::php: return Kind::push;
    case Op::pla: case Op::plp: return Kind::pull;
    case Op::tax: case Op::tay: case Op::txa: case Op::tya: case Op::tsx: case Op::txs:
    case Op::inx: case Op::iny: case Op::dex: case Op::dey: case Op::clc: case Op::sec:
    case Op::cli: case Op::sei: case Op::clv: case Op::cld: case Op::sed: case Op::nop:
        return Kind::implied;
    default: return Kind::read;
    }
}

// Cycles without a page cross; indexed reads add one on a cross.
constexpr std::uint8_t base_cycles(Kind kind, AddrMode mode) {
    switch (kind) {
    case Kind::read:
        switch (mode) {
        case AddrMode::Imm: return 2;
        case AddrMode::Zp: return 3;
        case AddrMode::Indx: return 6;
        case AddrMode::Indy: return 5;
        default: return 4; // Zpx Zpy Abs Absx Absy
        }
    case Kind::store:
        switch (mode) {
        case AddrMode::Zp: return 3;
        case AddrMode::Zpx: case AddrMode::Zpy: case AddrMode::Abs: return 4;
        case AddrMode::Absx: case AddrMode::Absy: return 5;
        default: return 6; // Indx Indy
        }
    case Kind::rmw:
        switch (mode) {
        case AddrMode::Acc: return 2;
        case AddrMode::Zp: return 5;
        case AddrMode::Zpx: case AddrMode::Abs: return 6;
        case AddrMode::Absx: case AddrMode::Absy: return 7;
        default: return 8; // Indx Indy
        }
    case Kind::branch: return 2;
    case Kind::jump: return mode == AddrMode::Ind ? 5 : 3;
    case Kind::subroutine: return 6;
    case Kind::brk: return 7;
    case Kind::push: return 3;
    case Kind::pull: return 4;
    case Kind::implied: return 2;
    }
    return 2;
}

struct Decoded {
    bool valid = false;
    Op op = Op::nop;
    AddrMode mode = AddrMode::Imp;
    Kind kind = Kind::implied;
    std::uint8_t length = 1;
    std::uint8_t cycles = 2;
};

using CpuDecodeTable = std::array<Decoded, 256>;

// The CPU's view of the shared decode table: each opcode with its kind and cycles resolved
// once, so a step does no text comparisons.
CpuDecodeTable build_cpu_decode_table() {
    CpuDecodeTable table{};
    for (unsigned code = 0; code < 256; ++code) {
        const std::optional<DecodedOpcode> decoded = decode_opcode(static_cast<std::uint8_t>(code));
        if (!decoded) continue;
        const auto name = std::find(kOpNames.begin(), kOpNames.end(), decoded->mnemonic);
        ensure(name != kOpNames.end(), "the opcode table holds a mnemonic the emulator does not run");
        const Op op = static_cast<Op>(name - kOpNames.begin());
        const Kind kind = kind_of(op);
        table[code] = Decoded{true, op, decoded->mode, kind,
                              static_cast<std::uint8_t>(instruction_length(decoded->mode)),
                              base_cycles(kind, decoded->mode)};
    }
    // $E2 runs as a two-byte no-operation, like dop #imm.
    table[0xE2] = Decoded{true, Op::dop, AddrMode::Imm, Kind::read, 2, 2};
    return table;
}

const CpuDecodeTable& decode_table() {
    static const CpuDecodeTable table = build_cpu_decode_table();
    return table;
}

bool is_io(std::uint16_t address) { return (address & 0xF000) == 0xD000; }

std::uint16_t raster_compare(const Emu6502& e) {
    return static_cast<std::uint16_t>(((e.vic[0x11] & 0x80) << 1) | e.vic[0x12]);
}

bool irq_pending(const Emu6502& e) { return (e.irq_flags & e.vic[0x1A] & 0x0F) != 0; }

void set_nz(Emu6502& e, std::uint8_t v) {
    e.p = static_cast<std::uint8_t>((e.p & ~(kFlagN | kFlagZ)) | (v & kFlagN) | (v == 0 ? kFlagZ : 0));
}

void set_flag(Emu6502& e, std::uint8_t flag, bool on) {
    e.p = static_cast<std::uint8_t>(on ? (e.p | flag) : (e.p & ~flag));
}

void compare(Emu6502& e, std::uint8_t reg, std::uint8_t m) {
    set_flag(e, kFlagC, reg >= m);
    set_flag(e, kFlagZ, reg == m);
    set_flag(e, kFlagN, ((reg - m) & 0x80) != 0);
}

void push(Emu6502& e, std::uint8_t v) {
    e.ram[0x100u + e.sp] = v;
    --e.sp;
}

std::uint8_t pull(Emu6502& e) {
    ++e.sp;
    return e.ram[0x100u + e.sp];
}

std::uint16_t ram_word(const Emu6502& e, std::uint16_t address) {
    return static_cast<std::uint16_t>(e.ram[address] | (e.ram[static_cast<std::uint16_t>(address + 1)] << 8));
}

// The line's start: frame-start latch, raster compare, badline window, old windows dropped.
void vic_line_start(Emu6502& e, std::uint64_t n) {
    const std::uint64_t cpl = cycles_per_line(e.standard);
    const std::uint64_t r = n % lines_per_frame(e.standard);
    const std::uint64_t h = cpl * n;
    if (r == 0) {
        e.den_latch = false;
    } else if (r == 48 && (e.vic[0x11] & 0x10) != 0) {
        e.den_latch = true;
    }
    if (r == raster_compare(e)) {
        e.irq_flags |= 0x01;
        e.irq_raised_at = h;
    }
    if (e.den_latch && r >= 48 && r <= 247 && (r & 7) == (e.vic[0x11] & 7u)) {
        e.last_badline = n;
        e.windows.push_back(StallWindow{h + 11, h + 14, h + 54}); // BA low 3 cycles before the 40 fetches
    }
    std::erase_if(e.windows, [h](const StallWindow& w) { return w.end <= h; });
}

void vic_sprite_check(Emu6502& e, std::uint64_t m) {
    const std::uint8_t y8 = static_cast<std::uint8_t>((m % lines_per_frame(e.standard)) & 0xFF);
    bool any = false;
    for (unsigned i = 0; i < 8; ++i) {
        if (e.sprite_counters[i] == 0 && ((e.vic[0x15] >> i) & 1) != 0 && y8 == e.vic[1 + 2 * i]) {
            e.sprite_counters[i] = ((e.vic[0x17] >> i) & 1) != 0 ? 42 : 21;
        }
        any = any || e.sprite_counters[i] != 0;
    }
    if (!any) return;
    const std::uint64_t base = cycles_per_line(e.standard) * m + 57 +
                               (e.standard == VideoStandard::ntsc ? 2 : 0);
    // Sprites whose fetches follow each other closely enough share one BA period.
    bool open = false;
    StallWindow group{};
    for (unsigned i = 0; i < 8; ++i) {
        if (e.sprite_counters[i] == 0) continue;
        const std::uint64_t s = base + 2 * i;
        if (open && s - 3 <= group.end) {
            group.end = s + 2;
        } else {
            if (open) e.windows.push_back(group);
            group = StallWindow{s - 3, s, s + 2};
            open = true;
        }
    }
    e.windows.push_back(group);
    for (std::uint8_t& counter : e.sprite_counters) {
        if (counter != 0) --counter;
    }
}

// The effective address of an operand and whether indexing crossed a page.
struct Address {
    std::uint16_t ea = 0;
    bool crossed = false;
};

Address effective_address(const Emu6502& e, AddrMode mode, std::uint8_t b1, std::uint8_t b2) {
    const std::uint16_t word = static_cast<std::uint16_t>(b1 | (b2 << 8));
    switch (mode) {
    case AddrMode::Zp: return {b1, false};
    case AddrMode::Zpx: return {static_cast<std::uint8_t>(b1 + e.x), false};
    case AddrMode::Zpy: return {static_cast<std::uint8_t>(b1 + e.y), false};
    case AddrMode::Abs: return {word, false};
    case AddrMode::Absx:
    case AddrMode::Absy: {
        const std::uint16_t ea = static_cast<std::uint16_t>(word + (mode == AddrMode::Absx ? e.x : e.y));
        return {ea, (ea & 0xFF00) != (word & 0xFF00)};
    }
    case AddrMode::Ind: {
        // The pointer's high byte comes from the same page ($xxFF reads $xx00).
        const std::uint16_t hi_at = static_cast<std::uint16_t>((word & 0xFF00) | ((word + 1) & 0x00FF));
        return {static_cast<std::uint16_t>(e.ram[word] | (e.ram[hi_at] << 8)), false};
    }
    case AddrMode::Indx: {
        const std::uint8_t zp = static_cast<std::uint8_t>(b1 + e.x);
        return {static_cast<std::uint16_t>(e.ram[zp] | (e.ram[static_cast<std::uint8_t>(zp + 1)] << 8)), false};
    }
    case AddrMode::Indy: {
        const std::uint8_t lo = e.ram[b1];
        const std::uint8_t hi = e.ram[static_cast<std::uint8_t>(b1 + 1)];
        const std::uint16_t ea = static_cast<std::uint16_t>(((hi << 8) | lo) + e.y);
        return {ea, lo + e.y > 0xFF};
    }
    default: return {0, false};
    }
}

bool branch_taken(const Emu6502& e, Op op) {
    switch (op) {
    case Op::bpl: return (e.p & kFlagN) == 0;
    case Op::bmi: return (e.p & kFlagN) != 0;
    case Op::bvc: return (e.p & kFlagV) == 0;
    case Op::bvs: return (e.p & kFlagV) != 0;
    case Op::bcc: return (e.p & kFlagC) == 0;
    case Op::bcs: return (e.p & kFlagC) != 0;
    case Op::bne: return (e.p & kFlagZ) == 0;
    default: return (e.p & kFlagZ) != 0; // beq
    }
}

void execute_read(Emu6502& e, Op op, std::uint8_t m) {
    switch (op) {
    case Op::lda: e.a = m; set_nz(e, m); break;
    case Op::ldx: e.x = m; set_nz(e, m); break;
    case Op::ldy: e.y = m; set_nz(e, m); break;
    case Op::lax: e.a = m; e.x = m; set_nz(e, m); break;
    case Op::and_: e.a &= m; set_nz(e, e.a); break;
    case Op::ora: e.a |= m; set_nz(e, e.a); break;
    case Op::eor: e.a ^= m; set_nz(e, e.a); break;
    case Op::adc: emu_add_with_carry(e, m); break;
    case Op::sbc: emu_add_with_carry(e, static_cast<std::uint8_t>(m ^ 0xFF)); break;
    case Op::cmp: compare(e, e.a, m); break;
    case Op::cpx: compare(e, e.x, m); break;
    case Op::cpy: compare(e, e.y, m); break;
    case Op::bit:
        set_flag(e, kFlagN, (m & 0x80) != 0);
        set_flag(e, kFlagV, (m & 0x40) != 0);
        set_flag(e, kFlagZ, (e.a & m) == 0);
        break;
    case Op::anc:
        e.a &= m;
        set_nz(e, e.a);
        set_flag(e, kFlagC, (e.a & 0x80) != 0);
        break;
    case Op::alr: {
        const std::uint8_t t = e.a & m;
        set_flag(e, kFlagC, (t & 1) != 0);
        e.a = static_cast<std::uint8_t>(t >> 1);
        set_nz(e, e.a);
        break;
    }
    case Op::arr: {
        const std::uint8_t t = e.a & m;
        e.a = static_cast<std::uint8_t>((t >> 1) | ((e.p & kFlagC) << 7));
        set_flag(e, kFlagC, (t & 0x80) != 0);
        set_flag(e, kFlagV, (((t >> 7) ^ (t >> 6)) & 1) != 0);
        set_nz(e, e.a);
        break;
    }
    case Op::sbx: {
        const std::uint8_t t = e.a & e.x;
        set_flag(e, kFlagC, t >= m);
        e.x = static_cast<std::uint8_t>(t - m);
        set_nz(e, e.x);
        break;
    }
    default: break; // dop, top: the read is all they do
    }
}

std::uint8_t execute_modify(Emu6502& e, Op op, std::uint8_t v) {
    const std::uint8_t carry = e.p & kFlagC;
    std::uint8_t r = v;
    switch (op) {
    case Op::asl: case Op::slo:
        set_flag(e, kFlagC, (v & 0x80) != 0);
        r = static_cast<std::uint8_t>(v << 1);
        break;
    case Op::lsr: case Op::sre:
        set_flag(e, kFlagC, (v & 1) != 0);
        r = static_cast<std::uint8_t>(v >> 1);
        break;
    case Op::rol: case Op::rla:
        set_flag(e, kFlagC, (v & 0x80) != 0);
        r = static_cast<std::uint8_t>((v << 1) | carry);
        break;
    case Op::ror: case Op::rra:
        set_flag(e, kFlagC, (v & 1) != 0);
        r = static_cast<std::uint8_t>((v >> 1) | (carry << 7));
        break;
    case Op::inc: case Op::isc: r = static_cast<std::uint8_t>(v + 1); break;
    case Op::dec: case Op::dcp: r = static_cast<std::uint8_t>(v - 1); break;
    default: break;
    }
    switch (op) {
    case Op::slo: e.a |= r; set_nz(e, e.a); break;
    case Op::rla: e.a &= r; set_nz(e, e.a); break;
    case Op::sre: e.a ^= r; set_nz(e, e.a); break;
    case Op::rra: emu_add_with_carry(e, r); break;
    case Op::dcp: compare(e, e.a, r); break;
    case Op::isc: emu_add_with_carry(e, static_cast<std::uint8_t>(r ^ 0xFF)); break;
    default: set_nz(e, r); break;
    }
    return r;
}

void execute_implied(Emu6502& e, Op op) {
    switch (op) {
    case Op::tax: e.x = e.a; set_nz(e, e.x); break;
    case Op::tay: e.y = e.a; set_nz(e, e.y); break;
    case Op::txa: e.a = e.x; set_nz(e, e.a); break;
    case Op::tya: e.a = e.y; set_nz(e, e.a); break;
    case Op::tsx: e.x = e.sp; set_nz(e, e.x); break;
    case Op::txs: e.sp = e.x; break;
    case Op::inx: ++e.x; set_nz(e, e.x); break;
    case Op::iny: ++e.y; set_nz(e, e.y); break;
    case Op::dex: --e.x; set_nz(e, e.x); break;
    case Op::dey: --e.y; set_nz(e, e.y); break;
    case Op::clc: set_flag(e, kFlagC, false); break;
    case Op::sec: set_flag(e, kFlagC, true); break;
    case Op::cli: set_flag(e, kFlagI, false); break;
    case Op::sei: set_flag(e, kFlagI, true); break;
    case Op::clv: set_flag(e, kFlagV, false); break;
    case Op::cld: set_flag(e, kFlagD, false); break;
    case Op::sed: set_flag(e, kFlagD, true); break;
    default: break; // nop
    }
}

} // namespace

std::uint64_t cycles_per_line(VideoStandard standard) {
    return standard == VideoStandard::pal ? 63 : 65;
}

std::uint64_t lines_per_frame(VideoStandard standard) {
    return standard == VideoStandard::pal ? 312 : 263;
}

std::uint64_t frame_cycles(VideoStandard standard) {
    return standard == VideoStandard::pal ? kPalFrameCycles : kNtscFrameCycles;
}

Emu6502 emu_new(VideoStandard standard) {
    Emu6502 e;
    e.vic[0x11] = 0x1B;
    e.standard = standard;
    return e;
}

void emu_load_prg(Emu6502& emu, std::span<const std::uint8_t> prg) {
    if (prg.size() < 2) return;
    const std::size_t load = prg[0] | (prg[1] << 8);
    const std::size_t count = std::min(prg.size() - 2, emu.ram.size() - load);
    std::copy_n(prg.begin() + 2, count, emu.ram.begin() + static_cast<std::ptrdiff_t>(load));

    const std::size_t end = std::min<std::size_t>(prg.size(), 18);
    for (std::size_t i = 2; i < end; ++i) {
        if (prg[i] != 0x9E) continue;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (std::size_t j = i + 1; j < prg.size() && prg[j] >= '0' && prg[j] <= '9'; ++j) {
            value = value * 10 + (prg[j] - '0');
            ++digits;
            if (value > 0xFFFF) break;
        }
        if (digits > 0 && value <= 0xFFFF) emu.pc = static_cast<std::uint16_t>(value);
        return;
    }
}

void emu_vic_advance(Emu6502& e, std::uint64_t t) {
    const std::uint64_t cpl = cycles_per_line(e.standard);
    for (;;) {
        const std::uint64_t line_at = cpl * e.next_line;
        const std::uint64_t sprite_at = cpl * e.next_sprite_line + 54;
        if (line_at <= sprite_at) {
            if (line_at > t) return;
            vic_line_start(e, e.next_line);
            ++e.next_line;
        } else {
            if (sprite_at > t) return;
            vic_sprite_check(e, e.next_sprite_line);
            ++e.next_sprite_line;
        }
    }
}

std::uint64_t emu_tick(Emu6502& e, unsigned k, unsigned writes) {
    if (k == 0) return e.clock;
    // Most instructions meet no VIC event and no stall: spend their cycles at once.
    const std::uint64_t cpl = cycles_per_line(e.standard);
    const std::uint64_t next_event = std::min(cpl * e.next_line, cpl * e.next_sprite_line + 54);
    const std::uint64_t last_cycle = e.clock + k - 1;
    if (last_cycle < next_event &&
        std::none_of(e.windows.begin(), e.windows.end(), [&](const StallWindow& w) {
            return w.end > e.clock && w.ba_start <= last_cycle;
        })) {
        e.clock += k;
        return last_cycle;
    }

    std::uint64_t last = e.clock;
    for (unsigned j = 0; j < k; ++j) {
        const bool write = j + writes >= k;
        emu_vic_advance(e, e.clock);
        for (bool stalled = true; stalled;) {
            stalled = false;
            for (const StallWindow& w : e.windows) {
                const std::uint64_t from = write ? w.dma_start : w.ba_start;
                if (from <= e.clock && e.clock < w.end) {
                    e.stolen += w.end - e.clock;
                    e.clock = w.end;
                    stalled = true;
                    break;
                }
            }
            if (stalled) emu_vic_advance(e, e.clock);
        }
        last = e.clock;
        ++e.clock;
    }
    return last;
}

std::uint16_t emu_timer_value(const CiaTimer& timer, std::uint64_t t) {
    if (!timer.running) return timer.counter;
    const std::uint64_t period = std::uint64_t{timer.latch} + 1;
    const std::uint64_t elapsed = t > timer.start ? t - timer.start : 0;
    return static_cast<std::uint16_t>((timer.counter + period - elapsed % period) % period);
}

std::uint8_t emu_read(const Emu6502& e, std::uint16_t address, std::uint64_t t) {
    if (!is_io(address)) return e.ram[address];
    if (address < 0xD400) {
        const unsigned r = address & 0x3F;
        const std::uint64_t line = (t / cycles_per_line(e.standard)) % lines_per_frame(e.standard);
        switch (r) {
        case 0x11: return static_cast<std::uint8_t>(((line >> 8) << 7) | (e.vic[0x11] & 0x7F));
        case 0x12: return static_cast<std::uint8_t>(line & 0xFF);
        case 0x19: return static_cast<std::uint8_t>(e.irq_flags | 0x70 | (irq_pending(e) ? 0x80 : 0));
        case 0x1E: case 0x1F: return 0; // no collisions
        default: return (r <= 0x2E || r == 0x31) ? e.vic[r] : 0xFF;
        }
    }
    switch (address) {
    case 0xDC00: case 0xDC01: return 0xFF; // no key, no joystick
    case 0xDC0D: case 0xDD0D: return 0;    // no CIA interrupt pending
    case 0xDD04: return static_cast<std::uint8_t>(emu_timer_value(e.timer, t) & 0xFF);
    case 0xDD05: return static_cast<std::uint8_t>(emu_timer_value(e.timer, t) >> 8);
    default: return e.io[address & 0x0FFF];
    }
}

void emu_write(Emu6502& e, std::uint16_t address, std::uint8_t value, std::uint64_t t) {
    if (!is_io(address)) {
        e.ram[address] = value;
        return;
    }
    if (address < 0xD400) {
        const unsigned r = address & 0x3F;
        e.vic[r] = value;
        if (r == 0x11) {
            const std::uint64_t cpl = cycles_per_line(e.standard);
            const std::uint64_t n = t / cpl;
            const std::uint64_t line = n % lines_per_frame(e.standard);
            const std::uint64_t h = cpl * n;
            if ((value & 0x10) != 0 && line == 48) e.den_latch = true;
            // A YSCROLL that matches the current line turns it into a badline from here on.
            if (e.den_latch && e.last_badline != n && t - h <= 53 && line >= 48 && line <= 247 &&
                (line & 7) == (value & 7u)) {
                e.last_badline = n;
                const std::uint64_t ba = std::max(t + 1, h + 11);
                e.windows.push_back(StallWindow{ba, ba + 3, h + 54});
            }
        } else if (r == 0x19) {
            e.irq_flags &= static_cast<std::uint8_t>(~value);
        }
        return;
    }
    switch (address) {
    case 0xDD04: e.timer.latch = static_cast<std::uint16_t>((e.timer.latch & 0xFF00) | value); break;
    case 0xDD05: e.timer.latch = static_cast<std::uint16_t>((e.timer.latch & 0x00FF) | (value << 8)); break;
    case 0xDD0E: {
        const std::uint16_t current = emu_timer_value(e.timer, t);
        e.timer.counter = (value & 0x10) != 0 ? e.timer.latch : current;
        e.timer.start = t;
        e.timer.running = (value & 0x01) != 0;
        break;
    }
    default: e.io[address & 0x0FFF] = value; break;
    }
}

void emu_add_with_carry(Emu6502& e, std::uint8_t value) {
    const unsigned sum = e.a + value + (e.p & kFlagC);
    const std::uint8_t result = static_cast<std::uint8_t>(sum);
    set_flag(e, kFlagC, sum > 0xFF);
    set_flag(e, kFlagV, ((e.a ^ result) & (value ^ result) & 0x80) != 0);
    e.a = result;
    set_nz(e, result);
}

void emu_step(Emu6502& e) {
    emu_vic_advance(e, e.clock);

    // A flag raised in the last cycle is seen one instruction later.
    if ((e.p & kFlagI) == 0 && irq_pending(e) && e.irq_raised_at + 1 < e.clock) {
        push(e, static_cast<std::uint8_t>(e.pc >> 8));
        push(e, static_cast<std::uint8_t>(e.pc & 0xFF));
        push(e, static_cast<std::uint8_t>((e.p & ~kFlagB) | kFlag5));
        e.p |= kFlagI;
        e.pc = ram_word(e, 0xFFFE);
        emu_tick(e, 7, 0);
        return;
    }

    const std::uint16_t at = e.pc;
    const std::uint8_t opcode = e.ram[at];
    const Decoded& d = decode_table()[opcode];
    if (!d.valid) internal_error(fmt::format("no opcode ${:02X} at ${:04X}", opcode, at));
    const std::uint8_t b1 = e.ram[static_cast<std::uint16_t>(at + 1)];
    const std::uint8_t b2 = e.ram[static_cast<std::uint16_t>(at + 2)];
    e.pc = static_cast<std::uint16_t>(at + d.length);

    switch (d.kind) {
    case Kind::read: {
        if (d.mode == AddrMode::Imm) {
            emu_tick(e, d.cycles, 0);
            execute_read(e, d.op, b1);
            break;
        }
        const Address addr = effective_address(e, d.mode, b1, b2);
        const bool cross_costs = d.mode == AddrMode::Absx || d.mode == AddrMode::Absy || d.mode == AddrMode::Indy;
        const std::uint64_t t = emu_tick(e, d.cycles + (cross_costs && addr.crossed ? 1 : 0), 0);
        execute_read(e, d.op, emu_read(e, addr.ea, t));
        break;
    }
    case Kind::store: {
        const Address addr = effective_address(e, d.mode, b1, b2);
        const std::uint64_t t = emu_tick(e, d.cycles, 1);
        std::uint8_t value = 0;
        switch (d.op) {
        case Op::sta: value = e.a; break;
        case Op::stx: value = e.x; break;
        case Op::sty: value = e.y; break;
        default: value = e.a & e.x; break; // sax
        }
        emu_write(e, addr.ea, value, t);
        break;
    }
    case Kind::rmw: {
        if (d.mode == AddrMode::Acc) {
            emu_tick(e, d.cycles, 0);
            e.a = execute_modify(e, d.op, e.a);
            break;
        }
        const Address addr = effective_address(e, d.mode, b1, b2);
        const std::uint64_t t = emu_tick(e, d.cycles, 2);
        const std::uint8_t result = execute_modify(e, d.op, emu_read(e, addr.ea, t));
        emu_write(e, addr.ea, result, t);
        break;
    }
    case Kind::branch: {
        unsigned cycles = 2;
        if (branch_taken(e, d.op)) {
            const std::uint16_t target = static_cast<std::uint16_t>(e.pc + static_cast<std::int8_t>(b1));
            cycles = (target & 0xFF00) != (e.pc & 0xFF00) ? 4 : 3;
            e.pc = target;
        }
        emu_tick(e, cycles, 0);
        break;
    }
    case Kind::jump:
        e.pc = d.mode == AddrMode::Ind ? effective_address(e, AddrMode::Ind, b1, b2).ea
                                   : static_cast<std::uint16_t>(b1 | (b2 << 8));
        emu_tick(e, d.cycles, 0);
        break;
    case Kind::subroutine:
        if (d.op == Op::jsr) {
            const std::uint16_t last_byte = static_cast<std::uint16_t>(e.pc - 1);
            push(e, static_cast<std::uint8_t>(last_byte >> 8));
            push(e, static_cast<std::uint8_t>(last_byte & 0xFF));
            e.pc = static_cast<std::uint16_t>(b1 | (b2 << 8));
        } else {
            if (d.op == Op::rti) e.p = static_cast<std::uint8_t>((pull(e) & ~kFlagB) | kFlag5);
            const std::uint8_t lo = pull(e);
            const std::uint8_t hi = pull(e);
            e.pc = static_cast<std::uint16_t>(lo | (hi << 8));
            if (d.op == Op::rts) ++e.pc;
        }
        emu_tick(e, d.cycles, 0);
        break;
    case Kind::brk: {
        const std::uint16_t ret = static_cast<std::uint16_t>(at + 2);
        push(e, static_cast<std::uint8_t>(ret >> 8));
        push(e, static_cast<std::uint8_t>(ret & 0xFF));
        push(e, static_cast<std::uint8_t>(e.p | kFlagB | kFlag5));
        e.p |= kFlagI;
        e.pc = ram_word(e, 0xFFFE);
        emu_tick(e, d.cycles, 0);
        break;
    }
    case Kind::push:
        push(e, d.op == Op::pha ? e.a : static_cast<std::uint8_t>(e.p | kFlagB | kFlag5));
        emu_tick(e, d.cycles, 1);
        break;
    case Kind::pull:
        if (d.op == Op::pla) {
            e.a = pull(e);
            set_nz(e, e.a);
        } else {
            e.p = static_cast<std::uint8_t>((pull(e) & ~kFlagB) | kFlag5);
        }
        emu_tick(e, d.cycles, 0);
        break;
    case Kind::implied:
        execute_implied(e, d.op);
        emu_tick(e, d.cycles, 0);
        break;
    }
}

bool emu_is_idle(const Emu6502& e) {
    const std::uint16_t pc = e.pc;
    if (e.ram[pc] != 0x4C || e.ram[static_cast<std::uint16_t>(pc + 1)] != (pc & 0xFF) ||
        e.ram[static_cast<std::uint16_t>(pc + 2)] != (pc >> 8)) {
        return false;
    }
    return (e.p & kFlagI) != 0 || !irq_pending(e) || e.irq_raised_at + 1 >= e.clock;
}

StandardUse emu_measure_standard(std::span<const std::uint8_t> prg, VideoStandard standard) {
    const std::uint64_t f = frame_cycles(standard);
    Emu6502 e = emu_new(standard);
    emu_load_prg(e, prg);

    while (e.clock < 4 * f) emu_step(e);
    const std::uint64_t c0 = e.clock;
    const std::uint64_t s0 = e.stolen;

    std::uint64_t idle = 0;
    std::uint64_t idle_stolen = 0;
    while (e.clock - c0 < f) {
        const bool was_idle = emu_is_idle(e);
        const std::uint64_t clock_before = e.clock;
        const std::uint64_t stolen_before = e.stolen;
        emu_step(e);
        if (was_idle) {
            idle += e.clock - clock_before;
            idle_stolen += e.stolen - stolen_before;
        }
    }
    // The count may run past the frame by the last step's cycles: scale back to one frame.
    const std::uint64_t d = e.clock - c0;
    const std::uint64_t i = std::min(f, idle * f / d);
    const std::uint64_t i_vic = idle_stolen * f / d;
    const std::uint64_t vic = (e.stolen - s0) * f / d;
    return StandardUse{f, f - i, i > i_vic ? i - i_vic : 0, vic};
}

} // namespace vardello

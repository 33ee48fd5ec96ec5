/*
 * Assembles 6502 code in two passes. The emitters append bytes and listing lines in step, with
 * zeros where operands belong, and note each label's address in a map; asm_link then copies the
 * bytes and fills in the operands, so code may refer to labels that come later. asm_org_pieces
 * cuts the same bytes into separately loaded parts. The last two functions use the emitters to
 * produce ready routines that watch the raster counter.
 */
#include "prg/asm.hpp"

#include <fmt/format.h>

namespace vardello {

namespace {

// The way a name is quoted in an operand's debug text: double quotes with backslash escapes.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
            else
                out += c;
        }
    }
    out += '"';
    return out;
}

void append_zeros(Asm& a, std::size_t count) { a.code.insert(a.code.end(), count, 0); }

} // namespace

std::string operand_debug_text(const Operand& operand) {
    switch (operand.kind) {
    case Operand::Kind::None: return "None";
    case Operand::Kind::Num: return fmt::format("Num({})", operand.value);
    case Operand::Kind::Label: return fmt::format("Label({})", debug_quoted(operand.name));
    case Operand::Kind::Lo: return fmt::format("Lo({})", debug_quoted(operand.name));
    case Operand::Kind::Hi: return fmt::format("Hi({})", debug_quoted(operand.name));
    case Operand::Kind::Off: return fmt::format("Off({}, {})", debug_quoted(operand.name), operand.value);
    }
    return "None";
}

std::uint16_t Asm::here() const {
    // With origin $0801 and 10 bytes of code the next address is $080B; past $FFFF it starts again
    // at 0.
    return static_cast<std::uint16_t>((origin + code.size()) & 0xFFFF);
}

Asm asm_new(std::uint16_t origin, bool documented_only) {
    Asm a;
    a.origin = origin;
    a.documented_only = documented_only;
    return a;
}

void asm_op(Asm& a, std::string_view mnemonic, AddrMode mode, Operand operand) {
    const auto opcode = opcode_for(mnemonic, mode);
    if (!opcode) internal_error(fmt::format("6502 has no {} in mode {}", mnemonic, addr_mode_name(mode)));
    // The listing keeps the table's copy of the mnemonic, which outlives every Asm.
    const std::string_view stored = decode_opcode(*opcode)->mnemonic;
    // Only noted here, and refused later by asm_link. It must come before the opcode is appended,
    // while here() is still the instruction's own address.
    if (a.documented_only && !mnemonic_is_documented(stored) && !a.note)
        a.note = fmt::format("{} at ${:04X}", stored, a.here());
    const std::size_t offset = a.code.size();
    a.code.push_back(*opcode);
    // The operand's room is taken now so that later labels get their final addresses: an absolute
    // instruction at $0810 puts the next one at $0813.
    append_zeros(a, operand_width(mode));
    if (mode == AddrMode::Imp || mode == AddrMode::Acc) operand = Operand::none();
    a.lines.emplace_back(AsmInstrLine{std::move(operand), stored, offset, mode});
}

void asm_imm(Asm& a, std::string_view mnemonic, std::uint8_t value) {
    asm_op(a, mnemonic, AddrMode::Imm, Operand::num(value));
}

void asm_op_byte(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint8_t value) {
    asm_op(a, mnemonic, mode, Operand::num(value));
}

void asm_op_addr(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint16_t address) {
    asm_op(a, mnemonic, mode, Operand::num(address));
}

void asm_op_num(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint64_t value) {
    asm_op(a, mnemonic, mode, Operand::num(value));
}

void asm_op_u8(Asm& a, std::string_view mnemonic, AddrMode mode, std::uint8_t value) {
    asm_op(a, mnemonic, mode, Operand::num(value));
}

void asm_op_label(Asm& a, std::string_view mnemonic, AddrMode mode, std::string_view label) {
    asm_op(a, mnemonic, mode, Operand::label(std::string(label)));
}

void asm_op_label_owned(Asm& a, std::string_view mnemonic, AddrMode mode, std::string label) {
    asm_op(a, mnemonic, mode, Operand::label(std::move(label)));
}

void asm_label(Asm& a, std::string_view name) { asm_label_owned(a, std::string(name)); }

void asm_label_owned(Asm& a, std::string name) {
    // A name defined twice keeps the last address, even for instructions emitted between the two,
    // because the map is read only at link time. The map needs the name before the next line moves
    // it away.
    a.labels.insert_or_assign(name, a.here());
    a.lines.emplace_back(AsmLabelLine{std::move(name)});
}

void asm_set(Asm& a, std::string_view name, std::uint64_t value) {
    // The value is stored as given, with no origin added, and resolves like any label.
    a.labels.insert_or_assign(std::string(name), value);
    a.lines.emplace_back(AsmSetLine{std::string(name), value});
}

void asm_bytes(Asm& a, std::span<const std::uint8_t> bytes, std::size_t per_line) {
    // The line goes in before the bytes, while the code's size is still the offset of the first
    // one.
    a.lines.emplace_back(AsmBytesLine{a.code.size(), bytes.size(), per_line == 0 ? 1 : per_line});
    a.code.insert(a.code.end(), bytes.begin(), bytes.end());
}

void asm_bytes_16(Asm& a, std::span<const std::uint8_t> bytes) { asm_bytes(a, bytes, 16); }

void asm_byte_exprs(Asm& a, std::vector<Operand> exprs) {
    const std::size_t offset = a.code.size();
    // One byte for each expression, whatever its value; a whole address takes a Lo and a Hi
    // expression.
    append_zeros(a, exprs.size());
    a.lines.emplace_back(AsmByteExprsLine{std::move(exprs), offset});
}

void asm_align(Asm& a, std::uint16_t alignment) {
    ensure(alignment != 0, "asm_align needs an alignment above 0");
    // At $0812 with alignment 256 the remainder is 18, so 238 zeros lead to $0900. The outer
    // modulo gives 0 rather than 256 when the address is already aligned.
    const std::size_t filler = (alignment - a.here() % alignment) % alignment;
    a.lines.emplace_back(AsmAlignLine{a.code.size(), filler, alignment});
    append_zeros(a, filler);
}

void asm_org(Asm& a, std::string_view name, std::uint16_t address) {
    const std::uint16_t here = a.here();
    if (address < here)
        internal_error(fmt::format("asm_org to ${:04X} lies below the next address ${:04X}", address, here));
    // The offset is recorded before the zeros go in, which lets asm_org_pieces leave the gap out
    // of both pieces. An address equal to the current one adds no zeros.
    a.lines.emplace_back(AsmOrgLine{std::string(name), a.code.size(), address});
    append_zeros(a, static_cast<std::size_t>(address - here));
}

void asm_comment(Asm& a, std::string_view text) { a.lines.emplace_back(AsmCommentLine{std::string(text)}); }

void asm_branch_page_check(Asm& a, std::string_view label, std::uint8_t kind, std::string_view text) {
    a.lines.emplace_back(AsmBranchPageLine{std::string(label), std::string(text), kind});
}

void asm_delay_loop(Asm& a, std::string_view label) {
    // The 6502 charges the extra cycle when the target's page differs from that of the next
    // instruction. Kind 0 compares with the address where the check stands, so this call belongs
    // directly after the branch.
    asm_branch_page_check(a, label, 0, "a delay loop: a branch across a page takes a cycle more");
}

void asm_table_page_check(Asm& a, std::string_view label, std::string_view text) {
    a.lines.emplace_back(AsmTablePageLine{std::string(label), std::string(text)});
}

Result<std::uint64_t> asm_resolve_operand(const Asm& a, const Operand& operand) {
    if (operand.kind == Operand::Kind::None) return 0;
    // Numbers come back at full width; asm_link cuts them to the operand's size.
    if (operand.kind == Operand::Kind::Num) return operand.value;
    const auto found = a.labels.find(operand.name);
    if (found == a.labels.end()) return std::unexpected(EngineError::message(fmt::format("no label {}", operand.name)));
    const std::uint64_t v = found->second;
    switch (operand.kind) {
    // For a label at $D012, Lo gives $12 and Hi gives $D0.
    case Operand::Kind::Lo: return v & 0xFF;
    case Operand::Kind::Hi: return (v >> 8) & 0xFF;
    case Operand::Kind::Off: return v + operand.value; // wraps in 64 bits
    default: return v;
    }
}

Result<std::vector<std::uint8_t>> asm_link(const Asm& a) {
    if (a.note)
        return std::unexpected(EngineError::message(fmt::format(
            "undocumented opcode {} in code that must run on a 65816 (documented opcodes only)", *a.note)));
    // Filling in a copy lets the same Asm be linked again or extended afterwards.
    std::vector<std::uint8_t> out = a.code;
    // Listing offsets come from the emitters of this Asm, so they lie inside the code; the
    // checks keep a hand-altered Asm from writing out of bounds.
    auto put = [&](std::size_t at, std::uint8_t byte) {
        ensure(at < out.size(), "a listing line points past the code");
        out[at] = byte;
    };
    for (const AsmLine& line : a.lines) {
        if (const auto* ins = std::get_if<AsmInstrLine>(&line)) {
            if (ins->mode == AddrMode::Imp || ins->mode == AddrMode::Acc) continue;
            const auto value = asm_resolve_operand(a, ins->operand);
            if (!value) return std::unexpected(value.error());
            const std::uint64_t v = *value;
            const std::size_t o = ins->offset;
            switch (ins->mode) {
            case AddrMode::Abs:
            case AddrMode::Absx:
            case AddrMode::Absy:
            case AddrMode::Ind:
                // The 6502 takes the low byte first, so $D012 is stored as $12 $D0; higher bits
                // are dropped.
                put(o + 1, static_cast<std::uint8_t>(v & 0xFF));
                put(o + 2, static_cast<std::uint8_t>((v >> 8) & 0xFF));
                break;
            case AddrMode::Rel: {
                // Signed 64-bit difference from the next instruction, no wrap at 64 KiB.
                const auto next = static_cast<std::uint64_t>(a.origin) + o + 2;
                const auto d = static_cast<std::int64_t>(v - next);
                // A branch at $1010 counts from $1012: a target of $1000 is 18 bytes back and is
                // stored as $EE. Anything outside one signed byte can't be encoded.
                if (d < -128 || d > 127)
                    return std::unexpected(EngineError::message(
                        fmt::format("a branch to {} is {} bytes away", operand_debug_text(ins->operand), d)));
                put(o + 1, static_cast<std::uint8_t>(d & 0xFF));
                break;
            }
            // The other modes get one operand byte, so a value of $1FF is stored as $FF without an
            // error.
            default: put(o + 1, static_cast<std::uint8_t>(v & 0xFF)); break;
            }
        } else if (const auto* exprs = std::get_if<AsmByteExprsLine>(&line)) {
            for (std::size_t i = 0; i < exprs->exprs.size(); ++i) {
                const auto value = asm_resolve_operand(a, exprs->exprs[i]);
                if (!value) return std::unexpected(value.error());
                put(exprs->offset + i, static_cast<std::uint8_t>(*value & 0xFF));
            }
        }
    }
    return out;
}

std::vector<AsmPiece> asm_org_pieces(const Asm& a) {
    std::vector<AsmPiece> pieces;
    // The first piece starts at the origin and has no name; without any org line it is the only
    // one and covers all the code.
    AsmPiece current{0, 0, a.origin, {}};
    for (const AsmLine& line : a.lines) {
        const auto* org = std::get_if<AsmOrgLine>(&line);
        if (org == nullptr) continue;
        current.end = org->offset;
        pieces.push_back(std::move(current));
        // With origin $0801, $100 bytes and an org to $2000, the first piece is [0, $100) and the
        // next starts at $17FF, past the zeros between them.
        current = AsmPiece{static_cast<std::size_t>((org->address - a.origin) & 0xFFFF), 0, org->address, org->name};
    }
    current.end = a.code.size();
    pieces.push_back(std::move(current));
    return pieces;
}

void asm_emit_frame_last_line(Asm& a, std::string_view sample, std::string_view poll) {
    using enum AddrMode;
    asm_label(a, sample);
    asm_op_addr(a, "lda", Abs, 0xD012);
    asm_label(a, poll);
    asm_op_addr(a, "cmp", Abs, 0xD012);
    asm_op_label(a, "beq", Rel, poll);
    // Old minus new is negative while the counter counts up; it falls through at the wrap to
    // line 0 with A = the low byte of the frame's last line.
    asm_op_label(a, "bmi", Rel, sample);
}

void asm_emit_video_standard_test(Asm& a) {
    using enum AddrMode;
    asm_comment(a, "the chip by the frame's last line, and PAL or a Drean by one frame's cycles: X its kernel");
    asm_emit_frame_last_line(a, "t1", "t2");
    // X starts as the answer for NTSC and Drean, and only the PAL path lowers it. A still holds
    // the last line's low byte for the compare.
    asm_imm(a, "ldx", 0x01);
    asm_imm(a, "cmp", 0x07);
    asm_op_label(a, "bcc", Rel, "chip"); // last line $105 or $106: an NTSC VIC
    asm_imm(a, "lda", 0xFF);
    asm_op_addr(a, "sta", Abs, 0xDD04);
    asm_op_addr(a, "sta", Abs, 0xDD05);
    // The value sets the timer's start and force-load bits, so the count begins at the $FFFF just
    // written to the latch; the two writes above must come first.
    asm_imm(a, "lda", 0x11);
    asm_op_addr(a, "sta", Abs, 0xDD0E); // timer A from $FFFF, counting every cycle
    asm_label(a, "f1");
    asm_op_addr(a, "lda", Abs, 0xD012);
    asm_op_label(a, "beq", Rel, "f1");
    asm_label(a, "f2");
    asm_op_addr(a, "lda", Abs, 0xD012);
    asm_op_label(a, "bne", Rel, "f2");
    asm_op_addr(a, "lda", Abs, 0xD011);
    asm_op_label(a, "bmi", Rel, "f2");
    // Below $B200 after a frame: more than 19,967 cycles, a Drean's 20,280 rather than PAL's 19,656.
    asm_op_addr(a, "lda", Abs, 0xDD05);
    // Counting down from $FFFF, PAL's 19,656 cycles leave about $B337 and a Drean's 20,280 about
    // $B0C7, so the high byte alone tells them apart.
    asm_imm(a, "cmp", 0xB2);
    asm_op_label(a, "bcc", Rel, "chip");
    asm_op(a, "dex", Imp, Operand::none());
    asm_label(a, "chip");
}

} // namespace vardello

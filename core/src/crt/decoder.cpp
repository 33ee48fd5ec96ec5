/*
 * Decodes a frame in two parallel passes over a shared float buffer. The first encodes each row to
 * a signal and splits it back into luma, U and V planes; the second turns the planes into
 * half-float R, G, B. frame_context must come first, as it settles which options apply to the chip
 * and designs the filters both passes' rows rely on. The large pass buffers are recycled through a
 * small pool guarded by a mutex, while each worker keeps its own line scratch.
 */
#include "crt/decoder.hpp"

#include <atomic>
#include <cmath>
#include <mutex>

#include "crt/half_float.hpp"
#include "base/error.hpp"
#include "base/parallel.hpp"

namespace vardello::crt {

namespace {

// cos 33° and sin 33°: the I/Q axes against U/V.
constexpr float kCos33 = 0.83867055f;
constexpr float kSin33 = 0.54463905f;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Rows per task of a pass; a task's scratch serves all its rows.
constexpr std::size_t kRowsPerTask = 4;
// Buffers returned beyond this number are not kept, which bounds the memory held between frames.
constexpr std::size_t kPooledBuffers = 4;

std::mutex g_pool_mutex;
std::vector<std::vector<float>> g_pool;
std::atomic<std::uint64_t> g_allocated{0};

// The most recently returned buffer, or a new one; lengthened with zeros to `length` floats.
std::vector<float> take_pass_buffer(std::size_t length) {
    std::vector<float> buffer;
    {
        // The lock covers only the pop; allocation and zero filling happen outside it, so other
        // threads don't wait for them.
        const std::lock_guard lock(g_pool_mutex);
        if (!g_pool.empty()) {
            buffer = std::move(g_pool.back());
            g_pool.pop_back();
        }
    }
    // A recycled buffer may be longer than asked and still hold an earlier frame's values. Only
    // floats added by the resize are zero, so callers must write before they read and must not
    // rely on size().
    if (buffer.size() < length) {
        // Lengthening within the capacity needs no new memory and isn't counted.
        if (buffer.capacity() < length) g_allocated.fetch_add(1, std::memory_order_relaxed);
        buffer.resize(length, 0.0f);
    }
    return buffer;
}

void give_back_pass_buffer(std::vector<float>&& buffer) {
    const std::lock_guard lock(g_pool_mutex);
    // With a full pool nothing is moved from, so the memory stays with the caller's vector and
    // goes when that is destroyed.
    if (g_pool.size() < kPooledBuffers) g_pool.push_back(std::move(buffer));
}

} // namespace

std::uint64_t pass_buffers_allocated() { return g_allocated.load(std::memory_order_relaxed); }

std::size_t pass_buffers_pooled() {
    const std::lock_guard lock(g_pool_mutex);
    return g_pool.size();
}

FrameContext frame_context(const VicFrame& frame, const Rgb16& palette, const SignalOptions& options,
                           std::uint32_t frame_index) {
    const ChipGeometry& g = chip_geometry(frame.chip);
    ensure(frame.width == g.width && frame.height == g.height && frame.pixels.size() == std::size_t{g.width} * g.height,
           "a screen is the set's size");
    FrameContext c;
    c.encoder = encoder_tables(frame, palette, frame_index);
    // Everything below reads the clamped copy in c.options, not the raw argument.
    c.options = clamp_signal_options(options);
    c.samples = g.samples;
    c.rows = g.height;
    // An option is only a request: on a PAL chip I/Q is ignored and the U/V bandwidths apply.
    c.iq = g.ntsc && c.options.chroma == SignalChroma::iq;
    // The comb needs the subcarrier to turn over from line to line.
    c.comb = g.ntsc && c.options.decoder == SignalDecoder::comb && g.cycles_per_line != std::floor(g.cycles_per_line);
    c.delay_line = frame.chip == VicChip::mos6569 && c.options.connection != SignalConnection::rgb && c.options.delay_line;

    const double theta = static_cast<double>(c.options.phase_error) * kRadiansPerDegree;
    c.demod.reserve(g.height);
    // The phase error enters only these tables. The encoder's own were built without it, so the
    // mismatch between them turns the decoded hue by that angle.
    for (std::size_t r = 0; r < g.height; ++r) c.demod.push_back(subcarrier_table(c.encoder.phases, r, theta));

    // Eight samples a subcarrier cycle: this is why the carrier tables are indexed with i % 8.
    const double fs = 8.0 * g.fsc_mhz;
    const double half = g.ntsc ? 1.0 : 1.3;
    const double k = g.ntsc ? 0.6 : 1.1;
    c.chroma_bandpass = fir_design(FirKind::bandpass, 121, g.fsc_mhz, half, fs);
    c.u_lowpass = fir_design(FirKind::lowpass, 161, c.iq ? 1.3 : k, 0.0, fs);
    c.v_lowpass = fir_design(FirKind::lowpass, 161, c.iq ? 0.5 : k, 0.0, fs);
    c.biquads = notch_and_bandpass(g.fsc_mhz, half);
    return c;
}

LineScratch::LineScratch(std::size_t samples)
    : y(samples), u(samples), v(samples), py(samples), pu(samples), pv(samples), signal(samples), chroma(samples) {}

// Re-encodes the row and takes it apart according to the connection, leaving `chroma` pointing at
// the modulated colour for the common demodulation below. It reads no other row's output, so rows
// can run in any order.
void decode_row(const FrameContext& c, std::size_t row, LineScratch& s, std::span<float> luma, std::span<float> u_out,
                std::span<float> v_out) {
    const std::size_t n = c.samples;
    ensure(luma.size() == n && u_out.size() == n && v_out.size() == n && s.y.size() == n,
           "a decoded plane holds one float a sample");
    const SignalConnection connection = c.options.connection;
    if (connection == SignalConnection::rgb) {
        // RGB has no signal to decode: the encoder writes the planes straight to the output, and
        // the scratch rows stay unused.
        encode_row(c.encoder, row, luma, u_out, v_out, SignalKind::none, {});
        return;
    }
    const SignalKind kind = connection == SignalConnection::composite ? SignalKind::composite : SignalKind::chroma;
    encode_row(c.encoder, row, s.y, s.u, s.v, kind, s.signal);
    const float* sig = s.signal.data();
    const float* chroma = nullptr;

    if (connection == SignalConnection::yc) {
        // With Y/C the signal row carries chroma alone, so luma passes through unfiltered.
        std::copy(s.y.begin(), s.y.end(), luma.begin());
        chroma = sig;
    } else if (c.comb) {
        // Half the difference from the row above, whose subcarrier is half a cycle away: the
        // chroma doubles, the luma (mostly) cancels. The row above is rebuilt here rather than
        // waited for.
        float* d = s.chroma.data();
        // Row 0 has nothing to compare with: its difference is zero, so the whole signal becomes
        // luma and the row has no colour.
        if (row > 0) {
            encode_row(c.encoder, row - 1, s.py, s.pu, s.pv, SignalKind::none, {});
            const SubcarrierTable& above = c.encoder.carrier[row - 1];
            const float sw = c.encoder.switches[row - 1];
            for (std::size_t i = 0; i < n; ++i) {
                const float p = s.pv[i] * above.cos[i % 8] * sw + s.pu[i] * above.sin[i % 8] + s.py[i];
                // With luma 0.5 on both rows and chroma +0.2 here, -0.2 above, the signals are 0.7
                // and 0.3: d is 0.2, and the subtraction below gives back 0.5.
                d[i] = (sig[i] - p) * 0.5f;
            }
        } else {
            std::fill(s.chroma.begin(), s.chroma.end(), 0.0f);
        }
        // Must run before the subtraction: differences outside the subcarrier band are luma detail
        // between rows, and filtering them out of d keeps them in the luma.
        biquad_run(c.biquads.bandpass, s.chroma, s.chroma);
        for (std::size_t i = 0; i < n; ++i) luma[i] = sig[i] - d[i];
        chroma = d;
    } else {
        biquad_run(c.biquads.notch, s.signal, luma);
        fir_apply(*c.chroma_bandpass, s.signal, s.chroma, s.fir);
        chroma = s.chroma.data();
    }

    // Demodulation into the scratch's u and v.
    const SubcarrierTable& t = c.demod[row];
    const float sw = c.encoder.switches[row];
    float* ur = s.u.data();
    float* vr = s.v.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Multiplying by the carrier halves the wanted part and adds a component at twice the
        // subcarrier. The doubling restores the level; the low-pass afterwards removes the rest.
        const float twice = chroma[i] * 2.0f;
        ur[i] = twice * t.sin[i % 8];
        vr[i] = twice * t.cos[i % 8] * sw;
    }
    if (!c.iq) {
        fir_apply(*c.u_lowpass, s.u, u_out, s.fir);
        fir_apply(*c.v_lowpass, s.v, v_out, s.fir);
        return;
    }
    // Turns U/V to I/Q so that each axis gets its own bandwidth. The same matrix undoes itself: U
    // = 0, V = 1 gives I = 0.839, Q = 0.545, and turning back gives V = 0.703 + 0.297 = 1 and U =
    // 0.
    for (std::size_t i = 0; i < n; ++i) {
        const float a = ur[i];
        const float b = vr[i];
        ur[i] = -kSin33 * a + kCos33 * b; // I
        vr[i] = kCos33 * a + kSin33 * b;  // Q
    }
    fir_apply(*c.u_lowpass, s.u, s.py, s.fir);
    fir_apply(*c.v_lowpass, s.v, s.pv, s.fir);
    for (std::size_t i = 0; i < n; ++i) {
        u_out[i] = kCos33 * s.pv[i] - kSin33 * s.py[i];
        v_out[i] = kCos33 * s.py[i] + kSin33 * s.pv[i];
    }
}

void rgb_row(std::span<const float> pass, std::size_t samples, std::size_t row, bool delay_line, float contrast,
             float brightness, float saturation, std::span<std::uint8_t> out_row) {
    ensure(pass.size() >= (row + 1) * 3 * samples, "a pass buffer holds the row");
    ensure(out_row.size() == samples * 6, "an output row holds 6 bytes a sample");
    // Each row is three planes in sequence. With 100 samples, row 2 has luma at 600, U at 700 and
    // V at 800, and the U above lies 300 floats back at 400.
    const float* luma = pass.data() + row * 3 * samples;
    const float* u = luma + samples;
    const float* v = u + samples;
    // Row 0 takes itself as the row above.
    const float* pu = row > 0 ? u - 3 * samples : u;
    const float* pv = row > 0 ? v - 3 * samples : v;
    std::uint8_t* out = out_row.data();
    for (std::size_t i = 0; i < samples; ++i) {
        float uu = u[i];
        float vv = v[i];
        // PAL flips V on alternate lines, so a phase error shifts the hue in opposite directions
        // on neighbouring rows. Averaging cancels the shift at the cost of some saturation.
        if (delay_line) {
            uu = (uu + pu[i]) * 0.5f;
            vv = (vv + pv[i]) * 0.5f;
        }
        const std::array<float, 3> rgb = rgb_sample(luma[i], uu, vv, contrast, brightness, saturation);
        const std::uint16_t hr = half_bits(rgb[0]);
        const std::uint16_t hg = half_bits(rgb[1]);
        const std::uint16_t hb = half_bits(rgb[2]);
        // Written byte by byte, low byte first, so the payload doesn't depend on the host's byte
        // order: 1.0 (0x3C00) becomes 00 3C.
        out[6 * i + 0] = static_cast<std::uint8_t>(hr);
        out[6 * i + 1] = static_cast<std::uint8_t>(hr >> 8);
        out[6 * i + 2] = static_cast<std::uint8_t>(hg);
        out[6 * i + 3] = static_cast<std::uint8_t>(hg >> 8);
        out[6 * i + 4] = static_cast<std::uint8_t>(hb);
        out[6 * i + 5] = static_cast<std::uint8_t>(hb >> 8);
    }
}

void decode_frame(const VicFrame& frame, const Rgb16& palette, const SignalOptions& options,
                  std::uint32_t frame_index, std::span<std::uint8_t> out) {
    const FrameContext c = frame_context(frame, palette, options, frame_index);
    const std::size_t n = c.samples;
    const std::size_t plane_floats = 3 * n;
    std::vector<float> pass = take_pass_buffer(c.rows * plane_floats);
    parallel::for_each_chunk_with_state(
        c.rows, kRowsPerTask, [&] { return LineScratch(n); },
        [&](LineScratch& scratch, std::size_t r) {
            // Each row owns its own slice of the buffer, so workers write without locking.
            float* base = pass.data() + r * plane_floats;
            decode_row(c, r, scratch, {base, n}, {base + n, n}, {base + 2 * n, n});
        });
    ensure(out.size() == c.rows * n * 6, "the output's size");
    // Pass 2 reads the row above's U and V, so it starts when pass 1 has finished.
    const std::span<const float> all(pass.data(), c.rows * plane_floats);
    parallel::for_each_chunk(c.rows, kRowsPerTask, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            rgb_row(all, n, r, c.delay_line, c.options.contrast, c.options.brightness, c.options.saturation,
                    out.subspan(r * n * 6, n * 6));
    });
    // Only after pass 2, since `all` points into this memory and another decode could take the
    // buffer at once.
    give_back_pass_buffer(std::move(pass));
}

} // namespace vardello::crt

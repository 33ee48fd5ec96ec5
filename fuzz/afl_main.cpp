// A persistent-mode main for AFL++ with code instrumented by g++'s -fsanitize-coverage=trace-pc:
// AFL++'s own runtime (afl-compiler-rt.o) brings the fork server, the shared coverage map and the
// test cases in shared memory; the edge counting its compiler passes would add is done here, a
// call at each basic block. One process runs thousands of inputs, each the entry point on its own.
// Outside afl-fuzz it runs the file named first (or standard input) once.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// AFL++'s runtime.
extern "C" {
extern std::uint8_t* __afl_area_ptr;
extern std::uint8_t* __afl_fuzz_ptr;
extern std::uint32_t* __afl_fuzz_len;
int __afl_persistent_loop(unsigned int max_count);
// Test cases come in shared memory rather than a file.
int __afl_sharedmem_fuzzing = 1;
}

// What afl-fuzz looks for in the program to run it in persistent mode.
[[gnu::used]] static const char kPersistentSignature[] = "##SIG_AFL_PERSISTENT##";

namespace {
// Shared by the threads (AFL++'s own passes keep one a thread): the target_clones resolvers run
// instrumented before the program's thread-local storage exists.
std::uintptr_t previous_block = 0;
} // namespace

// The edge from the previous block to this one, counted in the map as AFL++ counts them.
// Uninstrumented by the sanitizers too: the loader runs the target_clones resolvers, and this
// with them, before the sanitizer runtime is set up, and an address check there reads shadow
// memory that isn't mapped yet (the harness died before main).
extern "C" [[gnu::no_sanitize_coverage, gnu::no_sanitize("address", "undefined")]] void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t block = (pc ^ (pc >> 16)) & 0xffff;
    ++__afl_area_ptr[block ^ previous_block];
    previous_block = block >> 1;
}

namespace {

std::vector<std::uint8_t> read_all(std::FILE* in) {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (__afl_fuzz_ptr == nullptr) {
        // Not under afl-fuzz: one input, as the plain harness takes it.
        std::FILE* in = argc > 1 ? std::fopen(argv[1], "rb") : stdin;
        if (in == nullptr) {
            std::perror(argv[1]);
            return 2;
        }
        const std::vector<std::uint8_t> bytes = read_all(in);
        if (in != stdin) std::fclose(in);
        return LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    (void)kPersistentSignature;
    while (__afl_persistent_loop(10000)) {
        // A copy of its own, so that reading past the input's end is the sanitizer's finding.
        const std::vector<std::uint8_t> bytes(__afl_fuzz_ptr, __afl_fuzz_ptr + *__afl_fuzz_len);
        previous_block = 0;
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    return 0;
}

// The coverage-guided fuzzer's harness of one entry point, chosen when it is built
// (VARDELLO_FUZZ_ENTRY_POINT); linked with AFL++'s driver (or libFuzzer) as the README shows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "entry_points.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const vardello::fuzz::EntryPoint* entry = vardello::fuzz::entry_point(VARDELLO_FUZZ_ENTRY_POINT);
    if (entry == nullptr) std::abort();
    entry->run({data, size});
    return 0;
}

#pragma once
// Hot loops built twice (GCC's target_clones): once for a processor feature and once without,
// the loader picking the one the processor runs. Only for code whose results are the same either
// way: integer counts, or IEEE single operations that are the same in every vector lane.
//
// Not under ThreadSanitizer: the loader runs the clones' resolver before the sanitizer's runtime
// is up, and the instrumented resolver crashes the program at start.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
// POPCNT instead of a library call for std::popcount.
#define VARDELLO_POPCNT_CLONES [[gnu::target_clones("popcnt", "default")]]
// Eight-wide AVX2 vectors instead of SSE's four.
#define VARDELLO_AVX2_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define VARDELLO_POPCNT_CLONES
#define VARDELLO_AVX2_CLONES
#endif

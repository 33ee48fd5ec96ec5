// The global operator new of the converting programs: picture-sized blocks carry the kernel's
// huge-page advice on their whole 2 MiB spans, small ones are left alone, and every form of new and
// delete still pairs up.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "smaps_mapping.hpp"

namespace {

using vardello::testing::advised;
using vardello::testing::Mapping;
using vardello::testing::mapping_at;

constexpr std::size_t huge_page = std::size_t{2} << 20;

// The first 2 MiB boundary inside a block.
const void* first_span(const void* block) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    return reinterpret_cast<const void*>((begin + huge_page - 1) & ~(huge_page - 1));
}

TEST(HugePages, PictureSizedBlocksAreAdvisedSmallOnesAreNot) {
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
        GTEST_SKIP() << "this kernel has no transparent huge pages";
    }
    // 4000 × 3000 floats, a vector as the engine keeps its pictures, and an array of bytes.
    std::vector<float> picture(std::size_t{4000} * 3000, 0.5F);
    const auto bytes = std::make_unique<std::byte[]>(std::size_t{24} << 20);
    EXPECT_TRUE(advised(first_span(picture.data())));
    EXPECT_TRUE(advised(first_span(bytes.get())));
    // The advice covers whole spans only: the block's start before its first boundary keeps its
    // ordinary pages unless it happens to be aligned.
    EXPECT_EQ(picture[0], 0.5F);
    EXPECT_EQ(picture.back(), 0.5F);

    // A few kilobytes live among the allocator's other blocks and are not advised.
    const std::vector<int> small(1024, 7);
    const std::optional<Mapping> mapping = mapping_at(small.data());
    ASSERT_TRUE(mapping.has_value());
    EXPECT_EQ(mapping->flags.find(" hg"), std::string::npos) << mapping->flags;
}

// A conversion's medium buffers (a resample's rows, a working picture) come from the heap from the
// start, as glibc would give them only after the first conversion had freed one: no mapping of their
// own to fault in afresh and unmap each time.
TEST(HugePages, MediumBlocksComeFromTheHeap) {
    for (const std::size_t size : {std::size_t{256} << 10, std::size_t{1} << 20, (std::size_t{2} << 20) - 4096}) {
        const auto block = std::make_unique<std::byte[]>(size);
        const std::optional<Mapping> mapping = mapping_at(block.get());
        ASSERT_TRUE(mapping.has_value());
        EXPECT_EQ(mapping->name, "[heap]") << size << " bytes";
    }
    // A block above the most glibc ever takes from the heap (32 MiB) still has a mapping of its own,
    // which goes back to the system whole.
    const auto picture = std::make_unique<std::byte[]>(std::size_t{40} << 20);
    const std::optional<Mapping> mapping = mapping_at(picture.get());
    ASSERT_TRUE(mapping.has_value());
    EXPECT_EQ(mapping->name, "");
}

TEST(HugePages, EveryFormOfNewPairsWithItsDelete) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100}, std::size_t{5} << 20}) {
        void* plain = ::operator new(size);
        ASSERT_NE(plain, nullptr);
        ::operator delete(plain, size);
        void* array = ::operator new[](size);
        ASSERT_NE(array, nullptr);
        ::operator delete[](array);
        void* quiet = ::operator new(size, std::nothrow);
        ASSERT_NE(quiet, nullptr);
        ::operator delete(quiet);
        void* aligned = ::operator new(size, std::align_val_t{64});
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 64, 0U);
        ::operator delete(aligned, std::align_val_t{64});
    }
    // A request no system can meet fails as new must, with std::bad_alloc.
    EXPECT_THROW((void)::operator new(~std::size_t{0} / 2), std::bad_alloc);
}

} // namespace

/*
 * Checks that file_name_parts lower-cases the last component of a path and takes its last two
 * dot-separated suffixes from that component, not from a directory's name.
 */
#include <gtest/gtest.h>

#include "export/opened_file.hpp"

namespace vardello {
namespace {

TEST(OpenedFile, NameParts) {
    struct Case {
        const char* name;
        const char* file, *ext, *inner;
    };
    // A leading dot separates like any other, so ".hidden" has an extension, and "a..b" has
    // nothing between its dots, so its inner extension is empty.
    const Case cases[] = {
        {"Art\\logo.Map.bin", "logo.map.bin", "bin", "map"},
        {"Pic.Spr-4x2.BIN", "pic.spr-4x2.bin", "bin", "spr-4x2"},
        {"/home/u/picture", "picture", "", ""},
        {"dir.d/x.koa", "x.koa", "koa", ""},
        {".hidden", ".hidden", "hidden", ""},
        {"a..b", "a..b", "b", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const FileNameParts p = file_name_parts(c.name);
        EXPECT_EQ(p.file_name, c.file) << c.name;
        EXPECT_EQ(p.extension, c.ext) << c.name;
        EXPECT_EQ(p.inner_extension, c.inner) << c.name;
    }
}

} // namespace
} // namespace vardello

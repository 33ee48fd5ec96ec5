// The plain driver: runs an entry point over every file given (files or folders), then over
// seeded mutations of the smaller ones until the time is up. Deterministic for a seed: a failure
// found at mutation N comes back at mutation N with the same seed and inputs.
//
//   vardello-fuzz ENTRY [--seconds N] [--seed N] [--sample N] PATH...
//   vardello-fuzz commands --answered PATH...
//
// --sample N runs N of the files, picked by the seed (all of them when there are no more), so
// that a slow build replays a bounded part of a large corpus.
//
// --answered checks the "commands" seeds instead of fuzzing: every request of every file is
// answered (or refused past its arguments, as `kRefusalsPastTheArguments` lists), and the files'
// last requests name every command of the table but those the entry leaves out.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "api/dispatch/command_table.hpp"
#include "entry_points.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void usage(const std::string& problem) {
    std::fprintf(stderr,
                 "vardello-fuzz: %s\nusage: vardello-fuzz ENTRY [--seconds N] [--seed N] [--sample N] PATH...\n"
                 "       vardello-fuzz commands --answered PATH...\nentries:",
                 problem.c_str());
    for (const auto& e : vardello::fuzz::entry_points()) std::fprintf(stderr, " %.*s", int(e.name.size()), e.name.data());
    std::fprintf(stderr, "\n");
    std::exit(2);
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Inputs larger than this are run as they are but not mutated: a mutation of a huge picture
// costs seconds and finds what a small one finds.
constexpr std::size_t kLargestMutated = 64 * 1024;

// Values that sit at the edges of sizes, counts and lengths.
constexpr std::array<std::uint32_t, 12> kEdgeValues = {0,          1,          0x7f,       0x80,
                                                       0xff,       0x100,      0xffff,     0x10000,
                                                       0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff};

class Mutator {
public:
    explicit Mutator(std::uint64_t seed) : random_(seed) {}

    Bytes mutate(const Bytes& base, const Bytes& other) {
        Bytes out = base;
        const int steps = 1 + static_cast<int>(below(8));
        for (int i = 0; i < steps; ++i) step(out, other);
        if (out.size() > 2 * kLargestMutated) out.resize(2 * kLargestMutated);
        return out;
    }

    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }

private:
    void step(Bytes& b, const Bytes& other) {
        switch (below(7)) {
        case 0: // flip a bit
            if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1: // a random byte
            if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(random_());
            break;
        case 2: { // an edge value, 1, 2 or 4 bytes, either byte order
            if (b.empty()) break;
            const std::uint32_t v = kEdgeValues[below(kEdgeValues.size())];
            const std::size_t width = std::size_t{1} << below(3);
            const bool big = below(2) == 0;
            const std::size_t at = below(b.size());
            for (std::size_t k = 0; k < width && at + k < b.size(); ++k) {
                const std::size_t shift = 8 * (big ? width - 1 - k : k);
                b[at + k] = static_cast<std::uint8_t>(v >> shift);
            }
            break;
        }
        case 3: { // insert random bytes
            const std::size_t at = below(b.size() + 1), n = 1 + below(16);
            Bytes ins(n);
            for (auto& x : ins) x = static_cast<std::uint8_t>(random_());
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), ins.begin(), ins.end());
            break;
        }
        case 4: { // delete a range
            if (b.empty()) break;
            const std::size_t at = below(b.size()), n = 1 + below(std::min<std::size_t>(b.size() - at, 64));
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 5: { // repeat a range
            if (b.empty()) break;
            const std::size_t at = below(b.size()), n = 1 + below(std::min<std::size_t>(b.size() - at, 64));
            const Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), piece.begin(), piece.end());
            break;
        }
        default: { // a piece of another input
            if (other.empty()) break;
            const std::size_t from = below(other.size()), n = 1 + below(std::min<std::size_t>(other.size() - from, 256));
            const std::size_t at = below(b.size() + 1);
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), other.begin() + static_cast<std::ptrdiff_t>(from),
                     other.begin() + static_cast<std::ptrdiff_t>(from + n));
            break;
        }
        }
    }

    std::mt19937_64 random_;
};

// The refusals a valid request may get from a fresh app: the unsaved work of another session,
// which a seed can't name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kRefusalsPastTheArguments = {{
    {"recover", "That unsaved work isn't there any more."},
}};

// The seeds' check of --answered; the exit status.
int check_answered(const std::vector<std::filesystem::path>& files) {
    int failures = 0;
    std::vector<std::string> reached;
    for (const auto& file : files) {
        const std::vector<vardello::fuzz::CommandOutcome> outcomes = vardello::fuzz::command_outcomes(read_file(file));
        bool answered = !outcomes.empty();
        for (const auto& [command, error] : outcomes) {
            const std::pair<std::string_view, std::string_view> outcome{command, error};
            if (error.empty() || std::ranges::find(kRefusalsPastTheArguments, outcome) != kRefusalsPastTheArguments.end())
                continue;
            std::printf("%s: %s answered \"%s\"\n", file.filename().c_str(), command.c_str(), error.c_str());
            answered = false;
        }
        if (answered) reached.push_back(outcomes.back().command);
    }
    for (const vardello::api::CommandEntry& entry : vardello::api::command_table()) {
        if (std::ranges::find(vardello::fuzz::commands_left_out(), entry.name) != vardello::fuzz::commands_left_out().end())
            continue;
        if (std::ranges::find(reached, entry.name) != reached.end()) continue;
        std::printf("no seed ends in an answered %.*s\n", int(entry.name.size()), entry.name.data());
        ++failures;
    }
    failures += static_cast<int>(files.size() - reached.size());
    std::printf("commands: %zu files, %zu of them answered throughout\n", files.size(), reached.size());
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage("no entry point given");
    const auto* entry = vardello::fuzz::entry_point(argv[1]);
    if (entry == nullptr) usage(std::string("unknown entry point ") + argv[1]);
    double seconds = 5;
    std::uint64_t seed = 1;
    std::optional<std::uint64_t> sample;
    bool answered = false;
    std::vector<std::filesystem::path> paths;
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--answered") {
            answered = true;
        } else if ((arg == "--seconds" || arg == "--seed" || arg == "--sample") && i + 1 < argc) {
            const std::string value = argv[++i];
            char* end = nullptr;
            if (arg == "--seconds") seconds = std::strtod(value.c_str(), &end);
            else if (arg == "--seed") seed = std::strtoull(value.c_str(), &end, 10);
            else sample = std::strtoull(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || seconds < 0) usage("bad value " + value + " for " + std::string(arg));
        } else {
            paths.emplace_back(arg);
        }
    }

    std::vector<std::filesystem::path> files;
    for (const auto& path : paths) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            for (const auto& item : std::filesystem::recursive_directory_iterator(path, error))
                if (item.is_regular_file()) files.push_back(item.path());
        } else if (std::filesystem::is_regular_file(path, error)) {
            files.push_back(path);
        } else {
            usage("no such file or folder: " + path.string());
        }
    }
    std::sort(files.begin(), files.end()); // the same order on every machine, for the seed
    if (answered) {
        if (entry->name != "commands") usage("--answered checks the commands entry's seeds");
        return check_answered(files);
    }
    if (sample && *sample < files.size()) {
        // A seeded pick of the files, run in their sorted order.
        std::mt19937_64 pick(seed);
        std::shuffle(files.begin(), files.end(), pick);
        files.resize(static_cast<std::size_t>(*sample));
        std::sort(files.begin(), files.end());
    }

    std::vector<Bytes> small;
    for (const auto& file : files) {
        const Bytes bytes = read_file(file);
        entry->run(bytes);
        if (bytes.size() <= kLargestMutated) small.push_back(bytes);
    }
    if (small.empty()) small.emplace_back();

    Mutator mutator(seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::uint64_t runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const Bytes& base = small[mutator.below(small.size())];
        const Bytes& other = small[mutator.below(small.size())];
        const Bytes input = mutator.mutate(base, other);
        entry->run(input);
        ++runs;
    }
    std::printf("%.*s: %zu files, %llu mutations (seed %llu)\n", int(entry->name.size()), entry->name.data(),
                files.size(), static_cast<unsigned long long>(runs), static_cast<unsigned long long>(seed));
    return 0;
}

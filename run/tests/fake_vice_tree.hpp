#pragma once
// A folder tree whose bin holds the fake emulator (fake_vice) as x64sc and xscpu64, for the
// tests that run programs in "VICE": what each started fake recorded, and an end for every fake
// a test started. The test target defines VARDELLO_FAKE_VICE (the fake's path).

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vardello::run::testing {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The process has ended and been reaped: no zombie is left.
inline bool process_gone(std::uint32_t pid) {
    return eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); });
}

// What a fake emulator wrote about its start.
struct StartRecord {
    std::string cwd;
    std::vector<std::string> args;
    std::vector<std::string> fds; // "n target"
    bool listening = false;
};

class FakeViceTree {
public:
    // {root}/vice/bin/x64sc and xscpu64.
    explicit FakeViceTree(const std::filesystem::path& root) : vice_(root / "vice"), bin_(vice_ / "bin") {
        std::filesystem::create_directories(bin_);
        for (const char* name : {"x64sc", "xscpu64"}) std::filesystem::copy_file(VARDELLO_FAKE_VICE, bin_ / name);
    }
    // Every fake the test started ends with it (checked to be one of ours before it is signalled).
    ~FakeViceTree() {
        for (std::uint32_t pid : started_) {
            std::error_code error;
            const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
            if (!error && exe.parent_path() == bin_) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        for (std::uint32_t pid : started_) process_gone(pid);
    }
    FakeViceTree(const FakeViceTree&) = delete;
    FakeViceTree& operator=(const FakeViceTree&) = delete;

    // The folder a preference names: the emulators are in its bin.
    const std::filesystem::path& vice() const { return vice_; }
    const std::filesystem::path& bin() const { return bin_; }

    // A fake started by the test, to be ended with the tree.
    void started(std::uint32_t pid) { started_.push_back(pid); }

    StartRecord record_of(std::uint32_t pid) const {
        const auto file = bin_ / ("fake-vice-" + std::to_string(pid) + ".txt");
        if (!eventually([&] { return std::filesystem::exists(file); })) return {};
        StartRecord record;
        std::istringstream lines(read_file(file));
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("cwd ")) record.cwd = line.substr(4);
            if (line.starts_with("arg ")) record.args.push_back(line.substr(4));
            if (line.starts_with("fd ")) record.fds.push_back(line.substr(3));
            if (line == "listen ok") record.listening = true;
        }
        return record;
    }

    // The programs the fake was told to load through its monitor, in order.
    std::vector<std::string> autostarts_of(std::uint32_t pid) const {
        std::vector<std::string> paths;
        std::istringstream lines(read_file(bin_ / ("fake-vice-" + std::to_string(pid) + ".log")));
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("autostart ")) paths.push_back(line.substr(10));
        return paths;
    }

private:
    std::filesystem::path vice_;
    std::filesystem::path bin_;
    std::vector<std::uint32_t> started_;
};

} // namespace vardello::run::testing

#pragma once
// A fake Ultimate on python3's http.server (an HTTP server that isn't ours), for the tests of the
// Ultimate operations and of the commands that use them. The test target defines
// VARDELLO_PYTHON3 and VARDELLO_FAKE_ULTIMATE (the script's path).

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

extern char** environ;

namespace vardello::run::testing {

// The fake device: python3 running fake_ultimate.py in one of its modes, ended by closing its
// input. `record` receives the body of each program upload.
class FakeUltimate {
public:
    FakeUltimate(const std::string& mode, const std::filesystem::path& record) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string python = VARDELLO_PYTHON3;
        const std::string script = VARDELLO_FAKE_ULTIMATE;
        const std::string record_text = record.string();
        char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                        const_cast<char*>(mode.c_str()), const_cast<char*>(record_text.c_str()), nullptr};
        const int error = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        if (error != 0) {
            pid_ = -1;
            ::close(out[0]);
            return;
        }
        // The port, on the first line.
        std::string line;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd entry{out[0], POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0) continue;
            char buffer[64];
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(out[0]);
        if (line.find('\n') != std::string::npos) port_ = static_cast<std::uint16_t>(std::stoi(line));
    }
    ~FakeUltimate() {
        if (input_ >= 0) ::close(input_);
        if (pid_ <= 0) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    FakeUltimate(const FakeUltimate&) = delete;
    FakeUltimate& operator=(const FakeUltimate&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    bool started() const { return port_ != 0; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace vardello::run::testing

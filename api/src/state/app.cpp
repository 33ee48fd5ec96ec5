/*
 * Sets up an App from its data folder and names its recovery copy after an id made once in the
 * constructor, so the path stays the same for the App's lifetime.
 */
#include "api/state/app.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include <fmt/format.h>

#include "document/document.hpp"

namespace vardello::api {
namespace {

// Counts the Apps of the process; the first gets 0.
std::atomic<std::uint64_t> instance_counter{0};

std::int64_t milliseconds_since_1970() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

} // namespace

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and go on holding its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
}

// A negative time is written as 0, so the id never starts with "-": -5, 42 and 1 give "0-42-1".
std::string instance_id_text(std::int64_t milliseconds, std::int64_t pid, std::uint64_t counter) {
    return fmt::format("{}-{}-{}", milliseconds < 0 ? 0 : milliseconds, pid, counter);
}

// The recovery folder and presets paths read data_folder_, which works because it is declared
// before them.
App::App(std::string data_folder)
    : data_folder_(std::move(data_folder)),
      recovery_folder_(data_folder_ + "/recovery"),
      document_(document_new(settings_default().format)),
      presets_(data_folder_ + "/presets.json") {
    const std::int64_t ms = milliseconds_since_1970();
    const std::int64_t pid = ::getpid();
    // fetch_add hands out the value before the increment, so two Apps made in the same millisecond
    // still get different ids.
    instance_id_ = instance_id_text(ms, pid, instance_counter.fetch_add(1));
}

std::string recovery_copy_path(const App& app) {
    return fmt::format("{}/{}.vardello", app.recovery_folder(), app.instance_id());
}

void remove_own_recovery_copy(const App& app) { ::unlink(recovery_copy_path(app).c_str()); }

} // namespace vardello::api

#pragma once
// The one application state of the process: the open document, where recovery copies go and
// this instance's id, the instance's lock file, the settings pair "bake" keeps, and the presets
// cache. Each piece that changes has its own mutex, taken through a guard; a command that fails
// while holding one releases it as the failure unwinds, so the next command gets the data as the
// failed one left it. Nesting: the bake pair, the presets and the lock file only inside the
// document lock or alone.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "document/record.hpp"
#include "presets/presets_cache.hpp"
#include "settings/bake_snapshot.hpp"

namespace vardello::api {

// Exclusive access to one member of `App` while it lives.
template <class T>
class Locked {
public:
    Locked(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
};

// An open file descriptor, closed with its owner.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept;
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    ~OwnedFd();
    int get() const { return fd_; }

private:
    int fd_;
};

// Where the runners reach VICE and put their programs: each emulator's binary monitor port on
// 127.0.0.1, and the temporary folder that holds the run folder (empty: the system's). The
// application keeps the defaults; tests point them at free loopback ports and a scratch folder.
struct RunnerSettings {
    std::uint16_t x64sc_monitor_port = 6564;
    std::uint16_t xscpu64_monitor_port = 6565;
    std::string temp_folder;
};

// What "bake" and the opening of pictures keep: the settings before and after.
using BakePair = std::pair<BakeSnapshot, BakeSnapshot>;

class App {
public:
    // A fresh koala document; recovery copies under {data_folder}/recovery (not created here).
    explicit App(std::string data_folder);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const std::string& data_folder() const { return data_folder_; }
    const std::string& recovery_folder() const { return recovery_folder_; }
    // "{milliseconds since 1970}-{process id}-{counter}", the counter counting the process's Apps.
    const std::string& instance_id() const { return instance_id_; }

    Locked<Document> lock_document() { return {document_mutex_, document_}; }
    Locked<std::optional<BakePair>> lock_bake_snapshot() { return {bake_mutex_, bake_snapshot_}; }
    Locked<std::optional<OwnedFd>> lock_lock_file() { return {lock_file_mutex_, lock_file_}; }
    // The presets cache keeps its own mutex: `presets().with_presets(...)` reads it brought up
    // to date.
    PresetsCache& presets() { return presets_; }
    // Set before commands run; read by the run commands only.
    RunnerSettings& runner_settings() { return runner_settings_; }
    const RunnerSettings& runner_settings() const { return runner_settings_; }

private:
    std::string data_folder_;
    std::string recovery_folder_;
    std::string instance_id_;
    std::mutex lock_file_mutex_;
    std::optional<OwnedFd> lock_file_;
    std::mutex document_mutex_;
    Document document_;
    std::mutex bake_mutex_;
    std::optional<BakePair> bake_snapshot_;
    PresetsCache presets_;
    RunnerSettings runner_settings_;
};

// The instance id from its three parts.
std::string instance_id_text(std::int64_t milliseconds, std::int64_t pid, std::uint64_t counter);

// {recovery folder}/{instance id}.vardello
std::string recovery_copy_path(const App& app);
// Deletes this instance's recovery copy; a failure, a missing file included, is ignored. The
// lock file stays.
void remove_own_recovery_copy(const App& app);

} // namespace vardello::api

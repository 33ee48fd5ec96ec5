#pragma once
// The data folder, and the presets file kept in memory for the life of the process: read again
// when its modification time changes, read afresh before every change so that what another
// running instance wrote survives, and set aside when it can't be read.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "presets/preset.hpp"

namespace vardello {

// LOCALAPPDATA, else (with HOME) XDG_DATA_HOME or HOME/.local/share, else the temporary folder;
// "Vardello" in it. A variable that is empty or relative counts as absent. Not created here.
std::string data_folder();
std::string presets_path();

using FileTime = std::pair<std::int64_t, std::int64_t>;
std::optional<FileTime> file_time(const std::string& path);

// The first of {stem}.json.bad, .json.bad2, .json.bad3 ... where nothing exists.
std::string set_aside_name(const std::string& presets_file);
// Renames the file there without ever replacing an existing file; the new path, or
// "The presets file couldn't be set aside: {message}".
std::expected<std::string, std::string> set_aside_presets(const std::string& presets_file);

class PresetsCache {
public:
    struct NeverRead {};
    // Read: the record; failed: the error's text.
    using State = std::variant<NeverRead, Presets, std::string>;

    explicit PresetsCache(std::string file) : file_(std::move(file)) {}

    // The state brought up to date, read under the cache's lock.
    template <class F>
    auto with_presets(F&& use) {
        std::lock_guard lock(mutex_);
        refresh(false);
        return use(std::as_const(state_));
    }

    // Under the lock file "{file}.lock" (shared with every running instance): re-reads the file,
    // makes the change on a copy and writes it, so two instances' changes both land. Errors:
    // "The presets can't be changed: {error}", "The presets couldn't be saved: {error}", or the
    // change's own error text.
    std::expected<void, std::string> change(const std::function<std::expected<void, std::string>(Presets&)>& make);

    const std::string& file() const { return file_; }

private:
    void refresh(bool always);

    std::string file_;
    std::mutex mutex_;
    State state_ = NeverRead{};
    std::optional<FileTime> time_;
};

} // namespace vardello

#pragma once
// Starting a program that lives on by itself: no shell, the argument list as given, a working
// folder, standard input on /dev/null, standard output and error on a file of the caller's (or
// /dev/null) and no other descriptor of ours; a detached thread reaps it when it ends and tells
// whoever still waits for the end.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "run/base/run_error.hpp"

namespace vardello::run {

// The end of a started program, as its reaping thread learns it.
class ChildEnd {
public:
    // The program's wait status (as waitpid gives it) once it has ended, waiting at most `limit`
    // for that; none while it still runs.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    void set(int status);

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<int> status_;
};

struct DetachedChild {
    pid_t pid = 0;
    std::shared_ptr<ChildEnd> end;
};

// Starts `executable` with the arguments (argv[0] is the executable's path) in the working
// folder, with this process's environment; its standard output and error both go to the
// descriptor `output`, or to /dev/null when it is negative. Result: the child's process id and
// its end, or the I/O error of the start (a missing file, no execute permission, a missing
// working folder). A thread that waits for this child alone is left behind.
RunResult<DetachedChild> spawn_detached(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::filesystem::path& working_folder, int output = -1);

} // namespace vardello::run

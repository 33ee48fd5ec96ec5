#pragma once
// Starting a program that lives on by itself: no shell, the argument list as given, a working
// folder, the three standard streams on /dev/null and no other descriptor of ours; a detached
// thread reaps it when it ends.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include "run/base/run_error.hpp"

namespace vardello::run {

// Starts `executable` with the arguments (argv[0] is the executable's path) in the working
// folder, with this process's environment. Result: the child's process id, or the I/O error of
// the start (a missing file, no execute permission, a missing working folder). A thread that
// waits for this child alone, and discards its exit status, is left behind.
RunResult<pid_t> spawn_detached(const std::filesystem::path& executable,
                                const std::vector<std::string>& arguments,
                                const std::filesystem::path& working_folder);

} // namespace vardello::run

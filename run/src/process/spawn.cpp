/*
 * Starts a program with posix_spawn and leaves a thread behind to reap it. spawn_detached prepares
 * the descriptors and working folder, then the signal state, then the arguments, and stops at the
 * first error before anything has started. Once the child runs, the detached thread blocks in
 * waitpid and hands the status to the ChildEnd it shares with the caller, where wait_for picks it
 * up.
 */
#include "run/process/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "base/error.hpp"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace vardello::run {
namespace {

// Owns the list of steps the child carries out before the program is loaded. get() may be used
// once error() is 0; a failed init is not followed by a destroy.
class FileActions {
public:
    FileActions() { error_ = ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() {
        if (error_ == 0) ::posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    int error() const { return error_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    int error_;
};

// The same ownership for the spawn attributes, here the child's signal settings.
class Attributes {
public:
    Attributes() { error_ = ::posix_spawnattr_init(&attributes_); }
    ~Attributes() {
        if (error_ == 0) ::posix_spawnattr_destroy(&attributes_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    int error() const { return error_; }
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
    int error_;
};

// Runs on the detached thread. When waitpid fails for a reason other than a signal, status 0 is
// set, so that waiters are still released.
void wait_for_child(pid_t pid, const std::shared_ptr<ChildEnd>& end) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 0;
            break;
        }
    }
    end->set(status);
}

} // namespace

std::optional<int> ChildEnd::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition covers both a false wake-up and an end that came before the call. The status
    // stays set, so later calls return it at once.
    ended_.wait_for(lock, limit, [&] { return status_.has_value(); });
    return status_;
}

void ChildEnd::set(int status) {
    {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    // Notifies after the lock is released, so a woken waiter can take it straight away.
    ended_.notify_all();
}

RunResult<DetachedChild> spawn_detached(const std::filesystem::path& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::filesystem::path& working_folder, int output) {
    FileActions actions;
    if (actions.error() != 0) return std::unexpected(RunError::io(actions.error()));
    // The child performs these actions in the order they are added. Closing from 3 upwards must
    // come last, since `output` may itself be 3 or more and has to be open for the duplication.
    int error = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    for (int fd : {1, 2}) {
        if (error != 0) break;
        // The duplicate loses close-on-exec; the caller's own descriptor keeps it.
        error = output >= 0 ? ::posix_spawn_file_actions_adddup2(actions.get(), output, fd)
                            : ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", O_WRONLY, 0);
    }
    if (error == 0) error = ::posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str());
    // Descriptors opened without close-on-exec by anyone in this process (a library, a lock
    // file) must not keep living in the emulator.
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    if (error != 0) return std::unexpected(RunError::io(error));

    // The child starts with no blocked signals and the default action for SIGPIPE, whatever the
    // calling thread has set up for itself.
    Attributes attributes;
    if (attributes.error() != 0) return std::unexpected(RunError::io(attributes.error()));
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    error = ::posix_spawnattr_setsigmask(attributes.get(), &empty);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(attributes.get(), &defaults);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    if (error == 0)
        error = ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error != 0) return std::unexpected(RunError::io(error));

    // Holds pointers into `executable` and `arguments`, which must stay unchanged until
    // posix_spawn returns. The two extra places are for argv[0] and the closing null pointer.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The child changes folder before it loads the program, so a relative path would be looked
    // up from the wrong place.
    std::error_code absolute_error;
    // Resolved against this process's current folder: from /home/a, "bin/x" becomes
    // "/home/a/bin/x". argv[0] keeps the path as given.
    const std::filesystem::path program =
        executable.is_absolute() ? executable : std::filesystem::absolute(executable, absolute_error);
    if (absolute_error) return std::unexpected(RunError::io(absolute_error.value()));

    pid_t pid = 0;
    // posix_spawn returns the error number itself, so errno isn't read.
    error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
    if (error != 0) return std::unexpected(RunError::io(error));

    DetachedChild child{pid, std::make_shared<ChildEnd>()};
    try {
        // The thread gets its own copy of the shared pointer, so the ChildEnd outlives a caller
        // that drops the DetachedChild early.
        std::thread(wait_for_child, pid, child.end).detach();
    } catch (const std::system_error& e) {
        internal_error(std::string("couldn't start the thread that waits for the started program: ") + e.what());
    }
    return child;
}

} // namespace vardello::run

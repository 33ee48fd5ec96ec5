#pragma once
// Advisory whole-file locks (flock(2)): a held lock on a lock file for a read-change-write that
// several running instances share, and the lock call itself on a descriptor.

#include <string>

#include "base/error.hpp"

namespace vardello {

// flock(2) on the descriptor (LOCK_EX, LOCK_SH, with LOCK_NB or not), retried when a signal
// interrupts it; 0 or the errno of the failure.
int flock_descriptor(int fd, int how);

// An exclusive flock(2) on a lock file, held while the object lives: the read-change-write of a
// file that several running instances share. The folder and the lock file are made when missing.
class FileLock {
public:
    static Result<FileLock> acquire(const std::string& lock_file);
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace vardello

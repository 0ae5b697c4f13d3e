#pragma once
// One console per working folder: two would interleave one set of logs and both command the board.
// The lock is an advisory lock on a file in the folder and on the folder itself, so the kernel drops it
// when a console ends in any way, a crash included; nothing stale is left behind, and deleting the file
// does not free the folder.
#include <string>

class InstanceLock {
public:
    // Tries to take the folder's lock; Held() tells whether it was got.
    explicit InstanceLock(const std::string& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool Held() const { return held_; }
    // Another console holds it.
    bool Busy() const { return busy_; }
    // The folder does not exist: no lock to take, and the logs will say what is wrong there.
    bool NoFolder() const { return noFolder_; }
    // Why the lock was not got, for the operator.
    const std::string& Reason() const { return reason_; }

    static constexpr const char* FileName = ".pendulum-console.lock";

private:
    int fd_ = -1;
    int folderFd_ = -1;
    bool held_ = false;
    bool busy_ = false;
    bool noFolder_ = false;
    std::string reason_;
};

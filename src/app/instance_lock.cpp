#include "app/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(const std::string& folder) {
    const std::string path = folder + "/" + FileName;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        reason_ = "Cannot open the lock file \"" + path + "\": " + std::strerror(errno);
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
    }
    busy_ = errno == EWOULDBLOCK;
    reason_ = busy_ ? "A console is already running in the folder \"" + folder +
                          "\"; a second one would mix its logs and also command the board."
                    : "Cannot lock \"" + path + "\": " + std::strerror(errno);
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

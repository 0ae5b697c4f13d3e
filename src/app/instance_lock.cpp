// The one-console-per-folder lock.
#include "app/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

InstanceLock::InstanceLock(const std::string& folder) {
    const std::string path = folder + "/" + FileName;
    // Never through a link: whoever placed it would choose which file we create or lock.
    // Non-blocking, so that a pipe put there cannot hold start-up.
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
    // Another user's lock file may still be locked read-only, so two users' consoles see each other.
    if (fd_ < 0 && errno == EACCES)
        fd_ = ::open(path.c_str(), O_RDONLY | flags);
    if (fd_ < 0) {
        const int err = errno;
        noFolder_ = err == ENOENT;
        reason_ = "Cannot open the lock file \"" + path +
                  "\": " + (err == ELOOP ? std::string("it is a symbolic link") : std::strerror(err));
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason_ = "Cannot use the lock file \"" + path + "\": it is not a regular file";
        return;
    }
    // The folder itself is locked too: a lock file deleted under a running console lets a second one
    // lock a new file, never the folder.
    folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) {
        reason_ = "Cannot open the folder \"" + folder + "\": " + std::strerror(errno);
        return;
    }
    const bool file = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    if (file && ::flock(folderFd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
    }
    const int err = errno;
    if (file) // the file's lock alone would hold off the console that comes after this one
        ::flock(fd_, LOCK_UN);
    busy_ = err == EWOULDBLOCK;
    reason_ = busy_ ? "A console is already running in the folder \"" + folder +
                          "\"; a second one would mix its logs and also command the board."
                    : "Cannot lock \"" + path + "\": " + std::strerror(err);
}

InstanceLock::~InstanceLock() {
    for (const int fd : {fd_, folderFd_})
        if (fd >= 0)
            ::close(fd);
}

// Opening the console's files by the working folder's path, refusing planted links in shared folders.
#include "logging/file_open.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when the scope ends.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

OpenedFile Failed(int err) {
    return OpenedFile{-1, std::strerror(err)};
}

} // namespace

std::string WorkingFolder() {
    char path[PATH_MAX];
    if (::getcwd(path, sizeof path))
        return path;
    // The folder was removed: the kernel still knows the path it had.
    const ssize_t n = ::readlink("/proc/self/cwd", path, sizeof path - 1);
    if (n > 0) {
        std::string_view link(path, static_cast<size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (link.ends_with(deleted))
            link.remove_suffix(deleted.size());
        if (link.starts_with('/'))
            return std::string(link);
    }
    return ".";
}

// A file just opened is kept only when it is a regular file and, in a shared folder, one that neither
// another user owns nor others may write: a planted FIFO would block every write, a planted file would
// take the console's lines where its planter can change them.
OpenedFile Checked(int fd, const struct stat& folder, bool shared) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Failed(err);
    }
    const char* refused = nullptr;
    if (!S_ISREG(st.st_mode))
        refused = S_ISFIFO(st.st_mode) ? "it is a FIFO, not a file"
                                       : "it is a device or other special file, not a file";
    else if (shared && st.st_uid != folder.st_uid && st.st_uid != ::geteuid())
        refused = "it is a file that another user made in a shared folder";
    else if (shared && (st.st_mode & S_IWOTH))
        refused = "it is a file in a shared folder that every user may write";
    if (refused) {
        ::close(fd);
        return OpenedFile{-1, refused};
    }
    // Writes to the file block as any file's do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return OpenedFile{fd, {}};
}

OpenedFile OpenForAppend(const std::string& folder, const std::string& name) {
    Fd dir{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return Failed(errno);
    struct stat folderStat {};
    if (::fstat(dir.fd, &folderStat) != 0)
        return Failed(errno);
    const bool shared = (folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH);
    // Non-blocking, so that a FIFO at the name fails or is refused instead of waiting for a reader.
    constexpr int append = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    const int fd = ::openat(dir.fd, name.c_str(), append | O_CREAT | O_NOFOLLOW, 0644);
    if (fd >= 0)
        return Checked(fd, folderStat, shared);
    if (errno == ENXIO)
        return OpenedFile{-1, "it is a FIFO, not a file"};
    if (errno != ELOOP)
        return Failed(errno);

    // The name is a link.
    struct stat linkStat {};
    if (::fstatat(dir.fd, name.c_str(), &linkStat, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed(errno);
    if (!shared) {
        const int followed = ::openat(dir.fd, name.c_str(), append | O_CREAT, 0644);
        if (followed < 0 && errno == ENXIO)
            return OpenedFile{-1, "it is a link to a FIFO, not to a file"};
        return followed >= 0 ? Checked(followed, folderStat, shared) : Failed(errno);
    }
    if (linkStat.st_uid != folderStat.st_uid && linkStat.st_uid != ::geteuid())
        return OpenedFile{-1, "it is a link that another user made in a shared folder"};
    // In the shared folder nobody else can remove a link that we or the folder's owner made, so what
    // was checked is what is followed.
    const int followed = ::openat(dir.fd, name.c_str(), append);
    if (followed < 0 && errno == ENOENT)
        return OpenedFile{-1, "it is a link in a shared folder to a file that does not exist"};
    if (followed < 0 && errno == ENXIO)
        return OpenedFile{-1, "it is a link to a FIFO, not to a file"};
    return followed >= 0 ? Checked(followed, folderStat, shared) : Failed(errno);
}

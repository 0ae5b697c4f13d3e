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

OpenedFile OpenForAppend(const std::string& folder, const std::string& name) {
    Fd dir{::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0)
        return Failed(errno);
    constexpr int append = O_WRONLY | O_APPEND | O_CLOEXEC;
    const int fd = ::openat(dir.fd, name.c_str(), append | O_CREAT | O_NOFOLLOW, 0644);
    if (fd >= 0 || errno != ELOOP)
        return fd >= 0 ? OpenedFile{fd, {}} : Failed(errno);

    // The name is a link.
    struct stat folderStat {};
    struct stat linkStat {};
    if (::fstat(dir.fd, &folderStat) != 0 ||
        ::fstatat(dir.fd, name.c_str(), &linkStat, AT_SYMLINK_NOFOLLOW) != 0)
        return Failed(errno);
    const bool shared = (folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH);
    if (!shared) {
        const int followed = ::openat(dir.fd, name.c_str(), append | O_CREAT, 0644);
        return followed >= 0 ? OpenedFile{followed, {}} : Failed(errno);
    }
    if (linkStat.st_uid != folderStat.st_uid && linkStat.st_uid != ::geteuid())
        return OpenedFile{-1, "it is a link that another user made in a shared folder"};
    // In the shared folder nobody else can remove a link that we or the folder's owner made, so what
    // was checked is what is followed.
    const int followed = ::openat(dir.fd, name.c_str(), append);
    if (followed < 0 && errno == ENOENT)
        return OpenedFile{-1, "it is a link in a shared folder to a file that does not exist"};
    return followed >= 0 ? OpenedFile{followed, {}} : Failed(errno);
}

// A new file beside the old, written whole, synced and renamed over it.
#include "replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string ReplaceFile(const std::string& path, const std::function<std::string(int fd)>& write) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = (slash == std::string::npos ? "" : dir) + "." + name + ".XXXXXX";
    // mkstemp creates the new name exclusively: nothing that was there is opened.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    std::string error = write(fd);
    if (error.empty() && (::fchmod(fd, 0644) != 0 || ::fdatasync(fd) != 0))
        error = std::strerror(errno);
    if (::close(fd) != 0 && error.empty())
        error = std::strerror(errno);
    // rename replaces the name itself: a link there is replaced, not followed.
    if (error.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
        error = std::strerror(errno);
    if (!error.empty())
        ::unlink(temp.c_str());
    return error;
}

std::string ReplaceFile(const std::string& path, std::string_view bytes) {
    return ReplaceFile(path, [bytes](int fd) {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EINTR)
                return std::string(std::strerror(errno));
            if (n > 0)
                done += static_cast<size_t>(n);
        }
        return std::string();
    });
}

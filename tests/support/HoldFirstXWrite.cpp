// Preloaded into a game by the display-reset test: it stops the game between opening its first
// X connection and writing on it, until the server has dropped that connection. The file named
// by CORVANTIS_HOLD_CONNECTED appears once the connection is open, the file named by
// CORVANTIS_HOLD_DROPPED once the server has closed it (within 30 s); then the write goes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {
int xconnection = -1;
bool held = false;

void Touch(const char* variable) {
    const char* path = std::getenv(variable);
    if (!path) return;
    const int fd = open(path, O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
}
}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const Connect real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    const int result = real(fd, address, length);
    if (result == 0 && !held && xconnection < 0 && address->sa_family == AF_UNIX) {
        const sockaddr_un* local = reinterpret_cast<const sockaddr_un*>(address);
        // An abstract name starts with a zero byte.
        const char* name = local->sun_path[0] ? local->sun_path : local->sun_path + 1;
        if (std::strstr(name, ".X11-unix")) {
            xconnection = fd;
            Touch("CORVANTIS_HOLD_CONNECTED");
        }
    }
    return result;
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
    using Writev = ssize_t (*)(int, const iovec*, int);
    static const Writev real = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
    if (fd == xconnection && !held) {
        held = true;
        pollfd closed = {fd, POLLRDHUP, 0};
        if (poll(&closed, 1, 30000) == 1 && (closed.revents & (POLLHUP | POLLRDHUP))) Touch("CORVANTIS_HOLD_DROPPED");
    }
    return real(fd, parts, count);
}

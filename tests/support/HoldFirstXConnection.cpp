// Preloaded into a game by the display-reset test: it holds the game's first X connection until
// the server has dropped it, at one of two points (CORVANTIS_HOLD_AT):
//   connect  just after the connection is made, before the client has looked at it: the client
//            finds it closed (end of file) and its display fails to open, without a signal;
//   write    in the client's first write on it, after the client found it open: the write
//            meets a closed connection (SIGPIPE).
// The file named by CORVANTIS_HOLD_HELD appears once the hold begins, the file named by
// CORVANTIS_HOLD_DROPPED once the server has closed the connection; then the game goes on. The
// hold has no time limit of its own: a game the server never lets go ends at the limit its
// test runs it under.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

bool HoldsAt(const char* point) {
    const char* at = std::getenv("CORVANTIS_HOLD_AT");
    return at && !std::strcmp(at, point);
}

// Waits (without reading) until the server has closed the connection.
void Hold(int fd) {
    held = true;
    Touch("CORVANTIS_HOLD_HELD");
    pollfd closed = {fd, POLLRDHUP, 0};
    int ready;
    while ((ready = poll(&closed, 1, -1)) < 0 && errno == EINTR) {}
    if (ready == 1 && (closed.revents & (POLLHUP | POLLRDHUP))) Touch("CORVANTIS_HOLD_DROPPED");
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
            if (HoldsAt("connect")) Hold(fd);
        }
    }
    return result;
}

extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
    using Writev = ssize_t (*)(int, const iovec*, int);
    static const Writev real = reinterpret_cast<Writev>(dlsym(RTLD_NEXT, "writev"));
    if (fd == xconnection && !held && HoldsAt("write")) Hold(fd);
    return real(fd, parts, count);
}

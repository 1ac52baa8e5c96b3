#pragma once
// Counts the user-space instructions a measured stretch runs: of the calling thread, and with
// `threads` also of the threads it starts while counting (their counts join once they end).
// Where the kernel offers no counter it falls back to nanoseconds: wall time, or the process's
// CPU time with `cputime`, so that a busy machine's waits do not count.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>

class InstructionCounter {
public:
    explicit InstructionCounter(bool threads = false, bool cputime = false) : cpu(cputime)
    {
        perf_event_attr attr;
        std::memset(&attr, 0, sizeof(attr));
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof(attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.inherit = threads ? 1 : 0;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd >= 0) close(fd);
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool Instructions() const { return fd >= 0; }
    const char* Unit() const { return fd >= 0 ? "instructions" : cpu ? "CPU ns" : "ns"; }
    void Start()
    {
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
        }
        start = Now();
    }
    double Stop()
    {
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
            long long count = 0;
            if (read(fd, &count, sizeof(count)) == sizeof(count)) return static_cast<double>(count);
        }
        return Now() - start;
    }

private:
    double Now() const
    {
        if (!cpu)
            return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e9 + t.tv_nsec;
    }

    int fd = -1;
    bool cpu = false;
    double start = 0;
};

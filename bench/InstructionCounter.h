#pragma once
// Counts the user-space instructions a measured stretch runs: of the calling thread, and with
// `threads` also of the threads it starts while counting (their counts join once they end).
// Where the kernel offers no counter it falls back to nanoseconds: wall time, or the process's
// CPU time with `cputime`, so that a busy machine's waits do not count.
// Run by RunUnderCallgrind, it counts through callgrind instead (every thread's instructions,
// or with `callingthread` only those of the thread that counts): a stretch zeroes callgrind's
// counts and ends by dumping them, and the dump's total is read back. That gives instruction counts where the processor's counter is not reachable (a
// virtual machine), at valgrind's speed.
#include <dirent.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define INSTRUCTION_COUNTER_CALLGRIND 1
#endif

class InstructionCounter {
public:
    explicit InstructionCounter(bool threads = false, bool cputime = false) : cpu(cputime) {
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
#ifdef INSTRUCTION_COUNTER_CALLGRIND
        const char* dir = std::getenv(CallgrindDirVariable);
        if (RUNNING_ON_VALGRIND && dir) {
            if (fd >= 0) close(fd);
            fd = -1;
            dumps = dir;
            togglecollect = std::getenv(CallgrindThreadVariable) != nullptr;
        }
#endif
    }
    ~InstructionCounter() {
        if (fd >= 0) close(fd);
    }

    // With the argument "--callgrind": runs this program again under callgrind (see below) and
    // answers that run's exit status; -1 (go on measuring here) without the argument or where
    // callgrind cannot run, which it then says.
    static int RunUnderCallgrindIfAsked(int argc, char** argv) {
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], "--callgrind") == 0) {
                int status = RunUnderCallgrind(argc, argv, "--callgrind");
                if (status >= 0) return status;
                std::printf("callgrind is not available: measuring without it\n");
                break;
            }
        return -1;
    }

    // Runs this program again under callgrind, with argv less the argument `skip`, so that its
    // counters count through callgrind; answers the run's exit status, or -1 where it cannot
    // run (no callgrind support built in, or valgrind missing).
    // With callingthread, callgrind collects only while a counter counts, and only on the
    // counting thread (collection is switched per thread): threads a library runs beside it,
    // such as a sound mixer, are left out.
    static int RunUnderCallgrind(int argc, char** argv, const char* skip, bool callingthread = false) {
#ifdef INSTRUCTION_COUNTER_CALLGRIND
        char dir[] = "/tmp/instruction-counter-XXXXXX";
        if (!mkdtemp(dir)) return -1;
        // One file name per process: a process the measured one starts under valgrind (it
        // happens while a display opens) writes its own dump at its end, and that total must
        // not be read as the measured stretch's.
        std::string out = std::string("--callgrind-out-file=") + dir + "/counts.%p";
        std::vector<char*> args{const_cast<char*>("valgrind"), const_cast<char*>("--tool=callgrind"),
                                const_cast<char*>("--dump-instr=no"), const_cast<char*>("--dump-line=no"), out.data()};
        if (callingthread) args.push_back(const_cast<char*>("--collect-atstart=no"));
        for (int i = 0; i < argc; ++i)
            if (std::strcmp(argv[i], skip) != 0) args.push_back(argv[i]);
        args.push_back(nullptr);
        pid_t child = fork();
        if (child == 0) {
            // Fixed addresses: hash tables keyed by addresses then fill the same way in every run.
            personality(ADDR_NO_RANDOMIZE);
            setenv(CallgrindDirVariable, dir, 1);
            if (callingthread) setenv(CallgrindThreadVariable, "1", 1);
            execvp(args[0], args.data());
            _exit(127);
        }
        int status = -1;
        if (child > 0) waitpid(child, &status, 0);
        RemoveDumps(dir, "counts");
        rmdir(dir);
        if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) return -1;
        return WEXITSTATUS(status);
#else
        (void)argc, (void)argv, (void)skip, (void)callingthread;
        return -1;
#endif
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    bool Instructions() const { return fd >= 0 || !dumps.empty(); }
    // Counting through callgrind: exact, but some fifty times slower.
    bool Callgrind() const { return !dumps.empty(); }
    const char* Unit() const { return Instructions() ? "instructions" : cpu ? "CPU ns" : "ns"; }
    void Start() {
#ifdef INSTRUCTION_COUNTER_CALLGRIND
        if (!dumps.empty()) {
            CALLGRIND_ZERO_STATS;
            if (togglecollect) CALLGRIND_TOGGLE_COLLECT;
            return;
        }
#endif
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
        }
        start = Now();
    }
    double Stop() {
#ifdef INSTRUCTION_COUNTER_CALLGRIND
        if (!dumps.empty()) {
            if (togglecollect) CALLGRIND_TOGGLE_COLLECT;
            CALLGRIND_DUMP_STATS;
            return RemoveDumps(dumps, "counts." + std::to_string(getpid()) + ".");
        }
#endif
        if (fd >= 0) {
            ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
            long long count = 0;
            if (read(fd, &count, sizeof(count)) == sizeof(count)) return static_cast<double>(count);
        }
        return Now() - start;
    }

private:
    static constexpr const char* CallgrindDirVariable = "INSTRUCTION_COUNTER_CALLGRIND_DIR";
    static constexpr const char* CallgrindThreadVariable = "INSTRUCTION_COUNTER_CALLGRIND_THREAD";

    // Deletes the callgrind dumps in dir whose names start with prefix; answers the
    // instruction total of the last one read.
    static double RemoveDumps(const std::string& dir, const std::string& prefix) {
        double total = 0;
        DIR* d = opendir(dir.c_str());
        if (!d) return 0;
        while (dirent* e = readdir(d)) {
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
            std::string path = dir + "/" + e->d_name;
            if (std::FILE* f = std::fopen(path.c_str(), "r")) {
                char line[256];
                while (std::fgets(line, sizeof(line), f))
                    if (std::strncmp(line, "totals:", 7) == 0) total = std::atof(line + 7);
                std::fclose(f);
            }
            std::remove(path.c_str());
        }
        closedir(d);
        return total;
    }

    double Now() const {
        if (!cpu)
            return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        timespec t;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return t.tv_sec * 1e9 + t.tv_nsec;
    }

    int fd = -1;
    bool cpu = false;
    std::string dumps;           // the folder of callgrind's dumps, when counting through callgrind
    bool togglecollect = false;  // callgrind collects only on the counting thread
    double start = 0;
};

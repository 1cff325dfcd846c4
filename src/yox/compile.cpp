// Model compilation: runs the model compiler qarv.jar with the java launcher and reads
// its output, a transfer file of the "yox04" meta-model, into a model basket.
//
// The compiler is a child process that gets nothing of the caller but its arguments and
// environment: standard input is /dev/null, standard output is a private temporary file
// (".yox-compile-XXXXXX" in the temporary directory), standard error is a pipe whose lines
// become error reports, and no other descriptor is open in it. It runs in a process group
// of its own, so that a compilation past its time limit is ended with everything it
// started.
#include "boundary.h"
#include "compile_cache.h"
#include "errors.h"
#include "file.h"
#include "iterator.h"
#include "memory.h"
#include "temp_file.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

const double kDefaultTimeoutSeconds = 300;
// What is kept of the compiler's standard error: enough for any real list of problems,
// little enough that a compiler writing without end cannot exhaust the caller's memory.
const std::size_t kMaxOutputBytes = 1 << 20;
const std::size_t kMaxMessages = 1000;
const char *const kMetamodelTag = "yox04.metamodel";

bool isRegularFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first regular file `name` (executable when asked) in an absolute directory of PATH,
// or "". Empty and relative entries, which would mean the current directory, are passed
// over.
std::string findAlongPath(const char *name, bool executable) {
    const char *path = std::getenv("PATH");
    std::string list = path ? path : "";
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
        if (isRegularFile(candidate) && (!executable || ::access(candidate.c_str(), X_OK) == 0))
            return candidate;
    }
    return "";
}

// The compiler jar: the file YOX_QARV_JAR names, else the first qarv.jar in an absolute
// directory of PATH. The current directory is never searched on its own: a program run
// in someone else's directory must not run their code. Reports and returns false when
// there is none.
bool findJar(std::string &jar) {
    const char *setting = std::getenv("YOX_QARV_JAR");
    if (setting && *setting) {
        jar = setting;
        if (isRegularFile(jar)) return true;
        yox::issueError("qarv.jar not found: YOX_QARV_JAR names '" + jar +
                        "', which is not a file");
        return false;
    }
    jar = findAlongPath("qarv.jar", false);
    if (!jar.empty()) return true;
    yox::issueError("qarv.jar not found");
    return false;
}

// The time limit of one compilation in seconds: YOX_COMPILE_TIMEOUT when it is a positive
// number, else the default.
double timeoutSeconds() {
    const char *setting = std::getenv("YOX_COMPILE_TIMEOUT");
    if (!setting || !*setting) return kDefaultTimeoutSeconds;
    char *end = nullptr;
    double value = std::strtod(setting, &end);
    if (*end != '\0' || !(value > 0) || value > 1e9) return kDefaultTimeoutSeconds;
    return value;
}

std::string secondsText(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", seconds);
    return buf;
}

double now() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A descriptor closed when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Creates the compiler's output file, "DIR/.yox-compile-XXXXXX" in the temporary
// directory (the one yox_gettmpnam uses), readable only by its owner. It is removed when
// `out` goes, whatever happened. Returns false when it cannot be made; `why` tells why.
bool createOutputFile(yox::TempFile &out, std::string &why) {
    std::unique_ptr<char, void (*)(void *)> sample(yox_gettmpnam(), std::free);
    if (!sample) {
        why = "no temporary file name can be made";
        return false;
    }
    std::string dir = sample.get();
    std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = dir + (dir.back() == '/' ? "" : "/") + ".yox-compile-XXXXXX";
    if (int err = out.create(pattern, 0600)) {
        why = std::string(std::strerror(err)) + " (" + pattern + ")";
        return false;
    }
    return true;
}

// The running compiler. Until it has been waited for, ending the scope kills its process
// group and waits for it, so that no child outlives a failed compilation.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        if (pid_ > 0) kill();
    }

    // Starts the program `launcher` with the arguments: standard input /dev/null,
    // standard output `out`, standard error the write end of a pipe whose read end the
    // child keeps, no other descriptor, the environment `envp`. Returns 0 or an errno value.
    int start(const std::string &launcher, const std::vector<std::string> &args, int out,
              char *const *envp) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return errno;
        err_.reset(yox::aboveStandardDescriptors(ends[0]));
        Descriptor write(yox::aboveStandardDescriptors(ends[1]));
        if (err_.get() < 0 || write.get() < 0) return EMFILE;
        ::fcntl(err_.get(), F_SETFL, ::fcntl(err_.get(), F_GETFL) | O_NONBLOCK);

        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);

        // posix_spawn sets the child up without running code of this process after the
        // fork, which is what a multi-threaded caller needs.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, write.get(), STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        pid_t pid;
        int rc = ::posix_spawn(&pid, launcher.c_str(), &actions, &attr, argv.data(), envp);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0) pid_ = pid;
        return rc;
    }

    // Collects standard error until the child ends or the deadline passes. Returns true
    // when it ended (status() then tells how), false when the deadline passed: the child
    // and its process group are killed then.
    bool wait(double deadline) {
        bool open = true;
        long napMs = 1;  // once the pipe is closed, the child ends soon: look often at first
        for (;;) {
            bool ended = reap(WNOHANG);
            // What the child wrote before it ended is in the pipe now: one more draining
            // takes all of it, also when something it started keeps the pipe open.
            if (open) open = drain();
            if (ended) return true;
            double left = deadline - now();
            if (left <= 0) {
                kill();
                return false;
            }
            int ms = static_cast<int>(left * 1000) + 1;
            if (ms > 50) ms = 50;
            if (open) {
                pollfd p = {err_.get(), POLLIN, 0};
                ::poll(&p, 1, ms);
            } else {
                timespec nap = {0, (napMs < ms ? napMs : ms) * 1000000L};
                ::nanosleep(&nap, nullptr);
                if (napMs < 50) napMs *= 2;
            }
        }
    }

    // The wait status, or -1 when it is unknown (someone else waited for the child).
    int status() const { return status_; }
    const std::string &output() const { return output_; }
    std::size_t droppedLines() const { return droppedLines_ + (endsInLine_ ? 1 : 0); }

private:
    // Reads what the pipe holds now, at most a few MiB at a time so that a child writing
    // without pause cannot keep the caller from its deadline. Returns false at its end.
    bool drain() {
        char buf[65536];
        for (int reads = 0; reads < 64;) {
            ssize_t n = ::read(err_.get(), buf, sizeof buf);
            if (n > 0) {
                keep(buf, static_cast<std::size_t>(n));
                ++reads;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // Keeps up to kMaxOutputBytes of whole lines and counts the lines left out.
    void keep(const char *data, std::size_t n) {
        std::size_t room = cut_ ? 0 : kMaxOutputBytes - output_.size();
        std::size_t take = n < room ? n : room;
        output_.append(data, take);
        if (take == n) return;
        if (!cut_) {
            // The line cut in two is left out as a whole.
            cut_ = true;
            std::size_t lineEnd = output_.rfind('\n');
            output_.resize(lineEnd == std::string::npos ? 0 : lineEnd + 1);
        }
        for (std::size_t i = take; i < n; ++i) droppedLines_ += data[i] == '\n';
        endsInLine_ = data[n - 1] != '\n';
    }

    // Returns true when the child has ended (and was waited for).
    bool reap(int flags) {
        for (;;) {
            int st;
            pid_t r = ::waitpid(pid_, &st, flags);
            if (r == pid_) {
                status_ = st;
                pid_ = -1;
                return true;
            }
            if (r == 0) return false;
            if (errno == EINTR) continue;
            status_ = -1;  // ECHILD: the caller ignores SIGCHLD or waited for it
            pid_ = -1;
            return true;
        }
    }

    void kill() {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        reap(0);
    }

    pid_t pid_ = -1;
    int status_ = -1;
    Descriptor err_;
    std::string output_;
    std::size_t droppedLines_ = 0;
    bool cut_ = false;         // output past kMaxOutputBytes was left out
    bool endsInLine_ = false;  // what was left out ends without a line end
};

// Reports every line of the compiler's standard error as one error ("file:line:col:
// message" as the compiler prints it), at most kMaxMessages of them.
void reportCompilerMessages(const std::string &text, std::size_t droppedLines) {
    std::size_t reported = 0, leftOut = droppedLines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        if (stop > start) {
            if (reported < kMaxMessages) {
                yox::issueError(text.substr(start, stop - start));
                ++reported;
            } else {
                ++leftOut;
            }
        }
        start = end + 1;
    }
    if (leftOut > 0)
        yox::issueError("model compilation: " + std::to_string(leftOut) +
                        " more lines of compiler messages left out");
}

// Why a compiler that ended gave no model, or "" when it exited with status 0.
std::string exitProblem(int status) {
    if (status == -1) return "the compiler's exit status is unknown";
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return "";
        return "the compiler exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status))
        return "the compiler was ended by signal " + std::to_string(WTERMSIG(status));
    return "the compiler ended abnormally";
}

// Reads the compiler's output file; its first basket is the model when it is a basket of
// the yox04 meta-model. Reports and returns null otherwise.
yox::yox_ptr<yox::yox_basket> readModel(const std::string &name) {
    yox::yox_ptr<yox::yox_basket> result;
    yox::yox_ptr<yox::yox_file> file(new yox::yox_file());
    file->setFilename(name.c_str());
    if (file->read("yox04") == 0) {
        yox::yox_ptr<yox::yox_iterator> it(new yox::yox_iterator(file.get()));
        result = it->nextBasket();
    }
    if (!result) {
        yox::issueError("model compilation failed: the compiler gave no model");
        return result;
    }
    const char *tag = result->getTagText();
    if (!tag || std::strcmp(tag, kMetamodelTag) != 0) {
        yox::issueError(std::string("model compilation failed: the compiler's output is not a "
                                    "yox04 meta-model (its first basket is '") +
                        (tag ? tag : "") + "')");
        return yox::yox_ptr<yox::yox_basket>();
    }
    return result;
}

::yox_basket compile(int argc, const char *const *argv) {
    std::string jar;
    if (!findJar(jar)) return nullptr;
    if (argc <= 0 || !argv) {
        yox::issueError("no ili-file given");
        return nullptr;
    }
    std::vector<std::string> args = {"java"};
    for (std::string &option : yox::jvmOptions(jar)) args.push_back(option);
    args.insert(args.end(), {"-jar", jar, "--without-warnings", "-oYOX"});
    for (int i = 0; i < argc; ++i)
        if (argv[i]) args.emplace_back(argv[i]);
    double limit = timeoutSeconds();

    yox::TempFile out;
    std::string why;
    if (!createOutputFile(out, why)) {
        yox::issueError("cannot create a temporary file: " + why);
        return nullptr;
    }
    // A kept result of the same compilation is given as the compiler gave it.
    yox::CompileCache cache(jar, argc, argv);
    if (cache.load(out.fd())) {
        out.closeDescriptor();
        reportCompilerMessages(cache.messages(), cache.droppedLines());
        return yox::ownedHandle(readModel(out.name()));
    }
    // The launcher is looked up the way the jar is, never in the current directory.
    std::string java = findAlongPath("java", true);
    Child child;
    int rc = java.empty() ? ENOENT : child.start(java, args, out.fd(), cache.environment());
    out.closeDescriptor();
    if (rc != 0) {
        yox::issueError(std::string("cannot start java: ") + std::strerror(rc));
        return nullptr;
    }
    bool ended = child.wait(now() + limit);
    // The compiler's messages are not echoed: they go to the error listener, and the
    // default listener prints them on standard error.
    reportCompilerMessages(child.output(), child.droppedLines());
    if (!ended) {
        yox::issueError("model compilation timed out after " + secondsText(limit) + " s");
        return nullptr;
    }
    std::string problem = exitProblem(child.status());
    if (!problem.empty()) {
        yox::issueError("model compilation failed: " + problem);
        return nullptr;
    }
    yox::yox_ptr<yox::yox_basket> model = readModel(out.name());
    if (model) cache.store(out.name(), child.output(), child.droppedLines());
    return yox::ownedHandle(model);
}

}  // namespace

extern "C" {

::yox_basket yox_compileIli(int argc, const char *const *argv) {
    return yox::guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        ::yox_basket model = nullptr;
        if (yox::withinMemory([&] { model = compile(argc, argv); })) return model;
        yox_releasebasket(model);  // a report that could not be made is not a success
        yox::reportOutOfMemory("compiling", argc > 0 && argv && argv[0] ? argv[0] : "");
        return nullptr;
    });
}

}  // extern "C"

// Model compilation: runs the model compiler qarv.jar with the java launcher and reads
// its output, a transfer file of the "yox04" meta-model, into a model basket.
#include "file.h"
#include "guard.h"
#include "iterator.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Creates a new temporary file exclusively, readable only by its owner, never through a
// symbolic link. Returns its descriptor and name, or -1.
int createTempFile(std::string &name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        char *tmp = yox_gettmpnam();
        if (!tmp) return -1;
        name = tmp;
        std::free(tmp);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Runs `java` with the arguments, its standard output going to `out`. Returns false when
// the launcher could not be started.
bool run(const std::vector<std::string> &args, int out, std::string &why) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid;
    int rc = ::posix_spawnp(&pid, "java", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = std::strerror(rc);
        return false;
    }
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

extern "C" {

::yox_basket yox_compileIli(int argc, const char *const *argv) {
    return yox::guarded<::yox_basket>(nullptr, [&]() -> ::yox_basket {
        const char *found = yox_searchenv("qarv.jar", "PATH");
        if (!found) {
            yox_issueerr("qarv.jar not found");
            return nullptr;
        }
        std::string jar = found;
        if (argc <= 0 || !argv) {
            yox_issueerr("no ili-file given");
            return nullptr;
        }
        std::vector<std::string> args = {"java", "-jar", jar, "--without-warnings", "-oYOX"};
        for (int i = 0; i < argc; ++i)
            if (argv[i]) args.emplace_back(argv[i]);

        std::string tmpName;
        int fd = createTempFile(tmpName);
        if (fd < 0) {
            yox_issueerr((std::string("cannot create a temporary file: ") + std::strerror(errno)).c_str());
            return nullptr;
        }
        std::string why;
        bool started = run(args, fd, why);
        ::close(fd);
        if (!started) {
            ::unlink(tmpName.c_str());
            yox_issueerr(("cannot start java: " + why).c_str());
            return nullptr;
        }

        yox::yox_ptr<yox::yox_basket> result;
        {
            yox::yox_ptr<yox::yox_file> file(new yox::yox_file());
            file->setFilename(tmpName.c_str());
            if (file->read("yox04") == 0) {
                yox::yox_ptr<yox::yox_iterator> it(new yox::yox_iterator(file.get()));
                result = it->nextBasket();
            }
        }
        // The content now lives in the basket; the file is of no further use.
        ::unlink(tmpName.c_str());
        // The compiler writes its own messages to standard error; the caller's listener
        // learns that the compilation failed.
        if (!result) yox_issueerr("model compilation failed: the compiler gave no model");
        return yox::handle(result.detach());
    });
}

}  // extern "C"

// The kept results of model compilations (see yox_compileIli in yox.h).
//
// An entry is one file in the cache directory, named by the SHA-256 of what the
// compilation was given: the compiler jar (path and file identity), the working directory,
// the arguments, and the environment variables that change how the JVM reads files. It
// holds what the compiler read (its read list: every model file with the SHA-256 of its
// content, every directory searched with the SHA-256 of its list of .ili files), the
// compiler's messages and its output, and ends with the SHA-256 of all of that. It is used
// only when that last digest matches and every listed file and directory still hashes the
// same; otherwise the compilation runs and the entry is written anew (into a temporary file
// in the same directory, then renamed over the old one).
#pragma once

#include "temp_file.h"

#include <cstddef>
#include <string>
#include <vector>

namespace yox {

// The options java is started with before "-jar": when the class-data archive qarv.jsa
// made for the jar lies beside it, that archive and tiered compilation stopped at level 1,
// which together cut the compiler's start (a JVM passes over silently an archive that does
// not fit it or the jar); none otherwise.
std::vector<std::string> jvmOptions(const std::string &jar);

class CompileCache {
public:
    // The cache for compiling `argv` with `jar`: off when YOX_NO_CACHE says so, or when no
    // cache directory can be made or used.
    CompileCache(const std::string &jar, int argc, const char *const *argv);
    ~CompileCache() = default;
    CompileCache(const CompileCache &) = delete;
    CompileCache &operator=(const CompileCache &) = delete;

    bool enabled() const { return !dir_.empty(); }

    // True when a kept result is valid for this compilation: its compiler output has then
    // been written to `fd`, and messages() and droppedLines() are the compiler's messages.
    bool load(int fd);
    const std::string &messages() const { return messages_; }
    std::size_t droppedLines() const { return droppedLines_; }

    // The environment to start the compiler with: the caller's, and when the result may
    // be kept, QARV_READ_LIST naming a private file for the compiler's read list.
    char *const *environment();

    // Keeps the result of a compilation that gave a model: its output file and what it
    // wrote to standard error. Nothing is kept when the compiler gave no complete read
    // list; a failure to write is silent.
    void store(const std::string &outputFile, const std::string &messages,
               std::size_t droppedLines);

    // The cache directory in use, "" when the cache is off.
    const std::string &directory() const { return dir_; }
    // The entry's file name.
    std::string entryPath() const;

private:
    bool validate(const std::string &entry);

    std::string dir_;
    std::string key_;    // hexadecimal SHA-256
    TempFile readList_;  // the file the compiler writes its read list to
    std::string messages_;
    std::size_t droppedLines_ = 0;
    std::string xtf_;
    std::vector<std::string> env_;
    std::vector<char *> envp_;
};

}  // namespace yox

// What the tool tells the user besides its results: the problems the library reports
// (through an error listener) and, on a terminal, the progress of long reads and saves.
#ifndef YOX_TOOL_REPORT_H
#define YOX_TOOL_REPORT_H

#include <yox.h>

#include <string>
#include <vector>

namespace yoxtool {

// While an instance lives, every error object the library issues becomes one line of
// text in the library's own words:
//   FILE:LINE:COL: message (kind)              for a parse error
//   FILE: basket BID[, object OID]: message    for a semantic error
//   FILE: message                              for any other error
// FILE is the subject set with about(). With `echo` each line is also written to standard
// error as it comes. The previous listener is restored at the end.
class Problems {
public:
    explicit Problems(bool echo);
    ~Problems();
    Problems(const Problems &) = delete;
    Problems &operator=(const Problems &) = delete;

    // The file the following problems are about ("" for none).
    void about(const std::string &subject) { subject_ = subject; }
    // Number of problems reported since construction.
    int count() const { return static_cast<int>(lines_.size()); }
    // The problems reported since construction, one line each.
    const std::vector<std::string> &lines() const { return lines_; }

private:
    static void listen(yox_object error);
    void print(yox_object error);

    bool echo_;
    std::string subject_;
    std::vector<std::string> lines_;
    yox_listener previous_;
};

// Shows progress on a single updating line of standard error while the library reads
// or saves a file, but only when standard error is a terminal. finish() (or the
// destructor) clears the line.
class Progress {
public:
    Progress(const char *verb, const std::string &path);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void finish();
    // Clears the progress line of the running operation, if any, so that other output
    // to standard error starts on a clean line.
    static void interrupt();

private:
    static void update(long long done, long long total, int writing, void *user);
    void draw(const std::string &line);
    void clear();

    std::string label_;
    std::string shown_;
    bool active_ = false;
};

}  // namespace yoxtool

#endif

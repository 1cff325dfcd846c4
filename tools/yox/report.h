// What the tool tells the user besides its results: the problems the library reports
// (through an error listener) and, on a terminal, the progress of long reads and saves.
#ifndef YOX_TOOL_REPORT_H
#define YOX_TOOL_REPORT_H

#include <yox.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace yoxtool {

// While an instance lives, every error object the library issues becomes one line of
// text on standard error, in the library's own words:
//   FILE:LINE:COL: message (Kind)              for a parse error
//   FILE: basket BID[, object OID]: message    for a semantic error
//   FILE: message                              for any other error
// FILE is the subject set with about(); without one the line starts with the message.
//
// The lines of a step (reading a file, compiling, saving) are written when the step is
// over (report()), and repeated identical messages (same file, kind and message, the
// position or object aside) are folded into the line of the first one, followed by
// " [repeated N times]" with N the number of times it was reported. report() then drops
// the error objects from the library's error list, so that a long run does not grow.
// The previous listener is restored at the end.
class Problems {
public:
    Problems();
    ~Problems();
    Problems(const Problems &) = delete;
    Problems &operator=(const Problems &) = delete;

    // The file the following problems are about ("" for none).
    void about(const std::string &subject) { subject_ = subject; }
    // Steps that run at the same time (a file streamed into another, with the model
    // compiled before) keep their lines apart: the following problems belong to group
    // `g` (0 to 3; 0 at the start), and report() writes group 0 first, then 1, ...
    void group(int g) { group_ = g; }
    // Forgets the problems of group `g` not written yet: a step whose result is not used.
    void discard(int g);
    // Reports a problem the tool itself found, about the current subject, as a line
    // "FILE: message". It does not go through the library, so it is shown also when the
    // library has no memory left to report it.
    void note(const std::string &message);
    // The same for a problem with one object, "FILE: OBJECT: message", folded with the
    // same message about other objects.
    void note(const std::string &object, const std::string &message);
    // Number of problems reported since construction, repeats included.
    long count() const { return count_; }
    // Writes the problems held back so far to standard error and drops the error objects
    // the library keeps for them.
    void report();

private:
    struct Line {
        std::string text;  // as shown, without the repeat count
        long times;
        int group;
        std::string key;  // the folding key
    };

    static void listen(yox_object error);
    void add(const std::string &before, const std::string &where, const std::string &after);
    void write();

    std::string subject_;
    int group_ = 0;
    long count_ = 0;
    bool lost_ = false;          // a problem could not be held for want of memory
    std::vector<Line> pending_;  // in the order of first report
    std::unordered_map<std::string, std::size_t> index_;  // folding key -> pending_ index
    yox_listener previous_;
};

// Shows progress on a single updating line of standard error while the library reads
// or saves a file, but only when standard error is a terminal. finish() (or the
// destructor) clears the line.
class Progress {
public:
    Progress(const char *verb, const std::string &path);
    // One line for a file read and another written at the same time: the line shows the
    // one the library reported last ("reading IN: 40%", "writing OUT: 512 KiB").
    Progress(const std::string &readPath, const std::string &writePath);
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

    void start();

    std::string label_;
    std::string writeLabel_;  // while writing, when it differs from label_
    std::string shown_;
    bool active_ = false;
};

}  // namespace yoxtool

#endif

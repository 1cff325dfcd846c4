#include "report.h"

#include "handles.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace yoxtool {

namespace {

Problems *g_problems = nullptr;  // the listener's target (the library gives it no user pointer)
Progress *g_progress = nullptr;  // the operation whose line is on the terminal

// Distinct lines held back before they are written anyway; a repeat of a line already
// written starts a new line.
constexpr std::size_t kMaxPending = 10000;

bool tagIs(yox_object o, const char *tag) {
    const char *t = yox_getobjecttag(o);
    return t && std::strcmp(t, tag) == 0;
}

std::string withoutTrailingBlanks(std::string s) {
    const std::size_t end = s.find_last_not_of(" \t\r\n");
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

// The line for an error in three parts: `where` is the position or the object, which
// folding leaves aside.
struct Described {
    std::string before;  // up to the position or object
    std::string where;
    std::string after;
};

Described describe(yox_object error, const std::string &subject) {
    Described d;
    const std::string message = withoutTrailingBlanks(attr(error, "message"));
    if (tagIs(error, "yoxerr04.errors.XmlParseError")) {
        const std::string line = attr(error, "line");
        const std::string col = attr(error, "col");
        const std::string kind = attr(error, "kind");
        const bool positioned = !line.empty() && line != "0";
        if (positioned) {
            d.before = subject.empty() ? "" : subject + ":";
            d.where = line + ":" + col;
            d.after = ": " + message;
        } else {
            d.before = (subject.empty() ? "" : subject + ": ") + message;
        }
        if (!kind.empty()) d.after += " (" + kind + ")";
    } else if (tagIs(error, "yoxerr04.errors.SemanticError")) {
        d.before = subject.empty() ? "" : subject + ": ";
        d.where = "basket " + attr(error, "bid");
        const std::string oid = attr(error, "oid");
        if (!oid.empty()) d.where += ", object " + oid;
        d.after = ": " + message;
    } else {
        d.before = subject.empty() ? "" : subject + ": ";
        if (!tagIs(error, "yoxerr04.errors.Error"))
            d.before += text(yox_getobjecttag(error)) + ": ";
        d.before += message;
    }
    return d;
}

}  // namespace

// ---------------------------------------------------------------- Problems

Problems::Problems() : previous_(yox_seterrlistener(&Problems::listen)) { g_problems = this; }

Problems::~Problems() {
    report();
    yox_seterrlistener(previous_);
    g_problems = nullptr;
}

// Runs inside the library, which must see no exception.
void Problems::listen(yox_object error) {
    if (!g_problems) return;
    ++g_problems->count_;
    try {
        const Described d = describe(error, g_problems->subject_);
        g_problems->add(d.before, d.where, d.after);
    } catch (...) {
        g_problems->lost_ = true;
    }
}

void Problems::note(const std::string &message) {
    ++count_;
    add((subject_.empty() ? "" : subject_ + ": ") + message, "", "");
}

void Problems::note(const std::string &object, const std::string &message) {
    ++count_;
    add(subject_.empty() ? "" : subject_ + ": ", object, ": " + message);
}

// Folds the line before + where + after into an earlier one with the same `before` and
// `after`.
void Problems::add(const std::string &before, const std::string &where, const std::string &after) {
    std::string key(1, static_cast<char>('0' + group_));
    key += before;
    key += '\0';
    key += after;
    auto found = index_.find(key);
    if (found != index_.end()) {
        ++pending_[found->second].times;
        return;
    }
    if (pending_.size() >= kMaxPending) write();
    pending_.push_back({before + where + after, 1, group_, key});
    index_.emplace(std::move(key), pending_.size() - 1);
}

void Problems::write() {
    if (pending_.empty() && !lost_) return;
    Progress::interrupt();
    for (int g = 0; g < 4; ++g) {
        for (const Line &line : pending_) {
            if (line.group != g) continue;
            if (line.times == 1) {
                std::fprintf(stderr, "%s\n", line.text.c_str());
            } else {
                std::fprintf(stderr, "%s [repeated %ld times]\n", line.text.c_str(), line.times);
            }
        }
    }
    if (lost_) std::fputs("yox: out of memory: not every problem is shown\n", stderr);
    std::fflush(stderr);
    pending_.clear();
    index_.clear();
    lost_ = false;
}

void Problems::discard(int g) {
    std::vector<Line> kept;
    for (Line &line : pending_) {
        if (line.group == g) count_ -= line.times;
        else kept.push_back(std::move(line));
    }
    pending_ = std::move(kept);
    index_.clear();
    for (std::size_t i = 0; i < pending_.size(); ++i) index_.emplace(pending_[i].key, i);
}

void Problems::report() {
    write();
    yox_clearerrors();
}

// ---------------------------------------------------------------- Progress

Progress::Progress(const char *verb, const std::string &path)
    : label_(std::string(verb) + " " + path) {
    start();
}

Progress::Progress(const std::string &readPath, const std::string &writePath)
    : label_("reading " + readPath), writeLabel_("writing " + writePath) {
    start();
}

void Progress::start() {
    if (isatty(STDERR_FILENO)) {
        active_ = true;
        g_progress = this;
        yox_setprogress(&Progress::update, this);
    }
}

Progress::~Progress() { finish(); }

void Progress::finish() {
    if (!active_) return;
    yox_setprogress(nullptr, nullptr);
    clear();
    active_ = false;
    if (g_progress == this) g_progress = nullptr;
}

void Progress::interrupt() {
    if (g_progress) g_progress->clear();
}

// Runs inside the library: it must not call back into it.
void Progress::update(long long done, long long total, int writing, void *user) {
    Progress *self = static_cast<Progress *>(user);
    std::string line =
        (writing && !self->writeLabel_.empty() ? self->writeLabel_ : self->label_) + ": ";
    if (!writing && total > 0) {
        line += std::to_string(done * 100 / total) + "%";
    } else {
        line += std::to_string(done / 1024) + " KiB";
    }
    if (line != self->shown_) self->draw(line);
}

void Progress::draw(const std::string &line) {
    std::string out = "\r" + line;
    if (line.size() < shown_.size()) {  // blank what the longer previous line left
        out += std::string(shown_.size() - line.size(), ' ');
        out += "\r" + line;
    }
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    shown_ = line;
}

void Progress::clear() {
    if (shown_.empty()) return;
    std::fputs(("\r" + std::string(shown_.size(), ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
    shown_.clear();
}

}  // namespace yoxtool

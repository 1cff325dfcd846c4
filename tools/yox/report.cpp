#include "report.h"

#include "handles.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace yoxtool {

namespace {

Problems *g_problems = nullptr;  // the listener's target (the library gives it no user pointer)
Progress *g_progress = nullptr;  // the operation whose line is on the terminal

bool tagIs(yox_object o, const char *tag) {
    const char *t = yox_getobjecttag(o);
    return t && std::strcmp(t, tag) == 0;
}

}  // namespace

// ---------------------------------------------------------------- Problems

Problems::Problems(bool echo) : echo_(echo), previous_(yox_seterrlistener(&Problems::listen)) {
    g_problems = this;
}

Problems::~Problems() {
    yox_seterrlistener(previous_);
    g_problems = nullptr;
}

void Problems::listen(yox_object error) {
    if (g_problems) g_problems->print(error);
}

void Problems::print(yox_object error) {
    std::string line;
    std::string prefix = subject_.empty() ? std::string() : subject_ + ":";
    const std::string message = attr(error, "message");
    if (tagIs(error, "yoxerr04.errors.XmlParseError")) {
        line += prefix + attr(error, "line") + ":" + attr(error, "col") + ": " + message;
        const std::string kind = attr(error, "kind");
        if (!kind.empty()) line += " (" + kind + ")";
    } else if (tagIs(error, "yoxerr04.errors.SemanticError")) {
        if (!prefix.empty()) line += prefix + " ";
        line += "basket " + attr(error, "bid");
        const std::string oid = attr(error, "oid");
        if (!oid.empty()) line += ", object " + oid;
        line += ": " + message;
    } else {
        if (!prefix.empty()) line += prefix + " ";
        if (!tagIs(error, "yoxerr04.errors.Error")) line += text(yox_getobjecttag(error)) + ": ";
        line += message;
    }
    if (echo_) {
        Progress::interrupt();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    lines_.push_back(line);
}

// ---------------------------------------------------------------- Progress

Progress::Progress(const char *verb, const std::string &path) : label_(std::string(verb) + " " + path) {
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
    std::string line = self->label_ + ": ";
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

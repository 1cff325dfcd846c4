// yox info FILE: header, baskets with their object counts by class on standard output,
// the problems met while reading on standard error. The file is streamed, so that a file
// of any size is counted in the memory of its largest object; what is printed is held
// until the end, as nothing is printed for a file that is not read in full.
#include "commands.h"
#include "files.h"

#include <cstdio>
#include <map>
#include <vector>

namespace yoxtool {

const char *const kInfoUsage =
    "usage: yox info FILE.xtf\n"
    "Reads a transfer file and prints its header, each basket (topic, BID, number of\n"
    "objects and the count of each class) and the number of problems met while reading.\n"
    "The problems go to standard error, one line each:\n"
    "  FILE:LINE:COL: message (Kind)   or   FILE: message\n"
    "A message reported more than once is shown once, at its first place, followed by\n"
    "[repeated N times].\n"
    "Exit status: 0 read without problems, 1 read but problems were reported, 2 not read\n"
    "in full (missing or unreadable, not an INTERLIS 2.2 or 2.3 transfer file, not XML,\n"
    "reading stopped at an error, out of memory): then nothing is printed on standard\n"
    "output.\n";

namespace {

// Prints a header text, one line per line of the text with the surrounding blanks
// removed, continuation lines indented; "(none)" when absent or blank.
void printField(const char *label, const char *value) {
    std::vector<std::string> lines;
    std::string rest = value ? value : "";
    for (std::size_t start = 0; start <= rest.size();) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        std::string line = rest.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(" \t\r");
        line = first == std::string::npos
                   ? ""
                   : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        if (!line.empty() || !lines.empty()) lines.push_back(line);
        start = end + 1;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) lines.push_back("(none)");
    std::printf("%-9s %s\n", label, lines[0].c_str());
    for (std::size_t i = 1; i < lines.size(); ++i) std::printf("%-9s %s\n", "", lines[i].c_str());
}

// Classes in the order of their first object, with their object counts.
struct ClassCounts {
    std::vector<std::string> order;
    std::map<std::string, long> count;

    void add(const std::string &cls) {
        if (count[cls]++ == 0) order.push_back(cls);
    }
};

// One basket as it is printed: topic, BID and its objects counted by class.
struct BasketSummary {
    std::string topic, bid;
    long objects = 0;
    ClassCounts classes;
};

void printBasket(int number, const BasketSummary &b) {
    std::printf("basket %d: %s, BID %s, %ld object%s\n", number, b.topic.c_str(), b.bid.c_str(),
                b.objects, b.objects == 1 ? "" : "s");
    for (const std::string &cls : b.classes.order)
        std::printf("  %6ld %s\n", b.classes.count.at(cls), cls.c_str());
}

}  // namespace

int infoCommand(const Args &args) {
    CommandLine line = parseCommandLine(args, {});
    if (line.help) {
        std::fputs(kInfoUsage, stdout);
        return kExitOk;
    }
    if (!line.error.empty()) return usageError(line.error, kInfoUsage);
    if (line.operands.size() != 1) return usageError("info needs one file", kInfoUsage);
    const std::string &path = line.operands[0];

    Problems problems;
    std::vector<BasketSummary> baskets;
    std::string version, sender, comment;
    bool whole;
    {
        Progress progress("reading", path);
        whole = streamTransferFile(
            path, problems,
            [&](yox_stream stream) {
                version = text(yox_streamheadversion(stream));
                sender = text(yox_streamheadsender(stream));
                comment = text(yox_streamheadcomment(stream));
            },
            [&](yox_basket basket) {
                BasketSummary b;
                const char *topic = yox_getbaskettag(basket);
                const char *bid = yox_getbasketoid(basket);
                b.topic = topic ? topic : "(no topic)";
                b.bid = bid ? bid : "(none)";
                baskets.push_back(std::move(b));
                return true;
            },
            [&](yox_object object) {
                const char *tag = yox_getobjecttag(object);
                baskets.back().classes.add(tag ? tag : "(no class)");
                ++baskets.back().objects;
                return true;
            });
    }
    problems.report();  // the problems are on standard error
    if (!whole) return kExitFailed;
    printField("file", path.c_str());
    printField("version", version.c_str());
    printField("sender", sender.c_str());
    printField("comment", comment.c_str());
    int number = 0;
    for (const BasketSummary &b : baskets) printBasket(++number, b);
    if (number == 0) std::printf("no baskets\n");
    const long count = problems.count();
    if (count == 0) {
        std::printf("no problems\n");
        return kExitOk;
    }
    std::printf("%ld problem%s (on standard error)\n", count, count == 1 ? "" : "s");
    return kExitProblems;
}

}  // namespace yoxtool

// The reader's input: the file descriptor stream and source, and why a file is not XML.
#include "read_input.h"

#include "errors.h"
#include "frame.h"

#include <xercesc/util/BinInputStream.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace yox {

namespace {

const char *const MSG_NOT_XML = "not an XML document: ";

// The position in the file belongs to the descriptor, so pos_ counts only the bytes this stream
// delivered and starts at 0 for each new stream.
class FdInputStream : public xercesc::BinInputStream {
public:
    explicit FdInputStream(InputFile &file) : file_(file) {}
    XMLFilePos curPos() const override { return pos_; }
    // A failed read also returns 0, which the parser takes as the end of the input; only the
    // InputFile's readError() tells the two apart.
    XMLSize_t readBytes(XMLByte *const toFill, const XMLSize_t maxToRead) override {
        const std::size_t n = file_.readSome(toFill, maxToRead);
        pos_ += static_cast<XMLFilePos>(n);
        // nextReport_ starts at 0, so the first read is reported at once. Each report sets the
        // next threshold 1,048,576 bytes past the position reached: after one at 5,000, the next
        // is due at 1,053,576.
        if (progressInstalled() && pos_ >= nextReport_) {
            reportProgress(static_cast<long long>(pos_), file_.size(), false);
            nextReport_ = pos_ + (1u << 20);
        }
        return static_cast<XMLSize_t>(n);
    }
    const XMLCh *getContentType() const override { return nullptr; }

private:
    InputFile &file_;
    XMLFilePos pos_ = 0;
    XMLFilePos nextReport_ = 0;  // progress is reported about once per MiB
};

// How the first bytes are coded: by the byte order mark or the first character '<' as
// the parser detects them; other files are judged byte by byte.
struct Coding {
    int unitBytes = 1;
    bool bigEndian = false;
    std::size_t textStart = 0;  // after the byte order mark
};

// Each test checks n before it indexes. Without a mark, the zero byte beside '<' gives the byte
// order: 3C 00 is little-endian, 00 3C big-endian.
Coding codingOf(const unsigned char *b, std::size_t n) {
    Coding c;
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) c.unitBytes = 2, c.textStart = 2;
    else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        c.unitBytes = 2, c.bigEndian = true, c.textStart = 2;
    else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) c.textStart = 3;
    else if (n >= 2 && b[0] == '<' && b[1] == 0) c.unitBytes = 2;
    else if (n >= 2 && b[0] == 0 && b[1] == '<') c.unitBytes = 2, c.bigEndian = true;
    return c;
}

// What the code units of the first bytes show.
struct TextScan {
    bool blank = true, binary = false, badUtf8 = false;
    int follow = 0;  // UTF-8 continuation bytes still expected at the end
};

// Stops at the first unit that shows binary data, so the other results count only when binary is
// false. An odd last byte of two-byte text is not looked at.
TextScan scanText(const unsigned char *b, std::size_t n, const Coding &c) {
    TextScan s;
    bool highPending = false;
    for (std::size_t i = c.textStart; i + c.unitBytes <= n && !s.binary; i += c.unitBytes) {
        unsigned u = c.unitBytes == 1 ? b[i]
                     : c.bigEndian    ? (b[i] << 8 | b[i + 1])
                                      : (b[i + 1] << 8 | b[i]);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') s.binary = true;
        if (u != ' ' && u != '\t' && u != '\n' && u != '\r') s.blank = false;
        if (c.unitBytes == 2) {
            bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
            // Surrogates must come as a high one, then a low one. A high one that ends the head is
            // not held against the text, as its partner may lie beyond.
            if ((low && !highPending) || (highPending && !low) || u == 0xFFFE || u == 0xFFFF)
                s.binary = true;
            highPending = high;
        } else if (s.follow > 0) {
            if ((u & 0xC0) != 0x80) s.badUtf8 = true;
            --s.follow;
        } else if (u >= 0x80) {
            // The lead byte sets how many bytes must follow: in E2 82 AC, E2 sets follow to 2 and
            // the next two bring it to 0.
            if (u >= 0xC2 && u <= 0xDF) s.follow = 1;
            else if (u >= 0xE0 && u <= 0xEF) s.follow = 2;
            else if (u >= 0xF0 && u <= 0xF4) s.follow = 3;
            else s.badUtf8 = true;
        }
    }
    return s;
}

// Why a file whose parse failed before its first element is not XML, in plain words.
std::string notXmlCause(const std::string &head, bool wholeFile, const std::string &parserCause) {
    const auto *b = reinterpret_cast<const unsigned char *>(head.data());
    const std::size_t n = head.size();
    if (n == 0) return "the file is empty";
    const Coding c = codingOf(b, n);
    const TextScan s = scanText(b, n, c);
    if (s.binary) return "the file holds binary data, not text";
    // No full unit follows the mark: a file of just FF FE has 2 + 2 > 2. This must come before the
    // blank test, since a scan that saw no unit leaves blank true.
    if (c.textStart + c.unitBytes > n)
        return wholeFile ? "the file is empty" : "no element at the start";
    if (s.blank) return wholeFile ? "the file holds only white space" : "no element at the start";
    const bool declared = head.compare(c.textStart, 5, "<?xml") == 0;
    // A character left incomplete counts only when the head is the whole file, as the head's limit
    // may have cut it. A file with an XML declaration may name another encoding, so it gets the
    // parser's cause.
    if (c.unitBytes == 1 && (s.badUtf8 || (s.follow > 0 && wholeFile)) && !declared)
        return "the file is not UTF-8 text and declares no other encoding";
    return parserCause.empty() ? "no root element" : parserCause;
}

}  // namespace

InputFile::InputFile(const std::string &path) : path_(path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        issueError("cannot open file '" + path + "': " + std::strerror(errno));
        return;
    }
    struct stat st;
    size_ = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    // Opening a directory read-only succeeds, so it has to be caught here. The size test comes
    // first because st is filled only when fstat succeeded.
    if (size_ >= 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        issueError("cannot read file '" + path + "': " + std::strerror(EISDIR));
        return;
    }
    // Set last, so ok() stays false after each failure above.
    fd_ = fd;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::readSome(unsigned char *buf, std::size_t max) {
    for (;;) {
        ssize_t n = ::read(fd_, buf, max);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Ends the input; the driver reports the failure with its cause.
            if (!readError_) readError_ = errno;
            return 0;
        }
        const auto got = static_cast<std::size_t>(n);
        // With 4000 bytes kept and 500 just read, only 96 more are added.
        if (head_.size() < HEAD_BYTES)
            head_.append(reinterpret_cast<const char *>(buf),
                         std::min(got, HEAD_BYTES - head_.size()));
        return got;
    }
}

bool InputFile::reportReadError() const {
    if (readError_ == 0) return false;
    issueError("cannot read file '" + path_ + "': " + std::strerror(readError_));
    return true;
}

// The parser deletes the stream; the InputFile is only referenced and must outlive it.
xercesc::BinInputStream *FdInputSource::makeStream() const { return new FdInputStream(file_); }

std::string notXmlMessage(const InputFile &input, const std::string &parserCause) {
    return MSG_NOT_XML + notXmlCause(input.head(), input.wholeFileInHead(), parserCause);
}

}  // namespace yox

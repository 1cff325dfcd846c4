// The input of the transfer-file reader: the file, read through a descriptor the reader
// opens itself (a file name is always a local file, never a URL), and the plain-words
// diagnosis of a file whose parse fails before its first element.
#pragma once

#include <xercesc/sax/InputSource.hpp>

#include <cstddef>
#include <string>

namespace yox {

// The first bytes of a file, kept to say in plain words why a file is not XML.
inline constexpr std::size_t HEAD_BYTES = 4096;

// A transfer file opened for reading; closed when the object ends. When it cannot be
// opened or is a directory, the cause is reported and ok() is false.
class InputFile {
public:
    explicit InputFile(const std::string &path);
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    bool ok() const noexcept { return fd_ >= 0; }
    // The size in bytes, -1 when unknown.
    long long size() const noexcept { return size_; }
    // The errno of a failed read (the input then ended early), 0 while none failed.
    int readError() const noexcept { return readError_; }
    // Reports a failed read with its cause; returns whether one failed.
    bool reportReadError() const;
    // The first HEAD_BYTES bytes read so far.
    const std::string &head() const noexcept { return head_; }
    // True once every byte of the file was read into the head.
    bool wholeFileInHead() const noexcept {
        return size_ >= 0 && static_cast<long long>(head_.size()) == size_;
    }
    // Reads up to max bytes into buf, keeping the first ones in the head. Returns 0 at
    // the end of the file and when the read failed (readError() then says why).
    std::size_t readSome(unsigned char *buf, std::size_t max);

private:
    std::string path_;
    int fd_ = -1;
    long long size_ = -1;
    int readError_ = 0;
    std::string head_;
};

// The parser's view of an InputFile: each stream it makes reads the file on from where
// the last one stopped, and reports the progress about once per MiB.
class FdInputSource : public xercesc::InputSource {
public:
    // systemId names the file in the parser's messages; both must outlive the source.
    FdInputSource(InputFile &file, const XMLCh *systemId)
        : xercesc::InputSource(systemId), file_(file) {}
    xercesc::BinInputStream *makeStream() const override;

private:
    InputFile &file_;
};

// "not an XML document: ..." for a file whose parse failed before its first element,
// judged from its first bytes where they tell, else in the parser's own words
// (parserCause, "" when the parser said nothing).
std::string notXmlMessage(const InputFile &input, const std::string &parserCause);

}  // namespace yox

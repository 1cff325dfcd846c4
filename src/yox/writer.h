// The transfer-file writer and the attribute order it takes from the model.
#pragma once

#include <memory>

namespace yox {

class yox_file;
class yox_basket;
class yox_object;

// Rebuilds the file's attribute order table from its model basket.
void buildAttrOrder(yox_file &file);

// Writes the file to its path. Returns 0, YOX_ERR_NOMODEL or YOX_ERR_WRITE.
int saveFile(yox_file &file);

// Writes a transfer file piece by piece: the header from `file` (its path, header texts
// and model), then baskets and their objects as they are given, each object in the order
// of the model, then the end of the document. The content goes to a temporary file that
// close() puts in place of the target; a writer destroyed without close() leaves the
// target as it was. Memory that runs out is thrown (std::bad_alloc) to the caller, who
// reports it; the writer is then to be destroyed.
class StreamWriter {
public:
    explicit StreamWriter(yox_file &file);
    ~StreamWriter();
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    // Creates the temporary file and writes the header. Returns YOX_OK, YOX_ERR_NOMODEL or
    // YOX_ERR_WRITE (reported); only after YOX_OK may the other functions be called.
    int open();
    // Ends the basket being written, if any, and starts `b` (its attributes; its objects
    // are not written).
    void basket(const yox_basket &b);
    // Writes an object into the basket being written. False when no basket was started.
    bool object(const yox_object &o);
    // Ends the document and puts it in place of the target. Returns YOX_OK or
    // YOX_ERR_WRITE (reported).
    int close();

private:
    template <class F>
    void run(F &&f);

    struct Parts;
    yox_file &file_;
    std::unique_ptr<Parts> p_;
};

}  // namespace yox

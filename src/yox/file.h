// yox_file: the in-memory image of one transfer file: path, header texts, model basket,
// baskets in order, and the attribute order table the writer derives from the model.
#pragma once

#include "basket.h"
#include "ptr.h"
#include "text.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace yox {

// The transfer formats a file is read and written in: XTF 2.2 and XTF 2.3.
enum class Format { V22, V23 };

// One entry of the MODELS list of an XTF 2.3 header: the model's name, its VERSION text
// and its URI (the AT clause). Absent parts are empty and `has*` false.
struct HeadModel {
    std::string name, version, uri;
    bool hasVersion = false, hasUri = false;
};

// For every class tag id, its attributes as (position, attribute tag id), sorted.
using AttrOrderTable = std::map<int, std::vector<std::pair<int, int>>>;

class yox_file {
public:
    yox_file() = default;
    yox_file(const yox_file &) = delete;
    yox_file &operator=(const yox_file &) = delete;

    RefCount refcount{0};

    void addBasket(yox_basket *b) { baskets_.emplace_back(b); }
    std::size_t basketCount() const noexcept { return baskets_.size(); }
    yox_basket *peekBasket(std::size_t i) const noexcept { return baskets_[i].get(); }

    // Header texts, UTF-8 (text.h); the UTF-16 setters convert what the reader hands over.
    const char *getVersion() const noexcept { return version_.get(); }
    void setVersion(const XMLCh *s) { version_.set(s); }
    void importVersion(const char *s) { version_.import(s); }

    // The format the file was read in (decided by the namespace of its root) or set to;
    // a new file is XTF 2.2. The writer writes this format.
    Format getFormat() const noexcept { return format_; }
    void setFormat(Format f) noexcept { format_ = f; }

    // The ALIAS and OIDSPACES elements of an XTF 2.3 header: their content as written
    // (XML), absent when the file has none. Written back only to XTF 2.3.
    const char *getAlias() const noexcept { return alias_.get(); }
    void setAlias(const XMLCh *s) { alias_.set(s); }
    void importAlias(const char *s) { alias_.import(s); }
    const char *getOidSpaces() const noexcept { return oidSpaces_.get(); }
    void setOidSpaces(const XMLCh *s) { oidSpaces_.set(s); }
    void importOidSpaces(const char *s) { oidSpaces_.import(s); }

    // The MODELS list of the header, in the order read or added.
    std::vector<HeadModel> &headModels() noexcept { return models_; }
    const std::vector<HeadModel> &headModels() const noexcept { return models_; }
    const char *getSender() const noexcept { return sender_.get(); }
    void setSender(const XMLCh *s) { sender_.set(s); }
    void importSender(const char *s) { sender_.import(s); }
    const char *getComment() const noexcept { return comment_.get(); }
    void setComment(const XMLCh *s) { comment_.set(s); }
    void importComment(const char *s) { comment_.import(s); }

    const yox_ptr<yox_basket> &getModel() const noexcept { return model_; }
    void setModel(yox_basket *m) { model_ = yox_ptr<yox_basket>(m); }

    const std::string &getFilename() const noexcept { return filename_; }
    void setFilename(const char *name) { filename_ = name ? name : ""; }

    AttrOrderTable &attrOrder() noexcept { return attrOrder_; }

    // Takes the header of `from`: format, version, sender, comment and model list.
    void copyHeader(const yox_file &from) {
        format_ = from.format_;
        version_.import(from.getVersion());
        sender_.import(from.getSender());
        comment_.import(from.getComment());
        alias_.import(from.getAlias());
        oidSpaces_.import(from.getOidSpaces());
        models_ = from.models_;
    }

    // Fills the record from the file `filename` names (reader.cpp). Returns 0 when
    // parsing was started, YOX_ERR_READ when it could not start or the XML library failed.
    int read(const char *modelName);
    // True once read() ran: the reader then has no further baskets to give.
    bool wasRead() const noexcept { return wasRead_; }
    // YOX_OK once read() went through the whole document (content problems may have been
    // reported), YOX_ERR_READ when it could not start or stopped early; YOX_OK before.
    int readResult() const noexcept { return readResult_; }
    // Marks the record as read, with the read result so far (the reading driver).
    void markRead(int result) noexcept {
        wasRead_ = true;
        readResult_ = result;
    }
    // Asks the reader for further baskets: the whole document was read at open, so there
    // are none.
    bool readMoreBaskets() noexcept { return true; }

private:
    std::vector<yox_ptr<yox_basket>> baskets_;
    std::string filename_;
    yox_ptr<yox_basket> model_;
    Text version_, sender_, comment_, alias_, oidSpaces_;
    Format format_ = Format::V22;
    std::vector<HeadModel> models_;
    AttrOrderTable attrOrder_;
    bool wasRead_ = false;
    int readResult_ = 0;
};

}  // namespace yox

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

    const XMLCh *getVersion() const noexcept { return version_.get(); }
    const char *getVersionText() { return version_.utf8(); }
    void setVersion(const XMLCh *s) { version_.set(s); }
    const XMLCh *getSender() const noexcept { return sender_.get(); }
    const char *getSenderText() { return sender_.utf8(); }
    void setSender(const XMLCh *s) { sender_.set(s); }
    const XMLCh *getComment() const noexcept { return comment_.get(); }
    const char *getCommentText() { return comment_.utf8(); }
    void setComment(const XMLCh *s) { comment_.set(s); }

    const yox_ptr<yox_basket> &getModel() const noexcept { return model_; }
    void setModel(yox_basket *m) { model_ = yox_ptr<yox_basket>(m); }

    const std::string &getFilename() const noexcept { return filename_; }
    void setFilename(const char *name) { filename_ = name ? name : ""; }

    AttrOrderTable &attrOrder() noexcept { return attrOrder_; }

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
    CachedText version_, sender_, comment_;
    AttrOrderTable attrOrder_;
    bool wasRead_ = false;
    int readResult_ = 0;
};

}  // namespace yox

// The MODELS list of an XTF 2.3 header as the writer makes it when the file has none.
#pragma once

#include "file.h"

#include <vector>

namespace yox {

// The models of the baskets' topics (the name before the first dot of each topic), in the
// order of the baskets, each once, with the VERSION text and the URI (the AT clause) the
// model basket gives for it. A file without baskets (a streamed write: the header comes
// first) lists every model of the model basket but the predefined one.
std::vector<HeadModel> modelsOfTopics(const yox_file &file);

}  // namespace yox

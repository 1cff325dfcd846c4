// The transfer-file writer and the attribute order it takes from the model.
#pragma once

namespace yox {

class yox_file;

// Rebuilds the file's attribute order table from its model basket.
void buildAttrOrder(yox_file &file);

// Writes the file to its path. Returns 0, YOX_ERR_NOMODEL or YOX_ERR_WRITE.
int saveFile(yox_file &file);

}  // namespace yox

// Reading and saving whole transfer files with progress and problem reporting.
#ifndef YOX_TOOL_FILES_H
#define YOX_TOOL_FILES_H

#include "handles.h"
#include "report.h"

#include <string>
#include <vector>

namespace yoxtool {

// Opens and reads the transfer file at `path`. Returns NULL when it could not be read at
// all (a missing file, a directory, no read permission); the reason has been reported.
// Problems in the content are reported too, and the file keeps what was read before them.
File readTransferFile(const std::string &path, Problems &problems);

// Saves `file` to its path. Returns false (reported) when nothing was written.
bool saveTransferFile(yox_file file, const std::string &path, Problems &problems);

// Compiles INTERLIS models with yox_compileIli (`args`: model files and compiler options).
// Returns the model basket, or NULL when compiling failed (reported).
Basket compileModels(const std::vector<std::string> &args, Problems &problems);

}  // namespace yoxtool

#endif

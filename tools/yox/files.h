// Reading and saving whole transfer files with progress and problem reporting.
#ifndef YOX_TOOL_FILES_H
#define YOX_TOOL_FILES_H

#include "handles.h"
#include "report.h"

#include <string>
#include <vector>

namespace yoxtool {

// Opens and reads the transfer file at `path` and reports the problems met. Returns NULL
// when the file was not read in full: it could not be opened (missing, a directory, no
// read permission, out of memory), it is not an INTERLIS 2.2 or 2.3 transfer file, or
// reading stopped at an error. A file with problems in single values is returned.
File readTransferFile(const std::string &path, Problems &problems);

// Saves `file` to its path and reports the problems met. Returns false (reported) when
// nothing was written.
bool saveTransferFile(yox_file file, const std::string &path, Problems &problems);

// Compiles INTERLIS models with yox_compileIli (`args`: model files and compiler options).
// Returns the model basket, or NULL when compiling failed. The problems are reported.
Basket compileModels(const std::vector<std::string> &args, Problems &problems);

}  // namespace yoxtool

#endif

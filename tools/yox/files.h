// Reading and saving whole transfer files with progress and problem reporting.
#ifndef YOX_TOOL_FILES_H
#define YOX_TOOL_FILES_H

#include "handles.h"
#include "report.h"

#include <functional>
#include <string>
#include <vector>

namespace yoxtool {

// Opens and reads the transfer file at `path` and reports the problems met. Returns NULL
// when the file was not read in full: it could not be opened (missing, a directory, no
// read permission, out of memory), it is not an INTERLIS 2.2 or 2.3 transfer file, or
// reading stopped at an error. A file with problems in single values is returned.
File readTransferFile(const std::string &path, Problems &problems);

// Streams the transfer file at `path`, one object at a time, so that memory holds one
// object, not the file: `header` is called once with the stream when its header texts
// are read (before the first basket, or at the end of a file without baskets), `basket`
// with each basket, `object` with each object of the basket (the handles are borrowed);
// `basket` and `object` may return false to stop reading. Returns true when the file was read in
// full, by the rules of readTransferFile (a stop by a callback also gives false). The problems of
// the reading are held in `problems` under the subject `path` in group 0, the callbacks set their
// own subject and group; nothing is reported: the caller decides when (Problems::report).
bool streamTransferFile(const std::string &path, Problems &problems,
                        const std::function<void(yox_stream)> &header,
                        const std::function<bool(yox_basket)> &basket,
                        const std::function<bool(yox_object)> &object);

// Saves `file` to its path and reports the problems met. Returns false (reported) when
// nothing was written.
bool saveTransferFile(yox_file file, const std::string &path, Problems &problems);

// Compiles INTERLIS models with yox_compileIli (`args`: model files and compiler options).
// Returns the model basket, or NULL when compiling failed. The problems are reported,
// unless `report` is false: then they are held for the caller's Problems::report.
Basket compileModels(const std::vector<std::string> &args, Problems &problems, bool report = true);

}  // namespace yoxtool

#endif

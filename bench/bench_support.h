// Shared helpers of the benchmarks: generated input files and memory readings.
#pragma once

#include <string>

namespace yoxbench {

// A generated transfer file of about `megabytes` MB (made once, then reused).
std::string generatedFile(int megabytes);
long long fileSize(const std::string &path);
// Resident set size and its high-water mark of this process, in bytes.
long long residentBytes();
long long peakResidentBytes();
// Resets the high-water mark (Linux: writing 5 to clear_refs).
void resetPeak();

}  // namespace yoxbench

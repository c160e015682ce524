// Compressing file blocks into zlib streams (header 78 9C) that the stub inflates.
//
// Where the build has libdeflate, blocks go through it: at the same level it is several
// times faster than zlib and a little smaller. Otherwise (the Windows kpack.exe) zlib does
// the work. Either way a block's bytes depend only on its content, so any number of threads
// gives the same package. Every function here may run on several threads at once.
#pragma once

#include <cstddef>
#include <string>

namespace kpack {

// The zlib stream of data into packed, when it is smaller than data; false otherwise (a
// block to be stored), with packed unspecified.
bool CompressBlock(const char* data, std::size_t size, std::string& packed);

// Compressing data that does not shrink (archives, media, random bytes) costs most of the
// time of a build and gains nothing: a block larger than 128 KiB is compressed only when
// three 16 KiB samples (start, middle, end) shrink by at least 3 % together.
bool WorthCompressing(const char* data, std::size_t size);

}  // namespace kpack

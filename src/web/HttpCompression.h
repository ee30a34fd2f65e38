// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The compression of the pages' answers, done by us rather than by the HTTP library: it would
// take brotli at its best and slowest quality, which holds a long run's curve back for seconds
// in a browser. gzip at its fastest level costs less than the sending it saves.
namespace HttpCompression {

// Whether an Accept-Encoding value takes gzip (and does not refuse it with q=0).
bool acceptsGzip(const std::string& acceptEncoding);
// Whether an answer of the content type is worth compressing: text, JSON, scripts; not an
// event stream, which is sent as it comes, nor a format that is compressed already.
bool compressible(const std::string& contentType);
// The bytes in gzip's format. Throws std::runtime_error when zlib fails.
std::string gzipped(const std::string& bytes);

// Answers smaller than this are sent as they are.
constexpr std::size_t smallestCompressed = 1024;

} // namespace HttpCompression

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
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

// gzip of an answer made and sent in pieces: each piece's compressed bytes, as far as zlib
// gives them yet, are appended to out. Throws std::runtime_error when zlib fails.
class GzipStream {
public:
    GzipStream();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    void add(const char* bytes, std::size_t size, std::string& out);
    // The rest and gzip's trailer; nothing may be added after it.
    void finish(std::string& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Answers smaller than this are sent as they are.
constexpr std::size_t smallestCompressed = 1024;

} // namespace HttpCompression

// Writes a canvas as a PNG file through cairo (8-bit RGBA). The file appears
// under its name only when complete: it is written beside the target and
// renamed over it.
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/graphics/canvas.h"

namespace tv {

namespace {

// Converts the canvas to a premultiplied cairo image, then streams the encoded PNG to disk.
// savePng runs the steps, and cairo calls WriteAll with each piece of output; a failed write
// leaves its errno in the shared Sink. Later steps are skipped once one has failed, so the message
// names the first cause.
bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

struct Sink {
    int fd = -1;
    int err = 0;
};

cairo_status_t WriteAll(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<Sink*>(closure);
    // write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
    // simply retried.
    while (length > 0) {
        const ssize_t k = ::write(sink->fd, data, length);
        if (k < 0) {
            if (errno == EINTR) continue;
            sink->err = errno;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += k;
        length -= unsigned(k);
    }
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool Canvas::savePng(const std::string& path, std::string* error) const {
    if (path.empty()) return Fail(error, "No file name was given for the picture.");
    if (w_ <= 0 || h_ <= 0 || px_.size() != size_t(w_) * size_t(h_))
        return Fail(error, "An empty picture cannot be saved as PNG.");

    // Cairo keeps premultiplied alpha; the canvas keeps straight alpha.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w_, h_);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return Fail(error, "The picture \"" + path + "\" is too large to be saved.");
    }
    unsigned char* base = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h_; ++y) {
        // The stride counts bytes, so the row is found before the cast to pixels.
        auto* row = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(stride));
        const uint32_t* src = px_.data() + size_t(y) * size_t(w_);
        for (int x = 0; x < w_; ++x) row[x] = Premultiplied(src[x]);
    }
    // Cairo must be told that its pixels were changed directly.
    cairo_surface_mark_dirty(surface);

    // Sharing the target's directory lets rename replace it in one step; mkstemp fills in the X's
    // in place.
    std::string tmp = path + ".XXXXXX";
    Sink sink;
    sink.fd = mkstemp(tmp.data());
    if (sink.fd < 0) {
        cairo_surface_destroy(surface);
        return Fail(error, "Cannot write the picture \"" + path + "\": " + std::strerror(errno) + ".");
    }
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteAll, &sink);
    cairo_surface_destroy(surface);
    int err = sink.err;
    std::string why;
    // A failure inside cairo itself sets no errno, so its own status text is kept.
    if (status != CAIRO_STATUS_SUCCESS && err == 0) why = cairo_status_to_string(status);
    // mkstemp creates the file readable by its owner alone.
    if (err == 0 && why.empty() && fchmod(sink.fd, 0644) != 0) err = errno;
    // Closes even after a failure, so the descriptor never leaks; a close error counts only if
    // nothing failed earlier.
    if (::close(sink.fd) != 0 && err == 0 && why.empty()) err = errno;
    if (err == 0 && why.empty() && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0 || !why.empty()) {
        ::unlink(tmp.c_str());
        return Fail(error, "Cannot write the picture \"" + path + "\": " + (err ? std::strerror(err) : why) + ".");
    }
    return true;
}

}  // namespace tv

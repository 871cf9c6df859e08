// The font record's reader on any bytes: it reads only within them, refuses
// more than its bound, and what it takes is written back as the same text and
// read again as the same record.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/graphics/face_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of just these bytes, so that a read past them is caught.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string why;
    const std::optional<tv::FaceRecord> r = tv::FaceRecord::Parse(bytes, &why);
    if (!r) {
        if (why.empty()) std::abort();  // a refusal says why
        return 0;
    }
    if (size > tv::FaceRecord::kMaxBytes) std::abort();
    if (r->file.empty() || r->file[0] != '/') std::abort();
    const std::string text = r->text();
    const std::optional<tv::FaceRecord> again = tv::FaceRecord::Parse(text, nullptr);
    if (!again || again->text() != text) std::abort();
    return 0;
}

// Writes a canvas as a PNG file: 8-bit RGBA, one zlib stream compressed with
// fixed-Huffman deflate blocks (greedy LZ77 over a 32 KiB window), CRC-32 and
// Adler-32 computed here. The file appears under its name only when complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/canvas.h"

namespace tv {

namespace {

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t crc = 0) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Adler32(const uint8_t* p, size_t n) {
    uint32_t a = 1, b = 0;
    while (n > 0) {
        const size_t chunk = n < 5552 ? n : 5552;  // no overflow before the modulo
        for (size_t i = 0; i < chunk; ++i) {
            a += p[i];
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
        p += chunk;
        n -= chunk;
    }
    return (b << 16) | a;
}

// Bits go out least significant first, as deflate wants.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    void bits(uint32_t value, int count) {
        acc_ |= uint64_t(value) << fill_;
        fill_ += count;
        while (fill_ >= 8) {
            out_.push_back(uint8_t(acc_));
            acc_ >>= 8;
            fill_ -= 8;
        }
    }
    // Huffman codes are defined most significant bit first.
    void code(uint32_t code, int length) {
        uint32_t rev = 0;
        for (int i = 0; i < length; ++i) rev |= ((code >> i) & 1u) << (length - 1 - i);
        bits(rev, length);
    }
    void flush() {
        if (fill_ > 0) out_.push_back(uint8_t(acc_));
        acc_ = 0;
        fill_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t acc_ = 0;
    int fill_ = 0;
};

void FixedLiteral(BitWriter& w, unsigned sym) {
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + (sym - 144), 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xC0 + (sym - 280), 8);
}

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void Match(BitWriter& w, unsigned length, unsigned distance) {
    int li = 28;
    while (kLenBase[li] > length) --li;
    FixedLiteral(w, 257 + unsigned(li));
    w.bits(length - kLenBase[li], kLenExtra[li]);
    int di = 29;
    while (kDistBase[di] > distance) --di;
    w.code(unsigned(di), 5);
    w.bits(distance - kDistBase[di], kDistExtra[di]);
}

// A zlib stream of `data`: fixed-Huffman blocks, greedy matches found through
// a hash of three bytes with a short chain of earlier positions.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
    constexpr size_t kWindow = 32768;
    constexpr unsigned kMaxLen = 258;
    constexpr int kHashBits = 15;
    constexpr int kChainDepth = 32;
    constexpr size_t kBlockSymbols = 1 << 16;  // symbols per block

    std::vector<uint8_t> out;
    out.reserve(data.size() / 4 + 64);
    out.push_back(0x78);  // deflate, 32 KiB window
    out.push_back(0x01);  // no dictionary, fastest level; 0x7801 % 31 == 0
    BitWriter w(out);

    std::vector<int32_t> head(size_t(1) << kHashBits, -1);
    std::vector<int32_t> prev(kWindow, -1);
    auto hash = [&](size_t i) {
        const uint32_t v = uint32_t(data[i]) | (uint32_t(data[i + 1]) << 8) | (uint32_t(data[i + 2]) << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t i) {
        if (i + 3 > data.size()) return;
        const uint32_t h = hash(i);
        prev[i % kWindow] = head[h];
        head[h] = int32_t(i);
    };

    const size_t n = data.size();
    size_t i = 0;
    size_t symbols = 0;
    // Blocks are closed as they fill; an empty final block ends the stream.
    w.bits(0, 1);  // BFINAL
    w.bits(1, 2);  // BTYPE: fixed Huffman
    while (i < n) {
        if (symbols >= kBlockSymbols) {
            FixedLiteral(w, 256);
            w.bits(0, 1);
            w.bits(1, 2);
            symbols = 0;
        }
        unsigned bestLen = 0, bestDist = 0;
        if (i + 3 <= n) {
            const uint32_t h = hash(i);
            int32_t cand = head[h];
            const unsigned maxLen = unsigned(std::min<size_t>(kMaxLen, n - i));
            for (int depth = 0; depth < kChainDepth && cand >= 0; ++depth) {
                const size_t c = size_t(cand);
                if (i - c > kWindow - 1 || c >= i) break;
                unsigned len = 0;
                while (len < maxLen && data[c + len] == data[i + len]) ++len;
                if (len > bestLen) {
                    bestLen = len;
                    bestDist = unsigned(i - c);
                    if (len == maxLen) break;
                }
                const int32_t next = prev[c % kWindow];
                if (next >= cand) break;  // the slot was reused by a newer position
                cand = next;
            }
        }
        if (bestLen >= 3) {
            Match(w, bestLen, bestDist);
            for (unsigned k = 0; k < bestLen; ++k) insert(i + k);
            i += bestLen;
        } else {
            FixedLiteral(w, data[i]);
            insert(i);
            ++i;
        }
        ++symbols;
    }
    FixedLiteral(w, 256);
    w.bits(1, 1);
    w.bits(1, 2);
    FixedLiteral(w, 256);
    w.flush();
    const uint32_t adler = Adler32(data.data(), data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(adler >> s));
    return out;
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}

void Chunk(std::vector<uint8_t>& file, const char type[4], const std::vector<uint8_t>& body) {
    Put32(file, uint32_t(body.size()));
    const size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), body.begin(), body.end());
    Put32(file, Crc32(file.data() + start, file.size() - start));
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool Canvas::savePng(const std::string& path, std::string* error) const {
    if (path.empty()) return Fail(error, "No file name was given for the picture.");
    if (w_ <= 0 || h_ <= 0 || px_.size() != size_t(w_) * size_t(h_))
        return Fail(error, "An empty picture cannot be saved as PNG.");

    // Rows of RGBA bytes, each after its filter type byte (0: none).
    std::vector<uint8_t> raw;
    raw.reserve(size_t(h_) * (size_t(w_) * 4 + 1));
    for (int y = 0; y < h_; ++y) {
        raw.push_back(0);
        const uint32_t* row = px_.data() + size_t(y) * size_t(w_);
        for (int x = 0; x < w_; ++x) {
            const uint32_t p = row[x];
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
            raw.push_back(uint8_t(p >> 24));
        }
    }

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, uint32_t(w_));
    Put32(ihdr, uint32_t(h_));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    Chunk(file, "IHDR", ihdr);
    Chunk(file, "IDAT", ZlibCompress(raw));
    Chunk(file, "IEND", {});

    // Write beside the target and rename, so a failure leaves any old file intact.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return Fail(error, "Cannot write the picture \"" + path + "\": " + std::strerror(errno) + ".");
    size_t done = 0;
    int err = 0;
    while (done < file.size()) {
        const ssize_t k = ::write(fd, file.data() + done, file.size() - done);
        if (k < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += size_t(k);
    }
    if (err == 0 && fchmod(fd, 0644) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return Fail(error, "Cannot write the picture \"" + path + "\": " + std::strerror(err) + ".");
    }
    return true;
}

}  // namespace tv

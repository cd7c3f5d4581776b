// Reading BMP files of every uncompressed kind into BMP24 images. Every field of a file is
// checked against the file before it is used: sizes against its length, palette entries
// against the room before the pixels, row sizes in 64 bits.
#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <limits>

#include "engine/images/bitmap24bit.h"

namespace {

constexpr size_t kHeader = BMP24HeaderSize;
constexpr size_t kFileHeader = 14;
// A BMP file states its size in 32 bits; nothing larger is read.
constexpr uint64_t kMaxFile = std::numeric_limits<uint32_t>::max();

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

uint32_t Le16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// One colour channel of a 16- or 32-bit pixel: its bits under a mask, scaled to 0..255.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t top = 0;  // the channel's largest value

    explicit Channel(uint32_t m = 0) : mask(m), shift(m ? std::countr_zero(m) : 0), top(m ? m >> shift : 0) {}

    uint8_t Of(uint32_t pixel) const {
        const uint64_t v = (pixel & mask) >> shift;
        if (top == 255 || top == 0) return static_cast<uint8_t>(v);
        return static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
};

struct Layout {
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint64_t pixels = 0;  // offset of the first stored row
    uint64_t rowBytes = 0;
    std::vector<T24BITCULOARE> palette;
    Channel red, green, blue;
};

bool IsInfoHeaderSize(uint32_t size) {
    // BITMAPINFOHEADER and its versions 2 to 5, and the OS/2 2.x header.
    return size == 40 || size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

bool ReadLayout(const std::vector<uint8_t>& f, Layout& l) {
    const uint64_t size = f.size();
    if (size < kFileHeader + 4 || f[0] != 'B' || f[1] != 'M') return false;
    const uint64_t pixels = Le32(&f[10]);
    const uint32_t info = Le32(&f[14]);
    if (kFileHeader + info > size) return false;
    uint32_t compression = BI_RGB, colours = 0;
    size_t entry = 4;  // palette entries: blue, green, red, unused
    int64_t width, height;
    if (info == 12) {  // the OS/2 1.x core header: 16-bit sizes, 3-byte palette entries
        width = Le16(&f[18]);
        height = Le16(&f[20]);
        l.bits = Le16(&f[24]);
        entry = 3;
    } else if (IsInfoHeaderSize(info)) {
        width = static_cast<int32_t>(Le32(&f[18]));
        height = static_cast<int32_t>(Le32(&f[22]));
        l.bits = Le16(&f[28]);
        compression = Le32(&f[30]);
        colours = Le32(&f[46]);
    } else {
        return false;
    }
    // A picture without pixels is no picture; refused here, before the other size would
    // drive a walk over rows or columns that hold no bytes.
    if (width <= 0 || height == 0 || height == std::numeric_limits<int32_t>::min()) return false;
    l.topDown = height < 0;
    l.width = static_cast<int32_t>(width);
    l.height = static_cast<int32_t>(std::abs(height));
    if (l.bits != 1 && l.bits != 4 && l.bits != 8 && l.bits != 16 && l.bits != 24 && l.bits != 32) return false;

    // Compression 3 means bit fields for 16 and 32 bits, except in the OS/2 header (Huffman).
    const bool bitfields = compression == BI_BITFIELDS && (l.bits == 16 || l.bits == 32) && info != 64;
    if (compression != BI_RGB && !bitfields) return false;
    uint64_t paletteStart = kFileHeader + info;
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (l.bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (bitfields) {
        // The masks follow a 40-byte header, and are part of every longer one.
        const uint64_t at = kFileHeader + 40;
        if (info == 40) paletteStart += 12;
        if (at + 12 > size) return false;
        for (int i = 0; i < 3; ++i) masks[i] = Le32(&f[at + 4 * i]);
    }
    l.red = Channel(masks[0]);
    l.green = Channel(masks[1]);
    l.blue = Channel(masks[2]);

    if (pixels < paletteStart || pixels > size) return false;
    if (l.bits <= 8) {
        // As many entries as are declared, as the depth allows and as lie before the pixels.
        const uint64_t most = uint64_t{1} << l.bits;
        const uint64_t room = (pixels - paletteStart) / entry;
        const uint64_t n = std::min({colours ? uint64_t{colours} : most, most, room});
        if (n == 0) return false;
        l.palette.resize(n);
        for (uint64_t i = 0; i < n; ++i) std::memcpy(l.palette[i].data(), &f[paletteStart + i * entry], 3);
    }
    l.pixels = pixels;
    l.rowBytes = (static_cast<uint64_t>(l.width) * l.bits + 31) / 32 * 4;
    // Every stored row holds at least 4 bytes, so the rows read are bounded by the file.
    return l.rowBytes <= (size - pixels) / static_cast<uint64_t>(l.height);
}

// One stored row into w pixels of blue, green, red.
void DecodeRow(const Layout& l, const uint8_t* in, uint8_t* out) {
    const size_t w = static_cast<size_t>(l.width);
    if (l.bits == 24) {
        std::memcpy(out, in, 3 * w);
    } else if (l.bits >= 16) {
        for (size_t i = 0; i < w; ++i, out += 3) {
            const uint32_t v = l.bits == 16 ? Le16(in + 2 * i) : Le32(in + 4 * i);
            out[0] = l.blue.Of(v);
            out[1] = l.green.Of(v);
            out[2] = l.red.Of(v);
        }
    } else {
        // Palette indices, the leftmost pixel in the highest bits; an index past the palette
        // is black.
        const uint32_t perByte = 8 / l.bits, mask = (1u << l.bits) - 1;
        for (size_t i = 0; i < w; ++i, out += 3) {
            const uint32_t shift = 8 - l.bits * (1 + i % perByte);
            const uint32_t index = in[i / perByte] >> shift & mask;
            static const T24BITCULOARE kBlack{0, 0, 0};
            const T24BITCULOARE& c = index < l.palette.size() ? l.palette[index] : kBlack;
            std::memcpy(out, c.data(), 3);
        }
    }
}

}  // namespace

bool BitmapToBMP24(TMemoryStream& stream, bool padRows) {
    try {
        Layout l;
        const std::vector<uint8_t>& file = stream.Bytes();
        if (!ReadLayout(file, l)) return false;
        TMemoryStream image;
        if (!CreateBMP24(l.width, l.height, image, false)) return false;
        const size_t row = static_cast<size_t>(l.width) * 3;
        for (size_t r = 0; r < static_cast<size_t>(l.height); ++r) {
            const size_t stored = l.topDown ? static_cast<size_t>(l.height) - 1 - r : r;
            DecodeRow(l, file.data() + l.pixels + stored * l.rowBytes, image.Memory() + kHeader + r * row);
        }
        if (padRows && !PadBMP24Rows(image, image)) return false;
        stream.Bytes().swap(image.Bytes());
        stream.SetPosition(0);
        return true;
    } catch (...) {
        return false;
    }
}

bool LoadImageFileAsBMP24(const std::string& fileName, TMemoryStream& image) {
    try {
        // Only plain files: opening a pipe or a device could wait for ever.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(fileName, ec)) return false;
        TMemoryStream file;
        {
            TFileStream f(fileName, fmOpenRead);
            if (f.GetSize() > static_cast<int64_t>(kMaxFile)) return false;
            file.LoadFromStream(f);
        }
        if (!BitmapToBMP24(file, false)) return false;
        image.Bytes().swap(file.Bytes());
        image.SetPosition(0);
        return true;
    } catch (...) {
        return false;
    }
}

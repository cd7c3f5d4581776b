// Colour filters and neighbourhood filters of BMP24 images.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "engine/images/bitmap24bit.h"
#include "engine/geometry/intgeometry.h"

namespace {

constexpr size_t kHeader = BMP24HeaderSize;

using ChannelMap = std::array<uint8_t, 256>;

// Every whole pixel from byte 54 to the end of the stream; empty for a stream that is no
// usable image or has no pixels.
std::span<uint8_t> PixelBytes(TMemoryStream& image) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    if (w <= 0 || h <= 0) return {};
    return {image.Memory() + kHeader, (image.Bytes().size() - kHeader) / 3 * 3};
}

// Calls f(blue, green, red) for every pixel, with references into the image.
template <typename F>
void EachPixel(TMemoryStream& image, F f) {
    const std::span<uint8_t> px = PixelBytes(image);
    for (size_t i = 0; i < px.size(); i += 3) f(px[i], px[i + 1], px[i + 2]);
}

void MapChannels(TMemoryStream& image, const ChannelMap& blue, const ChannelMap& green, const ChannelMap& red) {
    EachPixel(image, [&](uint8_t& b, uint8_t& g, uint8_t& r) {
        b = blue[b];
        g = green[g];
        r = red[r];
    });
}

template <typename F>
ChannelMap MakeMap(F f) {
    ChannelMap m;
    for (int c = 0; c < 256; ++c) m[static_cast<size_t>(c)] = f(c);
    return m;
}

uint8_t Cap(int v) { return static_cast<uint8_t>(std::min(v, 255)); }

}  // namespace

// The weights as exact integers: in floating point a weighted sum that is a whole number can
// come out just below it and lose one in the truncation.
void GreyscaleBMP24(TMemoryStream& image) {
    EachPixel(image, [](uint8_t& b, uint8_t& g, uint8_t& r) {
        b = g = r = static_cast<uint8_t>((30 * r + 59 * g + 11 * b) / 100);
    });
}

void TintBMP24(TMemoryStream& image, uint8_t amount) {
    EachPixel(image, [amount](uint8_t& b, uint8_t& g, uint8_t& r) {
        const int v = (b + g + r) / 3;
        b = static_cast<uint8_t>(v);
        g = Cap(v + amount);
        r = Cap(v + 2 * amount);
    });
}

void SepiaBMP24(TMemoryStream& image) {
    EachPixel(image, [](uint8_t& b, uint8_t& g, uint8_t& r) {
        const int rr = r, gg = g, bb = b;
        r = Cap((393 * rr + 769 * gg + 189 * bb) / 1000);
        g = Cap((349 * rr + 686 * gg + 168 * bb) / 1000);
        b = Cap((272 * rr + 534 * gg + 131 * bb) / 1000);
    });
}

void InvertBMP24(TMemoryStream& image) {
    for (uint8_t& c : PixelBytes(image)) c = static_cast<uint8_t>(255 - c);
}

void BrightnessBMP24(TMemoryStream& image, uint8_t addRed, uint8_t addGreen, uint8_t addBlue) {
    auto add = [](int amount) { return MakeMap([amount](int c) { return Cap(c + amount); }); };
    MapChannels(image, add(addBlue), add(addGreen), add(addRed));
}

void ScaleChannelsBMP24(TMemoryStream& image, double factor) {
    const ChannelMap m = MakeMap([factor](int c) { return ClampToByte(static_cast<float>(c * factor)); });
    MapChannels(image, m, m, m);
}

void ContrastBMP24(TMemoryStream& image, float factor) {
    const ChannelMap m = MakeMap([factor](int c) {
        const float f = static_cast<float>(c);
        return ClampToByte(f + (f - 127.5f) * factor);
    });
    MapChannels(image, m, m, m);
}

// Each inner pixel takes the sums of the three columns around it over the rows y - 1, y and
// y + 1, all taken before row y is written. Row y - 1 is the blurred one in place and a saved
// copy of the original when exact; either way only two rows are held aside.
void BlurBMP24(TMemoryStream& image, bool exact) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    if (w < 3 || h < 3) return;
    const size_t row = static_cast<size_t>(w) * 3;
    uint8_t* px = image.Memory() + kHeader;
    std::vector<uint8_t> below(px, px + row), current(row);
    std::vector<uint16_t> columns(row);  // per channel of every column: at most 3 * 255
    for (size_t y = 1; y + 1 < static_cast<size_t>(h); ++y) {
        uint8_t* line = px + y * row;
        std::memcpy(current.data(), line, row);
        const uint8_t* down = exact ? below.data() : line - row;
        const uint8_t* up = line + row;
        for (size_t k = 0; k < row; ++k)
            columns[k] = static_cast<uint16_t>(down[k] + current[k] + up[k]);
        for (size_t k = 3; k + 3 < row; ++k)
            line[k] = static_cast<uint8_t>((columns[k - 3] + columns[k] + columns[k + 3]) / 9);
        below.swap(current);
    }
}

// Rows are done upward, so the row distance higher is still unchanged when it is read.
void EmbossBMP24(TMemoryStream& image, int32_t distance) {
    int32_t w, h;
    GetSizeBMP24(image, w, h);
    const int64_t d = std::max(distance, 1);
    if (w <= 0 || d >= h) return;
    const size_t row = static_cast<size_t>(w) * 3;
    const size_t ahead = static_cast<size_t>(d) * row;
    const size_t count = static_cast<size_t>(h - d) * row;
    uint8_t* px = image.Memory() + kHeader;
    for (size_t k = 0; k < count; ++k) px[k] = static_cast<uint8_t>((px[k] + 255 - px[k + ahead]) / 2);
}

/*
 * Turns a canvas's intensity layers into a PNG file and, when asked, into a data URL. encodePng
 * drives the work: composeImage flattens the layers into RGBA rows, and writePng feeds those rows
 * to libpng, which hands the encoded bytes to appendToFile for collection in a vector. An
 * EncodeJob carries borrowed pointers between the C++ side and the libpng side, so the rows, the
 * settings and the output vector have to outlive the writePng call. Errors inside libpng come back
 * as a long jump and leave encodePng as an exception. pngDataUrl works on finished file bytes
 * alone and is independent of the rest.
 */
#include "plot/PNGEncoder.hpp"

#include "base/Exception.hpp"
#include "plot/PNGCanvasSettings.hpp"

#include <boost/beast/core/detail/base64.hpp>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <ctime>
#include <new>

namespace kelvor {

namespace {

// Front to back: each layer covers what the layers before it left transparent.
uint32_t blend(const std::vector<const PNGLayer*>& layers, const std::vector<uint8_t>& indices) {
    // The colour channels are kept as fractions from 0 to 1, not multiplied by opacity, together
    // with the opacity gathered so far. The two vectors run in parallel: indices[i] is the
    // intensity in layers[i].
    double covered = 0.0;
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const uint8_t intensity = indices[i];
        const double opacity = layers[i]->alpha()[intensity] / 255.0;
        // Besides saving work, this keeps the division below away from zero: with the first
        // contributing layer covered is still 0, and total is then just that layer's opacity.
        if (opacity == 0.0) {
            continue;
        }
        // A layer contributes only through what is still uncovered. With a front opacity of 0.8
        // and an opaque layer behind it, the second share is 0.2 and the total 1.0, so the front
        // colour weighs 0.8 and the rear one 0.2. Once covered reaches 1, later layers get a share
        // of 0.
        const double share = (1.0 - covered) * opacity;
        const double total = covered + share;
        const PNGLayer::RGB& colour = layers[i]->rgb()[intensity];
        red = (colour.red / 255.0 * share + red * covered) / total;
        green = (colour.green / 255.0 * share + green * covered) / total;
        blue = (colour.blue / 255.0 * share + blue * covered) / total;
        covered = total;
    }
    // The cast truncates instead of rounding, so 0.5 becomes 127. Changing this would alter the
    // bytes of blended images.
    const auto byte = [](double fraction) { return static_cast<uint32_t>(fraction * 255.0); };
    return byte(red) | byte(green) << 8 | byte(blue) << 16 | byte(covered) << 24;
}

// Writing byte by byte with shifts gives the order R, G, B, A on any machine, where copying the
// whole word would depend on its endianness.
void storePixel(uint8_t* target, uint32_t rgba) {
    target[0] = static_cast<uint8_t>(rgba);
    target[1] = static_cast<uint8_t>(rgba >> 8);
    target[2] = static_cast<uint8_t>(rgba >> 16);
    target[3] = static_cast<uint8_t>(rgba >> 24);
}

struct EncodeJob {
    const uint8_t* rows;
    uint32_t width;
    uint32_t height;
    const PNGWriteSettings* settings;
    std::vector<unsigned char>* file;
};

// The libpng write callback, which may be called many times for one file. A failed allocation is
// passed on as png_error, since libpng is C code and an exception must not travel through it;
// png_error does not return but jumps to the setjmp in writePng.
void appendToFile(png_structp png, png_bytep data, png_size_t length) {
    auto* file = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
    try {
        file->insert(file->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}

// Given to png_create_write_struct so that warnings are dropped; libpng's default handler would
// print them to stderr.
void ignoreWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// The entry borrows both strings, which therefore have to live until png_set_text has copied them.
// The const_casts are there because png_text declares its pointers non-const; the strings are only
// read.
void fillText(png_text& entry, const char* key, const std::string& text) {
    entry.compression = PNG_TEXT_COMPRESSION_NONE;
    entry.key = const_cast<char*>(key);
    entry.text = const_cast<char*>(text.c_str());
    entry.text_length = text.size();
}

// Only plain locals here: the PNG library reports errors by a long jump back into this frame.
bool writePng(png_structp png, png_infop info, const EncodeJob& job) {
    // Has to run before the first libpng call that can fail. It returns 0 when set up, and a
    // non-zero value when png_error jumps back here; the output vector may then hold part of a
    // file, which encodePng discards by throwing.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, job.file, appendToFile, nullptr);
    png_set_compression_level(png, job.settings->compressionLevel);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, job.width, job.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A gamma below 0.1, including an unset 0, is replaced by 0.5.
    png_set_gAMA(png, info, job.settings->gamma < 0.1 ? 0.5 : job.settings->gamma);
    png_time now;
    png_convert_from_time_t(&now, std::time(nullptr));
    png_set_tIME(png, info, &now);
    char created[29];
    // The conversion fails for a time with fields out of range; the creation text is then empty
    // rather than uninitialised.
    if (png_convert_to_rfc1123_buffer(created, &now) == 0) {
        created[0] = '\0';
    }
    png_text texts[5];
    // png_text can have further members for international text that fillText leaves alone, so they
    // are cleared here first.
    std::memset(texts, 0, sizeof texts);
    fillText(texts[0], "Title", job.settings->title);
    fillText(texts[1], "Author", job.settings->author);
    fillText(texts[2], "Description", job.settings->description);
    texts[3].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[3].key = const_cast<char*>("Creation Time");
    texts[3].text = created;
    texts[3].text_length = std::strlen(created);
    fillText(texts[4], "Software", job.settings->software);
    png_set_text(png, info, texts, 5);
    // Header, gamma and texts go out ahead of the pixel rows, so everything set on info above must
    // be in place by now.
    png_write_info(png, info);
    for (uint32_t row = 0; row < job.height; ++row) {
        // The cast comes before the multiplication so the offset is computed in size_t: 40000 by
        // 30000 pixels take 4.8 billion bytes, more than 32 bits can count.
        png_write_row(png, job.rows + static_cast<std::size_t>(row) * job.width * 4);
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

std::vector<uint8_t> composeImage(const PNGCanvasSettings& image) {
    const auto width = static_cast<std::size_t>(image.width());
    const auto height = static_cast<std::size_t>(image.height());
    if (width == 0 || height == 0) {
        return std::vector<uint8_t>(4, 0);
    }
    std::vector<const PNGLayer*> layers;
    const auto& all = image.layers();
    // The base layer goes first and is skipped in the loop below, so it is not blended twice. If
    // no layer has that name, the list simply holds the others.
    if (const auto base = all.find(image.baseLayerName()); base != all.end()) {
        layers.push_back(&base->second);
    }
    for (const auto& [name, layer] : all) {
        if (name != image.baseLayerName()) {
            layers.push_back(&layer);
        }
    }

    std::vector<uint8_t> rows(width * height * 4, 0);
    if (layers.empty()) {
        return rows;
    }
    // Columns are contiguous in the layers and rows in the file: a band of rows at a time keeps both the
    // reads and the writes within a few cache lines.
    constexpr std::size_t kBand = 32;
    const std::size_t rowBytes = width * 4;
    if (layers.size() == 1) {
        const uint8_t* pixels = layers.front()->pixels().data();
        const auto& table = layers.front()->rgba();
        for (std::size_t band = 0; band < height; band += kBand) {
            // The last band may be shorter: a height of 70 gives rows 0 to 31, 32 to 63 and 64 to
            // 69.
            const std::size_t end = std::min(height, band + kBand);
            for (std::size_t column = 0; column < width; ++column) {
                const uint8_t* source = pixels + column * height;
                // Points at this column's pixel in the first row of the band, then moves down one
                // file row at a time. With a width of 100, band 32 and column 3 start at byte 32 *
                // 400 + 12 = 12812.
                uint8_t* target = rows.data() + band * rowBytes + column * 4;
                for (std::size_t row = band; row < end; ++row, target += rowBytes) {
                    storePixel(target, table[source[row]]);
                }
            }
        }
        return rows;
    }
    // Long stretches of equal pixels (most of them empty): the colour of the last combination of
    // intensities is reused, the combination packed into one word for up to eight layers.
    const bool packed = layers.size() <= 8;
    std::vector<uint8_t> indices(layers.size(), 0);
    std::vector<uint8_t> previous(layers.size(), 0);
    uint64_t previousKey = 0;
    uint32_t colour = 0;
    for (std::size_t band = 0; band < height; band += kBand) {
        const std::size_t end = std::min(height, band + kBand);
        for (std::size_t column = 0; column < width; ++column) {
            uint8_t* target = rows.data() + band * rowBytes + column * 4;
            for (std::size_t row = band; row < end; ++row, target += rowBytes) {
                const std::size_t at = column * height + row;
                if (packed) {
                    uint64_t key = 0;
                    for (std::size_t i = 0; i < layers.size(); ++i) {
                        // Layer i takes byte i of the key: intensities 5 and 200 in two layers
                        // give 5 + 200 * 256 = 51205.
                        key |= static_cast<uint64_t>(layers[i]->pixels()[at]) << (8 * i);
                    }
                    // Intensity 0 in all layers is transparent, and the rows were zeroed at the
                    // start, so there is nothing to write. It also means the initial previousKey
                    // of 0 cannot match a key that gets past this point, so the first visible
                    // pixel is always blended.
                    if (key == 0) {
                        continue;
                    }
                    if (key != previousKey) {
                        for (std::size_t i = 0; i < layers.size(); ++i) {
                            indices[i] = static_cast<uint8_t>(key >> (8 * i));
                        }
                        colour = blend(layers, indices);
                        previousKey = key;
                    }
                } else {
                    for (std::size_t i = 0; i < layers.size(); ++i) {
                        indices[i] = layers[i]->pixels()[at];
                    }
                    if (indices != previous) {
                        colour = blend(layers, indices);
                        // After the swap, previous holds the combination just blended; the old
                        // values left in indices are overwritten in full at the next pixel. The
                        // initial zeros in previous agree with the initial colour 0.
                        previous.swap(indices);
                    }
                }
                storePixel(target, colour);
            }
        }
    }
    return rows;
}

std::vector<unsigned char> encodePng(const PNGCanvasSettings& image) {
    const std::vector<uint8_t> rows = composeImage(image);
    std::vector<unsigned char> file;
    // An image without pixels composes to a single pixel, so the header must say one by one;
    // libpng rejects a width or height of zero.
    const bool empty = image.width() <= 0 || image.height() <= 0;
    const EncodeJob job{rows.data(), empty ? 1U : static_cast<uint32_t>(image.width()),
                        empty ? 1U : static_cast<uint32_t>(image.height()), &image.writeSettings(), &file};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool written = info != nullptr && writePng(png, info, job);
    // Runs on success and failure alike and before the throw, so the libpng structures are
    // released either way. It accepts null pointers when creation failed.
    png_destroy_write_struct(&png, &info);
    if (!written) {
        BOOST_THROW_EXCEPTION(QOException("The image could not be encoded as PNG."));
    }
    return file;
}

std::string pngDataUrl(const std::vector<unsigned char>& png) {
    namespace base64 = boost::beast::detail::base64;
    static constexpr std::string_view kPrefix = "data:image/png;base64,";
    std::string url(kPrefix.size() + base64::encoded_size(png.size()), '\0');
    std::copy(kPrefix.begin(), kPrefix.end(), url.begin());
    // The string is sized beforehand because encode writes straight into it and returns the number
    // of characters written. A 70-byte file needs 4 * 24 = 96 characters after the prefix.
    url.resize(kPrefix.size() + base64::encode(url.data() + kPrefix.size(), png.data(), png.size()));
    return url;
}

}  // namespace kelvor

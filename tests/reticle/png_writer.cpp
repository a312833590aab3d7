/*
 * Turns a described picture into PNG bytes in memory through libpng, and can then alter header
 * fields or put bytes on disk. encodePng is the centre: describe hands the header and optional
 * chunks to libpng, whose output comes back through appendToVector, and encodeRgba is a shortcut
 * to it for 8-bit RGBA images. patchHeader and declareSize work on finished bytes, so they belong
 * between encoding and writeFile.
 */
#include "png_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace kelvane::testing {

namespace {

void appendToVector(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Passed instead of null, which would make libpng fall back to flushing the target as a FILE.
void flushNothing(png_structp) {}

void describe(png_structp png, png_infop info, const PngFile& file)
{
    // The header goes in first because libpng judges a palette by the colour type it already
    // holds.
    png_set_IHDR(png, info, file.width, file.height, file.bitDepth, file.colourType,
                 file.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!file.palette.empty()) {
        png_set_PLTE(png, info, file.palette.data(), static_cast<int>(file.palette.size()));
    }
    if (!file.paletteAlpha.empty()) {
        png_set_tRNS(png, info, file.paletteAlpha.data(), static_cast<int>(file.paletteAlpha.size()),
                     nullptr);
    }
    if (file.transparentColour) {
        png_color_16 colour = *file.transparentColour;
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    if (file.gamma) {
        png_set_gAMA(png, info, *file.gamma);
    }
    if (file.srgb) {
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
}

}  // namespace

std::vector<uint8_t> encodePng(const PngFile& file)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Built ahead of setjmp, so that a jump out of libpng skips no constructor or destructor.
    std::vector<png_bytep> rows(file.height);
    std::vector<uint8_t> samples = file.samples;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("the test wrote an invalid PNG");
    }
    png_set_write_fn(png, &out, appendToVector, flushNothing);
    describe(png, info, file);
    png_write_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (samples.size() != rowBytes * file.height) {
        // Raised through libpng so that a mismatch takes the same cleanup and throw as its own
        // errors. Ten 1-bit pixels fill 2 bytes, so three such rows need 6.
        png_error(png, "sample count does not match the size");
    }
    for (uint32_t row = 0; row < file.height; ++row) {
        rows[row] = samples.data() + rowBytes * row;
    }
    png_set_interlace_handling(png);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> encodeRgba(const RgbaImage& image)
{
    PngFile file;
    file.width = static_cast<uint32_t>(image.width);
    file.height = static_cast<uint32_t>(image.height);
    file.samples = image.pixels;
    return encodePng(file);
}

void patchHeader(std::vector<uint8_t>& png, size_t offset, uint8_t value)
{
    // An 8-byte signature and a 4-byte length come before the type; 13 data bytes follow it. The
    // checksum covers type and data, 17 bytes, and is stored big-endian.
    constexpr size_t chunkTypeAt = 12;
    constexpr size_t dataAt = 16;
    constexpr size_t crcAt = 29;
    png.at(dataAt + offset) = value;
    const uLong crc = crc32(0L, png.data() + chunkTypeAt, crcAt - chunkTypeAt);
    for (size_t i = 0; i < 4; ++i) {
        png.at(crcAt + i) = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
}

void declareSize(std::vector<uint8_t>& png, uint32_t width, uint32_t height)
{
    // A width of 300 becomes the bytes 0, 0, 1, 44. The compressed rows are left as they were.
    for (size_t i = 0; i < 4; ++i) {
        patchHeader(png, i, static_cast<uint8_t>(width >> (24 - 8 * i)));
        patchHeader(png, 4 + i, static_cast<uint8_t>(height >> (24 - 8 * i)));
    }
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A path that could not be opened is caught here too, since the stream stays failed.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace kelvane::testing

#include "png_image.h"

#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

namespace kelvane {

namespace {

// 8192 a side is a texture size that graphics drivers commonly accept, far more than a reticle
// over an 800 x 600 picture needs; at 4 bytes a pixel it caps the decoded image at 256 MiB.
constexpr png_uint_32 MAX_IMAGE_SIDE = 8192;
// Only IHDR, PLTE and tRNS matter to us, all tiny; this bounds what a declared text or colour
// profile chunk (or its decompressed form) may make libpng allocate. IDAT is streamed, not held.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 1 << 20;
constexpr size_t RGBA_BYTES = 4;

struct MemorySource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Reading straight from the file holds no copy of it: only the decoded image takes memory, and
// that is bounded by the limits above whatever the file's size.
void readFromFile(png_structp png, png_bytep out, size_t length)
{
    const int fd = *static_cast<const int*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(fd, out + done, length - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            png_error(png, "truncated");
        }
        done += static_cast<size_t>(got);
    }
}

// Nothing is logged: a reticle that cannot be decoded is simply not shown.
[[noreturn]] void failSilently(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

class PngReader {
public:
    PngReader()
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning);
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
    }
    ~PngReader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool ready() const { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

bool hasAlpha(png_structp png, png_infop info)
{
    return (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
           png_get_valid(png, info, PNG_INFO_tRNS) != 0;
}

// Every layout becomes 8-bit RGBA. No gamma or alpha mode is ever set, so gAMA, sRGB, cHRM and
// iCCP chunks are read but change no sample.
void requestRgba(png_structp png, png_infop info)
{
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_palette_to_rgb(png);
    png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!hasAlpha(png, info)) {
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// Images that carry no alpha of their own use pure black as the transparent colour.
void keyOutBlack(std::vector<uint8_t>& pixels)
{
    for (size_t i = 0; i < pixels.size(); i += RGBA_BYTES) {
        const bool black = (pixels[i] | pixels[i + 1] | pixels[i + 2]) == 0;
        pixels[i + 3] = black ? 0 : 0xff;
    }
}

// libpng reports errors by longjmp to the setjmp below, which skips every destructor between
// here and the failing call. So this frame holds nothing that owns memory: the pixels and the row
// pointers belong to the caller, and libpng's own state is freed by the caller's PngReader.
bool readInto(png_structp png, png_infop info, RgbaImage& image, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    png_read_info(png, info);
    const bool keyed = !hasAlpha(png, info);
    requestRgba(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != RGBA_BYTES ||
        rowBytes != size_t{width} * RGBA_BYTES || height > SIZE_MAX / rowBytes) {
        return false;
    }
    image.width = static_cast<int32_t>(width);
    image.height = static_cast<int32_t>(height);
    image.pixels.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row) {
        rows[row] = image.pixels.data() + rowBytes * row;
    }
    // Only the pixels matter, so the chunks after the image data (and IEND) are not read.
    png_read_image(png, rows.data());
    if (keyed) {
        keyOutBlack(image.pixels);
    }
    return true;
}

std::optional<RgbaImage> decodeFrom(void* io, png_rw_ptr readBytes)
{
    try {
        PngReader reader;
        if (!reader.ready()) {
            return std::nullopt;
        }
        png_set_read_fn(reader.png(), io, readBytes);

        RgbaImage image;
        std::vector<png_bytep> rows;
        if (!readInto(reader.png(), reader.info(), image, rows)) {
            return std::nullopt;
        }
        return image;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

struct FileSink {
    int fd;
};

void writeToFile(png_structp png, png_bytep data, size_t length)
{
    const int fd = static_cast<FileSink*>(png_get_io_ptr(png))->fd;
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            png_error(png, "write failed");
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void flushNothing(png_structp) {}

// As readInto: nothing in this frame owns memory, since an error jumps past it.
bool writeRows(png_structp png, png_infop info, const uint8_t* rgb, int width, int height, size_t rowBytes)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row) {
        png_write_row(png, rgb + rowBytes * static_cast<size_t>(row));
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool encodePngFile(int fd, const uint8_t* rgb, int width, int height, size_t rowBytes)
{
    if (rgb == nullptr || width <= 0 || height <= 0 || rowBytes < size_t(width) * 3) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    FileSink sink{fd};
    bool written = false;
    if (info != nullptr) {
        png_set_write_fn(png, &sink, writeToFile, flushNothing);
        written = writeRows(png, info, rgb, width, height, rowBytes);
    }
    png_destroy_write_struct(&png, &info);
    return written;
}

std::optional<RgbaImage> decodePng(const uint8_t* data, size_t size)
{
    if (data == nullptr || png_sig_cmp(data, 0, size) != 0) {
        return std::nullopt;
    }
    MemorySource source{data, size, 0};
    return decodeFrom(&source, readFromMemory);
}

std::optional<RgbaImage> decodePngFile(int fd)
{
    return decodeFrom(&fd, readFromFile);
}

}  // namespace kelvane

#include "jpeg_round_trip.h"

#include <algorithm>

namespace kelvane {

namespace {

// A JPEG is never larger than this for any quality: the raw samples and the tables besides.
size_t largestJpegBytes(int width, int height)
{
    return size_t(width) * height * 4 + 65536;
}

// The marker that ends every JPEG, handed to a decoder that reads past the data.
const JOCTET END_OF_IMAGE[2] = {0xFF, JPEG_EOI};

}  // namespace

JpegRoundTrip::JpegRoundTrip(int width, int height, int quality)
    : width_(width), height_(height), compressed_(largestJpegBytes(width, height))
{
    encoder_.err = jpeg_std_error(&encoderError_.manager);
    encoderError_.manager.error_exit = leave;
    jpeg_create_compress(&encoder_);
    encoder_.client_data = this;
    destination_.init_destination = keepBuffer;
    destination_.empty_output_buffer = bufferFull;
    destination_.term_destination = noMoreData;
    encoder_.dest = &destination_;
    encoder_.image_width = JDIMENSION(width);
    encoder_.image_height = JDIMENSION(height);
    // The words' bytes in memory are blue, green, red and one unused: the coder reads them as they are.
    encoder_.input_components = 4;
    encoder_.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&encoder_);
    jpeg_set_quality(&encoder_, quality, TRUE);
    // Colour at half the width and the full height (4:2:2), as webcams send MJPEG.
    encoder_.comp_info[0].h_samp_factor = 2;
    encoder_.comp_info[0].v_samp_factor = 1;

    decoder_.err = jpeg_std_error(&decoderError_.manager);
    decoderError_.manager.error_exit = leave;
    jpeg_create_decompress(&decoder_);
    decoder_.client_data = this;
    source_.init_source = startReading;
    source_.fill_input_buffer = readPastEnd;
    source_.skip_input_data = skipData;
    source_.resync_to_restart = jpeg_resync_to_restart;
    source_.term_source = doneReading;
    decoder_.src = &source_;
}

JpegRoundTrip::~JpegRoundTrip()
{
    jpeg_destroy_compress(&encoder_);
    jpeg_destroy_decompress(&decoder_);
}

// The codec's errors come back here rather than ending the program, as the library would.
void JpegRoundTrip::leave(j_common_ptr codec)
{
    auto* self = static_cast<JpegRoundTrip*>(codec->client_data);
    std::longjmp(codec->is_decompressor ? self->decoderError_.back : self->encoderError_.back, 1);
}

void JpegRoundTrip::keepBuffer(j_compress_ptr codec)
{
    auto* self = static_cast<JpegRoundTrip*>(codec->client_data);
    self->destination_.next_output_byte = self->compressed_.data();
    self->destination_.free_in_buffer = self->compressed_.size();
}

// Cannot happen: the buffer holds the largest JPEG of the picture's size.
boolean JpegRoundTrip::bufferFull(j_compress_ptr codec)
{
    leave(reinterpret_cast<j_common_ptr>(codec));
    return FALSE;
}

void JpegRoundTrip::noMoreData(j_compress_ptr codec)
{
    auto* self = static_cast<JpegRoundTrip*>(codec->client_data);
    self->compressedSize_ = self->compressed_.size() - self->destination_.free_in_buffer;
}

void JpegRoundTrip::startReading(j_decompress_ptr codec)
{
    auto* self = static_cast<JpegRoundTrip*>(codec->client_data);
    self->source_.next_input_byte = self->compressed_.data();
    self->source_.bytes_in_buffer = self->compressedSize_;
}

boolean JpegRoundTrip::readPastEnd(j_decompress_ptr codec)
{
    codec->src->next_input_byte = END_OF_IMAGE;
    codec->src->bytes_in_buffer = sizeof END_OF_IMAGE;
    return TRUE;
}

void JpegRoundTrip::skipData(j_decompress_ptr codec, long bytes)
{
    size_t skipped = std::min(size_t(std::max(bytes, 0L)), codec->src->bytes_in_buffer);
    codec->src->next_input_byte += skipped;
    codec->src->bytes_in_buffer -= skipped;
}

void JpegRoundTrip::doneReading(j_decompress_ptr) {}

bool JpegRoundTrip::encode(const uint32_t* pixels)
{
    if (setjmp(encoderError_.back)) {
        jpeg_abort_compress(&encoder_);
        return false;
    }
    jpeg_start_compress(&encoder_, TRUE);
    while (encoder_.next_scanline < encoder_.image_height) {
        // The coder only reads its rows, whatever its signature says.
        auto* row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + size_t(encoder_.next_scanline) * width_));
        jpeg_write_scanlines(&encoder_, &row, 1);
    }
    jpeg_finish_compress(&encoder_);
    return true;
}

bool JpegRoundTrip::decode(uint32_t* pixels)
{
    if (setjmp(decoderError_.back)) {
        jpeg_abort_decompress(&decoder_);
        return false;
    }
    jpeg_read_header(&decoder_, TRUE);
    decoder_.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&decoder_);
    if (int(decoder_.output_width) != width_ || int(decoder_.output_height) != height_) {
        jpeg_abort_decompress(&decoder_);
        return false;
    }
    while (decoder_.output_scanline < decoder_.output_height) {
        auto* row = reinterpret_cast<JSAMPROW>(pixels + size_t(decoder_.output_scanline) * width_);
        jpeg_read_scanlines(&decoder_, &row, 1);
    }
    jpeg_finish_decompress(&decoder_);
    // The decoder fills the unused byte; the picture's words keep it clear.
    const size_t count = size_t(width_) * height_;
    for (size_t i = 0; i < count; ++i)
        pixels[i] &= 0x00FFFFFFu;
    return true;
}

bool JpegRoundTrip::apply(uint32_t* pixels)
{
    if (width_ <= 0 || height_ <= 0)
        return true;
    return encode(pixels) && decode(pixels);
}

}  // namespace kelvane

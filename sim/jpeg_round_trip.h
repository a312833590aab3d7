#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t before it
#include <vector>

#include <jpeglib.h>

namespace kelvane {

// A frame through JPEG and back, as a webcam's MJPEG stream delivers it: the encoder and decoder
// and the compressed frame's memory are made once, so that a frame only costs the coding itself.
class JpegRoundTrip {
public:
    JpegRoundTrip(int width, int height, int quality);
    ~JpegRoundTrip();
    JpegRoundTrip(const JpegRoundTrip&) = delete;
    JpegRoundTrip& operator=(const JpegRoundTrip&) = delete;

    // pixels: width * height words 0x00RRGGBB, top row first, replaced by what the decoder gives.
    // false (and the frame as it was) if the codec refused it.
    bool apply(uint32_t* pixels);

private:
    struct ErrorExit {
        jpeg_error_mgr manager;
        std::jmp_buf back;
    };
    static void leave(j_common_ptr codec);
    static void keepBuffer(j_compress_ptr);
    static boolean bufferFull(j_compress_ptr);
    static void noMoreData(j_compress_ptr);
    static void startReading(j_decompress_ptr);
    static boolean readPastEnd(j_decompress_ptr);
    static void skipData(j_decompress_ptr codec, long bytes);
    static void doneReading(j_decompress_ptr);

    bool encode(const uint32_t* pixels);
    bool decode(uint32_t* pixels);

    int width_;
    int height_;
    std::vector<JOCTET> compressed_;
    size_t compressedSize_ = 0;
    ErrorExit encoderError_;
    ErrorExit decoderError_;
    jpeg_compress_struct encoder_;
    jpeg_decompress_struct decoder_;
    jpeg_destination_mgr destination_;
    jpeg_source_mgr source_;
};

}  // namespace kelvane

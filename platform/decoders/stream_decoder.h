// Decodes a WMA or AAC file (anything FFmpeg reads) into a 16-bit PCM WAV file in a
// worker thread, reporting progress in percent and failures by code, the way the
// front end's decoder dialogs expect of their decoder.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace nw::decoders {

// Error codes reported through the error handler.
enum StreamDecoderError : int {
    kStreamErrorUnknown = 1000,      // could not decode the file
    kStreamErrorNotValid = 1001,     // not an audio file FFmpeg can read
    kStreamErrorWrite = 1002,        // the WAV file could not be written
    kStreamErrorMissingCodec = 1007, // no decoder for the file's codec
    kStreamErrorProtected = 1023,    // the file is DRM protected
};

class StreamDecoder {
  public:
    using ProgressHandler = std::function<void(double percent)>;
    using ErrorHandler = std::function<void(int code)>;

    StreamDecoder() = default;
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;
    ~StreamDecoder();

    void set_input_file(std::string path) { input_ = std::move(path); }
    void set_output_file(std::string path) { output_ = std::move(path); }
    // Handlers run on the worker thread; a window must forward them to its own thread.
    // A handler may call stop(), which then only asks the decode to end; start() and
    // decode_now() from a handler do nothing, and a handler must not destroy the decoder.
    void set_progress_handler(ProgressHandler h) { on_progress_ = std::move(h); }
    void set_error_handler(ErrorHandler h) { on_error_ = std::move(h); }

    // Starts decoding and returns at once. A decode still running is stopped first.
    // Reports 0 as it begins and ends with a report of exactly 100 once the WAV file is
    // complete, or with one error report.
    void start();
    // Stops a running decode and removes its unfinished output, returning once the
    // worker has ended (except from a handler, see above). Safe at any time.
    void stop();

    // Decodes on the calling thread; for tools and tests. Returns 0 or an error code.
    int decode_now();

    // After a kStreamErrorWrite report: the system's error number of the failed
    // write (ENOSPC on a full disk), or 0 when there was none. Set before the
    // report is made.
    int write_error() const { return write_error_; }

  private:
    int run();

    std::string input_;
    std::string output_;
    ProgressHandler on_progress_;
    ErrorHandler on_error_;
    std::thread worker_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<int> write_error_{0};
};

} // namespace nw::decoders

// mp3towav SOURCE.mp3 TARGET.wav STATUS.txt
//
// Decodes an MP3 file into a 16-bit PCM WAV file and reports through a one-line
// status file that the front end polls: "Decoding NN%" while it runs, "DONE" once
// the WAV file is complete and closed, or "ERROR: <reason>" when it fails. Each
// status line replaces the file atomically, so a reader never sees half a line.
// The process stays alive until its final status is written.
#include "decoders/pcm_wav_writer.h"

#include <mpg123.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool write_status(const std::string& status_path, const std::string& line) {
    const std::string tmp = status_path + "." + std::to_string(::getpid()) + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    const std::string text = line + "\n";
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), status_path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

// True when both paths name one existing file, however they are spelt.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

struct Mpg123Handle {
    mpg123_handle* h = nullptr;
    ~Mpg123Handle() {
        if (h) {
            mpg123_close(h);
            mpg123_delete(h);
        }
    }
};

int fail(const std::string& status_path, nw::decoders::PcmWavWriter& wav, const std::string& reason) {
    wav.abandon();
    write_status(status_path, "ERROR: " + reason);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: mp3towav SOURCE.mp3 TARGET.wav STATUS.txt\n");
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    const std::string status = argv[3];
    nw::decoders::PcmWavWriter wav;

    // Neither the WAV file nor the status file may replace the MP3 file, and
    // the status must not replace the WAV file.
    if (same_file(source, target) || same_file(source, status)) {
        if (!same_file(source, status)) write_status(status, "ERROR: The WAV file is the MP3 file.");
        std::fprintf(stderr, "mp3towav: the source is also named as an output\n");
        return 1;
    }
    if (same_file(target, status)) {
        std::fprintf(stderr, "mp3towav: the WAV file is also named as the status file\n");
        return 1;
    }

    write_status(status, "Decoding 0%");
    Mpg123Handle mh;
    int err = MPG123_OK;
    mh.h = mpg123_new(nullptr, &err);
    if (!mh.h) return fail(status, wav, "Cannot start the MP3 decoder.");
    mpg123_param(mh.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Ask for 16-bit signed output at the file's own rate and channel count.
    mpg123_format_none(mh.h);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i)
        mpg123_format(mh.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

    if (mpg123_open(mh.h, source.c_str()) != MPG123_OK) return fail(status, wav, "Cannot open the MP3 file.");
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh.h, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2))
        return fail(status, wav, "Not a valid MP3 file.");
    mpg123_format_none(mh.h);
    mpg123_format(mh.h, rate, channels, MPG123_ENC_SIGNED_16);
    mpg123_scan(mh.h);
    const off_t total = mpg123_length(mh.h);

    if (!wav.open(target, static_cast<int>(rate), channels))
        return fail(status, wav, "Cannot create the WAV file.");

    std::vector<unsigned char> buffer(mpg123_outblock(mh.h));
    int last_percent = 0;
    for (;;) {
        std::size_t done = 0;
        const int r = mpg123_read(mh.h, buffer.data(), buffer.size(), &done);
        if (done > 0) {
            const std::size_t frames = done / (2u * static_cast<std::size_t>(channels));
            if (!wav.write(reinterpret_cast<const int16_t*>(buffer.data()), frames))
                return fail(status, wav, "Cannot write the WAV file.");
        }
        if (r == MPG123_DONE) break;
        if (r == MPG123_NEW_FORMAT) {
            long new_rate = 0;
            int new_channels = 0;
            mpg123_getformat(mh.h, &new_rate, &new_channels, &encoding);
            if (new_rate != rate || new_channels != channels)
                return fail(status, wav, "The MP3 file changes its format midway.");
            continue;
        }
        if (r != MPG123_OK) {
            if (wav.frames_written() == 0) return fail(status, wav, "Not a valid MP3 file.");
            // A damaged tail ends the decode with what was read, as players do.
            break;
        }
        if (total > 0) {
            const auto percent =
                static_cast<int>(100.0 * static_cast<double>(mpg123_tell(mh.h)) / static_cast<double>(total));
            if (percent >= last_percent + 5 && percent < 100) {
                last_percent = percent;
                write_status(status, "Decoding " + std::to_string(percent) + "%");
            }
        }
    }
    if (wav.frames_written() == 0) return fail(status, wav, "The MP3 file holds no audio.");
    if (!wav.close()) {
        write_status(status, "ERROR: Cannot write the WAV file.");
        return 1;
    }
    return write_status(status, "DONE") ? 0 : 1;
}

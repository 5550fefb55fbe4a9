// Conversion requests for engine tests, written as the front end writes
// them: one "Key=value" line per key, sections included.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nw::testsupport {

class RequestWriter {
  public:
    // A request for one WAV file and one MIDI file with the settings a new
    // project has (one piano part, tempo 120, sixteenth-note grid).
    static RequestWriter basic(const std::string& audio_file, const std::string& midi_file);

    // A live request (no files): keys 48 to 84 played on program 0, the
    // default audio input and MIDI output.
    static RequestWriter live();

    // Sets a key, replacing its line where it stands or appending it.
    RequestWriter& set(const std::string& key, const std::string& value);
    RequestWriter& set(const std::string& key, int value) { return set(key, std::to_string(value)); }
    RequestWriter& set(const std::string& key, double value);
    RequestWriter& remove(const std::string& key);
    // A line exactly as given (section headers, odd lines for the reader's tests).
    RequestWriter& line(const std::string& text);
    // An ensemble part n with its channel, program, side, polyphony and range.
    RequestWriter& part(int n, int channel, int patch, int side = 0, int poly = 4, int key_min = 36,
                        int key_max = 96);

    std::string text() const;
    void write(const std::string& path) const;

  private:
    std::vector<std::string> lines_;
};

} // namespace nw::testsupport

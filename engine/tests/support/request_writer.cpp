/*
 * Builds the text of a conversion request as an ordered list of lines and writes it to disk.
 * basic() lays down the sections and their keys, live() and part() adjust the list through set(),
 * and text() joins the lines in list order. Because set() edits a key where it stands and appends
 * it otherwise, a key that basic() lacks lands under the last section header.
 */
#include "request_writer.h"

#include <charconv>
#include <fstream>
#include <stdexcept>

namespace nw::testsupport {

RequestWriter RequestWriter::basic(const std::string& audio_file, const std::string& midi_file) {
    RequestWriter r;
    r.line("[audio]")
        .set("AudioFile", audio_file)
        .set("EntireAudio", 1)
        .set("StereoMode", 0)
        .set("StartPoint", 0)
        .set("EndPoint", 0)
        .set("StereoPan", 50)
        .set("ReferencePitch", 440)
        .line("[pitch]")
        .set("PitchMode", 6)
        .set("BeatDetect", 0)
        .set("KeyMin", 36)
        .set("KeyMax", 96)
        .set("AutoDetectKey", 1)
        .set("KeySignature", 8)
        .set("MajorMinor", 0)
        .set("Transpose", 0)
        .set("Constrain", 0)
        .set("PitchBend", 0)
        .line("[timing]")
        .set("TempoDetect", 0)
        .set("TempoTrack", 1)
        .set("Tempo", 120)
        .set("Speed", 100)
        .set("Resolution", 4)
        .set("ChordRes", 2)
        .set("TimeSignatureNumerator", 4)
        .set("TimeSignatureDenominator", 2)
        .set("AutoTiming", 0)
        .line("[dynamics]")
        .set("InputThreshold", 384)
        .set("OutputThreshold", 5)
        .set("VelocityOn", 1)
        .set("VelocityOff", 1)
        .set("Controller", 0)
        .set("Gain", 100)
        .set("Compress", 1)
        .line("[midi]")
        .set("MidiFile", midi_file)
        .set("Filter", -1)
        .set("MidiDevice", 0)
        .set("MidiChan", 1)
        .set("MidiPat", 0)
        .set("Brightness", 74)
        .line("[other]")
        .set("NprFormat", 3)
        .set("Active0", 1);
    return r;
}

// The prefix includes the equals sign, so setting Channel leaves a Channel1 line alone. Only the
// first match changes; a duplicate added through line() keeps its value.
RequestWriter& RequestWriter::set(const std::string& key, const std::string& value) {
    const std::string prefix = key + "=";
    for (std::string& l : lines_) {
        if (l.compare(0, prefix.size(), prefix) == 0) {
            l = prefix + value;
            return *this;
        }
    }
    lines_.push_back(prefix + value);
    return *this;
}

RequestWriter& RequestWriter::set(const std::string& key, double value) {
    char text[64];
    // to_chars ignores the locale and gives the shortest text that reads back to the same double,
    // so 0.5 becomes "0.5". It writes no terminating zero, hence the end at result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return set(key, std::string(text, result.ptr));
}

RequestWriter& RequestWriter::remove(const std::string& key) {
    const std::string prefix = key + "=";
    // Unlike set(), this takes out duplicates too; an absent key changes nothing.
    std::erase_if(lines_, [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    return *this;
}

RequestWriter& RequestWriter::line(const std::string& text) {
    lines_.push_back(text);
    return *this;
}

RequestWriter& RequestWriter::part(int n, int channel, int patch, int side, int poly, int key_min,
                                   int key_max) {
    // Part 0 uses the unnumbered Channel and Patch, but its other keys are numbered: it writes
    // KeyMin0 beside the plain KeyMin of basic().
    if (n == 0) {
        set("Channel", channel).set("Patch", patch);
    } else {
        set("Channel" + std::to_string(n), channel).set("Patch" + std::to_string(n), patch);
    }
    return set("Active" + std::to_string(n), 1)
        .set("Track" + std::to_string(n), side)
        .set("Poly" + std::to_string(n), poly)
        .set("KeyMin" + std::to_string(n), key_min)
        .set("KeyMax" + std::to_string(n), key_max);
}

std::string RequestWriter::text() const {
    std::string out;
    for (const std::string& l : lines_)
        out += l + "\n";
    return out;
}

void RequestWriter::write(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out << text();
    // A failed open leaves the stream in error, so this one test covers it as well.
    if (!out) throw std::runtime_error("cannot write " + path);
}

RequestWriter RequestWriter::live() {
    return basic("", "")
        .set("KeyMin", 48)
        .set("KeyMax", 84)
        .set("MidiPat", 0)
        .set("AudioDevice", 0)
        .set("MidiDevice", 0);
}

} // namespace nw::testsupport

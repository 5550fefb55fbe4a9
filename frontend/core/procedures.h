// The small procedures every window of the front end shares: time texts, the
// section-blind INI value reader, path splitting, one MIDI message out, key
// signature names, the dial gauge needle, quote stripping and the master MIDI
// file scan. They keep no state beyond the shared variables (global_state.h).
#pragma once

#include "core/global_state.h"

#include <QString>

namespace Global {

// 3725 -> "01:02:05"; hours are not limited (360000 -> "100:00:00").
QString SecondsToHMS(Long Seconds);

// "hh:mm:ss" -> seconds; hours run up to the first ":"; -1 when minutes or
// seconds exceed 59.
Long HMSToSeconds(const QString& Text);

// Blanks the leading zeros of an "hh:mm:ss" text in place (each step only
// when the one before applied) and returns it without outer blanks:
// "00:03:30" -> "3:30", "00:00:05" -> ":05".
QString TrimTimeText(QString& Text);

// Section-blind reader: Result = the text after the "=" of the first line
// (not a comment, which starts with ";") whose first "=" directly follows
// `Key` (compared without regard to case),
// or `Default` when the file is missing or no line matches. Section and Size
// are not used. Always returns 0.
Long ReadProfileString(const QString& Section, const QString& Key, const QString& Default, QString& Result,
                       Long Size, const QString& FileName);

// The same rule on text already read (lines split at LF, a CR before it dropped).
QString ProfileStringFromText(const QString& Text, const QString& Key, const QString& Default);

// Folder part with its trailing "/"; "" when there is none.
QString PathOf(const QString& FilePath);
// File name without folder and last extension: "/a.b/song.mid" -> "song".
QString FileTitleOf(const QString& FilePath);
// Without one leading and one trailing double quote.
QString StripQuotes(const QString& Text);

// Sends Status | Data1 << 8 | Data2 << 16 on MidiOutHandle through the MIDI
// output service; the result goes to MidiResult, and a failure is shown
// ("Send MIDI") unless QuietMidi is set.
void SendMidiShortMsg(Long Status, Long Data1, Long Data2);

// "C major", "F# minor (3 sharps)" ...; "" for a Key outside -7..7.
QString KeySignatureName(Long Key, Long Mode);

// Free end of the 500-twip needle of a half-circle dial: Bottom points left,
// Top right; the pivot lies 60 twips above (Center, Center).
std::int16_t GaugeNeedleX(std::int16_t Center, std::int16_t Top, std::int16_t Bottom, std::int16_t Value);
std::int16_t GaugeNeedleY(std::int16_t Center, std::int16_t Top, std::int16_t Bottom, std::int16_t Value);

// The same needle on the speed dial, whose scale runs by ratio from 25 % at the
// left through 100 % straight up to 400 % at the right (50 % and 200 % halfway
// on either side), so that no change reads as no change. Speeds outside
// 25..400 stay at the ends.
std::int16_t SpeedNeedleX(std::int16_t Center, double Percent);
std::int16_t SpeedNeedleY(std::int16_t Center, double Percent);

// Checks that a master MIDI file can be joined and fills MasterChannelUsed
// and MasterChannelProgram. -1 accepted; 0 refused (with its message) or for
// an empty name (silently).
Flag ScanMasterFile(const QString& FileName);

// The leading number of a text read with "." as decimal point whatever the
// locale: blanks skipped, optional sign, digits, "." and digits; 0 when the
// text begins with no number.
double Val(const QString& Text);

// The same with "." or "," as decimal point: how reals are read back from
// project files.
double ReadReal(const QString& Text);

// A real as project files store it: at most seven significant digits,
// trailing zeros and point dropped, "." as decimal point, no exponent.
QString FormatReal(Single Value);

} // namespace Global

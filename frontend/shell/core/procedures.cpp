/*
 * Answers text, time, number and gauge calls without keeping any state. Text functions return text
 * they were given or an empty string, and numeric ones return a constant or, for the gauge needle,
 * Center.
 */
#include "shell/core/procedures.h"

namespace Global {

QString SecondsToHMS(Long) { return {}; }
Long HMSToSeconds(const QString&) { return -1; }
QString TrimTimeText(QString& Text) { return Text; }
Long ReadProfileString(const QString&, const QString&, const QString& Default, QString& Result, Long,
                       const QString&) {
    // The text travels only through Result; the returned length stays 0 even when Default is not
    // empty.
    Result = Default;
    return 0;
}
QString ProfileStringFromText(const QString&, const QString&, const QString& Default) { return Default; }
QString PathOf(const QString&) { return {}; }
QString FileTitleOf(const QString&) { return {}; }
QString StripQuotes(const QString& Text) { return Text; }
void SendMidiShortMsg(Long, Long, Long) {}
QString KeySignatureName(Long, Long) { return {}; }
std::int16_t GaugeNeedleX(std::int16_t Center, std::int16_t, std::int16_t, std::int16_t) { return Center; }
std::int16_t GaugeNeedleY(std::int16_t Center, std::int16_t, std::int16_t, std::int16_t) { return Center; }
Flag ScanMasterFile(const QString&) { return 0; }
double Val(const QString&) { return 0; }
double ReadReal(const QString&) { return 0; }
QString FormatReal(Single) { return {}; }

} // namespace Global

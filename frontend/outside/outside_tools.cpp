/*
 * Turns the tool settings and file names held in global variables into detached program starts or
 * requests to the desktop, and shows a message box when most of these fail. The editors share one
 * path, which falls back to the file's default application; the mixers share another, which falls
 * back to pavucontrol. Help pages are local files that go out through the web page path as file
 * addresses. A separate pass settles the tool settings in place, so the starting code can read an
 * empty one as not set.
 */
#include "outside/outside_tools.h"

#include "core/global_state.h"
#include "core/procedures.h"
#include "outside/desktop.h"
#include "toolkit/services.h"

#include <QFileInfo>
#include <QUrl>

namespace Global {

namespace {

// Folders usually carry the execute bit too, so the file check is what keeps them out.
bool ProgramExists(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() && info.isExecutable();
}

// Starts the tool with its file, or opens the file with the desktop's
// default application when no tool is set.
bool RunTool(const QString& program, const QString& file) {
    if (program.isEmpty()) {
        // With neither tool nor file there is nothing to open; false makes the caller show its
        // message.
        if (file.isEmpty()) return false;
        return Desktop().OpenUrl(QUrl::fromLocalFile(file));
    }
    return Desktop().StartDetached(program, file.isEmpty() ? QStringList() : QStringList{file});
}

// Gives pavucontrol or an empty string, never another mixer, because the caller's tab argument is
// meant for pavucontrol alone.
QString PavucontrolOr(const QString& mixer) {
    if (FileTitleOf(mixer) == QLatin1String("pavucontrol") && ProgramExists(mixer)) return mixer;
    return Desktop().FindExecutable(QStringLiteral("pavucontrol"));
}

} // namespace

// HelpFile is joined to the page name as it stands, so it must end with its own separator.
QString HelpPageFor(int Context) {
    const QString page = HelpFile + QString::number(Context) + QStringLiteral(".html");
    return QFileInfo::exists(page) ? page : HelpFile + QStringLiteral("index.html");
}

void ShowHelpTopic(int Context) {
    OpenWebPage(QUrl::fromLocalFile(HelpPageFor(Context)).toString());
}

void ShowHelpContents() {
    OpenWebPage(QUrl::fromLocalFile(HelpFile + QStringLiteral("index.html")).toString());
}

void RunMidiEditor() {
    if (!RunTool(MidiEditor, EditMidiFile))
        nw::MsgBox(QStringLiteral("Unable to run MIDI Editor."), nw::MsgIcon::Stop, nw::MsgButtons::OK,
                   QStringLiteral("MIDI Editor"), 89);
}

void RunAudioEditor() {
    if (!RunTool(AudioEditor, EditAudioFile))
        nw::MsgBox(QStringLiteral("Unable to run Audio File Editor."), nw::MsgIcon::Stop, nw::MsgButtons::OK,
                   QStringLiteral("Audio File Editor"), 86);
}

void OpenSoundControlPanel() {
    // Errors are ignored: the sound settings are a convenience.
    const QString settings = PavucontrolOr(Mixer);
    if (!settings.isEmpty()) Desktop().StartDetached(settings, {QStringLiteral("--tab=4")});
}

namespace {

// pavucontrol opens on the page given, other mixers as they start.
void OpenMixer(const QString& pavucontrolTab, const QString& title) {
    // A mixer that is set is tried without a check: if it is gone, the failed start brings the
    // message, not a switch to pavucontrol.
    const QString mixer = Mixer.isEmpty() ? PavucontrolOr(QString()) : Mixer;
    bool started = false;
    if (!mixer.isEmpty()) {
        const bool pavucontrol = FileTitleOf(mixer) == QLatin1String("pavucontrol");
        started = Desktop().StartDetached(mixer, pavucontrol ? QStringList{pavucontrolTab} : QStringList());
    }
    if (!started)
        nw::MsgBox(QStringLiteral("Unable to open Mixer."), nw::MsgIcon::Stop, nw::MsgButtons::OK, title,
                   146);
}

} // namespace

void OpenRecordingMixer() {
    OpenMixer(QStringLiteral("--tab=2"), QStringLiteral("Recording Mixer"));
}

void OpenPlaybackMixer() {
    OpenMixer(QStringLiteral("--tab=1"), QStringLiteral("Playback Mixer"));
}

void OpenWebPage(const QString& Address) {
    const QUrl url(Address);
    if (url.isValid() && Desktop().OpenUrl(url)) return;
    nw::Message m;
    m.text = AppTitle +
             QStringLiteral(" is unable to open your Web browser.  Please open it manually and enter the "
                            "address: ") +
             Address;
    m.title = QStringLiteral("Open Web Page");
    m.icon = nw::MsgIcon::Exclamation;
    m.helpContext = 155;
    m.helpButton = false;
    nw::MsgBox(m);
}

void FindDefaultTools() {
    for (QString* tool : {&AudioEditor, &MidiEditor, &CDPlayer, &Mixer}) {
        if (ProgramExists(*tool)) continue;
        // A bare program name is kept as the program it finds on the search path.
        *tool =
            tool->contains(QLatin1Char('/')) || tool->isEmpty() ? QString() : Desktop().FindExecutable(*tool);
    }
    // Must follow the loop, which may just have emptied Mixer: a deleted /x/old-mixer becomes ""
    // there and pavucontrol's path here.
    if (Mixer.isEmpty()) Mixer = Desktop().FindExecutable(QStringLiteral("pavucontrol"));
}

} // namespace Global

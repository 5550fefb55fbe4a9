/*
 * Shows one fixed-size dialog in two roles and sends every way of closing it through Unload. The
 * constructor places the controls once, in twips; Form_Load then picks the height, fills in the
 * texts and centres the window. Form_Load reads Global::ShowingSplash, so the caller must set that
 * flag before the window loads.
 */
#include "shell/frm_about.h"

#include "core/global_state.h"
#include "nw_edition.h"
#include "outside/outside_tools.h"
#include "shell/artwork.h"
#include "toolkit/twips.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVersionNumber>

using nw::PlaceTwips;
using nw::Twips;

namespace {
constexpr int kWidth = 7200;
constexpr int kHeight = 5100;
constexpr int kSplashCut = 550;
} // namespace

frmAbout::frmAbout(QWidget* parent)
    : forms::Dialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      Image(new QLabel(this)), lblTitle(new QLabel(this)), lblAbout(new QLabel(this)),
      cmdOK(new QPushButton(QStringLiteral("&OK"), this)) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About " NW_PRODUCT_NAME "\u00AE"));
    PlaceTwips(Image, 600, 240, kWidth - 1200, 1500);
    // The logo is drawn at the label's size, so the label has to be placed first.
    Image->setPixmap(Global::ProductLogo(Image->size()));

    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    PlaceTwips(lblTitle, 120, 1800, kWidth - 240, 900);
    lblTitle->setAlignment(Qt::AlignCenter);
    lblTitle->setWordWrap(true);
    QFont titleFont = lblTitle->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblTitle->setStyleSheet(QStringLiteral("color: #1f7a3c; background: transparent;"));

    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    PlaceTwips(lblAbout, 240, 2760, kWidth - 480, 1680);
    lblAbout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblAbout->setWordWrap(true);
    lblAbout->setAttribute(Qt::WA_TranslucentBackground);

    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // The button's top lies at 5100 - 480 - 60 = 4560 twips and the splash is 5100 - 550 = 4550
    // high, which puts the button just below its edge. Change these offsets together with
    // kSplashCut.
    PlaceTwips(cmdOK, (kWidth - 1300) / 2, kHeight - 480 - 60, 1300, 420);
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    // A focused button would handle keys such as Space itself, before the dialog sees them.
    cmdOK->installEventFilter(this);

    tmrSplash.setInterval(4000);
    tmrSplash.setSingleShot(true);
    connect(&tmrSplash, &QTimer::timeout, this, &frmAbout::tmrSplash_Timer);
}

QString frmAbout::ProgramTitle() {
    return QStringLiteral(NW_PRODUCT_NAME " " NW_EDITION_NAME " MP3 to MIDI Converter");
}

void frmAbout::Form_Load() {
    int heightTwips = kHeight;
    if (Global::ShowingSplash) {
        heightTwips -= kSplashCut;
        tmrSplash.start();
    }
    // No closing path here sets another result, so the button, a key, a click and the timer all
    // leave this one.
    CloseResult = QDialog::Accepted;
    setFixedSize(Twips(kWidth), Twips(heightTwips));
    // The fixed size must be set before this, because centring uses width() and height(): a window
    // 480 wide on a screen 1920 wide goes to x = 960 - 240 = 720.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    }

    lblTitle->setText(ProgramTitle());
    // Only the first two parts are shown: 2.10.3 reads as Version 2.10, and a missing second part
    // reads as 0.
    const QVersionNumber version = QVersionNumber::fromString(QStringLiteral(NW_VERSION));
    const QStringList lines = {
        QStringLiteral("Version %1.%2").arg(version.majorVersion()).arg(version.minorVersion()),
        QStringLiteral("Copyright \u00A9 The Notewrighter developers.  All rights reserved."),
        QStringLiteral("Tamberlo Studio is copyright \u00A9 its makers."),
        QStringLiteral("No patent is claimed on this software."),
        Global::WebSite,
        QStringLiteral("Use of this software is governed by the licence agreement of ") + Global::AppTitle +
            QStringLiteral("."),
    };
    lblAbout->setText(lines.join(QLatin1Char('\n')));

    if (!Global::ShowingSplash) setWindowTitle(QStringLiteral("About ") + lblTitle->text());
}

void frmAbout::cmdOK_Click() {
    Unload();
}

void frmAbout::tmrSplash_Timer() {
    tmrSplash.stop();
    Unload();
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    // Every key closes the window, whichever control has the focus.
    if (event->type() == QEvent::KeyPress) {
        Unload();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The base class is not called, so Escape and Enter get no separate dialog handling.
void frmAbout::keyPressEvent(QKeyEvent* event) {
    event->accept();
    Unload();
}

// Presses on the labels arrive here too, since a QLabel with plain text passes them to its parent.
void frmAbout::mousePressEvent(QMouseEvent*) {
    Unload();
}
// The second press of a quick pair comes as a double-click event, not as a press.
void frmAbout::mouseDoubleClickEvent(QMouseEvent*) {
    Unload();
}

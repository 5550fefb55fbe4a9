// A strip of transport buttons (previous, next, play, pause, stop, record,
// eject) that the recorder, the CD window and the player use. Each button has
// its own Enabled and Visible flag. A click goes in three steps: WillClick,
// whose handlers may cancel it; then, unless cancelled, the button's action
// (none unless the window sets one); then Done.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>

class QToolButton;

namespace nw {

enum class TransportButton { Prev, Next, Play, Pause, Stop, Record, Eject };
inline constexpr int kTransportButtons = 7;

class TransportBar : public QWidget {
    Q_OBJECT
  public:
    explicit TransportBar(QWidget* parent = nullptr);

    QToolButton* Button(TransportButton button) const { return buttons_[Slot(button)]; }

    // The button's own flags; the whole strip is enabled or disabled with setEnabled.
    void SetButtonEnabled(TransportButton button, bool enabled);
    bool ButtonEnabled(TransportButton button) const;
    void SetButtonVisible(TransportButton button, bool visible);
    bool ButtonVisible(TransportButton button) const;
    // Shows these buttons and hides the others.
    void ShowOnly(std::initializer_list<TransportButton> shown);

    void SetAction(TransportButton button, std::function<void()> action);

    // What a click on the button does. Nothing happens for a button that is
    // hidden or cannot be clicked (its own flag or the strip's). Returns
    // whether the click went through uncancelled.
    bool Press(TransportButton button);

  signals:
    // Setting *cancel stops the click; handlers must be connected directly (the flag lives on the stack).
    void WillClick(nw::TransportButton button, bool* cancel);
    void Done(nw::TransportButton button);

  private:
    static std::size_t Slot(TransportButton button) { return static_cast<std::size_t>(button); }
    bool Run(TransportButton button);

    std::array<QToolButton*, kTransportButtons> buttons_{};
    std::array<std::function<void()>, kTransportButtons> actions_;
};

} // namespace nw

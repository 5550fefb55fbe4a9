// The numeric text box every window uses: it remembers its text when it gets
// the focus (HoldVal) and selects it, drops typed characters that cannot be
// part of its number, and on leaving clamps its number to its range or, when
// the text is no number, returns to the remembered text. No message is shown.
#pragma once

#include "toolkit/key_rule.h"

#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>

namespace nw {

// The whole text read as a number with the user's decimal and grouping
// separators (the core's reader); nothing when the text is no number.
std::optional<double> LocaleNumber(const QString& text);

class NumericBox : public QLineEdit {
    Q_OBJECT
  public:
    using Reader = std::function<std::optional<double>(const QString&)>;

    explicit NumericBox(QWidget* parent = nullptr);

    void SetAllowedKeys(const QString& allowed) { allowed_ = allowed; }
    const QString& AllowedKeys() const { return allowed_; }
    void SetRange(double low, double high);
    double Low() const { return low_; }
    double High() const { return high_; }
    // How the text is read; LocaleNumber unless a form sets another rule.
    void SetReader(Reader reader) { reader_ = std::move(reader); }

    // Boxes of one form share one remembered text; without a shared one the box keeps its own.
    void ShareHoldVal(QString* holdVal) { holdVal_ = holdVal ? holdVal : &ownHoldVal_; }
    QString& HoldVal() { return *holdVal_; }

    std::optional<double> Number() const { return reader_(text()); }
    // The leave rule: an unreadable text returns to HoldVal (nothing is returned);
    // a number outside the range becomes the nearer limit. Returns the number kept.
    std::optional<double> ClampToRange();
    void Restore() { setText(*holdVal_); }

  signals:
    // GotFocus runs after HoldVal has been stored.
    void GotFocus();
    void LostFocus();

  private:
    QString allowed_ = QStringLiteral("0123456789");
    double low_ = 0;
    double high_ = 0;
    bool ranged_ = false;
    Reader reader_ = LocaleNumber;
    QString ownHoldVal_;
    QString* holdVal_ = &ownHoldVal_;
};

} // namespace nw

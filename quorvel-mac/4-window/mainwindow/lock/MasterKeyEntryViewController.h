#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>

#include <functional>

#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

// The lock view of an encrypted document's window: a panel asking for the document's
// password. Unlock, or Return in the field, checks the password once by opening the store
// with it; losing focus checks nothing. A wrong password turns the prompt red, shakes the
// panel and empties the field; the prompt comes back after two seconds. A right one is kept
// in the keychain and reported to `onKeyEntered`.
//
// Where the document allows it ("doc-touch-id-enabled") and a fingerprint reader with an
// enrolled finger answers, a fingerprint releases the password kept in the keychain.
// Main thread only.
class MasterKeyEntryViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit MasterKeyEntryViewController(QObject* parent = nullptr);
    ~MasterKeyEntryViewController() override;

    // Told the result of a successful check (always true).
    std::function<void(bool valid)> onKeyEntered;
    // Told when the user takes the store for damaged rather than locked (Restore or Recover).
    std::function<void()> onDamagedChosen;

    QLineEdit* masterKeyTextField() const { return m_field; }
    QLabel* enterMasterKeyLabel() const { return m_label; }
    QWidget* enterMasterKeyView() const { return m_panel; }
    QPushButton* unlockButton() const { return m_unlockButton; }
    QPushButton* touchIDButton() const { return m_touchIDButton; }
    // Shown where nothing says the document has a password: its store may be damaged instead.
    QPushButton* damagedDocumentButton() const { return m_damagedButton; }
    bool isCheckingKey() const { return m_isCheckingKey; }
    bool isValid() const { return m_isValid; }
    // How many checks have run (for tests).
    int checkCount() const { return m_checkCount; }

    void checkKey();
    // Asks for a fingerprint; on success the kept password is checked as if typed.
    void checkTouchID();
    void makeTextFieldResponder();
    void resetMasterKeyLabel();
    // Colours the label as a warning, readable on the panel's current background.
    void showInvalidColour();
    // Two cycles of 0.009 × the panel's width to either side, in 0.3 s.
    QPropertyAnimation* shakeAnimation();
    QPropertyAnimation* lastShake() const { return m_shake; }

    static inline const QColor invalidColour() { return QColor::fromRgbF(0.682f, 0.11f, 0.11f, 1.0f); }
    // The warning red for text on `background`: the deep red on light backgrounds, lightened
    // on dark ones until it reads as well as body text should (contrast of 4.5 or more).
    static QColor invalidColour(const QColor& background);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawLockImage();
    QPointer<QLabel> m_image;
    QPointer<QWidget> m_panel;
    QPointer<QLabel> m_label;
    QPointer<QLineEdit> m_field;
    QPointer<QPushButton> m_unlockButton;
    QPointer<QPushButton> m_touchIDButton;
    QPointer<QPushButton> m_damagedButton;
    bool touchIDOffered() const;
    QPointer<QPropertyAnimation> m_shake;
    bool m_isCheckingKey = false;
    bool m_isValid = false;
    int m_checkCount = 0;
};

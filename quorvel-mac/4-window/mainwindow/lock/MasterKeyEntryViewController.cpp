/*
 * Shows a password panel for a locked document and unlocks it by trying to open the database with
 * the key. loadView() builds the widgets and keeps pointers to them; viewDidLoad() uses those
 * pointers to connect the signals, so it must run second. The Return key, the unlock button and a
 * successful fingerprint check all end in checkKey(), which reads the key from the text field.
 * Success hides the panel and calls onKeyEntered; failure clears the field and shows a shaking,
 * coloured warning for two seconds. Work put off to a later turn holds a QPointer to the
 * controller, because the controller may be gone by then.
 */
#include "mainwindow/lock/MasterKeyEntryViewController.h"

#include "base/QVDatabaseDocument.h"
#include "biometrics/Biometrics.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Scheduler.h"
#include "base/MainWindowImages.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QEvent>
#include <QtCore/QPropertyAnimation>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

MasterKeyEntryViewController::MasterKeyEntryViewController(QObject* parent)
    : QVBaseViewController(parent)
{}

MasterKeyEntryViewController::~MasterKeyEntryViewController()
{
    // The callback is dropped first, so nothing that runs in the rest of the teardown can call it.
    onKeyEntered = nullptr;
}

QWidget* MasterKeyEntryViewController::loadView()
{
    // Created without a parent and returned that way; the layouts make the panel and its controls
    // children of this view.
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("masterKeyEntryView"));
    view->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);

    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("enterMasterKeyView"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    panel->setFixedWidth(360);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto* image = new QLabel;
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    m_image = image;
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("enterMasterKeyLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("masterKeyTextField"));
    field->setEchoMode(QLineEdit::Password);
    field->setPlaceholderText(qv::localized("Password"));
    layout->addWidget(field);
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("unlockButton"));
    layout->addWidget(button, 0, Qt::AlignHCenter);
    auto* touch = new QPushButton(qv::localized("Use Fingerprint"));
    touch->setObjectName(QStringLiteral("touchIDButton"));
    // Hidden until viewDidLoad() has found out whether fingerprint unlocking is offered.
    touch->setVisible(false);
    layout->addWidget(touch, 0, Qt::AlignHCenter);
    m_touchIDButton = touch;
    // A store whose first page cannot be read looks locked to the database, whether it is
    // encrypted or damaged; where the settings do not say it has a password, both ways out.
    auto* damaged = new QPushButton(qv::localized("Restore or Recover..."));
    damaged->setObjectName(QStringLiteral("damagedDocumentButton"));
    damaged->setToolTip(
        qv::localized("If this document never had a password, it may be damaged: restore it from "
                      "a backup or recover what can still be read."));
    damaged->setVisible(false);
    layout->addWidget(damaged, 0, Qt::AlignHCenter);
    m_damagedButton = damaged;

    row->addWidget(panel);
    row->addStretch(1);
    outer->addLayout(row);
    // Stretch 1 above and 2 below set the panel higher than the middle: of 300 spare pixels, 100
    // go over it and 200 under it.
    outer->addStretch(2);

    m_panel = panel;
    m_label = label;
    m_field = field;
    m_unlockButton = button;
    // Needs m_image, which is set above; without it the call does nothing.
    drawLockImage();
    // The image follows the palette, light or dark.
    image->installEventFilter(this);
    return view;
}

void MasterKeyEntryViewController::drawLockImage()
{
    if (m_image)
        m_image->setPixmap(MainWindowImages::pixmap(QStringLiteral("lock-app"), 48,
                                                    m_image->palette().color(QPalette::WindowText),
                                                    m_image->devicePixelRatioF()));
}

bool MasterKeyEntryViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: the watched label's own destruction passes through here, when
    // it is no longer a label to compare with.
    if ((event->type() == QEvent::PaletteChange ||
         event->type() == QEvent::ApplicationPaletteChange) &&
        watched == m_image) {
        // Drawn after the label has taken its new palette.
        QPointer<MasterKeyEntryViewController> self(this);
        QMetaObject::invokeMethod(this, [self] {
            if (!self)
                return;
            self->drawLockImage();
            // A warning on screen follows the palette too.
            if (self->m_label && !self->m_label->styleSheet().isEmpty())
                self->showInvalidColour();
        }, Qt::QueuedConnection);
    }
    // This filter only watches: whether the event goes on to the label is left to the base class.
    return QVBaseViewController::eventFilter(watched, event);
}

void MasterKeyEntryViewController::viewDidLoad()
{
    m_isCheckingKey = false;
    m_unlockButton->setText(qv::localized("Unlock"));
    resetMasterKeyLabel();
    // Return and the button check once each; leaving the field checks nothing.
    connect(m_field, &QLineEdit::returnPressed, this, &MasterKeyEntryViewController::checkKey);
    connect(m_unlockButton, &QPushButton::clicked, this, &MasterKeyEntryViewController::checkKey);
    QPointer<MasterKeyEntryViewController> self(this);
    // Focus is asked for from the main queue rather than directly, with a check that the
    // controller still exists.
    qv::DispatchQueue::main().async([self] {
        if (self)
            self->makeTextFieldResponder();
    });
    connect(m_touchIDButton, &QPushButton::clicked, this, &MasterKeyEntryViewController::checkTouchID);
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    // Missing settings count as not saying "encrypted", so the button shows then too.
    m_damagedButton->setVisible(!settings || !settings->boolForKey(QStringLiteral("encrypted")));
    connect(m_damagedButton, &QPushButton::clicked, this, [this] {
        if (onDamagedChosen)
            onDamagedChosen();
    });
    const bool offered = touchIDOffered();
    m_touchIDButton->setVisible(offered);
    // The fingerprint prompt opens by itself once; after that the button brings it back.
    if (offered)
        checkTouchID();
}

// Needs a document, its own setting switched on and a device that can evaluate now. A missing
// document or missing settings count as not offered.
bool MasterKeyEntryViewController::touchIDOffered() const
{
    auto document = databaseDocument();
    auto defaults = document ? document->documentDefaults() : nullptr;
    return defaults && defaults->boolForKey(QStringLiteral("doc-touch-id-enabled")) &&
           qv::Biometrics::shared()->canEvaluate();
}

void MasterKeyEntryViewController::checkTouchID()
{
    // Asked again on each call, because a click may come long after the button was shown.
    if (!touchIDOffered())
        return;
    QPointer<MasterKeyEntryViewController> self(this);
    qv::Biometrics::shared()->evaluate(qv::localized("Unlock this document."), [self](qv::Biometrics::Result result) {
        // Widgets may be touched only on the main thread, so the result is taken there first. The
        // controller or its field may have gone in the meantime.
        qv::DispatchQueue::main().async([self, result] {
            if (!self || !self->m_field)
                return;
            // Every result other than Success empties the field, including anything typed while
            // the prompt was up.
            if (result != qv::Biometrics::Result::Success) {
                self->m_field->clear();
                return;
            }
            auto document = self->databaseDocument();
            const QString key = document ? document->masterKeyFromKeychain() : QString();
            // No kept password: the field stays empty and nothing is checked.
            if (key.isEmpty())
                return;
            // The key goes through the field because checkKey() takes its text from there.
            self->m_field->setText(key);
            self->m_field->setFocus(Qt::OtherFocusReason);
            qv::DispatchQueue::main().async([self] {
                if (self)
                    self->checkKey();
            });
        });
    });
}

void MasterKeyEntryViewController::makeTextFieldResponder()
{
    if (m_field)
        m_field->setFocus(Qt::OtherFocusReason);
}

namespace {

// The WCAG relative luminance: each sRGB channel is made linear, then weighted by how bright the
// eye sees it. The weights add up to 1, so black gives 0 and white gives 1.
double relativeLuminance(const QColor& colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

// The WCAG contrast ratio, the same whichever colour comes first. It runs from 1 for equal
// luminance to 1.05 / 0.05 = 21 for black on white; the 0.05 also keeps the divisor above zero.
double contrast(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Returns the standard warning colour where it can be read on the background, and otherwise a
// lighter or darker shade of it. The limit of 4.5 is the WCAG AA contrast for normal text. An
// invalid background gives the standard colour unchanged.
QColor MasterKeyEntryViewController::invalidColour(const QColor& background)
{
    QColor red = invalidColour();
    if (!background.isValid() || contrast(red, background) >= 4.5)
        return red;
    // Dark backgrounds: keep the hue, raise the lightness step by step.
    float h = 0, s = 0, l = 0, a = 1;
    red.getHslF(&h, &s, &l, &a);
    // Near luminance 0.18 both directions can still reach 4.5: white gives 1.05 / 0.23, about
    // 4.57, and black gives 0.23 / 0.05 = 4.6. Moving this limit far would leave some backgrounds
    // where the chosen direction falls short.
    const bool dark = relativeLuminance(background) < 0.18;
    // Forty steps of 0.025 cover the whole lightness range from 0 to 1. The loop stops at the
    // first shade with enough contrast, which keeps the result close to the standard colour.
    for (int step = 0; step < 40 && contrast(red, background) < 4.5; ++step) {
        l = dark ? std::min(1.0f, l + 0.025f) : std::max(0.0f, l - 0.025f);
        red = QColor::fromHslF(h, s, l, a);
    }
    return red;
}

// Reads the background afresh on each call, so calling it again after a palette change gives a
// colour that fits the new one.
void MasterKeyEntryViewController::showInvalidColour()
{
    if (!m_label)
        return;
    // The panel's background is the palette's base colour.
    const QColor background =
        (m_panel ? m_panel->palette() : m_label->palette()).color(QPalette::Base);
    m_label->setStyleSheet(
        QStringLiteral("color: %1;").arg(invalidColour(background).name()));
}

void MasterKeyEntryViewController::resetMasterKeyLabel()
{
    if (!m_label)
        return;
    // An empty style sheet also stands for "no warning on screen": eventFilter() tests for it
    // before it recolours the label.
    m_label->setStyleSheet(QString());
    m_label->setText(qv::localized("Enter the password to unlock this document"));
}

// Prepares the shake and returns it without starting it; the caller does that. An earlier
// animation is stopped and deleted first, so that two never move the panel at once.
QPropertyAnimation* MasterKeyEntryViewController::shakeAnimation()
{
    if (m_shake) {
        m_shake->stop();
        delete m_shake;
    }
    const QPoint origin = m_panel->pos();
    // A panel 360 wide gives 0.009 * 360 = 3.24, rounded to 3 pixels. The lower bound of 1 keeps
    // the movement visible on a very narrow panel.
    const int offset = qMax(1, qRound(0.009f * float(m_panel->width())));
    auto* shake = new QPropertyAnimation(m_panel, "pos", this);
    shake->setDuration(300);
    // Two cycles: left, right, left, right, and back where it started.
    shake->setKeyValueAt(0.0, origin);
    // The first swing takes an eighth of the time, 37.5 ms, as it covers half the distance; the
    // swings from side to side take a quarter each, 75 ms.
    shake->setKeyValueAt(0.125, origin - QPoint(offset, 0));
    shake->setKeyValueAt(0.375, origin + QPoint(offset, 0));
    shake->setKeyValueAt(0.625, origin - QPoint(offset, 0));
    shake->setKeyValueAt(0.875, origin + QPoint(offset, 0));
    shake->setKeyValueAt(1.0, origin);
    m_shake = shake;
    return shake;
}

void MasterKeyEntryViewController::checkKey()
{
    auto document = databaseDocument();
    const QString text = m_field ? m_field->text() : QString();
    // An empty field or a check already under way ends here silently, with no warning and no
    // shake.
    if (!document || text.isEmpty() || m_isCheckingKey)
        return;
    ++m_checkCount;
    // Cleared again on failure only. After a success it stays set, so a further Return or click
    // does nothing until viewDidLoad() resets it.
    m_isCheckingKey = true;
    m_isValid = false;
    // A locked store has no open main connection: opening again with the typed key is the
    // check. The background connection follows the main one.
    document->setEncryptionKey(text);
    document->openDatabaseSetupSync(true);
    if (!document->documentIsLocked() && document->storeState() == QVDatabaseDocument::StoreState::Open &&
        !document->backgroundDatabase())
        document->createBackgroundManager(document->fileURL());
    // Success takes both an unlocked document and an open store. Any other outcome is shown as an
    // invalid password, whatever kept the store from opening.
    if (document->documentIsLocked() ||
        document->storeState() != QVDatabaseDocument::StoreState::Open) {
        m_isCheckingKey = false;
        // The rejected key is taken back out of the document, so it does not stay set as its
        // encryption key.
        document->setEncryptionKey(QString());
        m_label->setText(qv::localized("Invalid Password"));
        showInvalidColour();
        shakeAnimation()->start();
        m_field->clear();
        QPointer<MasterKeyEntryViewController> self(this);
        qv::after(2000ms, this, [self] {
            if (self)
                self->resetMasterKeyLabel();
        });
        return;
    }
    m_isValid = true;
    document->setEncryptionKey(text);
    // A failure here is only logged: the store is already open, so the unlock goes on.
    if (!document->setMasterKey(text))
        qWarning("The document's password could not be kept in the keychain.");
    m_panel->hide();
    // Comes last, when the store is open and the panel hidden, and nothing in this method touches
    // the controller after the handler returns.
    if (onKeyEntered)
        onKeyEntered(m_isValid);
}

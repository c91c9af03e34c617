#pragma once

#include <QtWidgets/QLineEdit>

// A password field whose text can be shown and hidden again, keeping the text and the
// selection. It starts masked. It draws its own focus band and, while `isRequired`, a red
// band along the inside of its bounds.
class PWPasswordField : public QLineEdit
{
    Q_OBJECT
public:
    explicit PWPasswordField(QWidget* parent = nullptr);

    static QColor requiredColour();

    bool showsText() const { return m_showsText; }
    // Does nothing when the mode does not change.
    void setShowsText(bool shows);
    void showText() { setShowsText(true); }
    void secureText() { setShowsText(false); }
    // Flips the mode and puts the caret at the end of the line.
    void toggleTextShown();

    bool isRequired() const { return m_isRequired; }
    void setIsRequired(bool required);
    bool becomesFirstResponderWhenToggled() const { return m_becomesFirstResponderWhenToggled; }
    void setBecomesFirstResponderWhenToggled(bool becomes)
    {
        m_becomesFirstResponderWhenToggled = becomes;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMode();
    void swapMode();

    bool m_showsText = false;
    bool m_isRequired = false;
    bool m_becomesFirstResponderWhenToggled = true;
};

#include "formdesigner/scripts/QVShortcutTransformer.h"

#include <QtCore/QHash>

namespace {

struct ShortcutKeyEntry
{
    quint16 keyCode;
    int qtKey;
    const char16_t* symbol; // null: the Qt key's own text
    const char* asciiName;  // null: as symbol
};

// Virtual key codes of the keyboards documents come from, and the Qt keys they stand for.
const ShortcutKeyEntry kShortcutKeys[] = {
    {0x00, Qt::Key_A, nullptr, nullptr},   {0x0B, Qt::Key_B, nullptr, nullptr},
    {0x08, Qt::Key_C, nullptr, nullptr},   {0x02, Qt::Key_D, nullptr, nullptr},
    {0x0E, Qt::Key_E, nullptr, nullptr},   {0x03, Qt::Key_F, nullptr, nullptr},
    {0x05, Qt::Key_G, nullptr, nullptr},   {0x04, Qt::Key_H, nullptr, nullptr},
    {0x22, Qt::Key_I, nullptr, nullptr},   {0x26, Qt::Key_J, nullptr, nullptr},
    {0x28, Qt::Key_K, nullptr, nullptr},   {0x25, Qt::Key_L, nullptr, nullptr},
    {0x2E, Qt::Key_M, nullptr, nullptr},   {0x2D, Qt::Key_N, nullptr, nullptr},
    {0x1F, Qt::Key_O, nullptr, nullptr},   {0x23, Qt::Key_P, nullptr, nullptr},
    {0x0C, Qt::Key_Q, nullptr, nullptr},   {0x0F, Qt::Key_R, nullptr, nullptr},
    {0x01, Qt::Key_S, nullptr, nullptr},   {0x11, Qt::Key_T, nullptr, nullptr},
    {0x20, Qt::Key_U, nullptr, nullptr},   {0x09, Qt::Key_V, nullptr, nullptr},
    {0x0D, Qt::Key_W, nullptr, nullptr},   {0x07, Qt::Key_X, nullptr, nullptr},
    {0x10, Qt::Key_Y, nullptr, nullptr},   {0x06, Qt::Key_Z, nullptr, nullptr},
    {0x1D, Qt::Key_0, nullptr, nullptr},   {0x12, Qt::Key_1, nullptr, nullptr},
    {0x13, Qt::Key_2, nullptr, nullptr},   {0x14, Qt::Key_3, nullptr, nullptr},
    {0x15, Qt::Key_4, nullptr, nullptr},   {0x17, Qt::Key_5, nullptr, nullptr},
    {0x16, Qt::Key_6, nullptr, nullptr},   {0x1A, Qt::Key_7, nullptr, nullptr},
    {0x1C, Qt::Key_8, nullptr, nullptr},   {0x19, Qt::Key_9, nullptr, nullptr},
    {0x18, Qt::Key_Equal, nullptr, nullptr},        {0x1B, Qt::Key_Minus, nullptr, nullptr},
    {0x1E, Qt::Key_BracketRight, nullptr, nullptr}, {0x21, Qt::Key_BracketLeft, nullptr, nullptr},
    {0x27, Qt::Key_Apostrophe, nullptr, nullptr},   {0x29, Qt::Key_Semicolon, nullptr, nullptr},
    {0x2A, Qt::Key_Backslash, nullptr, nullptr},    {0x2B, Qt::Key_Comma, nullptr, nullptr},
    {0x2C, Qt::Key_Slash, nullptr, nullptr},        {0x2F, Qt::Key_Period, nullptr, nullptr},
    {0x32, Qt::Key_QuoteLeft, nullptr, nullptr},
    {0x24, Qt::Key_Return, u"\u21A9", "Return"},    {0x30, Qt::Key_Tab, u"\u21E5", "Tab"},
    {0x31, Qt::Key_Space, u"Space", "Space"},       {0x33, Qt::Key_Backspace, u"\u232B", "Delete"},
    {0x35, Qt::Key_Escape, u"\u238B", "Escape"},    {0x75, Qt::Key_Delete, u"\u2326", "Forward Delete"},
    {0x73, Qt::Key_Home, u"\u2196", "Home"},        {0x77, Qt::Key_End, u"\u2198", "End"},
    {0x74, Qt::Key_PageUp, u"\u21DE", "Page Up"},   {0x79, Qt::Key_PageDown, u"\u21DF", "Page Down"},
    {0x7B, Qt::Key_Left, u"\u2190", "Left"},        {0x7C, Qt::Key_Right, u"\u2192", "Right"},
    {0x7D, Qt::Key_Down, u"\u2193", "Down"},        {0x7E, Qt::Key_Up, u"\u2191", "Up"},
    {0x7A, Qt::Key_F1, nullptr, nullptr},  {0x78, Qt::Key_F2, nullptr, nullptr},
    {0x63, Qt::Key_F3, nullptr, nullptr},  {0x76, Qt::Key_F4, nullptr, nullptr},
    {0x60, Qt::Key_F5, nullptr, nullptr},  {0x61, Qt::Key_F6, nullptr, nullptr},
    {0x62, Qt::Key_F7, nullptr, nullptr},  {0x64, Qt::Key_F8, nullptr, nullptr},
    {0x65, Qt::Key_F9, nullptr, nullptr},  {0x6D, Qt::Key_F10, nullptr, nullptr},
    {0x67, Qt::Key_F11, nullptr, nullptr}, {0x6F, Qt::Key_F12, nullptr, nullptr},
    {0x69, Qt::Key_F13, nullptr, nullptr}, {0x6B, Qt::Key_F14, nullptr, nullptr},
    {0x71, Qt::Key_F15, nullptr, nullptr}, {0x6A, Qt::Key_F16, nullptr, nullptr},
    {0x40, Qt::Key_F17, nullptr, nullptr}, {0x4F, Qt::Key_F18, nullptr, nullptr},
    {0x50, Qt::Key_F19, nullptr, nullptr}, {0x5A, Qt::Key_F20, nullptr, nullptr},
};

const ShortcutKeyEntry* shortcutEntryForKeyCode(quint16 keyCode)
{
    for (const auto& entry : kShortcutKeys)
        if (entry.keyCode == keyCode)
            return &entry;
    return nullptr;
}

const ShortcutKeyEntry* shortcutEntryForQtKey(int key)
{
    for (const auto& entry : kShortcutKeys)
        if (entry.qtKey == key)
            return &entry;
    return nullptr;
}

const QString kShortcutKeyCodeKey = QStringLiteral("keyCode");
const QString kShortcutModifierFlagsKey = QStringLiteral("modifierFlags");

std::optional<std::pair<quint16, quint32>> shortcutParts(const QVariantMap& shortcut)
{
    bool codeOk = false;
    bool flagsOk = true;
    const uint code = shortcut.value(kShortcutKeyCodeKey).toUInt(&codeOk);
    const QVariant flagsValue = shortcut.value(kShortcutModifierFlagsKey);
    const quint32 flags = flagsValue.isValid() ? flagsValue.toUInt(&flagsOk) : 0;
    if (!codeOk || !flagsOk || code > 0xFFFF)
        return std::nullopt;
    return std::make_pair(quint16(code), flags);
}

} // namespace

namespace QVShortcut {

int qtKeyForKeyCode(quint16 keyCode)
{
    const auto* entry = shortcutEntryForKeyCode(keyCode);
    return entry ? entry->qtKey : 0;
}

std::optional<quint16> keyCodeForQtKey(int key)
{
    const auto* entry = shortcutEntryForQtKey(key);
    return entry ? std::optional<quint16>(entry->keyCode) : std::nullopt;
}

QVariantMap fromKeySequence(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return {};
    const QKeyCombination combination = sequence[0];
    const auto code = keyCodeForQtKey(int(combination.key()));
    if (!code)
        return {};
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    quint32 flags = 0;
    if (modifiers & Qt::ControlModifier)
        flags |= kCommandFlag;
    if (modifiers & Qt::MetaModifier)
        flags |= kControlFlag;
    if (modifiers & Qt::AltModifier)
        flags |= kOptionFlag;
    if (modifiers & Qt::ShiftModifier)
        flags |= kShiftFlag;
    return {{kShortcutKeyCodeKey, uint(*code)}, {kShortcutModifierFlagsKey, uint(flags)}};
}

QKeySequence keySequence(const QVariantMap& shortcut)
{
    const auto parts = shortcutParts(shortcut);
    if (!parts)
        return {};
    const int key = qtKeyForKeyCode(parts->first);
    if (!key)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (parts->second & kCommandFlag)
        modifiers |= Qt::ControlModifier;
    if (parts->second & kControlFlag)
        modifiers |= Qt::MetaModifier;
    if (parts->second & kOptionFlag)
        modifiers |= Qt::AltModifier;
    if (parts->second & kShiftFlag)
        modifiers |= Qt::ShiftModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

bool isFunctionKey(const QVariantMap& shortcut)
{
    const auto parts = shortcutParts(shortcut);
    const int key = parts ? qtKeyForKeyCode(parts->first) : 0;
    return key >= Qt::Key_F1 && key <= Qt::Key_F20;
}

QString modifierSymbols(quint32 flags)
{
    QString text;
    if (flags & kControlFlag)
        text += QChar(0x2303);
    if (flags & kOptionFlag)
        text += QChar(0x2325);
    if (flags & kShiftFlag)
        text += QChar(0x21E7);
    if (flags & kCommandFlag)
        text += QChar(0x2318);
    return text;
}

QString keyText(quint16 keyCode, bool ascii)
{
    const auto* entry = shortcutEntryForKeyCode(keyCode);
    if (!entry)
        return {};
    if (entry->symbol)
        return ascii && entry->asciiName ? QString::fromLatin1(entry->asciiName)
                                         : QString::fromUtf16(entry->symbol);
    return QKeySequence(entry->qtKey).toString(QKeySequence::PortableText);
}

} // namespace QVShortcut

QVariant QVShortcutTransformer::transformedValue(const QVariant& value) const
{
    if (value.typeId() != QMetaType::QVariantMap)
        return {};
    const auto parts = shortcutParts(value.toMap());
    if (!parts)
        return {};
    return QVShortcut::modifierSymbols(parts->second) +
           QVShortcut::keyText(parts->first, drawsASCIIEquivalentOfShortcut);
}

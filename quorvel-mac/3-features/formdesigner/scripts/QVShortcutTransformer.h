#pragma once

#include "utilities/ValueTransformer.h"

#include <QtCore/QVariantMap>
#include <QtGui/QKeySequence>

// A script's stored keyboard shortcut: {"keyCode": 16-bit virtual key code, "modifierFlags":
// Command 1<<20, Shift 1<<17, Option 1<<19, Control 1<<18}. Documents are shared with other
// devices, so the stored form stays that of the platform the documents come from; one table
// maps it to Qt here (Command is Ctrl, Control is Meta).
namespace QVShortcut {

inline constexpr quint32 kCommandFlag = 1u << 20;
inline constexpr quint32 kOptionFlag = 1u << 19;
inline constexpr quint32 kControlFlag = 1u << 18;
inline constexpr quint32 kShiftFlag = 1u << 17;
inline constexpr quint32 kModifierMask = kCommandFlag | kOptionFlag | kControlFlag | kShiftFlag;

// The Qt key of a virtual key code; 0 for a code the table does not know.
int qtKeyForKeyCode(quint16 keyCode);
// The virtual key code of a Qt key; nothing for a key the table does not know.
std::optional<quint16> keyCodeForQtKey(int key);
// The stored shortcut of a key combination; an empty map for none or an unknown key.
QVariantMap fromKeySequence(const QKeySequence& sequence);
// The key combination of a stored shortcut; empty for none or a malformed one.
QKeySequence keySequence(const QVariantMap& shortcut);
// Whether the shortcut's key is one of F1 to F20.
bool isFunctionKey(const QVariantMap& shortcut);
// The modifier symbols (Control, Option, Shift, Command order) of the flags.
QString modifierSymbols(quint32 flags);
// The key's text: its character, or the name or symbol of a special key; `ascii` writes
// special keys by name only.
QString keyText(quint16 keyCode, bool ascii = false);

} // namespace QVShortcut

// Shows a stored shortcut as text: the modifier symbols, then the key ("⇧⌘1"). Anything but a
// dictionary gives nothing. The application registers it at launch under `registeredName`.
class QVShortcutTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant& value) const override;
    bool drawsASCIIEquivalentOfShortcut = false;

    static inline const QString registeredName = QStringLiteral("QVShortcutTransformer");
};

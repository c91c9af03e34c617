#include "mainwindow/workspace/WorkspaceStandIns.h"

#include "foundation/Localization.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>

namespace {

QLabel* makeLabel(const QString& text, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    // Qt paints the Base background role set below only when auto-fill is on; otherwise the parent
    // would show through.
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::Base);
    label->setMinimumSize(80, 60);
    return label;
}

// Owns its label: deletes it unless a parent widget got there first.
class OwnedLabel
{
public:
    OwnedLabel(const QString& text, const QString& name) : m_label(makeLabel(text, name)) {}
    // QPointer turns null once a parent has deleted the label, and deleting null does nothing, so
    // the label is never freed twice.
    ~OwnedLabel() { delete m_label.data(); }
    QWidget* widget() const { return m_label.data(); }

private:
    QPointer<QLabel> m_label;
};

QString modeTitle(QVViewMode mode)
{
    switch (mode) {
    case QVViewMode::MultiColumn: return qv::localized("Records (columns)");
    case QVViewMode::Calendar: return qv::localized("Calendar");
    case QVViewMode::Map: return qv::localized("Map");
    case QVViewMode::PhotoGrid: return qv::localized("Photos");
    // Leaves the switch for the plain title below. Without a default case, compilers can warn when
    // a new mode isn't handled.
    case QVViewMode::SingleColumn: break;
    }
    return qv::localized("Records");
}

class StandInList : public WorkspaceListPane
{
public:
    explicit StandInList(QVViewMode mode)
        : m_mode(mode), m_view(modeTitle(mode), QStringLiteral("standInListPane"))
    {}
    QWidget* paneView() override { return m_view.widget(); }
    bool showColumnTableView() const override { return m_mode == QVViewMode::MultiColumn; }

private:
    QVViewMode m_mode;
    OwnedLabel m_view;
};

class StandInRecord : public WorkspaceRecordPane
{
public:
    QWidget* paneView() override { return m_view.widget(); }

private:
    OwnedLabel m_view{QString(), QStringLiteral("standInRecordPane")};
};

class StandInLayout : public WorkspaceLayoutPane
{
public:
    QWidget* paneView() override { return m_view.widget(); }

private:
    OwnedLabel m_view{QString(), QStringLiteral("standInLayoutPane")};
};

} // namespace

std::shared_ptr<WorkspaceListPane> makeStandInListPane(QVViewMode mode)
{
    return std::make_shared<StandInList>(mode);
}

std::shared_ptr<WorkspaceRecordPane> makeStandInRecordPane()
{
    return std::make_shared<StandInRecord>();
}

std::shared_ptr<WorkspaceLayoutPane> makeStandInLayoutPane()
{
    return std::make_shared<StandInLayout>();
}

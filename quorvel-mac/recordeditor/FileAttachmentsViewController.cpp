#include "recordeditor/FileAttachmentsViewController.h"

#include "app/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPhotoStorage.h"

#include "foundation/Localization.h"

#include <QtCore/QMimeDatabase>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>

namespace {

FileAttachmentsViewController::Factory& fileAttachmentsFactory()
{
    static FileAttachmentsViewController::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<FileAttachmentsViewController> FileAttachmentsViewController::create()
{
    if (const auto& factory = fileAttachmentsFactory())
        return factory();
    return std::make_unique<FileAttachmentsViewController>();
}

void FileAttachmentsViewController::setFactory(Factory factory)
{
    fileAttachmentsFactory() = std::move(factory);
}

FileAttachmentsViewController::FileAttachmentsViewController() = default;

FileAttachmentsViewController::~FileAttachmentsViewController()
{
    delete m_view;
}

QWidget* FileAttachmentsViewController::view()
{
    if (m_view)
        return m_view;
    auto* dropView = new QVFileDropView;
    dropView->setDelegate(this);
    m_view = dropView;
    m_view->setObjectName(QStringLiteral("FileAttachmentsView"));
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_list = new QListWidget;
    m_list->setIconSize(QSize(32, 32));
    m_list->setUniformItemSizes(true);
    layout->addWidget(m_list, 1);
    auto* tools = new QHBoxLayout;
    m_add = new QPushButton(qv::localized("Add File…"));
    m_open = new QPushButton(qv::localized("Open"));
    m_remove = new QPushButton(qv::localized("Remove…"));
    tools->addWidget(m_add);
    tools->addWidget(m_open);
    tools->addWidget(m_remove);
    tools->addStretch(1);
    layout->addLayout(tools);
    const auto selectedName = [this] {
        auto* item = m_list->currentItem();
        return item && item->data(Qt::UserRole + 1).toBool() ? item->data(Qt::UserRole).toString()
                                                            : QString();
    };
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->chooseFile();
    });
    connect(m_open, &QPushButton::clicked, this, [this, selectedName] {
        if (m_delegate && !selectedName().isEmpty())
            m_delegate->openAttachedFile(selectedName());
    });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (m_delegate && item->data(Qt::UserRole + 1).toBool())
            m_delegate->openAttachedFile(item->data(Qt::UserRole).toString());
    });
    connect(m_remove, &QPushButton::clicked, this, [this, selectedName] {
        if (m_delegate && !selectedName().isEmpty())
            m_delegate->removeAttachedFile(selectedName());
    });
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { refreshButtons(); });
    refreshButtons();
    return m_view;
}

void FileAttachmentsViewController::refreshButtons()
{
    auto* item = m_list ? m_list->currentItem() : nullptr;
    const bool attached = item && item->data(Qt::UserRole + 1).toBool();
    if (m_open)
        m_open->setEnabled(attached);
    if (m_remove)
        m_remove->setEnabled(attached);
}

void FileAttachmentsViewController::setRecord(const std::shared_ptr<QVFormEntry>& record)
{
    m_record = record;
    view();
    m_list->clear();
    if (!record || !m_field)
        return;
    QMimeDatabase mimes;
    const auto addItem = [&](const QString& name, const QString& mimeType, bool attached) {
        QIcon icon = QIcon::fromTheme(mimes.mimeTypeForName(mimeType).iconName());
        if (icon.isNull())
            icon = m_list->style()->standardIcon(QStyle::SP_FileIcon);
        auto* item = new QListWidgetItem(icon, name);
        item->setData(Qt::UserRole, name);
        item->setData(Qt::UserRole + 1, attached);
        if (!attached)
            item->setToolTip(qv::localized("A file kept beside the document"));
        m_list->addItem(item);
    };
    for (const QVariant& entry : QVPhotoStorage::photoEntries(record->valueForField(m_field))) {
        const QString name = QVPhotoStorage::entryName(entry);
        if (name.isEmpty())
            continue;
        addItem(name, entry.toMap().value(QStringLiteral("mimetype")).toString(), true);
    }
    if (const auto document = m_document.lock())
        for (const QVariant& alias : document->attachmentAliasesForFormEntry(record, m_field)) {
            const QVariantMap map = alias.toMap();
            addItem(map.value(QStringLiteral("filename")).toString(),
                    map.value(QStringLiteral("mimetype")).toString(), false);
        }
    refreshButtons();
}

void FileAttachmentsViewController::didDragFileURLs(const QList<QUrl>& urls, bool)
{
    // The files are removed once this returns: each is stored before the next.
    for (const QUrl& url : urls)
        if (!m_delegate || !m_delegate->attachDroppedFile(url))
            break;
}

void FileAttachmentsViewController::didDragFilenames(const QStringList& paths, bool)
{
    for (const QString& path : paths)
        if (!m_delegate || !m_delegate->attachDroppedFile(QUrl::fromLocalFile(path)))
            break;
}

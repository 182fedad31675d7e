#include "desktop/qt/DockEntry.h"

#include "catalogue/Localization.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

QIcon applicationIcon() {
    // The theme knows an installed icon; a build tree or a moved prefix keeps the rendered ones beside the program.
    QIcon beside;
    const QString program = QCoreApplication::applicationDirPath();
    for (const QString &hicolor : {program + QStringLiteral("/../share/icons/hicolor"), program + QStringLiteral("/share/icons/hicolor")}) {
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString file = QStringLiteral("%1/%2x%2/apps/io.velmora.Restova.png").arg(hicolor).arg(size);
            if (QFileInfo(file).isFile()) {
                beside.addFile(file, QSize(size, size));
            }
        }
        if (!beside.isNull()) {
            break;
        }
    }
    return QIcon::fromTheme(QStringLiteral("io.velmora.Restova"), beside);
}

void useApplicationWindowIcon() {
    static bool done = false;
    if (!done) {
        done = true;
        QApplication::setWindowIcon(applicationIcon());
    }
}

DockEntry::DockEntry(QWidget *parent) : QWidget(parent, Qt::Window) {
    // Activating it on show would make the window manager restore it from the taskbar.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Restova"));
    useApplicationWindowIcon();
    setAccessibleName(QStringLiteral("Restova"));

    auto *icon = new QLabel(this);
    icon->setPixmap(QApplication::windowIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignCenter);
    auto *name = new QLabel(QStringLiteral("Restova"), this);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(localizedText(QStringLiteral("app.dockHint")), this);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(icon);
    layout->addWidget(name);
    layout->addWidget(hint);
    setFixedWidth(320);
}

void DockEntry::closeEvent(QCloseEvent *event) {
    // A Dock icon stays while the program runs; only Quit ends it.
    event->ignore();
    QTimer::singleShot(0, this, [this] { showMinimized(); });
}

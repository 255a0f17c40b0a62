/*
 * Builds the read-only About page: a scrolling rich-text view filled from a resource, with a
 * frameless version line under it. The constructor only makes the widgets and wires both selection
 * signals so that a selection collapses to its end. initialisePage fills both, so neither shows
 * text before it runs. productVersionLine joins the four version numbers, the build date in locale
 * form and the build time as given.
 */
#include "pages/dialog_about.h"

#include "app/locale_formats.h"
#include "quorvex_version.h"

#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace quorvex::ui {

QString productVersionLine() {
    // The build stamp is fixed by the build ("Mar 25 2002", "16:57:17").
    return DialogAbout::tr("Product Version %1.%2.%3.%4    Build date: %5  %6")
        .arg(QUORVEX_VERSION_MAJOR)
        .arg(QUORVEX_VERSION_MINOR)
        .arg(QUORVEX_VERSION_PATCH)
        .arg(QUORVEX_VERSION_TWEAK)
        .arg(LocaleFormats::buildDate(QLocale(), QString::fromLatin1(QUORVEX_BUILD_DATE)),
             QString::fromLatin1(QUORVEX_BUILD_TIME));
}

DialogAbout::DialogAbout(AppServices& services, QWidget* parent) : CTabPage(services, parent) {
    setObjectName(QStringLiteral("aboutPage"));

    m_aboutText = new QTextEdit(this);
    m_aboutText->setObjectName(QStringLiteral("aboutText"));
    m_aboutText->setAccessibleName(tr("About Quorvex"));
    m_aboutText->setReadOnly(true);
    m_aboutText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_aboutText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_versionLine = new QLineEdit(this);
    m_versionLine->setObjectName(QStringLiteral("versionLine"));
    m_versionLine->setAccessibleName(tr("Version"));
    m_versionLine->setReadOnly(true);
    m_versionLine->setFrame(false);
    m_versionLine->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));

    auto* layout = new QVBoxLayout(this);
    // Stretch factor 1 gives the text all spare height; the version line keeps its natural height.
    layout->addWidget(m_aboutText, 1);
    layout->addWidget(m_versionLine);

    connect(m_aboutText, &QTextEdit::selectionChanged, this, &DialogAbout::collapseSelection);
    connect(m_versionLine, &QLineEdit::selectionChanged, this, [this] {
        if (m_versionLine->hasSelectedText()) {
            // Setting the cursor to the selection's end drops the selection; if that fires the
            // signal again, hasSelectedText is false and nothing more happens.
            m_versionLine->setCursorPosition(m_versionLine->selectionEnd());
        }
    });
}

void DialogAbout::initialisePage() {
    m_versionLine->setText(productVersionLine());
    // Position 0 shows the start of the line when the text is wider than the field.
    m_versionLine->setCursorPosition(0);

    // Without the resource the page keeps an empty text; the version line stays.
    // A language of its own has its own about text.
    QFile resource(tr(AboutResource));
    if (resource.open(QIODevice::ReadOnly)) {
        m_aboutText->setHtml(QString::fromUtf8(resource.readAll()));
    }
}

void DialogAbout::collapseSelection() {
    QTextCursor cursor = m_aboutText->textCursor();
    if (!cursor.hasSelection()) {
        return;
    }
    cursor.setPosition(cursor.selectionEnd());
    m_aboutText->setTextCursor(cursor);
}

} // namespace quorvex::ui

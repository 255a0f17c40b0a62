#include "app/ui_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace quorvex::ui {

UiTranslations::~UiTranslations() {
    remove();
}

bool UiTranslations::install(const QLocale& locale) {
    remove();
    for (QString language : locale.uiLanguages()) {
        // English is the language the texts are written in: a user who
        // prefers it to a language with a catalogue gets the texts as they are.
        const QLocale::Language spoken = QLocale(language).language();
        if (spoken == QLocale::English || spoken == QLocale::C) {
            return false;
        }
        // "de-DE" names the file quorvex_de_DE; load() falls back to quorvex_de.
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        if (m_program.load(QStringLiteral("quorvex_") + language, QStringLiteral(":/i18n"))) {
            m_programInstalled = QCoreApplication::installTranslator(&m_program);
            // Qt's own texts (the standard buttons) in the same language.
            m_qtInstalled = m_qt.load(QStringLiteral("qtbase_") + language,
                                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                            QCoreApplication::installTranslator(&m_qt);
            return m_programInstalled;
        }
    }
    return false;
}

void UiTranslations::remove() {
    if (m_qtInstalled) {
        QCoreApplication::removeTranslator(&m_qt);
        m_qtInstalled = false;
    }
    if (m_programInstalled) {
        QCoreApplication::removeTranslator(&m_program);
        m_programInstalled = false;
    }
}

} // namespace quorvex::ui

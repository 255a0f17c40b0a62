#pragma once
// The window's language: the program's own catalogue (built into the
// program's resources under :/i18n) and Qt's for its standard buttons and
// dialogs, chosen from a locale's list of languages. English, the language the
// texts are written in, needs no catalogue: a language without one shows them
// as they are.

#include <QLocale>
#include <QTranslator>

namespace quorvex::ui {

class UiTranslations {
public:
    UiTranslations() = default;
    ~UiTranslations();
    UiTranslations(const UiTranslations&) = delete;
    UiTranslations& operator=(const UiTranslations&) = delete;

    // Installs the catalogues of the first of the locale's languages
    // (QLocale::uiLanguages(); LANGUAGE or LC_MESSAGES for the system's) that
    // the program has one for, unless English comes first. Replaces what an
    // earlier call installed. True when the program's own catalogue was found.
    bool install(const QLocale& locale);
    // Back to the texts as they are written.
    void remove();

private:
    QTranslator m_program;
    QTranslator m_qt;
    bool m_programInstalled = false;
    bool m_qtInstalled = false;
};

} // namespace quorvex::ui

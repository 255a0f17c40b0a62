#pragma once
// The About page: the about text (a rich-text resource of the program) and a
// line with the product version and the build's date and time. Nothing on it
// can be changed, and no text in it stays selected.
//
// Object names (control ids in brackets): "aboutText" (1063), "versionLine"
// (1073).

#include "tab_view/c_tab_page.h"

class QLineEdit;
class QTextEdit;

namespace quorvex::ui {

// "Product Version 1.0.0.0    Build date: Mar 25 2002  16:57:17"
QString productVersionLine();

class DialogAbout : public CTabPage {
    Q_OBJECT

public:
    // The resource that holds the about text.
    //: The about text's resource: a language with an about text of its own
    //: names it here (:/about_de.html).
    static constexpr const char* AboutResource = QT_TR_NOOP(":/about.html");

    explicit DialogAbout(AppServices& services, QWidget* parent = nullptr);

    void initialisePage() override;

private:
    // Collapses any selection to an empty one at its end.
    void collapseSelection();

    QTextEdit* m_aboutText;
    QLineEdit* m_versionLine;
};

} // namespace quorvex::ui

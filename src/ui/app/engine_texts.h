#pragma once
// The engine's status texts in the window's language. The engine, the
// service and their logs speak English; the window shows what its own engine
// or the service it fronts says through this, so a German desktop reads
// German. A text that is none of the engine's (the window's own, already
// translated, or one cut to the status line's length) stays as it is.

#include <QCoreApplication>
#include <QString>

namespace quorvex::ui {

class EngineTexts {
    Q_DECLARE_TR_FUNCTIONS(EngineTexts)

public:
    static QString translate(const QString& text);
};

} // namespace quorvex::ui

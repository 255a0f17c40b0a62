#include "app/engine_texts.h"

#include "engine/status_formats.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvex::ui {

namespace {

// The engine's texts without parts of their own: how a clock set ended,
// and why an NTS exchange failed. Listed for lupdate; looked up as they come.
constexpr std::array WholeTexts = {
    QT_TRANSLATE_NOOP("EngineTexts", "The clock was set."),
    QT_TRANSLATE_NOOP("EngineTexts",
                      "Not allowed to set the clock: the system's polkit policy said no."),
    QT_TRANSLATE_NOOP(
        "EngineTexts",
        "Clock not set: you are not in group quorvex (ask an administrator to add you)."),
    QT_TRANSLATE_NOOP(
        "EngineTexts",
        "Clock not set: session not active at this machine (timedatectl set-ntp true)."),
    QT_TRANSLATE_NOOP("EngineTexts",
                      "Clock not set: the polkit rule for group quorvex is missing (reinstall)."),
    QT_TRANSLATE_NOOP("EngineTexts",
                      "Setting the clock needs a password: update by hand or join group quorvex."),
    QT_TRANSLATE_NOOP("EngineTexts",
                      "Clock not set: no password agent here (run sudo quorvex-sync instead)."),
    QT_TRANSLATE_NOOP("EngineTexts", "Clock not set: the password dialog was closed."),
    QT_TRANSLATE_NOOP("EngineTexts",
                      "Clock not set: system time sync is on (timedatectl set-ntp false)."),
    QT_TRANSLATE_NOOP("EngineTexts",
                      "Cannot set the clock: install systemd-timedated or setcap cap_sys_time+ep."),
    QT_TRANSLATE_NOOP("EngineTexts", "Could not set the clock (see the event log)."),
    QT_TRANSLATE_NOOP("EngineTexts", "NTS certificate not trusted"),
    QT_TRANSLATE_NOOP("EngineTexts", "NTS name mismatch"),
    QT_TRANSLATE_NOOP("EngineTexts", "does not offer NTS"),
    QT_TRANSLATE_NOOP("EngineTexts", "NTS key exchange failed"),
    QT_TRANSLATE_NOOP("EngineTexts", "NTS key exchange timed out"),
    QT_TRANSLATE_NOOP("EngineTexts", "NTS reply failed authentication"),
    QT_TRANSLATE_NOOP("EngineTexts", "NTS cookie too large to send"),
};

// A printf format of the engine and the same text for the translators, its
// parts as %1, %2, ... in the same order.
struct Form {
    const char* format;
    const char* source;
    // The last part must be one of the whole texts (the form alone says too little).
    bool lastIsWholeText = false;
};

const std::array Forms = {
    Form{status_formats::Trying, QT_TRANSLATE_NOOP("EngineTexts", "Trying %1.")},
    Form{status_formats::LastUpdate, QT_TRANSLATE_NOOP("EngineTexts", "%1 Last update: %2s %3ms")},
    Form{status_formats::SetAside,
         QT_TRANSLATE_NOOP("EngineTexts", "%1's reply set aside until another confirms it.")},
    Form{status_formats::Failed, QT_TRANSLATE_NOOP("EngineTexts", "Failed %1 (%2).")},
    Form{status_formats::FailedNts, QT_TRANSLATE_NOOP("EngineTexts", "Failed %1 (%2): %3.")},
    Form{status_formats::NtsFailure, QT_TRANSLATE_NOOP("EngineTexts", "%1: %2."), true},
    Form{status_formats::NotFound, QT_TRANSLATE_NOOP("EngineTexts", "Could not find %1 (%2).")},
    Form{status_formats::NotReached, QT_TRANSLATE_NOOP("EngineTexts", "Could not reach %1 (%2).")},
    Form{status_formats::NextTry, QT_TRANSLATE_NOOP("EngineTexts", "Next try in %1, at %2:%3.")},
    Form{status_formats::AlsoSetting,
         QT_TRANSLATE_NOOP("EngineTexts", "Also setting this clock: %1.")},
    // The system's own reason, which stays as it came.
    Form{"Could not set the clock (%s).",
         QT_TRANSLATE_NOOP("EngineTexts", "Could not set the clock (%1).")},
};

// The whole text matched by a printf format: each %s one part or more
// characters, each %d a whole number, each %02d two digits.
QRegularExpression pattern(std::string_view format) {
    QString expression;
    QString literal;
    const auto flush = [&] {
        expression += QRegularExpression::escape(literal);
        literal.clear();
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const std::string_view rest = format.substr(i);
        if (rest.starts_with("%s")) {
            flush();
            expression += QStringLiteral("(.+)");
            ++i;
        } else if (rest.starts_with("%d")) {
            flush();
            expression += QStringLiteral("(-?\\d+)");
            ++i;
        } else if (rest.starts_with("%02d")) {
            flush();
            expression += QStringLiteral("(\\d\\d)");
            i += 3;
        } else {
            literal += QLatin1Char(format[i]);
        }
    }
    flush();
    return QRegularExpression(QRegularExpression::anchoredPattern(expression));
}

const std::vector<QRegularExpression>& patterns() {
    static const std::vector<QRegularExpression> made = [] {
        std::vector<QRegularExpression> all;
        for (const Form& form : Forms) {
            all.push_back(pattern(form.format));
        }
        return all;
    }();
    return made;
}

// Its translation when the text is one of the whole texts.
std::optional<QString> translatedWhole(const QString& text) {
    const QByteArray source = text.toUtf8();
    for (const char* whole : WholeTexts) {
        if (source == whole) {
            return QCoreApplication::translate("EngineTexts", whole);
        }
    }
    return std::nullopt;
}

} // namespace

QString EngineTexts::translate(const QString& text) {
    if (const std::optional<QString> whole = translatedWhole(text)) {
        return *whole;
    }
    for (std::size_t i = 0; i < Forms.size(); ++i) {
        const QRegularExpressionMatch match = patterns()[i].match(text);
        if (!match.hasMatch()) {
            continue;
        }
        QStringList parts = match.capturedTexts().mid(1);
        const std::optional<QString> last = translatedWhole(parts.back());
        if (Forms[i].lastIsWholeText && !last) {
            continue;
        }
        if (last) {
            parts.back() = *last;
        }
        QString shown = QCoreApplication::translate("EngineTexts", Forms[i].source);
        // In one pass, so that a server's name with a % in it stays as it is.
        switch (parts.size()) {
        case 1:
            return shown.arg(parts[0]);
        case 2:
            return shown.arg(parts[0], parts[1]);
        case 3:
            return shown.arg(parts[0], parts[1], parts[2]);
        default:
            return text;
        }
    }
    return text;
}

} // namespace quorvex::ui

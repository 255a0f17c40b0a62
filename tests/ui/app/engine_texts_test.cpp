// The engine's status texts in the German window: each one the engine can
// write, made by the engine's own functions and formats, reads German, and
// a text that is not the engine's passes as it is.
#include "app/engine_texts.h"
#include "app/ui_translations.h"
#include "engine/nts/nts_failure.h"
#include "engine/status_formats.h"
#include "platform/clock_setter.h"

#include <QLocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace quorvex::ui {
namespace {

template <typename... Args> QString written(const char* format, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return QString::fromUtf8(text);
}

QString shown(const QString& english) {
    return EngineTexts::translate(english);
}

// Every form once, with the parts the engine fills in.
QStringList everyForm() {
    const std::string timeout = nts::ntsFailureText(nts::NtsFailure::Timeout);
    return {written(status_formats::Trying, "alpha"),
            written(status_formats::LastUpdate, "alpha", 0, 40),
            written(status_formats::SetAside, "alpha"),
            written(status_formats::Failed, "alpha", "10.0.0.1:123"),
            written(status_formats::FailedNts, "alpha", "10.0.0.1", timeout.c_str()),
            written(status_formats::NtsFailure, "alpha", timeout.c_str()),
            written(status_formats::NotFound, "alpha", "time.example"),
            written(status_formats::NotReached, "alpha", "10.0.0.1"),
            written(status_formats::NextTry, "2 min", 9, 5),
            written(status_formats::AlsoSetting, "chronyd"),
            QStringLiteral("Could not set the clock (Invalid argument).")};
}

TEST(EngineTexts, InEnglishEveryTextStaysAsTheEngineWroteIt) {
    for (const QString& text : everyForm()) {
        EXPECT_EQ(shown(text), text);
    }
}

TEST(EngineTexts, InGermanEveryTextTheEngineWritesReadsGerman) {
    UiTranslations translations;
    ASSERT_TRUE(translations.install(QLocale(QLocale::German, QLocale::Germany)));

    for (const QString& text : everyForm()) {
        EXPECT_NE(shown(text), text) << text.toStdString();
    }
    EXPECT_EQ(shown(written(status_formats::LastUpdate, "alpha", 0, 40)),
              "alpha Letzte Aktualisierung: 0 s 40 ms");
    EXPECT_EQ(shown(written(status_formats::NextTry, "2 min", 9, 5)),
              "Nächster Versuch in 2 min, um 09:05.");
    // The NTS failure inside is translated too.
    EXPECT_EQ(shown(written(status_formats::FailedNts, "alpha", "10.0.0.1",
                            nts::ntsFailureText(nts::NtsFailure::Timeout).c_str())),
              "Fehlgeschlagen: alpha (10.0.0.1): NTS-Schlüsselaustausch: Zeit abgelaufen.");
    // A name with a placeholder in it is shown as it is.
    EXPECT_EQ(shown(written(status_formats::Trying, "my %2 server")), "Versuche my %2 server.");

    // Every outcome of a clock set and every NTS failure the engine can name.
    for (int outcome = 0; outcome <= static_cast<int>(ClockSetOutcome::Failed); ++outcome) {
        const QString text = QString::fromStdString(
            clockSetStatusText({static_cast<ClockSetOutcome>(outcome), "Invalid argument"}));
        EXPECT_NE(shown(text), text) << text.toStdString();
    }
    for (int failure = 1; failure <= static_cast<int>(nts::NtsFailure::CookieTooLarge); ++failure) {
        const auto kind = static_cast<nts::NtsFailure>(failure);
        const QString text =
            written(status_formats::NtsFailure, "alpha", nts::ntsFailureText(kind).c_str());
        if (kind != nts::NtsFailure::Nak) { // "NTS NAK" reads the same
            EXPECT_NE(shown(text), text) << text.toStdString();
        }
    }

    // Not the engine's: the window's own texts, a colon that is no NTS
    // failure, and a text cut to the status line's length.
    for (const QString& other :
         {QStringLiteral("Die Uhr wird von chronyd gestellt."),
          QStringLiteral("Note: the network is back."), QStringLiteral("Failed alpha (10.0.0")}) {
        EXPECT_EQ(shown(other), other);
    }
}

} // namespace
} // namespace quorvex::ui

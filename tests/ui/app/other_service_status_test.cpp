// The status line while another service keeps the time: whole in its width,
// in either language, dropping detail before the way to change the keeper.
#include "app/other_service_status.h"
#include "app/ui_translations.h"
#include "engine/status_text.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace quorvex::ui {
namespace {

using namespace std::chrono_literals;

OtherTimeServiceState chronyd() {
    OtherTimeServiceState state;
    state.kind = OtherTimeServiceKind::Chronyd;
    state.name = "chronyd";
    state.synchronised = true;
    state.server = "ntp.example.org";
    state.serverAddress = "192.0.2.9";
    state.offset = 12'345ns;
    return state;
}

TEST(OtherServiceStatus, SaysWhoKeepsTheTimeHowWellAndHowToChangeItWhole) {
    EXPECT_TRUE(OtherServiceStatus::text({}).isEmpty());
    // The offset would not fit beside the server and the way to change.
    EXPECT_EQ(OtherServiceStatus::text(chronyd()),
              "Time kept by chronyd, in step with ntp.example.org. Update Now to change.");
    OtherTimeServiceState unreadable;
    unreadable.kind = OtherTimeServiceKind::Chronyd;
    unreadable.name = "chronyd";
    unreadable.unreadable = "506 Cannot talk to daemon";
    EXPECT_EQ(OtherServiceStatus::text(unreadable),
              "Time kept by chronyd (its state could not be read). Update Now to change.");
    // A server name too long for any form with it: the form without it.
    OtherTimeServiceState far = chronyd();
    far.server = "a-very-long-name-of-a-time-server.somewhere.example.org";
    EXPECT_EQ(OtherServiceStatus::text(far),
              "Time kept by chronyd, in step, offset +0.012 ms. Update Now to change.");

    UiTranslations translations;
    ASSERT_TRUE(translations.install(QLocale(QLocale::German, QLocale::Germany)));
    for (const OtherTimeServiceState& state : {chronyd(), unreadable, far}) {
        const QString german = OtherServiceStatus::text(state);
        EXPECT_TRUE(german.startsWith("Zeit von chronyd")) << german.toStdString();
        EXPECT_LE(german.toUtf8().size(), static_cast<qsizetype>(StatusText::MaxLength))
            << german.toStdString();
    }
    EXPECT_TRUE(
        OtherServiceStatus::text(unreadable).endsWith("Wechsel mit PC-Uhr jetzt synchronisieren."))
        << OtherServiceStatus::text(unreadable).toStdString();
}

} // namespace
} // namespace quorvex::ui

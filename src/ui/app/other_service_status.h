#pragma once
// The status line while another time service keeps the clock: who, how well,
// and how to change it, in the window's language and whole in the status
// line's width ("Time kept by chronyd, in step, offset +1.2 ms. Update Now to
// change."). The more it says the better, but the way to change the keeper
// goes last.

#include "platform/other_time_service.h"

#include <QCoreApplication>
#include <QString>

namespace quorvex::ui {

class OtherServiceStatus {
    Q_DECLARE_TR_FUNCTIONS(OtherServiceStatus)

public:
    // Empty when nothing else keeps the time.
    static QString text(const OtherTimeServiceState& state);
};

} // namespace quorvex::ui

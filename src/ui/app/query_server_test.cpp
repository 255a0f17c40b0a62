/*
 * Adapts a TimeQuery to the server test the pages read. Each reading is passed straight to the
 * query, which is either borrowed or held in m_owned. steps() turns the query's trace into display
 * rows. stepUnderWay() works out, from the same trace, which step is running while the query has
 * not finished.
 */
#include "app/query_server_test.h"

#include "engine/query_trace.h"
#include "engine/time_query.h"

#include <algorithm>

namespace quorvex::ui {

QueryServerTest::QueryServerTest(const TimeQuery& query) : m_query(query) {}

QueryServerTest::QueryServerTest(std::unique_ptr<TimeQuery> query)
    : m_owned(std::move(query)), m_query(*m_owned) {}

QueryServerTest::~QueryServerTest() = default;

bool QueryServerTest::finished() const {
    return m_query.finished();
}

bool QueryServerTest::handled() const {
    return m_query.handled();
}

QueryStatus QueryServerTest::status() const {
    return m_query.status();
}

std::int32_t QueryServerTest::offsetSeconds() const {
    return m_query.offsetSeconds();
}

std::uint16_t QueryServerTest::offsetMilliseconds() const {
    return m_query.offsetMilliseconds();
}

std::vector<ServerTestStep> QueryServerTest::steps() const {
    std::vector<ServerTestStep> rows;
    for (const QueryStepReport& report : m_query.trace().steps()) {
        // The step's name is read as Latin-1, and the detail is converted from std::string.
        rows.push_back({QString::fromLatin1(queryStepName(report.step)), report.passed,
                        report.elapsedMs, QString::fromStdString(report.detail)});
    }
    return rows;
}

std::optional<QString> QueryServerTest::stepUnderWay() const {
    if (m_query.finished()) {
        return std::nullopt;
    }
    // The probe runs beside the exchange and ends whenever it does, so the
    // step after the furthest of the others is the one under way.
    int furthest = -1;
    for (const QueryStepReport& report : m_query.trace().steps()) {
        if (report.step != QueryStep::Probe) {
            furthest = std::max(furthest, static_cast<int>(report.step));
        }
    }
    // Once Judgement is reported, no step is under way, even before finished() is true.
    if (furthest >= static_cast<int>(QueryStep::Judgement)) {
        return std::nullopt;
    }
    auto next = static_cast<QueryStep>(furthest + 1);
    // The probe is never shown as under way; Send is named in its place.
    if (next == QueryStep::Probe) {
        next = QueryStep::Send;
    }
    return QString::fromLatin1(queryStepName(next));
}

} // namespace quorvex::ui

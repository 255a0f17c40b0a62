#include "config/query_status.h"

namespace quorvex {

const char* queryStatusName(QueryStatus status) {
    switch (status) {
    case QueryStatus::Available:
        return "Available";
    case QueryStatus::Unresponsive:
        return "Unresponsive";
    case QueryStatus::Unreachable:
        return "Unreachable";
    case QueryStatus::Unlocked:
        return "Unlocked";
    case QueryStatus::TooMuchDrift:
        return "TooMuchDrift";
    }
    // A stored LastSuccessful may hold anything; it is not one of ours.
    return "Unknown";
}

} // namespace quorvex
